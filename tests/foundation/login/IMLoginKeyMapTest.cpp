/*
 * Checks login tickets, each the MD5 of a key text followed by a number. A number is accepted
 * once, and only from Base + 1 to Base + 512. Accepting Base + 512 moves Base up by 256, while the
 * marks of used numbers in the remaining half are kept. The map holds one such key for each user
 * id.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/Digest.h"
#include "login/IMLoginKeyMap.h"

namespace {

const std::string kUser = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
const std::string kKey = "k3y-text";

// For key "k" and number 5 the hashed text is "k5".
std::string Ticket(const std::string& key, int64_t sn) { return MD5String(key + std::to_string(sn)); }

class LoginKeyWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(map.AddLoginKey(kUser, kKey)); }
  bool Use(int32_t sn) { return map.isValid(kUser, Ticket(kKey, sn), sn); }
  TIMLoginKeyMap map;
};

TEST_F(LoginKeyWindow, EachNumberIsValidOnceInsideTheWindow) {
  EXPECT_TRUE(Use(1));
  EXPECT_FALSE(Use(1));
  // With Base 0 the window is 1 to 512, so 0 and 513 are its nearest neighbours outside.
  for (int32_t sn : {0, -5, 513, INT_MIN, INT_MAX}) EXPECT_FALSE(Use(sn)) << sn;
  EXPECT_TRUE(Use(511));
  EXPECT_EQ(map.BaseOf(kUser), 0);
}

TEST_F(LoginKeyWindow, SlidesBy256AfterTheLastNumber) {
  for (int32_t sn = 1; sn <= 256; ++sn) ASSERT_TRUE(Use(sn));
  ASSERT_TRUE(Use(300));
  ASSERT_TRUE(Use(512));
  // The window is now 257 to 768. 300 and 512 remain used, while 257 and 511 were never taken and
  // stay valid.
  EXPECT_EQ(map.BaseOf(kUser), 256);
  for (int32_t sn : {1, 256, 300, 512}) EXPECT_FALSE(Use(sn)) << sn;  // below the window or used
  EXPECT_TRUE(Use(257));
  EXPECT_TRUE(Use(511));
  EXPECT_TRUE(Use(513));
  EXPECT_FALSE(Use(769));  // above the window
  EXPECT_FALSE(Use(257));
  EXPECT_TRUE(Use(768));
  EXPECT_EQ(map.BaseOf(kUser), 512);
}

TEST_F(LoginKeyWindow, WrongTicketLeavesTheNumberUsable) {
  const std::string right = Ticket(kKey, 5);
  std::string lower = right;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The ticket must match exactly: one character short, one too many or lower case is refused, and
  // none of these tries may use up number 5.
  for (const std::string& bad : {Ticket("other", 5), Ticket(kKey, 6), std::string(), right.substr(0, 31), right + "0", lower})
    EXPECT_FALSE(map.isValid(kUser, bad, 5)) << bad;
  // A wrong ticket for the last number does not slide the window either.
  EXPECT_FALSE(map.isValid(kUser, Ticket("other", 512), 512));
  EXPECT_EQ(map.BaseOf(kUser), 0);
  EXPECT_TRUE(Use(5));
  EXPECT_TRUE(Use(512));
}

TEST_F(LoginKeyWindow, KeysByIdAndReplacement) {
  EXPECT_FALSE(map.isValid("unknown", Ticket(kKey, 1), 1));
  EXPECT_FALSE(map.isValid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}", Ticket(kKey, 1), 1));  // ids are case-sensitive
  ASSERT_TRUE(Use(1));
  ASSERT_TRUE(map.AddLoginKey(kUser, "second"));
  EXPECT_FALSE(Use(2));                                     // old key text no longer valid
  EXPECT_TRUE(map.isValid(kUser, Ticket("second", 1), 1));  // fresh window
  map.RemoveLoginKey(kUser);
  EXPECT_FALSE(map.isValid(kUser, Ticket("second", 2), 2));
  EXPECT_EQ(map.Count(), 0u);
}

TEST(LoginKeyMap, EmptyKeyTextIsNeverStored) {
  TIMLoginKeyMap map;
  ASSERT_TRUE(map.AddLoginKey("id", "text"));
  // An empty text is refused and also removes the key stored before, so the id is left without
  // one.
  EXPECT_FALSE(map.AddLoginKey("id", ""));
  EXPECT_FALSE(map.isValid("id", Ticket("", 1), 1));
  EXPECT_FALSE(map.isValid("id", Ticket("text", 1), 1));  // the replaced key is gone too
  EXPECT_FALSE(map.AddLoginKey("", "text"));
  EXPECT_EQ(map.Count(), 0u);
}

TEST(LoginKey, WindowNearTheTopOfTheRange) {
  TIMLoginKey key("id", "k");
  // Puts INT_MAX at offset 512, the last of the window. INT_MIN minus this Base does not fit in 32
  // bits, where it would wrap round to 513.
  key.Base = INT_MAX - 512;
  EXPECT_FALSE(key.isValid(Ticket("k", INT_MIN), INT_MIN));
  EXPECT_TRUE(key.isValid(Ticket("k", INT_MAX), INT_MAX));  // last offset: slides
  EXPECT_EQ(key.Base, INT_MAX - 256);
  // After the slide INT_MAX is at offset 256 and must still be marked as used.
  EXPECT_FALSE(key.isValid(Ticket("k", INT_MAX), INT_MAX));
  EXPECT_FALSE(key.SetUse(0));
  EXPECT_FALSE(key.SetUse(513));
}

TEST(LoginKeyMap, ConcurrentChecksAcceptEachNumberOnce) {
  TIMLoginKeyMap map;
  ASSERT_TRUE(map.AddLoginKey("id", "k"));
  // Each thread adds to its own element, so the counts need no lock.
  std::vector<int> wins(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // All threads try the same numbers. 400 stays below 512, so the window never slides, and the
      // sum of 400 means one winner for each number.
      for (int32_t sn = 1; sn <= 400; ++sn) wins[t] += map.isValid("id", Ticket("k", sn), sn);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wins[0] + wins[1] + wins[2] + wins[3], 400);
}

}  // namespace
