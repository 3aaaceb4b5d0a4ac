#include <gtest/gtest.h>

#include "PacketTestUtil.h"

static ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new packettest::TPacketTestEnv);
