#pragma once
// What the main server reads once at creation: the "IMConfig" greeting, the optional "Ver"
// greeting, and the server id kept in DoMainServer.ID.
#include <string>

#include "base/SuperObjectEx.h"

class TPubConfiger;

/// The heads of "IMConfig" from config.ini (defaults written back).
TJson BuildServerConfigHeads(TPubConfiger& Configer);
/// The heads of "Ver", or null when [ClientVersion] Version is empty.
TJson BuildClientVersionHeads(TPubConfiger& Configer);
/// The trimmed content of Folder/DoMainServer.ID; a missing or empty file gets a new braced GUID text.
std::string LoadDoMainServerId(const std::string& Folder);
