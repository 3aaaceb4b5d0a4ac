/*
 * Drives the dispatcher the way a host does, with heads as JSON text, a body with its length, a
 * context and a callback. The callback is a plain function without an object, so replies land in a
 * global list, which the fixture clears before each of its tests. One registered handler echoes
 * the body and notes what it saw in the fixture's fields; another throws. The last test looks at
 * the real set of handlers instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RequestTypes.h"
#include "dbhandle/DbHandleDispatcher.h"
#include "dbhandle/RequestHandlers.h"

using namespace tessaloy;

namespace {

struct TReply {
  std::string heads;
  std::string body;
  std::string context;
};
std::vector<TReply> gReplies;

// Copies everything at once, so the list does not depend on how long the pointers stay valid. Null
// data counts as length 0 whatever size says, and a null context becomes empty text.
void Capture(const char* json, const void* data, int32_t size, const char* context) {
  gReplies.push_back(
      {json, std::string(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0u), context ? context : ""});
}

class DbHandleDispatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    gReplies.clear();
    // Echoes the body, then tries to answer a second time.
    FDispatcher.RegisterDbHandleFunction("GetUserInfo", [this](TDbHandleRequest& r) {
      ++FCalls;
      // Taken before the body is read, so it shows where the dispatcher left the stream.
      FSeenPosition = r.Content().Position();
      const std::string body = r.Content().ToString();
      TJson heads = NewJsonObject();
      heads["type"] = JsonText(r.Heads(), "requesttype");
      heads["名"] = "值";
      FFirstSent = r.CallDbHandleCallback(heads, body.data(), static_cast<int32_t>(body.size()));
      FSecondSent = r.CallDbHandleCallback(heads, nullptr, 0);
    });
    // The exception must not leave Dispatch, and no reply may follow from it.
    FDispatcher.RegisterDbHandleFunction("Fails", [](TDbHandleRequest&) { throw std::runtime_error("boom"); });
  }
  TDbHandleDispatcher FDispatcher;
  int FCalls = 0;
  // The start values are the opposite of what a good run gives, so a handler that never ran cannot
  // pass.
  int64_t FSeenPosition = -1;
  bool FFirstSent = false, FSecondSent = true;
};

TEST_F(DbHandleDispatcherTest, TypeIsMatchedWithoutCaseAndAnsweredOnceUnescaped) {
  FDispatcher.Dispatch("{\"requesttype\":\"getUSERinfo\"}", "abc", 3, "ctx", Capture);
  ASSERT_EQ(FCalls, 1);
  EXPECT_EQ(FSeenPosition, 3);  // left at its end
  EXPECT_TRUE(FFirstSent);
  EXPECT_FALSE(FSecondSent);
  ASSERT_EQ(gReplies.size(), 1u);
  EXPECT_EQ(gReplies[0].heads, "{\"type\":\"getUSERinfo\",\"名\":\"值\"}");
  EXPECT_EQ(gReplies[0].body, "abc");
  EXPECT_EQ(gReplies[0].context, "ctx");
}

TEST_F(DbHandleDispatcherTest, EmptyContentAndMissingCallbackStillRunTheHandler) {
  FDispatcher.Dispatch("{\"requesttype\":\"GetUserInfo\"}", nullptr, 0, nullptr, Capture);
  // A negative length with a real pointer has to act like no content, not like a huge size.
  FDispatcher.Dispatch("{\"requesttype\":\"GetUserInfo\"}", "abc", -1, nullptr, Capture);
  ASSERT_EQ(gReplies.size(), 2u);
  EXPECT_EQ(gReplies[0].body, "");
  EXPECT_EQ(gReplies[1].body, "");
  // Without a callback the handler still runs, as the third call, but its first attempt to answer
  // reports false.
  FDispatcher.Dispatch("{\"requesttype\":\"GetUserInfo\"}", "abc", 3, nullptr, nullptr);
  EXPECT_EQ(FCalls, 3);
  EXPECT_FALSE(FFirstSent);
  EXPECT_EQ(gReplies.size(), 2u);
}

TEST_F(DbHandleDispatcherTest, BadHeadsUnknownTypesAndFailingHandlersAnswerNothing) {
  for (const char* heads :
       {"", "x", "[]", "{\"requesttype\":null}", "{\"requesttype\":\"Other\"}", "{}", "{\"requesttype\":\"Fails\"}"})
    FDispatcher.Dispatch(heads, "abc", 3, "ctx", Capture);
  FDispatcher.Dispatch(nullptr, nullptr, 0, nullptr, Capture);
  EXPECT_EQ(FCalls, 0);
  EXPECT_TRUE(gReplies.empty());
}

TEST(RequestHandlersTest, NineteenTypesInTheirOrder) {
  TDbHandleDispatcher d;
  TRequestHandlers::RegisterAll(d);
  const std::vector<std::string>& expected = kRequestTypes;
  // Compares whole lists, so a missing, extra or moved name fails.
  EXPECT_EQ(d.Names(), expected);
  for (const auto& name : expected) EXPECT_TRUE(d.Has(name));
  EXPECT_TRUE(d.Has("uidrealname"));
}

}  // namespace
