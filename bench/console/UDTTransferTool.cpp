// udt_transfer as a program, so that the two ends (and the test relay) run in processes of
// their own, on 127.0.0.1:
//   udt_transfer relay [LOSS REORDER DUPLICATE SEED]   the test relay, until its input ends
//   udt_transfer receive BYTES [TIMEOUT_MS]            one stream in; prints its engine and port first
//   udt_transfer send ENGINE PORT BYTES [RELAY_PORT]   one stream out, direct or through a relay
// Each prints `name: value unit` lines; receive and send exit 0 when their end completed.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "UDTTransfer.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"

using namespace corlane;

namespace {

// Returns 2, so a caller can tell wrong arguments from an end that ran and failed, which gives 1.
int Usage() {
  std::fprintf(stderr,
               "usage: udt_transfer relay [LOSS REORDER DUPLICATE SEED]\n"
               "       udt_transfer receive BYTES [TIMEOUT_MS]\n"
               "       udt_transfer send ENGINE PORT BYTES [RELAY_PORT]\n");
  return 2;
}

// Lives until its standard input ends: read then gives 0 and the counts are printed, so the parent
// stops the relay by closing the pipe. The bytes themselves are ignored.
int Relay(int argc, char** argv) {
  TUDTRelayFaults f;
  // The faults count as a set: with fewer than four values f keeps its defaults.
  if (argc >= 6) f = {std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), static_cast<uint32_t>(std::atol(argv[5]))};
  TUDTTestRelay relay(f);
  std::printf("relay_port: %u port\n", relay.Port());
  // A piped stdout is buffered, and the parent needs this port before it can start the two ends.
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  const TUDTRelayStats s = relay.Stats();
  std::printf(
      "relay_forwarded: %llu datagrams\nrelay_lost: %llu datagrams\nrelay_reordered: %llu datagrams\n"
      "relay_duplicated: %llu datagrams\nrelay_refused: %llu datagrams\n",
      static_cast<unsigned long long>(s.Forwarded), static_cast<unsigned long long>(s.Lost),
      static_cast<unsigned long long>(s.Reordered), static_cast<unsigned long long>(s.Duplicated),
      static_cast<unsigned long long>(s.Refused));
  return 0;
}

// Run must succeed before the engine id and port mean anything, so they are printed after it. The
// result of WaitEnd is not looked at: Collect fills r either way, and r.Completed decides the exit
// code.
int Receive(TNetWorkEngine& Net, int64_t Bytes, int TimeoutMs) {
  TUDTTransferReceiver receiver(Net);
  if (!receiver.Run()) return 1;
  std::printf("receiver_engine: %u id\nreceiver_port: %u port\n", receiver.EngineID(), receiver.Port());
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  receiver.WaitEnd(TimeoutMs);
  TUDTTransferResult r;
  receiver.Collect(r, Bytes, start, 0);
  std::printf("received: %lld bytes\nreceived_sha256: %s hex\nend_after_last_byte: %d bool\n", static_cast<long long>(r.Received),
              r.ReceivedSha256.c_str(), r.EndAfterLastByte ? 1 : 0);
  return r.Completed ? 0 : 1;
}

// A RelayPort of 0, which main passes when the argument is missing, stands for the direct way.
int Send(TNetWorkEngine& Net, uint32_t Engine, uint16_t Port, int64_t Bytes, uint16_t RelayPort) {
  TUDTTransferOptions o;
  o.Bytes = Bytes;
  o.TimeoutMs = 600000;
  const TUDTTransferResult r = SendUDTStream(Net, Engine, Port, RelayPort, o);
  std::printf(
      "sent: %lld bytes\nsent_sha256: %s hex\nsender_closed: %d bool\nclose_to_drop: %.1f ms\n"
      "timer_resends: %llu datagrams\nfast_resends: %llu datagrams\nlongest_rtt: %.1f ms\n",
      static_cast<long long>(Bytes), r.SentSha256.c_str(), r.SenderClosed ? 1 : 0, r.CloseToDropMs,
      static_cast<unsigned long long>(r.TimerResends), static_cast<unsigned long long>(r.FastResends), r.LongestRTT);
  // A negative CloseToDropMs counts as failure even when the sender closed.
  return r.SenderClosed && r.CloseToDropMs >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  // The relay needs neither the Qt application nor the net runtime, so it branches off before
  // both.
  if (mode == "relay") return Relay(argc, argv);
  if (!(mode == "receive" && argc >= 3) && !(mode == "send" && argc >= 5)) return Usage();
  QCoreApplication app(argc, argv);
  // The process id keeps two ends running at once from sharing a log folder, which each removes
  // when it finishes.
  const auto folder = std::filesystem::temp_directory_path() / ("orv-udt-transfer-" + std::to_string(::getpid()));
  SysLog().SetLogDir(folder.string());
  // The block below ends the runtime's life before the log folder is removed; rc stands outside it
  // to carry the result over.
  int rc = 1;
  {
    TConsoleNetSettings settings;
    settings.UdtLoopback = true;
    TConsoleNetRuntime runtime(settings, false);
    if (mode == "receive")
      rc = Receive(runtime.Engine(), std::atoll(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 120000);
    else
      rc = Send(runtime.Engine(), static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                static_cast<uint16_t>(std::atoi(argv[3])), std::atoll(argv[4]),
                argc >= 6 ? static_cast<uint16_t>(std::atoi(argv[5])) : 0);
  }
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  return rc;
}
