// Views, multi-domain views and the view-id blocks of the consoles.
#include "AdminFixture.h"

namespace {
constexpr int kVid = 1000000100;

/// A view of company 1 with a company, a department and a label node, a user placed in
/// the tree with a right of its own, a member with the default right and one with its own.
TJson SampleView(int tag, int vid = kVid) {
  TJson depts = {{{"vid", 1}, {"pid", 0}, {"ty", -5}, {"did", "1"}, {"vtag", -1}, {"vn", "A"}, {"cid", 1}, {"sort", 1}},
                 {{"vid", 2}, {"pid", 1}, {"ty", -2}, {"did", "105"}, {"vtag", -1}, {"cid", 1}, {"sort", 1}},
                 {{"vid", 3}, {"pid", 1}, {"ty", -3}, {"did", ""}, {"vn", "标签"}, {"cid", 1}, {"sort", 2}}};
  TJson users = {{{"id", 4}, {"pid", 3}, {"uid", 201}, {"rt", 517}, {"ty", -4}, {"cid", 1}, {"sort", 1}},
                 {{"id", 0}, {"pid", 2}, {"uid", 202}, {"rt", 5}, {"ty", 0}, {"cid", 1}, {"sort", 1}},
                 {{"id", 0}, {"pid", 2}, {"uid", 203}, {"rt", 256}, {"ty", 0}, {"cid", 1}, {"sort", 2}}};
  return {{"tag", tag}, {"vid", vid}, {"n", "视图"}, {"desc", "d"}, {"cid", 1}, {"right", 5}, {"depts", depts}, {"users", users}};
}
}  // namespace

TEST_F(AdminFixture, ViewAddEditDelete) {
  ASSERT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(SampleView(1))}})), "成功");
  TJson info = ParseJson(Content(Root("viewinfo", {{"viewid", kVid}})));
  ASSERT_EQ(info["refs"].size(), 4u);
  // Ordered by parent, then sort: the company node, then department, label, user.
  EXPECT_EQ(info["refs"][0]["nodetype"], "2");
  EXPECT_EQ(info["refs"][0]["tag"], "-1");
  EXPECT_EQ(info["refs"][0]["caption"], "A");
  EXPECT_EQ(info["refs"][1]["nodetype"], "1");
  EXPECT_EQ(info["refs"][1]["tag"], "0");  // only company nodes carry the tag
  EXPECT_EQ(info["refs"][1]["caption"], "");
  EXPECT_EQ(info["refs"][2]["nodetype"], "3");
  EXPECT_EQ(info["refs"][3]["nodetype"], "0");
  EXPECT_EQ(info["refs"][3]["nodedataid"], "201");
  // Rights differing from the default only: 201 (517) and 203 (256), not 202.
  ASSERT_EQ(info["users"].size(), 2u);
  EXPECT_EQ(info["users"][0]["userid"], "201");
  EXPECT_EQ(info["users"][1]["userright"], "256");
  EXPECT_EQ(ParseJson(Content(Root("viewlist", {{"eid", 1}})))["views"][0]["caption"], "视图");

  // An add whose id is taken is refused and changes nothing.
  TJson other = SampleView(1);
  other["n"] = "other";
  other["depts"] = NewJsonArray();
  EXPECT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(other)}})), "视图ID已存在");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(kVid)), 4);

  // An edit rebuilds the view from the request.
  TJson fewer = SampleView(2);
  fewer["depts"].erase(2);
  fewer["users"] = NewJsonArray();
  ASSERT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(fewer)}})), "成功");
  info = ParseJson(Content(Root("viewinfo", {{"viewid", kVid}})));
  EXPECT_EQ(info["refs"].size(), 2u);
  EXPECT_EQ(info["users"].size(), 0u);

  // A failing row rolls the whole edit back: two nodes with one id.
  TJson twice = SampleView(2);
  twice["depts"][1]["vid"] = 1;
  EXPECT_NE(Result(Root("viewhandle", {{"json", JsonToAscii(twice)}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(kVid)), 2);

  EXPECT_EQ(Result(Root("viewhandle", {{"json", "[1"}})), "失败");
  EXPECT_EQ(Result(Root("viewhandle", {{"json", R"({"tag":9,"vid":5})"}})), "失败");
  EXPECT_EQ(Result(Root("viewhandle", {{"json", R"({"tag":1,"vid":5,"depts":[1]})"}})), "失败");

  // Delete: every row of the view goes.
  ASSERT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(TJson{{"tag", 3}, {"vid", kVid}, {"n", "视图"}})}})), "成功");
  for (const char* t : {"view_info", "view_ref", "view_node", "view_user"})
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
}

TEST_F(AdminFixture, AManagerOfOneCompanyKeepsToItsViews) {
  ASSERT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(SampleView(1))}})), "成功");
  auto B = [&](const std::string& cmd, TJson h) { return Call(cmd, std::move(h), bToken); };
  TJson edit = SampleView(2);
  edit["cid"] = 2;
  EXPECT_EQ(Result(B("viewhandle", {{"json", JsonToAscii(edit)}})), kNoRightText);
  EXPECT_EQ(Result(B("viewhandle", {{"json", JsonToAscii(TJson{{"tag", 3}, {"vid", kVid}})}})), kNoRightText);
  EXPECT_EQ(Result(B("viewhandle", {{"json", JsonToAscii(SampleView(1, kVid + 1))}})), kNoRightText);  // "cid" 1
  EXPECT_EQ(ResponseNo(B("viewinfo", {{"viewid", kVid}})), -1);
  EXPECT_EQ(ResponseNo(B("viewlist", {{"eid", 1}})), -1);
  EXPECT_EQ(Result(B("MuitiDomainEx", {{"json", "[]"}})), kNoRightText);
  EXPECT_EQ(Result(B("GetMuitiDomainEx", TJson::object())), kNoRightText);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref"), 4);
  // Its own company's view.
  edit["vid"] = kVid + 2;
  edit["tag"] = 1;
  EXPECT_EQ(Result(B("viewhandle", {{"json", JsonToAscii(edit)}})), "成功");
}

TEST_F(AdminFixture, MultiDomainViewsReplaceTheWholeSet) {
  ASSERT_EQ(Result(Root("viewhandle", {{"json", JsonToAscii(SampleView(1))}})), "成功");
  const TJson set = {
      {{"vid", 1},
       {"caption", "A"},
       {"comps",
        {{{"nodeid", 1000000201}, {"tag", 0}, {"id", 1}, {"name", "A"}}, {{"nodeid", 1000000202}, {"tag", -1}, {"id", 2}}}}},
      {{"vid", 2}, {"caption", "B"}, {"comps", {{{"nodeid", 1000000203}, {"tag", 0}, {"id", 2}, {"name", "B"}}}}}};
  EXPECT_EQ(Result(Root("MuitiDomainEx", {{"json", JsonToAscii(set)}})), "成功");
  EXPECT_EQ(Result(Root("GetMuitiDomainEx")),
            R"([{"vid":1,"caption":"A","comps":[{"nodeid":1000000201,"tag":0,"id":1},{"nodeid":1000000202,"tag":-1,"id":2}]},)"
            R"({"vid":2,"caption":"B","comps":[{"nodeid":1000000203,"tag":0,"id":2}]}])");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = 1 AND sortnum = 2"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = 2 AND sortnum = 1"), 1);

  // A "vid" that is a company's view (made before view ids started above company ids).
  Sql("INSERT INTO view_info (viewid, caption, companyid) VALUES (3, 'old', 1);");
  TJson clash = set;
  clash.push_back({{"vid", 3}, {"caption", "C"}, {"comps", NewJsonArray()}});
  EXPECT_EQ(Result(Root("MuitiDomainEx", {{"json", JsonToAscii(clash)}})), "视图ID已存在");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_info WHERE companyid = 0"), 2);
  EXPECT_EQ(Result(Root("MuitiDomainEx", {{"json", "{}"}})), "失败");

  // An empty set removes every multi-domain view and no company's.
  EXPECT_EQ(Result(Root("MuitiDomainEx", {{"json", "[]"}})), "成功");
  EXPECT_EQ(Result(Root("GetMuitiDomainEx")), "[]");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_node WHERE viewid IN (1, 2)"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(kVid)), 4);
}

TEST_F(AdminFixture, ViewIdsComeInBlocksOfOneConsole) {
  auto getId = [&](int value) { return JsonInt(Root("GetID", {{"typeid", 4}, {"value", value}})->Heads(), "result", -99); };
  const int r1 = getId(0), r2 = getId(0);
  EXPECT_EQ(r1, 1000000001);
  EXPECT_EQ(r2, r1 + 10051);                 // r1 + 51 ... r1 + 10050 belong to the first console
  EXPECT_EQ(getId(r1 + 60), r2 + 10050);     // a report below the counter takes nothing
  EXPECT_EQ(getId(r2 + 20000), r2 + 20000);  // a console past its block raises the counter
  EXPECT_EQ(getId(0), r2 + 20001);
  EXPECT_EQ(JsonInt(Root("GetID", {{"typeid", 1}})->Heads(), "result"), 101);  // other types as before
  Sql("UPDATE global_value SET KeyValue = 2147483647 - 10051 WHERE typeid = 4;");
  EXPECT_EQ(getId(0), 2147483647 - 10050);
  EXPECT_EQ(getId(0), -1);
  EXPECT_EQ(Count("SELECT KeyValue FROM global_value WHERE typeid = 4"), 2147483647);
}
