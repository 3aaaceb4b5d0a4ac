#pragma once
// One organisation for the library's data tests: two companies, a department chain and a
// chain that loops, a user in two departments, views with user, department, company and
// label nodes (company nodes tagged 0 and -1), roles with limits 5, 10 and 7 of one key.
// Also the capture of dbhandle replies and reads of the library's log and files.
#include <filesystem>
#include <string>
#include <vector>

#include "ProviderFixture.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/SuperObjectEx.h"
#include "db/ConnectionPool.h"
#include "db/DbQuery.h"
#include "db/QryPool.h"

/// One reply of the library through the dbhandle callback.
struct TCapturedReply {
  std::string heads;
  std::string body;
  std::string context;
  TJson Heads() const { return ParseJson(heads); }
};

/// A JSON text as the library writes answers: compact, every non-ASCII character escaped.
inline std::string Golden(const char* utf8) {
  TJson v = ParseJson(utf8);
  EXPECT_FALSE(v.is_null()) << utf8;
  return JsonToAscii(v);
}

class OrgTest : public ProviderTest {
 protected:
  static constexpr const char* kSeed =
      "INSERT INTO company (companyid, caption) VALUES (1, '甲公司'), (2, 'Beta');"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES"
      " ('d1', '0', 1, '总部', 1), ('d2', 'd1', 1, '研发', 2), ('d3', 'd2', 1, ' 平台 ', 3),"
      " ('dl1', 'dl2', 1, '环一', 4), ('dl2', 'dl1', 1, '环二', 5), ('e1', '0', 2, 'B-top', 1);"
      "INSERT INTO employee (userid, username, password, realname, mobile, mail, telphone, fax, duty, sex, age,"
      " description, faceid) VALUES"
      " (101, 'alice', '0123456789ABCDEF0123456789ABCDEF', '张三', '13800000001', 'a@x.cn', '010-1', '010-9', '工程师',"
      " '女', 30, '说明', ''),"
      " (102, 'bob', 'B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0', 'Bob', '13800000002', 'b@x.cn', '010-2', '', '', '', 0, '', ''),"
      " (103, 'carol', '', 'Carol', '', 'c@x.cn', '', '', '', '', 0, '', '');"
      // 104 is a membership without an employee row.
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES"
      " (101, 'd3', 1, 2), (101, 'dl1', 1, 1), (102, 'd1', 1, 0), (104, 'd2', 1, 3), (103, 'e1', 2, 0);"
      "INSERT INTO view_info (viewid, caption, companyid, defaultright) VALUES"
      " (1, '部门视图', 1, 1), (2, '显示', 1, 0), (3, '隐藏', 1, 0), (4, '部门胜出', 1, 0), (5, '用户视图', 1, 2),"
      " (6, 'B视图', 2, 0), (7, '环', 1, 0);"
      "INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES"
      " (1, 1, 'd1', 1, 1, 0),"
      " (1, 2, '1', 2, 1, 0), (2, 2, '1', 2, 1, -1),"
      " (1, 2, '1', 3, 1, -1),"
      " (1, 2, '1', 4, 1, -1), (2, 1, 'd2', 4, 1, 0),"
      " (1, 3, '', 5, 1, 0), (2, 0, '101', 5, 1, 0), (3, 0, '104', 5, 1, 0), (4, 0, '101x', 5, 1, 0),"
      " (1, 1, 'e1', 6, 2, 0), (2, 2, '2', 6, 2, 0),"
      " (1, 1, 'dl2', 7, 1, 0);"
      "INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES"
      " (1, 0, 5, 1, '标签'), (2, 1, 5, 3, 'old name'), (3, 1, 5, 2, '缺席'), (4, 1, 5, 4, 'x节点');"
      "INSERT INTO view_user (viewid, userid, userright) VALUES (5, 102, 1), (5, 101, 3);"
      "INSERT INTO updatetag (tag) VALUES ('T1');"
      "INSERT INTO role (roleid, caption, companyid) VALUES (1, 'r1', 1), (2, 'r2', 1);"
      "INSERT INTO emp_role (userid, roleid, companyid) VALUES (101, 1, 1), (101, 2, 1), (101, 2, 2);"
      "INSERT INTO role_right (roleid, rightid, companyid) VALUES (1, 3, 1), (1, 1, 1), (2, 2, 1), (2, 1, 1), (1, 9, 2);"
      "INSERT INTO role_limit (id, roleid, companyid, rvalue) VALUES (1, 1, 1, 'maxgroup:5'), (2, 1, 1, 'maxfile:3'),"
      " (3, 2, 1, 'maxgroup:10'), (4, 2, 1, 'maxgroup:7'), (5, 2, 1, 'maxfile:3x'), (6, 2, 1, 'nocolon'),"
      " (7, 1, 2, 'maxgroup:99');"
      "INSERT INTO AddCode (userid, addcode, serialnumber) VALUES (101, '8001', 'SN-1');"
      "UPDATE global_value SET KeyValue = 100 WHERE typeid = 9;";

  void SetUp() override {
    ProviderTest::SetUp();
    std::error_code ec;
    for (const char* name : {"data", "root", "communication.ini", "mail_calls.txt", "winmail_plugin.so", "state"})
      std::filesystem::remove_all(FFolder + name, ec);
    UseDatabase();
    Sql(kSeed);
    FPool = std::make_unique<TConnectionPool>(TDbIniOptions::Server(FFolder + "db.ini"));
    FQry = std::make_unique<TQryPool>(*FPool);
    Load();
    FBinding.SetDbHandleCallback(&Capture);
    Replies().clear();
  }
  void TearDown() override {
    ProviderTest::TearDown();
    FQry.reset();
    FPool.reset();
  }

  /// The first column of the first row of sql, as an integer.
  int64_t Count(const std::string& sql) {
    TDbQuery q = FQry->Pop();
    return q.Open(sql).Int(0, 0);
  }
  std::string Text(const std::string& sql) {
    TDbQuery q = FQry->Pop();
    const TDbResult r = q.Open(sql);
    return r.Empty() ? std::string() : r.Text(0, 0);
  }

  /// One dbhandle call; the replies it caused.
  std::vector<TCapturedReply> Ask(const TJson& heads, const std::string& body = {}, const char* context = "ctx") {
    Replies().clear();
    FBinding.dbhandle(JsonToUtf8(heads), body.data(), static_cast<int32_t>(body.size()), context);
    return Replies();
  }
  /// One call that must answer once.
  TCapturedReply AskOne(const TJson& heads, const std::string& body = {}) {
    auto replies = Ask(heads, body);
    EXPECT_EQ(replies.size(), 1u) << JsonToUtf8(heads);
    return replies.empty() ? TCapturedReply{"{}", "<no reply>", ""} : replies[0];
  }

  /// Everything the library logged (it writes under the state folder of the run).
  std::string LibraryLog() const {
    std::string all;
    std::error_code ec;
    if (!std::filesystem::exists(FFolder + "state", ec)) return all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(FFolder + "state", ec))
      if (e.is_regular_file()) all += LoadTextFileUtf8(e.path().string());
    return all;
  }
  std::string File(const std::string& relative) const { return FFolder + relative; }
  bool Exists(const std::string& relative) const {
    std::error_code ec;
    return std::filesystem::exists(FFolder + relative, ec);
  }

  static std::vector<TCapturedReply>& Replies() {
    static std::vector<TCapturedReply> replies;
    return replies;
  }
  static void Capture(const char* json, const void* data, int32_t size, const char* context) {
    Replies().push_back(
        {json ? json : "", std::string(static_cast<const char*>(data), data && size > 0 ? size : 0), context ? context : ""});
  }

  std::unique_ptr<TConnectionPool> FPool;
  std::unique_ptr<TQryPool> FQry;
};
