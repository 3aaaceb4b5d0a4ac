#pragma once
// The session's process state: the session user id, the ticket serial and the ticket heads
// a request may carry, the session's server host and the address-translation check.
#include <string>
#include <vector>

#include "base/SuperObjectEx.h"

namespace corlane {

/// The session user id (0 in the console: no ticket heads). Any thread.
int SessionUserID();
void SetSessionUserID(int ID);
/// The ticket text, its id and its issuer (none in the console). Any thread.
void SetSessionTicket(const std::string& Ticket, const std::string& TicketID, const std::string& Issuer);
void SetSessionServerHost(const std::string& Host);
void SetNatCheck(bool On);

/// Atomic increment of the ticket serial; the new value. Any thread.
int NextTicketSN();
/// Upper-case hex MD5 of the ticket text followed by SN in decimal. Any thread.
std::string MakeTicketPassword(int SN);
/// The session's server host when the check is on and the network classes differ (never, as
/// GetHostNetType gives 0 for every host); otherwise Host. Any thread.
std::string MapNatHost(const std::string& Host);
/// Adds "Ticket_Promulgator", "Ticket_ID", "Ticket_Psw" and "Ticket_SN" for the next serial. Any thread.
void AddTicketHeads(TJson& Heads);

/// A JSON array of the strings in order.
TJson StringArrayToJSON(const std::vector<std::string>& Strings);

}  // namespace corlane
