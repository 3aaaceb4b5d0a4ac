/*
 * Holds the process-wide identity of the session and builds from it the ticket heads of a request.
 * The numbers and the switch are atomics, while the texts share GLock, so a reader does not meet a
 * half-written string. AddTicketHeads draws a serial, then has MakeTicketPassword hash the ticket
 * text with that same serial.
 */
#include "console/net/IMSessionGlobals.h"

#include <atomic>
#include <mutex>

#include "base/Digest.h"
#include "console/net/ConsoleUtils.h"

namespace corlane {

namespace {
std::atomic<int> GUserID{0};
std::atomic<int> GTicketSN{0};
std::atomic<bool> GNatCheck{true};
std::mutex GLock;  // the texts
std::string GTicket, GTicketID, GIssuer, GServerHost;
}  // namespace

int SessionUserID() { return GUserID.load(); }
void SetSessionUserID(int ID) { GUserID.store(ID); }

void SetSessionTicket(const std::string& Ticket, const std::string& TicketID, const std::string& Issuer) {
  std::lock_guard g(GLock);
  GTicket = Ticket;
  GTicketID = TicketID;
  GIssuer = Issuer;
}

void SetSessionServerHost(const std::string& Host) {
  std::lock_guard g(GLock);
  GServerHost = Host;
}

void SetNatCheck(bool On) { GNatCheck.store(On); }

int NextTicketSN() { return GTicketSN.fetch_add(1) + 1; }

std::string MakeTicketPassword(int SN) {
  std::lock_guard g(GLock);
  // For ticket text "abc" and serial 7 the hashed text is "abc7".
  return MD5String(GTicket + std::to_string(SN));
}

std::string MapNatHost(const std::string& Host) {
  std::string server;
  {
    std::lock_guard g(GLock);
    server = GServerHost;
  }
  if (!GNatCheck.load()) return Host;
  const int a = GetHostNetType(Host), b = GetHostNetType(server);
  // Equal classes, such as 0 and 0, or a -1 on either side keep Host.
  return a != b && a != -1 && b != -1 ? server : Host;
}

void AddTicketHeads(TJson& Heads) {
  const int sn = NextTicketSN();
  std::string issuer, id;
  {
    // The lock must end with this block: MakeTicketPassword takes GLock itself, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard g(GLock);
    issuer = GIssuer;
    id = GTicketID;
  }
  Heads["Ticket_Promulgator"] = issuer;
  Heads["Ticket_ID"] = id;
  Heads["Ticket_Psw"] = MakeTicketPassword(sn);
  Heads["Ticket_SN"] = sn;
}

TJson StringArrayToJSON(const std::vector<std::string>& Strings) {
  TJson a = TJson::array();
  for (const std::string& s : Strings) a.push_back(s);
  return a;
}

}  // namespace corlane
