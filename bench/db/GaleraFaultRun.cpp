// One domain whose database is a three-node MariaDB Galera cluster, a node per host (network
// namespaces, as root): the server on host 0 reaches the nodes through db.ini's Host and
// FailoverHosts. Under a load of offline messages ("MsgSvrSend", offline only) and console
// writes ("DepartmentAdd"), the node the server uses is killed and later joins again. Prints
// what was acknowledged, stored and refused, and how long the server took to write again.
//
//   galera_fault [--seconds N] [--kill-at S] [--rejoin-at S]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "ImClient.h"
#include "NetLab.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;
// Host 0 is the server's, so a node's number, 1 to 3, is also its host number in the lab.
constexpr int kServerHost = 0, kNodes = 3, kReceivers = 20;
constexpr int32_t kSender = 0x01000001, kFirstReceiver = 0x01000100;

void Line(const char* Name, long long Value, const char* Unit) {
  std::printf("%s: %lld %s\n", Name, Value, Unit);
  std::fflush(stdout);
}

long long MsSince(Clock::time_point T) { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count(); }

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Drives the nodes through the shell script, each command run on the node's own host. The
// bootstrap Start has to come first: it learns the root password and writes the file that later
// joins read. Each node's folder, output, SQL and row files share the prefix that Node gives.
class TCluster {
 public:
  TCluster(TNetLab& Lab, const std::string& Folder) : FLab(Lab), FFolder(Folder) {
    for (int n = 1; n <= kNodes; ++n) FAddresses += (n > 1 ? "," : "") + FLab.Address(n);
  }
  std::string Node(int N) const { return FFolder + "/n" + std::to_string(N); }
  /// Starts node N (bootstrap: a new cluster); false when it did not reach Synced.
  bool Start(int N, bool Bootstrap) {
    const std::string out = Node(N) + ".out";
    // The bootstrap prints a password of its own; a joining node is handed the file with it.
    const std::string env = Bootstrap ? "" : "GALERA_ROOT_PASSWORD_FILE=" + FFolder + "/password ";
    const int rc = FLab.Run(N, env + "bash " ORV_GALERA_NODE_SCRIPT " start " + Node(N) + " --address " + FLab.Address(N) +
                                   " --cluster " + FAddresses + (Bootstrap ? " --bootstrap" : "") + " > " + out + " 2>&1");
    if (rc != 0) {
      std::fprintf(stderr, "node %d did not start:\n%s\n", N, ReadFile(out).c_str());
      return false;
    }
    if (Bootstrap) {
      const std::string text = ReadFile(out);
      const auto at = text.find("password=");
      if (at == std::string::npos) return false;
      // "password=" has 9 characters. For "x password=abc" and a newline, at is 2 and the newline
      // is at 14, so 14 - 2 - 9 = 3 characters are taken: "abc". Without a newline the count is
      // huge and substr stops at the end of the text.
      FPassword = TrimString(text.substr(at + 9, text.find('\n', at) - at - 9));
      // The unnamed stream closes at the end of this statement, so the file is complete before
      // another node starts.
      std::ofstream(FFolder + "/password") << FPassword;
    }
    return true;
  }
  void Kill(int N) { FLab.Run(N, "bash " ORV_GALERA_NODE_SCRIPT " kill " + Node(N)); }
  void Stop(int N) { FLab.Run(N, "bash " ORV_GALERA_NODE_SCRIPT " stop " + Node(N)); }
  /// Rows of Sql on node N, after the node applied what the cluster ordered before.
  std::string Sql(int N, const std::string& Sql) {
    const std::string file = Node(N) + ".sql", out = Node(N) + ".rows";
    // Passing the statements in a file spares them from shell quoting, which the quotes in the SQL
    // would otherwise upset.
    std::ofstream(file) << "SET SESSION wsrep_sync_wait = 1;\n" << Sql;
    FLab.Run(N, "mariadb --defaults-extra-file=" + Node(N) + "/client.cnf -N -B orv < " + file + " > " + out + " 2>&1");
    // Trailing newlines go, so that answers of different nodes can be compared as plain strings.
    std::string rows = ReadFile(out);
    while (!rows.empty() && rows.back() == '\n') rows.pop_back();
    return rows;
  }
  const std::string& Password() const { return FPassword; }
  std::string Addresses() const { return FAddresses; }

 private:
  TNetLab& FLab;
  std::string FFolder, FAddresses, FPassword;
};

// The rows as a set, for lookup by name; repeated rows count once and empty lines not at all.
std::set<std::string> Lines(const std::string& Text) {
  std::set<std::string> s;
  std::istringstream in(Text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) s.insert(l);
  return s;
}

// A packet within a packet: the content of "MsgSvrSend" is a stream of the receiver list, the
// whole inner "MSG" packet and a flag, and the order of the writes is its format. The same Id goes
// into both packets: the acknowledgement is matched by it, and the check at the end looks for it
// as msgid in the database.
std::string OfflineRequest(const std::string& Id, int32_t Receiver) {
  auto c = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*c, std::to_string(Receiver) + "\r\n");
  WriteStreamString(*c, TextPacketBytes("MSG", TJson{{"id", Id}}, "offline " + Id));
  WriteStreamBool(*c, true);
  return TextPacketBytes("MsgSvrSend", TJson{{"_MSGID", Id}, {"Transaction-Id", Id}, {"Transaction-Type", "Request"}},
                         c->ToString());
}

// Outcomes of one load thread; each of the two threads has its own. main reads the fields without
// the lock, which holds because it joins the threads first.
struct TTally {
  std::mutex Lock;
  std::vector<std::string> Acked, Refused;
  /// When each acknowledged request was sent and answered.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> AckTimes;
  // The answer's time is taken here, so Add has to follow the answer at once; a delay before it
  // would show up as a gap in the writes.
  void Add(bool Ok, const std::string& Key, Clock::time_point Sent) {
    std::lock_guard g(Lock);
    (Ok ? Acked : Refused).push_back(Key);
    if (Ok) AckTimes.emplace_back(Sent, Clock::now());
  }
};

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Occurrences(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // Seconds from the start of the load, not of the program. They are meant to rise, kill, rejoin,
  // end: a moment already past makes its sleep return at once.
  int seconds = 60, killAt = 15, rejoinAt = 35;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--seconds") seconds = v;
    if (a == "--kill-at") killAt = v;
    if (a == "--rejoin-at") rejoinAt = v;
  }
  // Exit code 2 means that the run could not take place here, as opposed to 1 for a failed start
  // or an unsound result.
  if (const std::string why = TNetLab::Unavailable(); !why.empty()) {
    std::fprintf(stderr, "galera_fault: %s\n", why.c_str());
    return 2;
  }
  TempDir dir;
  // The nodes run as the mysql user, which must reach their folders.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add);
  const std::string keys = InstallTestKeys(dir.path());
  TNetLab lab(1 + kNodes);
  TCluster cluster(lab, dir.path());
  const auto setup = Clock::now();
  // The order matters: node 1 founds the cluster and yields the password, then the others join it
  // one by one.
  if (!cluster.Start(1, true) || !cluster.Start(2, false) || !cluster.Start(3, false)) return 1;
  Line("galera_cluster_start", MsSince(setup), "ms");

  // The employee statement is left open at its end so that the loop can append the receivers'
  // rows; the semicolon after the loop closes it. The receivers get an empty password and no
  // client here logs in as one, so messages to them stay offline ones.
  std::string users =
      "INSERT INTO company (companyid, caption) VALUES (1, 'Cluster site');"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
      MD5String("admin-pw") + "', 0);INSERT INTO employee (userid, username, password, realname) VALUES (" +
      std::to_string(kSender) + ", 'sender', '" + MD5String("sender-pw") + "', 'sender')";
  for (int i = 0; i < kReceivers; ++i)
    users += ",(" + std::to_string(kFirstReceiver + i) + ", 'r" + std::to_string(i) + "', '', 'r')";
  users += ";INSERT INTO deptemp (userid, deptid, companyid) VALUES (" + std::to_string(kSender) + ", 'd1', 1);";
  // Writing to node 1 is enough, since the cluster replicates the rows to the others.
  cluster.Sql(1, users);

  TServerProgram server(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, keys);
  server.NetNamespace = lab.Namespace(kServerHost);
  server.WriteFile("config.ini", "[Environment]\nDistributed=1\nDomain=1\n");
  // Host names node 1, the node killed below, and the other two are the fallbacks. The short
  // connect timeout bounds how long an attempt on the dead node can hold up the move to the next
  // one.
  server.WriteFile("db.ini", "[Database]\nHost=" + lab.Address(1) +
                                 "\nPort=3306\nUID=root\nDatabase=orv\nDataBaseType=MySQL\n"
                                 "PWDecrypt=0\nPassword=" +
                                 cluster.Password() +
                                 "\nConnectTimeout=2\nReadTimeout=10\nWriteTimeout=10\n"
                                 "FailoverHosts=" +
                                 lab.Address(2) + "," + lab.Address(3) + "\n");
  server.Start();
  if (!server.WaitStarted(60000)) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.Log().c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  TTally offline, console;
  std::atomic<int> unanswered{0};
  // Sends one message at a time and waits for its acknowledgement. On Linux a network namespace
  // belongs to a thread, so each load thread enters host 0's for itself.
  std::thread messages([&] {
    TNetnsScope in(lab.Namespace(kServerHost));
    std::unique_ptr<TImClient> im;
    // Connecting, logging in and registering are retried together, so a failure in any of them
    // starts again with a new connection.
    WaitFor([&] { return (im = TImClient::Connect(9901)) && im->Login("sender", "sender-pw") == kSender && im->Register() == 0; },
            30000, 200);
    if (!im) return;
    for (int k = 0; !stop; ++k) {
      const std::string id = "m" + std::to_string(k);
      const auto sent = Clock::now();
      // Receivers take turns: with 20 of them, message 21 goes to the second, kFirstReceiver + 1.
      im->SendMsg(TJson{{"Bodys", {"SystemMessageServer@1"}}}, OfflineRequest(id, kFirstReceiver + k % kReceivers));
      bool acked = false;
      // Up to 5 s for this message's own acknowledgement, in reads of at most 500 ms so that the
      // deadline is looked at between them. Late answers to earlier messages are read and dropped.
      // The quotes around the id keep "m1" from matching "m12".
      for (auto end = Clock::now() + std::chrono::seconds(5); !acked && Clock::now() < end;) {
        auto m = im->Peer->ReadPacketOf("MSG", 500);
        acked = m && m->Content.find("MsgAck") == 0 && m->Content.find("\"" + id + "\"") != std::string::npos;
      }
      // No acknowledgement in time goes to Refused, though the server may still store the message
      // later.
      offline.Add(acked, id, sent);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::thread writes([&] {
    TNetnsScope in(lab.Namespace(kServerHost));
    // Writes follow each other without a pause, so the spacing of their answers shows how long the
    // server could not write.
    TConsoleClient c(9212);
    TConsoleAnswer login = c.Ask("LogIn", TConsoleClient::LogInHeads("admin", "admin-pw", 0));
    c.Token = JsonText(login.Heads, "Token");
    for (int k = 0; !stop; ++k) {
      const std::string name = "c" + std::to_string(k);
      const auto sent = Clock::now();
      TConsoleAnswer a = c.Ask("DepartmentAdd", {{"eid", "1"}, {"name", name}, {"superdept", ""}});
      // Unanswered writes are a part of the refused ones: a.Ok false raises both counts, while an
      // answer that is not a decimal number, an error text for instance, raises the refused count
      // alone.
      if (!a.Ok) ++unanswered;
      console.Add(a.Ok && IsDecimalText(a.Result()), name, sent);
    }
  });

  const auto start = Clock::now();
  std::this_thread::sleep_until(start + std::chrono::seconds(killAt));
  cluster.Kill(1);  // returns once the node's process is gone
  // Taken after Kill returned, so the time the kill itself needs is not part of the recovery.
  const auto killed = Clock::now();
  std::this_thread::sleep_until(start + std::chrono::seconds(rejoinAt));
  const auto rejoin = Clock::now();
  // Joins as an ordinary node while the load goes on; a bootstrap here would found a second
  // cluster. A failure is kept in back rather than ending the run, so the figures are still
  // printed.
  const bool back = cluster.Start(1, false);
  const long long rejoinMs = MsSince(rejoin);
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  stop = true;
  messages.join();
  writes.join();

  // Recovery: from the kill to the end of the longest silence between two acknowledged console
  // writes that ends in the 30 s after it (the cluster evicts the dead node, the pool moves on);
  // and the longest silence of the whole run.
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // -1 stands for no recovery measured. killGap starts below zero so that even a gap of 0 ms is
  // taken as a first candidate.
  long long recovery = -1, longestGap = 0, killGap = -1;
  {
    auto& t = console.AckTimes;
    for (size_t i = 1; i < t.size(); ++i) {
      // With the kill at 15.0 s and answers at 14.9, 18.4 and 18.5 s the gaps are 3500 and 100 ms.
      // The first wins, and recovery is 18.4 - 15.0 = 3400 ms, less than the gap because the last
      // good answer came before the kill.
      const long long gap = ms(t[i].second - t[i - 1].second);
      longestGap = std::max(longestGap, gap);
      if (t[i].second > killed && t[i].second < killed + std::chrono::seconds(30) && gap > killGap) {
        killGap = gap;
        recovery = ms(t[i].second - killed);
      }
    }
  }

  // The save queue retries what it could not store; wait until every acknowledged message is in.
  const auto drain = Clock::now();
  std::set<std::string> stored;
  WaitFor(
      [&] {
        // Asked of node 2, which stays up during the whole run, so the check does not depend on
        // the rejoin.
        stored = Lines(cluster.Sql(2, "SELECT msgid FROM offlinemessage_content WHERE msgid LIKE 'm%';"));
        if (stored.size() >= offline.Acked.size()) return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return false;
      },
      180000);
  const long long drainMs = MsSince(drain);
  const std::set<std::string> depts = Lines(cluster.Sql(2, "SELECT caption FROM dept WHERE caption LIKE 'c%';"));

  // The promises checked: what was acknowledged is in the database, and a console write reported
  // as refused is not.
  long long lost = 0, ackedMissing = 0, refusedCommitted = 0;
  for (const auto& id : offline.Acked) lost += stored.count(id) ? 0 : 1;
  for (const auto& n : console.Acked) ackedMissing += depts.count(n) ? 0 : 1;
  for (const auto& n : console.Refused) refusedCommitted += depts.count(n) ? 1 : 0;
  // Reported but not held against the run: a message whose acknowledgement came too late may well
  // be stored.
  long long refusedStored = 0;
  for (const auto& id : offline.Refused) refusedStored += stored.count(id) ? 1 : 0;

  // The three nodes hold the same rows.
  const std::string digest =
      "SELECT COUNT(*), BIT_XOR(CRC32(msgid)) FROM offlinemessage_content; "
      "SELECT COUNT(*), BIT_XOR(CRC32(deptid)) FROM dept;";
  // BIT_XOR does not depend on the order of the rows, so nodes that return them differently still
  // agree. The count beside it catches what XOR alone would miss, such as a value that appears
  // twice and cancels itself out.
  const std::string d1 = cluster.Sql(1, digest), d2 = cluster.Sql(2, digest), d3 = cluster.Sql(3, digest);
  // If node 1 did not come back, its answer says nothing about the data, so the nodes count as not
  // agreeing.
  const bool agree = back && d1 == d2 && d2 == d3;
  const bool running = server.Running();
  const std::string log = server.Log();
  // Both counts rest on the exact wording of the server's log lines; if that changes they drop to
  // 0 without an error.
  const size_t retries = Occurrences(log, "not stored; retrying");
  const size_t lostAnswers = Occurrences(log, "the answer was lost");

  Line("galera_offline_acknowledged", static_cast<long long>(offline.Acked.size()), "messages");
  Line("galera_offline_unacknowledged", static_cast<long long>(offline.Refused.size()), "messages");
  Line("galera_offline_stored", static_cast<long long>(stored.size()), "messages");
  Line("galera_offline_acknowledged_lost", lost, "messages");
  Line("galera_offline_unacknowledged_stored", refusedStored, "messages");
  Line("galera_offline_store_retries", static_cast<long long>(retries), "stores");
  Line("galera_offline_drain", drainMs, "ms");
  Line("galera_console_acknowledged", static_cast<long long>(console.Acked.size()), "writes");
  Line("galera_console_refused", static_cast<long long>(console.Refused.size()), "writes");
  Line("galera_console_unanswered", unanswered.load(), "writes");
  Line("galera_console_commit_answers_lost", static_cast<long long>(lostAnswers), "writes");
  Line("galera_console_acknowledged_missing", ackedMissing, "writes");
  Line("galera_console_refused_committed", refusedCommitted, "writes");
  Line("galera_recovery", recovery, "ms");
  Line("galera_longest_write_gap", longestGap, "ms");
  Line("galera_rejoin", back ? rejoinMs : -1, "ms");
  Line("galera_nodes_agree", agree ? 1 : 0, "bool");
  Line("galera_server_running", running ? 1 : 0, "bool");
  const bool sound = lost == 0 && ackedMissing == 0 && refusedCommitted == 0 && agree && running;
  if (!sound) {
    // Kept outside the run's temporary folder, so that the log can be read after the program ends.
    const std::string kept = "/tmp/galera_fault-" + std::to_string(::getpid()) + ".log";
    std::ofstream(kept) << log;
    std::fprintf(stderr, "galera_fault: not sound; the server's log is in %s\n", kept.c_str());
    for (const auto& n : console.Refused)
      std::fprintf(stderr, "refused: %s%s\n", n.c_str(), depts.count(n) ? " (committed)" : "");
  }
  // The server goes first, so that it does not see its database nodes vanish one after another.
  server.Stop();
  for (int n = 1; n <= kNodes; ++n) cluster.Stop(n);
  return sound ? 0 : 1;
}
