// Offline messages through the library as the server binds it: store, pick-up, confirm, in
// database and file mode, against the private MariaDB.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProviderFixture.h"
#include "base/SuperObjectEx.h"
#include "db/DbConnection.h"

namespace {

// The helpers turn plain arguments into the JSON the binding takes and hand its answers back for
// comparison. Count looks at the tables over a connection of its own, so a test can check stored
// rows apart from what the binding reports.
class OfflineMessagesTest : public ProviderTest {
 protected:
  // The base fixture comes first because the paths below need its FFolder. Message files are
  // cleared before Load, so a file left by an earlier run cannot satisfy or break an existence
  // check.
  void SetUp() override {
    ProviderTest::SetUp();
    UseDatabase();
    std::error_code ec;
    std::filesystem::remove_all(FFolder + "data/OfflineMsg", ec);
    Load();
  }
  // Tests switch modes after Load and without a Reload, so the library has to honour the new
  // setting from the next call on.
  void FileMode(bool On) { SetConfig("DataServer", "OfflineMessageToFile", On ? 1 : 0); }

  // The raw result is returned: 1 means the message is settled, whether stored or refused for
  // good, and 0 means the caller should try again.
  int32_t Store(const std::string& MsgId, const std::string& Content, const std::vector<std::string>& Users,
                double CreateTime = 46000.5, int OrderId = 0) {
    TJson j{{"sender", "1001"},   {"userid", Users},          {"msgid", MsgId},
            {"content", Content}, {"createtime", CreateTime}, {"orderid", OrderId}};
    return FBinding.OfflineMessageStore(JsonToAscii(j));
  }
  // A missing answer becomes a null value, which differs from an empty array. Comparing with
  // TJson::array() therefore also proves that the call answered.
  TJson PickUp(int User) {
    auto a = FBinding.OfflineMessagePickUp(JsonToAscii(TJson{{"userid", User}}));
    return a ? ParseJson(*a) : TJson();
  }
  void Confirm(int User, const std::vector<std::string>& Ids) {
    FBinding.OfflineMessageConfirm(JsonToAscii(TJson{{"userid", User}, {"msgid", Ids}}));
  }
  int64_t Count(const std::string& Sql) {
    TDbConnection db;
    const TTestDbServer& s = TestDbServer();
    TConnInfoRecord info;
    info.HostName = s.Host;
    info.Port = s.Port;
    info.UserName = "root";
    info.Password = s.Password;
    info.DBName = FDatabase;
    db.Open(info);
    return db.Query(Sql).Int(0, 0);
  }
  std::string MsgFile(const std::string& Id) { return FFolder + "data/OfflineMsg/" + Id; }
};

TEST_F(OfflineMessagesTest, StoredTextComesBackVerbatimUntilEveryReceiverConfirms) {
  // Both passes share one database, so the second starts from what the first left. The ids differ
  // per mode, and the zero counts at the end rely on each pass confirming everything it stored.
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file mode" : "database mode");
    FileMode(toFile);
    const std::string a = toFile ? "fa" : "da", b = toFile ? "fb" : "db", c = toFile ? "fc" : "dc";
    const std::string text = "MSG 2\r\n{\"_MSGSND\":\"1001\",\"n\":\"\\u4f60\"}\r\nhi";
    // Stored out of order: the pick-up orders by createtime, then orderid.
    ASSERT_EQ(Store(c, "third", {"2"}, 46000.7, 0), 1);
    ASSERT_EQ(Store(b, "second", {"2", "3"}, 46000.5, 2), 1);
    ASSERT_EQ(Store(a, text, {"2", "3"}, 46000.5, 1), 1);
    // The messages a and b tie at 46000.5 and are split by orderid 1 and 2; c has orderid 0 but
    // comes last because 46000.7 is later.
    EXPECT_EQ(PickUp(2), (TJson{text, "second", "third"}));
    EXPECT_EQ(PickUp(2), (TJson{text, "second", "third"})) << "a pick-up changes nothing";
    EXPECT_EQ(std::filesystem::exists(MsgFile(a)), toFile);

    Confirm(2, {a, b, c});
    EXPECT_EQ(PickUp(2), TJson::array());
    EXPECT_EQ(PickUp(3), (TJson{text, "second"})) << "still held for the other receiver";
    EXPECT_EQ(std::filesystem::exists(MsgFile(a)), toFile);
    // User 3 is the last receiver of a and b, so this confirmation must also remove the content,
    // including the file in file mode.
    Confirm(3, {a, b});
    EXPECT_EQ(PickUp(3), TJson::array());
    EXPECT_FALSE(std::filesystem::exists(MsgFile(a)));
    EXPECT_EQ(Count("select count(*) from offlinemessage_content"), 0);
    EXPECT_EQ(Count("select count(*) from offlinemessage_relation"), 0);
  }
}

TEST_F(OfflineMessagesTest, StoreIsIdempotentPerMsgIdAndRefusesOtherContent) {
  ASSERT_EQ(Store("m1", "one", {"5"}), 1);
  ASSERT_EQ(Store("m1", "one", {"5", "6"}), 1) << "a retry adds the receivers it lacks";
  // Three receiver entries were sent in two calls, but user 5 appears in both, so two rows remain.
  EXPECT_EQ(Count("select count(*) from offlinemessage_relation where msgid='m1'"), 2);
  EXPECT_EQ(Store("m1", "other", {"7"}), 1) << "refused for good, not retried";
  EXPECT_EQ(Count("select count(*) from offlinemessage_relation where msgid='m1'"), 2);
  EXPECT_EQ(PickUp(5), TJson{"one"});
  EXPECT_EQ(PickUp(7), TJson::array());
  // Receivers that are not user ids are not stored.
  ASSERT_EQ(Store("m2", "two", {"8", "bob", "-1", "../9"}), 1);
  // One row for four entries: "8" is kept, and the other three are dropped without failing the
  // store.
  EXPECT_EQ(Count("select count(*) from offlinemessage_relation where msgid='m2'"), 1);
}

TEST_F(OfflineMessagesTest, ManyReceiversAndTheModeSwitch) {
  std::vector<std::string> users;
  for (int i = 1; i <= 1001; ++i) users.push_back(std::to_string(10000 + i));
  ASSERT_EQ(Store("big", "for all", users), 1);
  EXPECT_EQ(Count("select count(*) from offlinemessage_relation where msgid='big'"), 1001);
  // The ids run from 10001 to 11001, so this is the last receiver in the list, the one a cut-off
  // insert would lose.
  EXPECT_EQ(PickUp(11001), TJson{"for all"});
  // Switching the mode loses nothing: the row's content, else the file.
  FileMode(true);
  EXPECT_EQ(PickUp(11001), TJson{"for all"});
  // The later createtime, 46001 against the default 46000.5, fixes this message's place after "for
  // all" in the pick-up below.
  ASSERT_EQ(Store("filed", "in a file", {"11001"}, 46001), 1);
  FileMode(false);
  EXPECT_EQ(PickUp(11001), (TJson{"for all", "in a file"}));
  // The mode is back to database here, yet the confirmation must still delete the file written in
  // file mode.
  Confirm(11001, {"filed"});
  EXPECT_FALSE(std::filesystem::exists(MsgFile("filed")));
}

TEST_F(OfflineMessagesTest, HostileMsgIdsTouchNoFile) {
  FileMode(true);
  std::filesystem::create_directories(FFolder + "data");
  { std::ofstream(FFolder + "data/keep.txt") << "keep"; }
  // The first id would resolve from data/OfflineMsg to the keep.txt created above; the others try
  // a subfolder, the parent folder itself and backslash separators.
  for (const std::string id : {"../keep.txt", "a/b", "..", "x\\..\\y"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Store(id, "bad", {"4"}), 1) << "refused for good";
    // Nothing was stored under this id, but confirming it must not turn it into a path and delete
    // what lies there.
    Confirm(4, {id});
  }
  EXPECT_EQ(Count("select count(*) from offlinemessage_content"), 0);
  EXPECT_TRUE(std::filesystem::exists(FFolder + "data/keep.txt"));
  // In database mode such an id is stored, but its confirmation removes no file.
  FileMode(false);
  ASSERT_EQ(Store("../keep.txt", "db only", {"4"}), 1);
  EXPECT_EQ(PickUp(4), TJson{"db only"});
  Confirm(4, {"../keep.txt"});
  EXPECT_EQ(PickUp(4), TJson::array());
  EXPECT_TRUE(std::filesystem::exists(FFolder + "data/keep.txt"));
}

TEST_F(OfflineMessagesTest, BadInputAndAStoppedDatabase) {
  // Input that cannot be parsed or lacks its fields yields 1, since sending the same bytes again
  // could not succeed.
  EXPECT_EQ(FBinding.OfflineMessageStore("not json"), 1);
  EXPECT_EQ(FBinding.OfflineMessageStore("{\"msgid\":\"x\"}"), 1);
  EXPECT_EQ(FBinding.OfflineMessagePickUp("{}"), std::nullopt);
  Confirm(4, {});  // no statement, no error
  // No database: 0, so the message service tries again.
  WriteTestDbIni(FFolder + "db.ini", "no_such_database_here");
  // The changed db.ini takes effect through this reload. It stays at the end of the test because
  // later calls would have no database.
  Reload();
  EXPECT_EQ(Store("later", "text", {"4"}), 0);
}

}  // namespace
