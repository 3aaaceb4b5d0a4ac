// udt_transfer with each end in a process of its own, direct and through the test relay run as
// a program: the hash that went equals the hash that came, the end came after the last byte and,
// without loss, the closer's connection is dropped once its end is acknowledged.
#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "UDTTransfer.h"

using namespace corlane;

namespace {

TEST(UDTTransferProcesses, TwoProcessesDirectAndThroughTheRelayProgram) {
  struct Case {
    const char* name;
    int64_t bytes;
    std::vector<std::string> relay;  // the relay's fault arguments; empty: direct
  };
  const Case cases[] = {
      {"direct 16 MB", 16 << 20, {}},
      {"relay 16 MB 0%", 16 << 20, {"0", "0", "0", "1"}},
      {"relay 4 MB 1% loss, reorder, duplicates", 4 << 20, {"0.01", "0.01", "0.01", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = std::to_string(c.bytes);
    std::unique_ptr<TChildProgram> relay;
    std::string relayPort = "0";
    if (!c.relay.empty()) {
      std::vector<std::string> args = {ORV_UDT_TRANSFER, "relay"};
      args.insert(args.end(), c.relay.begin(), c.relay.end());
      relay = std::make_unique<TChildProgram>(args);
      auto port = relay->WaitValue("relay_port", 30000);
      ASSERT_TRUE(port);
      relayPort = *port;
    }
    TChildProgram receiver({ORV_UDT_TRANSFER, "receive", bytes, "300000"});
    auto engine = receiver.WaitValue("receiver_engine", 30000);
    auto port = receiver.WaitValue("receiver_port", 30000);
    ASSERT_TRUE(engine && port);
    TChildProgram sender({ORV_UDT_TRANSFER, "send", *engine, *port, bytes, relayPort});
    EXPECT_EQ(sender.Wait(300000), 0);
    EXPECT_EQ(receiver.Wait(60000), 0);
    EXPECT_EQ(receiver.Value("received"), bytes);
    EXPECT_EQ(receiver.Value("end_after_last_byte"), "1");
    EXPECT_EQ(receiver.Value("received_sha256"), UDTTransferSha256(c.bytes));
    EXPECT_EQ(sender.Value("sent_sha256"), UDTTransferSha256(c.bytes));
    EXPECT_EQ(sender.Value("sender_closed"), "1");
    if (c.relay.empty() || c.relay[0] == "0") {
      EXPECT_GE(std::stod(sender.Value("close_to_drop")), 0);
      EXPECT_TRUE(TimerResendsFollowLateAcks(std::stoull(sender.Value("timer_resends")), std::stod(sender.Value("longest_rtt"))))
          << sender.Value("timer_resends") << " timer resends, longest round trip " << sender.Value("longest_rtt") << " ms";
    }
    if (relay) {
      relay->CloseInput();
      EXPECT_EQ(relay->Wait(30000), 0);
      EXPECT_NE(relay->Value("relay_forwarded"), "0");
    }
  }
}

}  // namespace
