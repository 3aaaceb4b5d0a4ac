// udt_transfer through TNetIOHandler: direct and through the test relay with seeded loss,
// reordering and duplication; the bytes that arrive hash as those that went.
#include <gtest/gtest.h>

#include "ConsoleTestUtil.h"
#include "UDTTransfer.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"

using namespace corlane;

namespace {

using UDTTransferTest = TUdtLoopbackTest;

TEST_F(UDTTransferTest, StreamsArriveWholeDirectAndThroughALossyRelay) {
  struct Case {
    const char* name;
    int64_t bytes;
    bool relay;
    TUDTRelayFaults faults;
  };
  const Case cases[] = {
      {"direct 16 MB", 16 << 20, false, {}},
      {"relay 16 MB 0%", 16 << 20, true, {}},
      {"relay 16 MB 1% loss, reorder, duplicates", 16 << 20, true, {0.01, 0.01, 0.01, 7}},
      {"relay 1 MB 5% loss", 1 << 20, true, {0.05, 0.02, 0.02, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUDTTransferOptions o;
    o.Bytes = c.bytes;
    o.ThroughRelay = c.relay;
    o.Faults = c.faults;
    const TUDTTransferResult r = RunUDTTransfer(FRuntime->Engine(), o);
    EXPECT_TRUE(r.Completed);
    EXPECT_EQ(r.Received, c.bytes);
    EXPECT_EQ(r.ReceivedSha256, r.SentSha256);
    EXPECT_TRUE(r.EndAfterLastByte);
    if (c.faults.Loss == 0) {
      // Nothing lost: the end's acknowledgement drops the sender's connection, and a datagram
      // arrives twice only when the sender resent it because its acknowledgement was late.
      EXPECT_GE(r.CloseToDropMs, 0);
      EXPECT_TRUE(TimerResendsFollowLateAcks(r.TimerResends, r.LongestRTT))
          << r.TimerResends << " timer resends, longest round trip " << r.LongestRTT << " ms";
      EXPECT_LE(r.SpuriousResends, r.TimerResends + r.FastResends);
    }
  }
}

}  // namespace
