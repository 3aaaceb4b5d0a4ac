/*
 * Checks the JSON files that hold each user's friend groups: where they lie, which user names are
 * refused, and what happens to broken contents, to concurrent writers and to a change made for
 * many users. Changes go in through the callback that AddTo builds, and Members reads the result
 * back from what Load returns. Every test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "friends/FriendGroupFiles.h"

namespace {
/// Adds Member to the group named Name (made when missing).
TFriendGroupFiles::TChange AddTo(const std::string& Name, const std::string& Member) {
  // Name and Member are captured by value because the callback runs after AddTo has returned. It
  // always returns true, which asks for the groups to be written.
  return [Name, Member](TJson& groups, bool) {
    int at = JsonArrayIndexOf("nm", Name, groups);
    if (at < 0) {
      groups.push_back({{"nm", Name}, {"bd", NewJsonArray()}});
      at = static_cast<int>(groups.size()) - 1;
    }
    groups[at]["bd"].push_back(Member);
    return true;
  };
}

// A missing group and a group without members both give an empty set, and a member entered twice
// counts once.
std::set<std::string> Members(const TJson& groups, const std::string& Name) {
  std::set<std::string> out;
  const int at = JsonArrayIndexOf("nm", Name, groups);
  if (at >= 0)
    for (const auto& m : groups[at]["bd"]) out.insert(m.get<std::string>());
  return out;
}
}  // namespace

TEST(FriendGroupFiles, FilesLieInTheUsersBucketAndNamesMustBePlain) {
  TempDir dir;
  TFriendGroupFiles files(dir.path() + "/");
  ASSERT_EQ(*files.FileName("1001"), dir.path() + "/data/UserFriends/" + std::to_string(StringHashMod("1001", 64)) + "/1001.txt");
  for (const char* bad : {"", "..", "../1", "a/b", "a\\b"}) {
    EXPECT_FALSE(files.FileName(bad)) << bad;
    EXPECT_FALSE(files.Update(bad, AddTo("g", "1"))) << bad;
  }
  // Refused names create nothing, and neither does asking for a file name: the folders appear only
  // with the first write.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data"));

  EXPECT_TRUE(files.Update("1001", AddTo("我的常用联系人", "7")));
  const std::string text = LoadTextFileUtf8(*files.FileName("1001"));
  EXPECT_EQ(text, R"([{"nm":"\u6211\u7684\u5e38\u7528\u8054\u7cfb\u4eba","bd":["7"]}])");
  EXPECT_EQ(Members(files.Load("1001"), "我的常用联系人"), std::set<std::string>{"7"});
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(*files.FileName("1001")).parent_path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(FriendGroupFiles, BrokenFileReadsEmptyAndAnUnchangedGroupWritesNothing) {
  TempDir dir;
  TFriendGroupFiles files(dir.path() + "/");
  const std::string file = *files.FileName("5");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on disk before Update
  // reads it.
  std::ofstream(file) << "{not json";
  bool sawExisting = false;
  EXPECT_TRUE(files.Update("5", [&](TJson& groups, bool existed) {
    sawExisting = existed;
    EXPECT_TRUE(groups.is_array() && groups.empty());
    // False means nothing to write. Update still reports success, and the broken text stays in the
    // file as the check below shows.
    return false;
  }));
  EXPECT_TRUE(sawExisting);
  EXPECT_EQ(LoadTextFileUtf8(file), "{not json");
  // A change that is written starts from the empty list and replaces the broken text.
  EXPECT_TRUE(files.Update("5", AddTo("g", "1")));
  EXPECT_EQ(Members(files.Load("5"), "g"), std::set<std::string>{"1"});
}

TEST(FriendGroupFiles, TwoWritersOfOneFileLoseNoChange) {
  TempDir dir;
  // Two services, each with its own cache, write the same user's file at once.
  TFriendGroupFiles a(dir.path() + "/"), b(dir.path() + "/");
  constexpr int kEach = 60;
  auto writer = [](TFriendGroupFiles& f, const std::string& prefix) {
    // The prefixes keep the names apart, a0 to a59 and b0 to b59, so one overwritten change leaves
    // fewer than 120 members.
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(f.Update("42", AddTo("g", prefix + std::to_string(i))));
  };
  std::thread ta(writer, std::ref(a), "a"), tb(writer, std::ref(b), "b");
  ta.join();
  tb.join();
  EXPECT_EQ(Members(a.Load("42"), "g").size(), 2u * kEach);
  // Both objects must see all members, so neither may answer from a cache older than the other's
  // last write.
  EXPECT_EQ(Members(b.Load("42"), "g").size(), 2u * kEach);
}

TEST(FriendGroupFiles, UpdateEachChangesEveryUser) {
  TempDir dir;
  TFriendGroupFiles files(dir.path() + "/");
  std::vector<std::string> users;
  // Enough users for every walker thread; one name that is no plain name among them.
  const int n = static_cast<int>(TFriendGroupFiles::kWalkers * TFriendGroupFiles::kUsersPerWalker) + 50;
  for (int i = 1; i <= n; ++i) users.push_back(std::to_string(i));
  // The refused name sits in the middle, so users on both sides of it must still be changed.
  users.insert(users.begin() + n / 2, "../x");
  ASSERT_TRUE(files.Update("7", AddTo("g", "old")));
  const auto failed = files.UpdateEach(users, AddTo("g", "new"));
  EXPECT_EQ(failed, std::vector<std::string>{"../x"});
  for (int i = 1; i <= n; ++i) {
    const std::set<std::string> m = Members(files.Load(std::to_string(i)), "g");
    EXPECT_TRUE(m.count("new")) << i;
    if (i == 7) {
      EXPECT_TRUE(m.count("old"));
    }
  }
}
