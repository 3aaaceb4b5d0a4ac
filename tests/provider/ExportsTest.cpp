/*
 * Loads libTessaloy.so through the fixture's binding and tests it from outside, as a host process
 * would: which symbols can be reached, which token opens which export, and how text and memory
 * cross the border. Tests that need data call UseDatabase before Load. Text answers are raw
 * pointers that the caller returns through DllFreeMem. Replies to dbhandle come through a callback
 * and are only counted. The last test unloads and reloads the library in the same process to show
 * that ids carry on.
 */
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProviderFixture.h"
#include "RequestTypes.h"
#include "export/TessaloyTokens.h"

namespace {

using ExportsTest = ProviderTest;

// Atomic, so the count holds whichever thread the callback runs on.
std::atomic<int> gReplies{0};
void CountReply(const char*, const void*, int32_t, const char*) { ++gReplies; }

TEST_F(ExportsTest, EveryExportIsBoundAndNothingElseLeavesTheLibrary) {
  Load();
  const TTessaloyExportTable& e = FBinding.Exports();
// TESSALOY_EXPORTS applies this macro to each entry of its list, so a new export is checked
// without a change here.
#define EXPECT_BOUND(name, ret, args) EXPECT_NE(reinterpret_cast<void*>(e.name), nullptr) << #name;
  TESSALOY_EXPORTS(EXPECT_BOUND)
#undef EXPECT_BOUND
  void* handle = ::dlopen((FFolder + "libTessaloy.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so the
  // lookups below see the copy that Load brought in. The handle holds a reference, hence the
  // dlclose.
  ASSERT_NE(handle, nullptr);
  // Internals of the foundation and the database layer stay hidden.
  EXPECT_EQ(::dlsym(handle, "_Z6SysLogv"), nullptr);
  // dlsym needs the mangled name, which contains the parameter types: this one is PubConfiger().
  // The strings have to follow any change of name or signature, or the lookup gives null for the
  // wrong reason.
  EXPECT_EQ(::dlsym(handle, "_Z11PubConfigerv"), nullptr);
  EXPECT_EQ(::dlsym(handle, "_Z9MD5StringSt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  ::dlclose(handle);
}

TEST_F(ExportsTest, TokensAreDistinctGuidTextsOfTheirLength) {
  const std::vector<const char*> braced = {TessaloyToken::OfflineMessageStore,  TessaloyToken::OfflineMessageConfirm,
                                           TessaloyToken::OfflineMessagePickUp, TessaloyToken::RefreshUserCache,
                                           TessaloyToken::GetCompanysAndViews,  TessaloyToken::GetViewsDetail,
                                           TessaloyToken::ValidateUserEx};
  const std::vector<const char*> plain = {TessaloyToken::GetUserTotal,          TessaloyToken::GetCompanyTree,
                                          TessaloyToken::GetDeptTree,           TessaloyToken::GetDeptEmployee,
                                          TessaloyToken::GetEmployeesByDeptEID, TessaloyToken::GetFriendsDetail,
                                          TessaloyToken::AnalysLastActive};
  std::set<std::string> all;
  for (const char* t : braced) {
    EXPECT_EQ(std::strlen(t), 38u) << t;
    EXPECT_EQ(t[0], '{');
    // Drops the braces (38 - 2 = 36 characters), so the same GUID with and without them counts as
    // a repeat.
    all.insert(std::string(t).substr(1, 36));
  }
  for (const char* t : plain) {
    EXPECT_EQ(std::strlen(t), 36u) << t;
    all.insert(t);
  }
  // 7 braced and 7 plain tokens; a repeated one would make the set smaller.
  EXPECT_EQ(all.size(), 14u);
}

// Every token export given a wrong token does nothing and answers nil or 0.
TEST_F(ExportsTest, WrongTokensAreRefusedByEveryTokenExport) {
  UseDatabase();
  // With a user in the tables, an empty answer below comes from the wrong token and not from
  // missing data. The total of 1 at the end confirms the row is there.
  Sql("INSERT INTO employee (userid, username, password) VALUES (1, 'u', 'X');"
      "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1, 'd', 1);");
  Load();
  const TTessaloyExportTable& e = FBinding.Exports();
  const std::string other = TessaloyToken::GetUserTotal;
  const std::vector<const char*> wrong = {nullptr, "", "{00000000-0000-0000-0000-000000000000}"};
  for (const char* bad : wrong) {
    SCOPED_TRACE(bad ? bad : "(nil)");
    EXPECT_EQ(e.OfflineMessagePickUp("{\"userid\":1}", bad), nullptr);
    e.OfflineMessageStore("{}", bad);
    e.OfflineMessageConfirm("{}", bad);
    e.RefreshUserCache(bad);
    EXPECT_EQ(e.GetUserTotal(bad), 0);
    EXPECT_EQ(e.GetCompanysAndViews(1, bad), nullptr);
    EXPECT_EQ(e.GetViewsDetail(1, bad), nullptr);
    EXPECT_EQ(e.GetCompanyTree(1, 0, bad), nullptr);
    EXPECT_EQ(e.GetDeptTree("d", 1, 0, bad), nullptr);
    EXPECT_EQ(e.GetDeptEmployee("d", 1, 0, bad), nullptr);
    EXPECT_EQ(e.GetEmployeesByDeptEID("[]", bad), nullptr);
    EXPECT_EQ(e.GetFriendsDetail("[1]", bad), nullptr);
    EXPECT_EQ(e.ValidateUserEx("{\"username\":\"u\",\"companyid\":\"1\"}", bad), nullptr);
    EXPECT_FALSE(e.AnalysLastActive("{}", bad));
  }
  // Another export's token, and a token in other letter case, are wrong too.
  EXPECT_EQ(e.ValidateUserEx("{\"username\":\"u\"}", other.c_str()), nullptr);
  EXPECT_EQ(e.GetUserTotal(TessaloyToken::ValidateUserEx), 0);
  std::string lower = TessaloyToken::GetUserTotal;
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(e.GetUserTotal(lower.c_str()), 0);
  // With its own token the export works.
  EXPECT_EQ(FBinding.GetUserTotal(), 1);
  // With the right token even empty input gets an answer, so nil here marks a refused token.
  char* answer = e.ValidateUserEx("{}", TessaloyToken::ValidateUserEx);
  EXPECT_NE(answer, nullptr);
  e.DllFreeMem(answer);
}

TEST_F(ExportsTest, ExportsWithoutWorkAnswerNothingAndDllFreeMemTakesNil) {
  Load();
  const TTessaloyExportTable& e = FBinding.Exports();
  e.DllFreeMem(nullptr);
  EXPECT_EQ(e.GetTablesData(), 0);
  EXPECT_EQ(e.OfflineFilePickUp(nullptr), nullptr);
  e.OfflineFileStore(nullptr);
  e.OfflineFileConfirm(nullptr);
  e.OfflineFileStoreRelation(nullptr);
  // This call goes through the binding, which takes no token, so the false is not a token refusal.
  EXPECT_FALSE(FBinding.AnalysLastActive("{\"userid\":1}"));
}

// The pick-up has work: the messages waiting for the user, as a text block the host frees
// with DllFreeMem; an empty list when none waits.
TEST_F(ExportsTest, OfflineMessagePickUpAnswersWhatWaitsInTheDatabase) {
  UseDatabase();
  Load();
  const TTessaloyExportTable& e = FBinding.Exports();
  // The receiver is stored as text in a list, while the pick-up names it as a number; both must
  // lead to the same user. Only the content comes back, not the rest of the message.
  const char* stored = R"({"sender":"1001","userid":["1"],"msgid":"m1","content":"hello","createtime":46000.5,"orderid":0})";
  ASSERT_EQ(e.OfflineMessageStore(stored, TessaloyToken::OfflineMessageStore), 1);
  char* waiting = e.OfflineMessagePickUp("{\"userid\":1}", TessaloyToken::OfflineMessagePickUp);
  ASSERT_NE(waiting, nullptr);
  EXPECT_STREQ(waiting, R"(["hello"])");
  e.DllFreeMem(waiting);
  char* none = e.OfflineMessagePickUp("{\"userid\":2}", TessaloyToken::OfflineMessagePickUp);
  ASSERT_NE(none, nullptr);
  // An empty list is a real text block, unlike the nil of a refusal, and has to be freed as well.
  EXPECT_STREQ(none, "[]");
  e.DllFreeMem(none);
}

TEST_F(ExportsTest, DbhandleTakesEveryRequestTypeAndBadInputWithoutAnswering) {
  UseDatabase();
  Load();
  const TTessaloyExportTable& e = FBinding.Exports();
  gReplies = 0;
  e.SetDbHandleCallback(CountReply);
  const char body[] = "body";
  // Every type takes any body size, and answers at most once.
  for (const std::string& type : kRequestTypes) {
    const std::string heads = "{\"requesttype\":\"" + type + "\"}";
    // Size 0 goes with a null body, while -5 goes with a real pointer, so a length must not be
    // trusted just because a body is there.
    for (int32_t size : {4, 0, -5}) {
      const int before = gReplies.load();
      e.dbhandle(heads.c_str(), size ? body : nullptr, size, "ctx");
      // At most one, not exactly one: a type may leave such a body unanswered.
      EXPECT_LE(gReplies.load() - before, 1) << type << " " << size;
    }
  }
  // The valid requests above may have raised the count, so it starts again before the inputs that
  // must stay silent.
  gReplies = 0;
  for (const char* bad : {"", "not json", "[1,2]", "{\"requesttype\":\"Nope\"}", "{\"requesttype\":7}", "{",
                          "{\"requesttype\":\"GetUserInfo\"", "{}"}) {
    e.dbhandle(bad, body, 4, "ctx");
  }
  e.dbhandle(nullptr, nullptr, 0, nullptr);
  // 200 levels of nesting, none of them closed; this too must end without a reply.
  std::string deep(200, '[');
  e.dbhandle(deep.c_str(), nullptr, 0, nullptr);
  EXPECT_EQ(gReplies.load(), 0);
  e.SetDbHandleCallback(nullptr);
  // A valid request after the callback was taken away only has to return.
  e.dbhandle("{\"requesttype\":\"getuserinfo\"}", body, 4, "ctx");
}

TEST_F(ExportsTest, IdsStayUniqueAcrossThreadsAndReloads) {
  UseDatabase();
  Load();
  EXPECT_EQ(FBinding.GetGlobalID(2), -1);  // no such type
  constexpr int kThreads = 8, kEach = 1000;
  // The outer vector has its full size before the threads start and each thread appends only to
  // its own entry, so no lock is needed.
  std::vector<std::vector<int32_t>> got(kThreads);
  {
    // The jthreads join when this block ends, so the results are read only after all of them are
    // written.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) got[static_cast<size_t>(t)].push_back(FBinding.GetGlobalID(9));
      });
  }
  std::set<int32_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  // The size check alone would let a single -1 pass as one more distinct value.
  EXPECT_EQ(all.count(-1), 0u);

  // The library is really unloaded, and after loading again no id comes twice.
  FBinding.Unload();
  // Null proves that the library has left the process. If it were still mapped, its counters could
  // live on in memory and the reload would show nothing.
  EXPECT_EQ(::dlopen((FFolder + "libTessaloy.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  Load();
  for (int i = 0; i < 100; ++i) {
    const int32_t id = FBinding.GetGlobalID(9);
    EXPECT_GT(id, 0);
    // insert reports false for an id handed out earlier, before or after the reload.
    EXPECT_TRUE(all.insert(id).second) << "repeated id " << id;
  }
  // 8 * 1000 + 100 = 8100 is both the number of ids and the largest one, so unloading skips none.
  EXPECT_EQ(*all.rbegin(), kThreads * kEach + 100);
}

}  // namespace
