// The dynamic data service on a router in the process, with a stand-in provider library:
// answers, the cache, the caller's own user in user-scoped heads, the friend groups and the
// "DbDllHandle" road, for clients on direct connections and for devices on the router.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LogText.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "dynamic_data/IMDynamicDataServer.h"
#include "friends/FriendGroupFiles.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "packet/ZipContent.h"
#include "service_base/ClientLimits.h"
#include "service_base/imServerEntironment.h"
#include "tessaloy/TessaloyBinding.h"

// Initialised as a static, before main runs and so before any fixture is built.
static auto* const kEnv = InstallTestEnvironment();

namespace {
// The user that TicketIssuer names for every ticket, and so the identity of every direct client in
// these tests.
constexpr int32_t kUser = 1002;

template <class F>
F StubFn(const char* Name) {
  // RTLD_NOLOAD returns a handle only if the library is already in the process. It never brings in
  // a fresh copy.
  void* h = ::dlopen(ORV_STUB_FOLDER "/libTessaloy.so", RTLD_NOW | RTLD_NOLOAD);
  F f = h ? reinterpret_cast<F>(::dlsym(h, Name)) : nullptr;
  // Gives back only the reference taken by dlopen above. FBinding still holds its own, so the
  // function pointer stays valid.
  if (h) ::dlclose(h);
  return f;
}
int Calls(const char* Name) { return StubFn<int (*)(const char*)>("StubCalls")(Name); }
// Returning std::string copies the answer before another StubLast call can overwrite the buffer.
std::string Last(const char* Name) { return StubFn<const char* (*)(const char*)>("StubLast")(Name); }

class DynamicDataServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded first, because the service below is constructed with this binding and StubFn needs
    // the library in memory.
    FBinding.Load(ORV_STUB_FOLDER);
    // Plays the ticket service: it accepts whatever ticket it is asked about as kUser's, and
    // returns the Request-Session so that the asker can match the answer to its question.
    FIssuer = std::make_unique<TTestDevice>(FRig.Port(), "TicketIssuer", [](TTestDevice& Self, TIMPacket* P) {
      if (P->Cmd() != "TicketValidate") return;
      Self.SendPacket(P->From(), "TicketValidateResult",
                      TJson{{"Request-Session", P->Heads()["Request-Session"]}, {"result", 0}, {"UserId", kUser}});
    });
    FAsker = std::make_unique<TTestDevice>(FRig.Port(), "Asker");
    FServer = std::make_unique<TIMDynamicDataServer>("127.0.0.1", FRig.Port(), nullptr, FBinding, FDir.path() + "/");
    // Port 0 lets the system choose a free port; Client reads the real one from ListenPort.
    ASSERT_TRUE(FServer->Run("127.0.0.1", 0));
    // Tests need all three router links: the issuer's to validate clients, the asker's to send as
    // a service, and the service's own. None may start before they are ready.
    ASSERT_TRUE(FIssuer->WaitReady() && FAsker->WaitReady());
    ASSERT_TRUE(WaitFor([&] { return FServer->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    // The service goes before the library it calls into is unloaded.
    FServer.reset();
    FBinding.Unload();
  }

  /// A validated client connection: its first packet carries a ticket of TicketIssuer.
  std::unique_ptr<TTextPacketClient> Client(const std::string& Cmd, TJson Heads, const std::string& Content = {}) {
    auto c = TTextPacketClient::Connect(FServer->ListenPort());
    // Heads is a copy, so the caller's object keeps its own content. The issuer does not look at
    // the ticket values. Later packets on the same connection are sent without them.
    Heads["Ticket_Promulgator"] = "TicketIssuer";
    Heads["Ticket_ID"] = "guid";
    Heads["Ticket_Psw"] = "T";
    Heads["Ticket_SN"] = 1;
    c->SendPacket(Cmd, Heads, Content);
    return c;
  }
  /// One request on a fresh validated connection and its "Response".
  std::optional<TTextPacket> Ask(const std::string& Cmd, const TJson& Heads, const std::string& Content = {}) {
    // The connection closes when this function returns, so anything that carries over from one Ask
    // to the next is held by the service and not by a connection.
    auto c = Client(Cmd, Heads, Content);
    return c->ReadPacketOf("Response", 10000);
  }
  std::string Plain(const TTextPacket& P) {
    if (JsonText(P.Heads, "Content-Encoding") != "ZIP") return P.Content;
    std::string out;
    // The output is capped at 1 << 24 bytes, 16 MiB. A failed unzip marks the test as failed but
    // does not stop it; the caller then compares whatever is in out.
    EXPECT_TRUE(UnzipBytesBounded(P.Content, 1 << 24, out));
    return out;
  }
  // Repeats the service's folder layout: the user's hash modulo 64 picks the subfolder. It must
  // change together with the layout on the service's side.
  std::string FriendFile(const std::string& User) {
    return FDir.path() + "/data/UserFriends/" + std::to_string(StringHashMod(User, 64)) + "/" + User + ".txt";
  }

  // Members are destroyed in reverse order, so the service and the devices go before the binding,
  // the router and finally the folder. Keep this order when adding members.
  TempDir FDir;
  TRouterRig FRig;
  TTessaloyBinding FBinding;
  std::unique_ptr<TTestDevice> FIssuer, FAsker;
  std::unique_ptr<TIMDynamicDataServer> FServer;
};

// One table row is one request on a connection of its own. To cover another command, add a row
// with the heads, the expected number and the unpacked content.
TEST_F(DynamicDataServerTest, AnswersByCommand) {
  struct TCase {
    const char* Name;
    std::string Cmd;
    TJson Heads;
    int ResponseNo;
    std::string Content;  // plain
    bool Zip;
  };
  // The two roads differ at the mark: a tree of 1024 bytes is sent plain, while a DbDllHandle
  // answer of 1024 bytes is already zipped. A null from the provider becomes 500 with no content,
  // and the row naming UserID 5 still expects the text of user 1002.
  const TCase cases[] = {
      {"a company tree", "GetCompanyTree", {{"CompanyID", 7}, {"ViewID", 2}}, 200, "tree:7:2", false},
      {"a tree of exactly 1024 bytes is plain",
       "GetCompanyTree",
       {{"CompanyID", 1024}, {"ViewID", 0}},
       200,
       std::string(1024, 'x'),
       false},
      {"a larger one is deflated", "GetCompanyTree", {{"CompanyID", 2000}, {"ViewID", 0}}, 200, std::string(2000, 'x'), true},
      {"nothing from the provider", "GetCompanyTree", {{"CompanyID", 0}, {"ViewID", 0}}, 500, "", false},
      {"a view", "GetViewsDetail", {{"ViewID", 3}}, 200, "view:3", false},
      {"a department's employees", "GetDeptEmployee", {{"CompanyID", 1}, {"ViewID", 0}, {"DeptID", "d9"}}, 200, "emp:d9", false},
      {"employees of departments", "GetDeptsEmpList", {{"depts", {"d1", "d2"}}}, 200, "[\"d1\",\"d2\"]", false},
      {"the caller's companies and views", "GetCompanysAndViews", {{"UserID", 5}}, 200, "cv:1002", false},
      {"an absent friend group", "FrdsDtlGet", {{"GNM", "nobody"}, {"UID", 5}}, 200, "[]", false},
      {"a small DbDllHandle answer", "DbDllHandle", {{"requesttype", "GetUserInfo"}}, 200, "body", false},
      {"a DbDllHandle answer of 1024 bytes is deflated",
       "DbDllHandle",
       {{"requesttype", "Big"}},
       200,
       std::string(1024, 'y'),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TJson heads = c.Heads;
    // The tag must come back unchanged in the answer, which ties each Response to its request.
    heads["Request-Session"] = {{"tag", c.Name}};
    auto r = Ask(c.Cmd, heads, c.Cmd == "DbDllHandle" ? "body" : "");
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "ResponseNo"), c.ResponseNo);
    EXPECT_EQ(JsonText(r->Heads["Request-Session"], "tag"), c.Name);
    EXPECT_EQ(JsonText(r->Heads, "Content-Encoding") == "ZIP", c.Zip);
    EXPECT_EQ(Plain(*r), c.Content);
  }
}

TEST_F(DynamicDataServerTest, CachedAnswersAndTheMd5Check) {
  // The stand-in counts calls for the life of the process.
  const int views = Calls("GetCompanysAndViews"), trees = Calls("GetCompanyTree"), refreshes = Calls("RefreshUserCache");
  // The service is new and its cache empty, so this request must reach the provider exactly once.
  auto first = Ask("GetCompanysAndViews", {{"UserID", kUser}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Content, "cv:1002");
  EXPECT_EQ(Calls("GetCompanysAndViews"), views + 1);
  auto second = Ask("GetCompanysAndViews", {{"UserID", 77}});  // the caller's own, whatever it names
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Content, "cv:1002");
  EXPECT_EQ(Calls("GetCompanysAndViews"), views + 1) << "the second answer came from the cache";
  // The client sends the MD5 of the text it already holds. As it matches the current answer, the
  // service replies 304 and leaves the content out.
  auto current = Ask("GetCompanysAndViews", {{"UserID", kUser}, {"CttMd5", MD5String("cv:1002")}});
  ASSERT_TRUE(current);
  EXPECT_EQ(JsonInt(current->Heads, "ResponseNo"), 304);
  EXPECT_TRUE(current->Content.empty());

  // Another view of the same company is another tree.
  ASSERT_TRUE(Ask("GetCompanyTree", {{"CompanyID", 7}, {"ViewID", 1}}));
  auto other = Ask("GetCompanyTree", {{"CompanyID", 7}, {"ViewID", 9}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Content, "tree:7:9");
  // Two calls for views 1 and 9 of company 7: the view must be part of the cache key, or the
  // second request would have been given "tree:7:1".
  EXPECT_EQ(Calls("GetCompanyTree"), trees + 2);
  // "SystemCacheDataUpdate" drops the cache and refreshes the provider's users.
  FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "SystemCacheDataUpdate", TJson::object());
  // The update has no reply to wait for, so the provider's own counter shows that it was handled.
  ASSERT_TRUE(WaitFor([&] { return Calls("RefreshUserCache") == refreshes + 1; }));
  ASSERT_TRUE(Ask("GetCompanyTree", {{"CompanyID", 7}, {"ViewID", 1}}));
  // View 1 was fetched before the update, so a third call proves that its cached tree is gone.
  EXPECT_EQ(Calls("GetCompanyTree"), trees + 3);
}

TEST_F(DynamicDataServerTest, UserScopedHeadsAreTheCallers) {
  // A client asks as itself, whatever uid it names.
  ASSERT_TRUE(Ask("GetOfflineMsg", {{"uid", 1003}}));
  EXPECT_EQ(Last("OfflineMessagePickUp"), "{\"userid\":1002}");
  // A confirmation gets no answer of its own. The GetOfflineMsg sent after it on the same
  // connection does, and packets are handled in order, so that Response means the confirmation has
  // reached the provider.
  auto c = Client("ConfirmOfflineMsg", {{"uid", 1003}}, "[\"m1\"]");
  c->SendPacket("GetOfflineMsg", {{"uid", 1003}});
  ASSERT_TRUE(c->ReadPacketOf("Response", 10000));
  EXPECT_EQ(Last("OfflineMessageConfirm"), "{\"userid\":1002,\"msgid\":[\"m1\"]}");
  // Here the id is a string under "userid" and not a number under "uid"; it must be replaced all
  // the same, and stay a string.
  ASSERT_TRUE(Ask("DbDllHandle", {{"requesttype", "SetUserInfo"}, {"userid", "1003"}}));
  EXPECT_NE(Last("dbhandle").find("\"userid\":\"1002\""), std::string::npos) << Last("dbhandle");
  // A service asks for whom it names.
  FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "GetOfflineMsg", {{"uid", 1003}});
  // The asker is new in each test and has received nothing yet, so one Response can only be the
  // answer to this request.
  ASSERT_TRUE(WaitFor([&] { return FAsker->Received("Response").size() == 1; }));
  EXPECT_EQ(Last("OfflineMessagePickUp"), "{\"userid\":1003}");
}

TEST_F(DynamicDataServerTest, AnAddressBookOfNoUserGetsNoReply) {
  // "", "0" and names that are not decimal ids get nothing at all, on a direct connection and
  // through the router alike; a decimal id is the caller's own book.
  const TJson bad[] = {"", "0", "00", "x7", "-5", " 1003", "1003/..", 0, TJson()};
  // Validates the connection and takes its answer off the line first, so the packets read further
  // down belong to the requests that follow.
  auto c = Client("GetViewsDetail", {{"ViewID", 1}});
  ASSERT_TRUE(c->ReadPacketOf("Response", 10000));
  const int before = Calls("dbhandle");
  for (const TJson& id : bad) {
    TJson h = {{"requesttype", "GetSetAddressBook"}, {"requesttag", 1}, {"MD5", "M"}};
    // The null entry stands for a request with no "userid" head at all. The numeric 0 is sent as a
    // number.
    if (!id.is_null()) h["userid"] = id;
    c->SendPacket("DbDllHandle", h);
    FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "DbDllHandle", h);
  }
  // Each side's next request is answered first (a link's packets are handled in order).
  c->SendPacket("GetViewsDetail", {{"ViewID", 2}});
  FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "GetViewsDetail", {{"ViewID", 3}});
  // ReadPacket takes whatever comes next, so a reply to one of the bad requests would turn up here
  // in place of "view:2".
  auto r = c->ReadPacket(10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "view:2") << "no answer came before it";
  ASSERT_TRUE(WaitFor([&] { return !FAsker->Received("Response").empty(); }));
  // The answer to view 3 has arrived and was sent for last, so a total of one means that none of
  // the earlier requests was answered.
  EXPECT_EQ(FAsker->Received("Response").size(), 1u);
  // The refusals happen in the service: the provider was not called for any of the bad ids.
  EXPECT_EQ(Calls("dbhandle"), before);
  // The same request with a decimal id is answered, on the same connection, but for 1002 and not
  // for the 1003 it names.
  c->SendPacket("DbDllHandle", {{"requesttype", "GetSetAddressBook"}, {"userid", "1003"}, {"requesttag", 1}});
  r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  EXPECT_NE(Last("dbhandle").find("\"userid\":\"1002\""), std::string::npos) << Last("dbhandle");
}

TEST_F(DynamicDataServerTest, RouterRequestsAreAnsweredThroughTheRouter) {
  FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "DbDllHandle",
                     {{"requesttype", "GetUserInfo"}, {"Request-Session", {{"n", 1}}}});
  FAsker->SendPacket(TIMDynamicDataServer::kDeviceName, "GetGlobalID", {{"IDType", 4}, {"Request-Session", {{"n", 2}}}});
  // The two requests come back under different commands: DbDllHandle as "Response", GetGlobalID as
  // "GlobalIDRsp".
  ASSERT_TRUE(WaitFor([&] { return FAsker->Received("Response").size() == 1 && FAsker->Received("GlobalIDRsp").size() == 1; }));
  EXPECT_EQ(JsonInt(FAsker->Received("Response")[0]["Request-Session"], "n"), 1);
  EXPECT_EQ(JsonInt(FAsker->Received("GlobalIDRsp")[0], "GlobalID"), 40);
  // A client gets no global id, and nothing for an unknown request type; the connection serves on.
  auto c = Client("GetGlobalID", {{"IDType", 4}});
  c->SendPacket("DbDllHandle", {{"requesttype", "Silent"}});
  c->SendPacket("GetViewsDetail", {{"ViewID", 1}});
  // Reads the very next packet: had either earlier request been answered, it would come before
  // "view:1".
  auto r = c->ReadPacket(10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Cmd, "Response");
  EXPECT_EQ(r->Content, "view:1");
}

TEST_F(DynamicDataServerTest, FriendGroups) {
  const std::string user = std::to_string(kUser);
  auto c = Client("GrpFrdGet", {{"UID", user}});
  auto r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  // Compared byte for byte, so the group's name has to arrive in its escaped form and "nm" has to
  // precede "bd".
  const std::string defaults = "[{\"nm\":\"\\u6211\\u7684\\u5e38\\u7528\\u8054\\u7cfb\\u4eba\",\"bd\":[]}]";
  EXPECT_EQ(r->Content, defaults);
  EXPECT_TRUE(std::filesystem::exists(FriendFile(user))) << "a new user's file holds the default group";

  // Another writer adds a group meanwhile; both changes survive.
  TFriendGroupFiles other(FDir.path() + "/");
  // Writes to the same folder behind the service's back, after the service has already read this
  // user's groups.
  ASSERT_TRUE(other.Update(user, [](TJson& g, bool) {
    g.push_back(TJson{{"nm", "admin"}, {"bd", {"1"}}});
    return true;
  }));
  // Works only if the service applies the change to the file as it is now; writing back the groups
  // it read earlier would lose "admin".
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "team"}, {"BDS", {"1003", "1004"}}});
  c->SendPacket("GRPRNM", {{"UID", user}, {"GNM", "team"}, {"GNewNM", "admin"}});  // taken: nothing changes
  c->SendPacket("GrpFrdGet", {{"UID", user}});
  r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  const TJson groups = ParseJson(r->Content);
  // The default group, "admin" and "team", in the order in which they were added.
  ASSERT_EQ(groups.size(), 3u) << r->Content;
  EXPECT_EQ(groups[1]["nm"], "admin");
  EXPECT_EQ(groups[2], (TJson{{"nm", "team"}, {"bd", {"1003", "1004"}}}));
  EXPECT_EQ(other.Load(user), groups);
  // The MD5 is taken from the answer just read, before r is assigned again.
  c->SendPacket("GrpFrdGet", {{"UID", user}, {"CttMd5", MD5String(r->Content)}});
  r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "ResponseNo"), 304);

  // Details of a group's members, then cached.
  c->SendPacket("FrdsDtlGet", {{"UID", user}, {"GNM", "team"}});
  r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "detail:[\"1003\",\"1004\"]");

  // Subscriptions and states of the members go to the subscription and presence services.
  TTestDevice sub(FRig.Port(), RouterNames::SystemSubscribeServer), presence(FRig.Port(), RouterNames::SystemPresenceServer);
  ASSERT_TRUE(sub.WaitReady() && presence.WaitReady());
  c->SendPacket("FrdsSubStates", {{"UID", user}});
  ASSERT_TRUE(WaitFor([&] { return sub.Received("SubscribeUpdate").size() == 1 && presence.Box.Count() >= 1; }));
  // One list for all groups, in group order: the default group adds nobody, "admin" adds "1" and
  // "team" adds the other two.
  EXPECT_EQ(sub.Received("SubscribeUpdate")[0]["Bodys"], (TJson{"1", "1003", "1004"}));
  EXPECT_EQ(JsonText(sub.Received("SubscribeUpdate")[0], "Name"), user);
  EXPECT_EQ(presence.Received("States-Request").size(), 1u);
}

TEST_F(DynamicDataServerTest, FriendGroupsAreBoundedInCountAndSize) {
  const std::string user = std::to_string(kUser);
  constexpr size_t kGroups = ClientLimits::kMaxFriendGroups, kMembers = ClientLimits::kMaxFriendGroupMembers;
  auto c = Client("GrpFrdGet", {{"UID", user}});
  ASSERT_TRUE(c->ReadPacketOf("Response", 10000));
  TJson full = NewJsonArray(), over = NewJsonArray();
  // The ids run upwards from 100000, so no two are the same and the later "1" is not among them.
  // full holds exactly kMembers entries, and over one more.
  for (size_t i = 0; i < kMembers; ++i) full.push_back(std::to_string(100000 + i));
  over = full;
  over.push_back("1");
  // Up to the bounds: the default group and kGroups - 1 more, the last of them full.
  for (size_t i = 1; i < kGroups; ++i)
    c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "g" + std::to_string(i)}, {"BDS", i == 1 ? full : TJson{"7"}}});
  // Past them: one group more, one member more, a name too long: each refused, the file as it was.
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "one more"}, {"BDS", {"8"}}});
  // An update past the member bound is refused as a whole, not cut to size: g2 must still hold
  // only "7" below.
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "g2"}, {"BDS", over}});
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "g3"}, {"BDS", {std::string(257, 'n')}}});
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", std::string(257, 'g')}, {"BDS", TJson::array()}});
  c->SendPacket("GRPRNM", {{"UID", user}, {"GNM", "g4"}, {"GNewNM", std::string(257, 'r')}});
  // Sent last on the same connection, so its answer shows the file after all the updates before
  // it.
  c->SendPacket("GrpFrdGet", {{"UID", user}});
  auto r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  // A list this long may come zipped, so it is unpacked before parsing.
  const TJson groups = ParseJson(Plain(*r));
  // Position 0 is the default group, so group "g" plus i sits at index i: groups[1] is the full
  // one and groups[4] is the one whose renaming was refused.
  ASSERT_EQ(groups.size(), kGroups);
  EXPECT_EQ(groups[1]["bd"], full);
  EXPECT_EQ(groups[2]["bd"], TJson{"7"});
  EXPECT_EQ(groups[3]["bd"], TJson{"7"});
  EXPECT_EQ(groups[4]["nm"], "g4");
  // An existing group may still change.
  c->SendPacket("GRPUPT", {{"UID", user}, {"GNM", "g2"}, {"BDS", {"9"}}});
  c->SendPacket("GrpFrdGet", {{"UID", user}});
  r = c->ReadPacketOf("Response", 10000);
  ASSERT_TRUE(r);
  EXPECT_EQ(ParseJson(Plain(*r))[2]["bd"], TJson{"9"});
  const std::string log = ProcessLogText();
  // The log line comes from the first refusal, the group beyond kGroups.
  const std::string refused = "TIMDynamicDataServer GRPUPT of " + user + ": it has " + std::to_string(kGroups);
  EXPECT_NE(log.find(refused), std::string::npos);
  // The later refusals on this connection, such as the name of 257 characters, must not add lines
  // of their own.
  EXPECT_EQ(log.find("TIMDynamicDataServer GRPUPT of " + user + ": a group name"), std::string::npos)
      << "one line for the connection";
}

// In a domain the subscription and presence services keep their plain names: the members'
// subscriptions and states go to this domain's own.
class DynamicDataServerInADomain : public DynamicDataServerTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp builds the service, whose router name depends on it.
    SetEnvironment(true, 1);
    DynamicDataServerTest::SetUp();
  }
  void TearDown() override {
    // The service is taken down while the domain is still set. The environment belongs to the
    // whole process, so it is put back afterwards for the tests that follow.
    DynamicDataServerTest::TearDown();
    SetEnvironment(false, -1);
  }
};

TEST_F(DynamicDataServerInADomain, FriendsStatesGoToTheDomainsOwnServices) {
  // The service's own name carries the domain as "@1", while the two services below register
  // without a suffix.
  EXPECT_EQ(FServer->RouterDevice()->DeviceName(), "IMDynamicDataAppServer@1");
  const std::string user = std::to_string(kUser);
  // The first packet both validates the connection and gives the user a group with a member, so
  // there is someone to subscribe to.
  auto c = Client("GRPUPT", {{"UID", user}, {"GNM", "team"}, {"BDS", {"1003"}}});
  TTestDevice sub(FRig.Port(), RouterNames::SystemSubscribeServer), presence(FRig.Port(), RouterNames::SystemPresenceServer);
  ASSERT_TRUE(sub.WaitReady() && presence.WaitReady());
  c->SendPacket("FrdsSubStates", {{"UID", user}});
  ASSERT_TRUE(
      WaitFor([&] { return sub.Received("SubscribeUpdate").size() == 1 && presence.Received("States-Request").size() == 1; }));
}

TEST_F(DynamicDataServerTest, TheFirstEmployeeCountsAreMinusOne) {
  // Joins the main servers' group and sends nothing: the service sends the count to it unasked.
  TTestDevice main(FRig.Port(), "MainServer1", {RouterGroups::MainServerGroup});
  ASSERT_TRUE(main.WaitReady());
  ASSERT_TRUE(WaitFor([&] { return !main.Received("SystemEmployeeTotalCountUpdate").empty(); }, 15000));
  EXPECT_EQ(JsonInt(main.Received("SystemEmployeeTotalCountUpdate")[0], "count"), -1);
}

}  // namespace
