/*
 * Runs TIntegrate against a real test database and a temporary directory, and checks that the rows
 * of the integrate table and the picture files under data/webimg change together. Requests go in
 * as JSON text with an optional compressed picture, and the outcome is read back three ways: from
 * the JSON reply, by a direct SQL query and from the disk. The tests also cover requests that must
 * leave both stores as they were, and the client calls that return compressed or digest-checked
 * data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "TestDb.h"
#include "TestSupport.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/ZipContent.h"
#include "portal/Integrate.h"

namespace {
class IntegrateTest : public ::testing::Test {
 protected:
  // gtest calls this before each test on a fresh fixture. The ini file must be written before the
  // pool that reads it, and the row counts below rely on the integrate table starting out empty.
  void SetUp() override {
    InstallTestKeys(dir.path());
    CreateTestDatabase("portal");
    pool = std::make_unique<TConnectionPool>(TDbIniOptions::Server(WriteTestDbIni(dir.file("db.ini"), "portal")));
    qry = std::make_unique<TQryPool>(*pool);
    portal = std::make_unique<TIntegrate>(*qry, dir.path() + "/");
  }
  // Sends one request and parses the reply. An empty picture is passed on as an empty string, not
  // as a compressed empty one, because that is how a request says it has no picture.
  TJson Set(const TJson& web, const std::string& picture = {}) {
    return ParseJson(portal->SetIntegrageteInfo(JsonToAscii(web), picture.empty() ? std::string() : ZipBytes(picture)));
  }
  std::string Img(const std::string& name) const { return dir.file("data/webimg/" + name); }
  std::string Column(const std::string& sql) {
    TDbQuery q = qry->Pop();
    TDbResult r = q.Open(sql);
    return r.Empty() ? "<none>" : r.Text(0, 0);
  }

  // Each member below is built from the one before it. C++ destroys them in reverse order, so
  // portal goes first and the directory last; keep this order.
  TempDir dir;
  std::unique_ptr<TConnectionPool> pool;
  std::unique_ptr<TQryPool> qry;
  std::unique_ptr<TIntegrate> portal;
};
}  // namespace

TEST_F(IntegrateTest, AddChangeDeleteKeepRowsAndPicturesTogether) {
  // Without a picture: "default.bmp" and no file.
  TJson plain =
      Set({{"tag", 1}, {"caption", "OA"}, {"url", "http://oa/?a=1&b=中"}, {"eid", 3}, {"styleid", 0}, {"sortnumber", 2}});
  ASSERT_EQ(plain["result"], "成功");
  const std::string g1 = plain["guid"];
  EXPECT_EQ(Column("SELECT picname FROM integrate WHERE guid = '" + g1 + "'"), "default.bmp");
  EXPECT_FALSE(std::filesystem::exists(Img("default.bmp")));

  // With a picture: <guid>.bmp holds the inflated bytes.
  TJson pic = Set({{"tag", 1}, {"caption", "Mail"}, {"url", "http://mail"}, {"eid", 3}, {"styleid", 1}, {"messagestyleid", 1300}},
                  "BM-first");
  const std::string g2 = pic["guid"];
  // A GUID in braces has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  ASSERT_EQ(g2.size(), 38u);
  EXPECT_EQ(LoadTextFileUtf8(Img(g2 + ".bmp")), "BM-first");

  // The list of company 3, url decoded, in tag order; another company sees none of it.
  TJson rows = ParseJson(portal->GetIntegragePic(R"({"eid":3,"deptid":""})"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["url"], "http://oa/?a=1&b=中");
  EXPECT_EQ(rows[0]["sortnumber"], 2);
  EXPECT_EQ(rows[1]["messagestyleid"], 1300);
  EXPECT_EQ(portal->GetIntegragePic(R"({"eid":4})"), "[]");

  // A change with a new picture removes the file the row named; one without keeps the files.
  TJson change = {{"tag", 2}, {"guid", g2}, {"caption", "Mail2"}, {"picname", "{new}.bmp"}, {"oldpicname", g2 + ".bmp"}};
  ASSERT_EQ(Set(change, "BM-second")["result"], "成功");
  EXPECT_EQ(LoadTextFileUtf8(Img("{new}.bmp")), "BM-second");
  EXPECT_FALSE(std::filesystem::exists(Img(g2 + ".bmp")));
  change["caption"] = "Mail3";
  // The old and the current picture name are now the same file. With no new picture in the request
  // it must stay, or the row would point at nothing.
  change["oldpicname"] = "{new}.bmp";
  ASSERT_EQ(Set(change)["result"], "成功");
  EXPECT_TRUE(std::filesystem::exists(Img("{new}.bmp")));
  EXPECT_EQ(Column("SELECT caption FROM integrate WHERE guid = '" + g2 + "'"), "Mail3");

  // Deleting removes the row and its own picture, never the default.
  std::ofstream(Img("default.bmp")) << "default";
  EXPECT_EQ(Set({{"tag", 3}, {"guid", g2}, {"picname", "{new}.bmp"}})["result"], "成功");
  EXPECT_FALSE(std::filesystem::exists(Img("{new}.bmp")));
  EXPECT_EQ(Set({{"tag", 3}, {"guid", g1}, {"picname", "default.bmp"}})["result"], "成功");
  EXPECT_TRUE(std::filesystem::exists(Img("default.bmp")));
  EXPECT_EQ(Column("SELECT COUNT(*) FROM integrate"), "0");
}

TEST_F(IntegrateTest, NamesOutsideThePictureFolderAreRefused) {
  std::ofstream(dir.file("db.ini"), std::ios::app) << "";
  const std::string g = Set({{"tag", 1}, {"caption", "x"}, {"eid", 3}})["guid"];
  const std::string before = LoadTextFileUtf8(dir.file("db.ini"));
  for (const char* bad : {"../db.ini", "a/b.bmp", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Set({{"tag", 2}, {"guid", g}, {"picname", bad}}, "evil")["result"], "图片名称无效");
    // Here the new name is valid and only the old one is bad. Both must be checked before anything
    // is written, which the later test for ok.bmp confirms.
    EXPECT_EQ(Set({{"tag", 2}, {"guid", g}, {"picname", "ok.bmp"}, {"oldpicname", bad}}, "evil")["result"], "图片名称无效");
    // The two reading calls have no result field, so a refused name gives the same empty string as
    // a missing file.
    EXPECT_EQ(portal->GetIntegragePicFile(JsonToAscii(TJson{{"picname", bad}})), "");
    EXPECT_EQ(portal->DownWebAndMsgPortalPicture(JsonToAscii(TJson{{"picname", bad}})), "");
  }
  EXPECT_EQ(LoadTextFileUtf8(dir.file("db.ini")), before);
  EXPECT_FALSE(std::filesystem::exists(Img("ok.bmp")));
  EXPECT_EQ(Column("SELECT picname FROM integrate"), "default.bmp");
}

TEST_F(IntegrateTest, BadRequestsChangeNothing) {
  // Calls the portal directly, since Set always serializes a well-formed JSON value.
  EXPECT_EQ(ParseJson(portal->SetIntegrageteInfo("{not json", {}))["result"], "失败");
  EXPECT_EQ(Set({{"tag", 7}})["result"], "失败");
  EXPECT_EQ(Set({{"tag", 2}, {"guid", "{none}"}})["result"], "记录不存在");
  EXPECT_EQ(Set({{"tag", 1}, {"caption", "x"}, {"eid", 3}}, {})["result"], "成功");
  // A picture that is not a zlib stream stores nothing.
  EXPECT_EQ(ParseJson(portal->SetIntegrageteInfo(R"({"tag":1,"caption":"y","eid":3})", "plain bytes"))["result"], "图片数据无效");
  // The one row is the valid add above; the add with raw bytes was refused without leaving a row.
  EXPECT_EQ(Column("SELECT COUNT(*) FROM integrate"), "1");
}

TEST_F(IntegrateTest, ClientCallsCompressAndCompareDigests) {
  const std::string g = Set({{"tag", 1}, {"caption", "x"}, {"url", "u"}, {"eid", 5}}, std::string(4000, 'P'))["guid"];
  const std::string arg = R"({"eid":5,"deptid":"7"})";
  const std::string list = portal->GetIntegragePicAsJsonStr(arg);
  EXPECT_EQ(ParseJson(list)[0]["guid"], g);
  EXPECT_EQ(portal->DownWebAndMsgPortalConfig(arg, "0123"), list);
  // The digest of the list the client already holds matches, so the reply is empty; any other
  // digest, such as "0123" above, brings the whole list.
  EXPECT_EQ(portal->DownWebAndMsgPortalConfig(arg, MD5String(list)), "");

  std::string bytes;
  const std::string zipped = portal->DownWebAndMsgPortalPicture(JsonToAscii(TJson{{"picname", g + ".bmp"}}));
  ASSERT_TRUE(UnzipBytesBounded(zipped, 1 << 20, bytes));
  EXPECT_EQ(bytes, std::string(4000, 'P'));
  // 4000 equal bytes shrink to under 100, which shows that the picture is sent compressed.
  EXPECT_LT(zipped.size(), 100u);
  EXPECT_EQ(portal->DownWebAndMsgPortalPicture(R"({"picname":"missing.bmp"})"), "");
  EXPECT_EQ(portal->GetIntegragePicFile(R"({"picname":"missing.bmp"})"), "");
}
