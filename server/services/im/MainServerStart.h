#pragma once
// The main server of the start-up, from config.ini.
#include <memory>

class TIMDoMainServer;
class TPubConfiger;

/// Creates the main server on [imserver] ip (".") and port (9901), the loopback router at
/// [router] port (9000) and the loopback presence server at [PresenceServer] port (9101),
/// and runs it with context "MainServer"; nil (logged) when it cannot listen.
std::unique_ptr<TIMDoMainServer> StartMainServer(TPubConfiger& Config);
