// Companies and departments: sort, move, delete on three levels, merges.
#include "AdminFixture.h"

TEST_F(AdminFixture, CompaniesAddRenameAndDeleteOnlyWhenEmpty) {
  EXPECT_EQ(Result(Root("EnterPriseAdd", {{"name", "C"}})), "成功");
  // The company counter was seeded with 100, so the new company gets id 101.
  EXPECT_EQ(Result(Root("GetEnterPriseID")), "1,2,101");
  EXPECT_EQ(Result(Root("EnterPriseEdit", {{"eid", 101}, {"name", "C2"}})), "成功");
  const std::string d = AddDept(101, "D");
  // Refused as long as a department is left. Once the department is deleted, the same request
  // succeeds.
  EXPECT_NE(Result(Root("EnterPriseDelete", {{"eid", 101}})), "成功");
  EXPECT_EQ(Result(Root("DepartMentDelete", {{"eid", "101"}, {"dept", d}, {"tag", "0"}})), "成功");
  EXPECT_EQ(Result(Root("EnterPriseDelete", {{"eid", 101}})), "成功");
  EXPECT_EQ(Content(Root("GetEnterPriseInfo", {{"eid", 0}})), R"({"company":[{"id":1,"cn":"A"},{"id":2,"cn":"B"}]})");
  // The missing company is reported here, although "superdept" is "0", which in an existing
  // company is refused as a parent by itself.
  EXPECT_EQ(Result(Root("DepartmentAdd", {{"eid", "77"}, {"name", "x"}, {"superdept", "0"}})), "companyid 不存在！");
}

TEST_F(AdminFixture, ManagerPasswordChange) {
  auto set = [&](const std::string& json) { return Result(Root("SetManagerPassWord", {{"json", json}})); };
  EXPECT_EQ(set("not json"), "失败");
  // Both passwords go as plain MD5 text inside the JSON, without the enciphering that a login
  // needs.
  TJson j = {{"username", "admin"}, {"eid", 0}, {"oldps", MD5String("bad")}, {"newps", MD5String("n")}};
  EXPECT_EQ(set(j.dump()), "旧密码输入错误！");
  j["oldps"] = MD5String("secret");
  EXPECT_EQ(set(j.dump()), "成功");
  // Logging in with the new password shows that the change was really stored and not just
  // answered.
  EXPECT_FALSE(LogIn("admin", "n", 0).empty());
}

TEST_F(AdminFixture, DepartmentTreeSortMoveAndDelete) {
  const std::string top = AddDept(1, "top");
  const std::string a = AddDept(1, "a", top), b = AddDept(1, "b", top), c = AddDept(1, "c", top);
  const std::string a1 = AddDept(1, "a1", a), a11 = AddDept(1, "a11", a1);
  // Reads the three numbers in the order a, b, c and joins them, so "321" means a=3, b=2, c=1. The
  // ids are text, hence the CAST: as text, "99" would sort after "100".
  auto sortnums = [&] {
    TDbQuery q = centre->QryPool().Pop();
    TDbResult r = q.Open("SELECT sortnum FROM dept WHERE deptid IN (?, ?, ?) ORDER BY CAST(deptid AS UNSIGNED)", {a, b, c});
    return r.Text(0, 0) + r.Text(1, 0) + r.Text(2, 0);
  };
  // Tag 1 numbers the list from its end, so the first department gets 3. Tag 0 numbers it from the
  // start and gives "123".
  EXPECT_EQ(Result(Root("DepartmentSort", {{"eid", "1"}, {"superdept", top}, {"deptlist", a + "," + b + "," + c}, {"tag", 1}})),
            "成功");
  EXPECT_EQ(sortnums(), "321");
  EXPECT_EQ(Result(Root("DepartmentSort", {{"eid", "1"}, {"superdept", top}, {"deptlist", a + "," + b + "," + c}, {"tag", 0}})),
            "成功");
  EXPECT_EQ(sortnums(), "123");
  EXPECT_EQ(Result(Root("DepartmentSort", {{"superdept", top}})), "companyid 参数为空！");

  // A department cannot move under itself or its own descendants.
  for (const std::string& parent : {a, a1, a11}) {
    // a itself, its child a1 and its grandchild a11 are tried as the new parent. Any of them would
    // close a loop and cut the branch off from the top.
    EXPECT_EQ(Result(Root("DepartmentEdit", {{"eid", "1"}, {"dept", a}, {"superdept", parent}, {"name", ""}})),
              "上级部门不能是本部门或其下级部门");
  }
  // An empty "name" means keep the caption, which the count below confirms: the parent is now b
  // and the caption is still "a".
  EXPECT_EQ(Result(Root("DepartmentEdit", {{"eid", "1"}, {"dept", a}, {"superdept", b}, {"name", ""}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE deptid = '" + a + "' AND superid = '" + b + "' AND caption = 'a'"), 1);
  EXPECT_EQ(Result(Root("DepartmentEdit", {{"eid", "1"}, {"name", "x"}})), "companyid 或者 deptid 不能为空");

  // Deleting b takes a, a1 and a11 along; with tag "1" their members go too.
  const std::string inner = AddUser(1, "inner", a11 + "," + c);
  const std::string outer = AddUser(1, "outer", c);
  // A view node that points to a1, so the delete below has to clean up the views for a department
  // two levels under the one it names.
  Sql("INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid) VALUES (1, 1, '" + a1 +
      "', 1, 1);"
      "INSERT INTO view_ref (nodeid, viewid) VALUES (1, 1);");
  EXPECT_EQ(Result(Root("DepartMentDelete", {{"eid", "1"}, {"dept", b}, {"tag", "1"}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept"), 2);  // top and c
  // inner is deleted although also a member of c, because one of the removed departments listed
  // this user. outer belonged to c alone and keeps that membership.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + inner), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + inner), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + outer), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_node") + Count("SELECT COUNT(*) FROM view_ref"), 0);
}

// Seeded top departments carry superid "0", the console's "": one top level. What the console
// shows after adding before a "0" sibling, sorting and moving is what the next login reads.
TEST_F(AdminFixture, BothTopMarkersAreOneLevel) {
  // 11 and 12 are top departments in the "0" style, while 13 sits under 11 and so is missing from
  // the top level at first.
  Sql("INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES "
      "('11', '0', 1, 'eng', 1), ('12', '0', 1, 'sales', 2), ('13', '11', 1, 'qa', 1);");
  auto order = [&] {  // the top level of the login's stream, in its order
    std::string ids;
    // Counts a department as top under either marker and keeps the order of the stream, so the
    // result shows the order a client would display.
    for (const TJson& d : ParseJson(Content(Root("GetDepartmentInfoStream", {{"eid", "1"}}))))
      if (JsonText(d, "superid").empty() || JsonText(d, "superid") == "0")
        ids += (ids.empty() ? "" : ",") + JsonText(d, "deptid");
    return ids;
  };
  // marker is the parent named in the request; the list may mix departments stored with either
  // marker.
  auto sort = [&](const std::string& marker, const std::string& list) {
    return Result(Root("DepartmentSort", {{"eid", "1"}, {"superdept", marker}, {"deptlist", list}, {"tag", 0}}));
  };
  // "DepartmentAdd" under the company, placed before "sales": the console numbers the level.
  const std::string hr = AddDept(1, "hr");
  ASSERT_TRUE(IsDecimalText(hr));
  // hr is stored with "" and the other two with "0", so this works only if the sort looks at both
  // as one level.
  EXPECT_EQ(sort("", "11," + hr + ",12"), "成功");
  EXPECT_EQ(order(), "11," + hr + ",12");
  // Sorting through the other marker reaches the same rows.
  EXPECT_EQ(sort("0", hr + ",12,11"), "成功");
  EXPECT_EQ(order(), hr + ",12,11");
  // "修改部门" to the end of its level: qa moves up, the level is numbered again.
  EXPECT_EQ(Result(Root("DepartmentEdit", {{"eid", "1"}, {"dept", "13"}, {"superdept", ""}, {"name", ""}})), "成功");
  // All four are listed again after the move, giving 13 the last place.
  EXPECT_EQ(sort("", hr + ",12,11,13"), "成功");
  EXPECT_EQ(order(), hr + ",12,11,13");
  // Reading the level by either marker lists all four, in order; stored markers are kept.
  for (const char* marker : {"0", ""}) {
    std::string ids;
    const TJson level = ParseJson(Result(Root("GetDepartmentInfo", {{"eid", "1"}, {"dept", marker}})));
    for (const TJson& d : level["dept"])
      if (d["sd"] == "" || d["sd"] == "0") ids += (ids.empty() ? "" : ",") + JsonText(d, "id");
    EXPECT_EQ(ids, hr + ",12,11,13") << marker;
  }
  // 11 and 12 keep "0", while hr and the moved 13 have "". Sorting changes the numbers, not the
  // stored marker.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE superid = '0'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE superid = ''"), 2);
}

TEST_F(AdminFixture, DepartmentMergeAndListDelete) {
  const std::string s = AddDept(1, "s"), t = AddDept(1, "t"), child = AddDept(1, "child", s);
  const std::string both = AddUser(1, "both", s + "," + t), only = AddUser(1, "only", s);
  // child lies under s, so merging s into it would remove the parent of the target.
  EXPECT_EQ(Result(Root("DepartmentIdUpdate", {{"eid", "1"}, {"desdept", child}, {"sourdept", s}})),
            "目标部门不能是源部门或其下级部门");
  // After the merge, s is gone and child hangs under t. only's membership moves to t, while both
  // was already there and gets no second row, so t has two members. both's old row for s stays,
  // and the delete below depends on it.
  EXPECT_EQ(Result(Root("DepartmentIdUpdate", {{"eid", "1"}, {"desdept", t}, {"sourdept", s}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE deptid = '" + s + "'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE superid = '" + t + "'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE deptid = '" + t + "'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE deptid = '" + s + "' AND userid = " + both), 1);

  // With no department to delete, the answer is still a success, given as ASCII JSON inside
  // "result".
  EXPECT_EQ(Result(Root("DepartmentIdDelete", {{"eid", "1"}, {"desdept", ""}})), R"({"result":"\u6210\u529f"})");
  auto a = Root("DepartmentIdDelete", {{"eid", "1"}, {"desdept", t}, {"sourdept", ""}});
  TJson r = ParseJson(Result(a));
  EXPECT_EQ(JsonText(r, "result"), "成功");
  // only had no membership left besides t and is deleted, so the answer lists the bare id. both
  // still has the row for s and is therefore kept, reported as the id, a colon and the Base64 of
  // the real name.
  EXPECT_EQ(JsonText(r, "deluser"), only);
  EXPECT_EQ(JsonText(r, "muluser"), both + ":" + Base64Encode("Rboth"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee"), 1);
}

TEST_F(AdminFixture, WritesNamingRowsOfAnotherCompanyAnswerTheirFailure) {
  const std::string da = AddDept(1, "A-dept"), db = AddDept(2, "B-dept");
  const std::string ua = AddUser(1, "alice", da), ub = AddUser(2, "bob", db);
  auto B = [&](const std::string& cmd, TJson h) { return Result(Call(cmd, std::move(h), bToken)); };
  // Company 1's department and user named while acting on company 2, by its manager and by root.
  for (const std::string& token : {bToken, rootToken}) {
    SCOPED_TRACE(token == bToken ? "manager of 2" : "root");
    auto As = [&](const std::string& cmd, TJson h) { return Result(Call(cmd, std::move(h), token)); };
    // "eid" 2 is allowed for both tokens, so the company rule does not stop these requests. The
    // rows are then looked up within company 2, where da is unknown; root gets the same answer
    // because it depends on "eid", not on the manager.
    EXPECT_EQ(As("DepartmentEdit", {{"eid", "2"}, {"dept", da}, {"name", "x"}, {"superdept", ""}}), kNoSuchDeptText);
    EXPECT_EQ(As("DepartMentDelete", {{"eid", "2"}, {"dept", da}, {"tag", "1"}}), kNoSuchDeptText);
    EXPECT_EQ(As("DepartmentSort", {{"eid", "2"}, {"superdept", ""}, {"deptlist", da}, {"tag", 0}}), kNoSuchDeptText);
    // The foreign department is now the parent and the list is empty, so the parent has to be
    // checked even when there is nothing to sort.
    EXPECT_EQ(As("DepartmentSort", {{"eid", "2"}, {"superdept", da}, {"deptlist", ""}, {"tag", 0}}), kNoSuchDeptText);
    EXPECT_EQ(As("SetUserPowerID", {{"eid", "2"}, {"userid", ua}, {"dept", da}, {"powerid", "9"}}), kNoSuchMemberText);
    // The department is right this time, but alice is no member of it.
    EXPECT_EQ(As("SetUserPowerID", {{"eid", "2"}, {"userid", ua}, {"dept", db}, {"powerid", "9"}}), kNoSuchMemberText);
    // One valid and one foreign department in the same list: the request fails as a whole. The
    // count of sortnum 9 below shows that the valid half was not written either.
    EXPECT_EQ(As("SetUserPowerID", {{"eid", "2"}, {"userid", ub}, {"dept", db + "," + da}, {"powerid", "9"}}), kNoSuchMemberText);
    EXPECT_EQ(As("DepartmentEdit", {{"eid", "2"}, {"dept", "424242"}, {"name", "x"}}), kNoSuchDeptText);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE caption = 'A-dept' AND deptid = '" + da + "'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + ua), 1);
  // The "powerid" of a request is stored as deptemp.sortnum, so a 9 there would mean that one of
  // the refused calls had written.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE sortnum = 9"), 0);

  // "superdept" of a new department: "" (the top) or a department of that company only.
  const TJson badParents[] = {TJson::object({{"a", 1}}), TJson::array({1}), std::stoi(db), nullptr, "424242", da, "0"};
  // Covers values of the wrong type, an unknown id, company 1's department and the marker "0". The
  // number made from db is refused although that department exists in company 2, since an id has
  // to be text.
  for (const TJson& parent : badParents)
    EXPECT_EQ(B("DepartmentAdd", {{"eid", "2"}, {"name", "n"}, {"superdept", parent}}), kNoSuchParentText) << parent.dump();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE caption = 'n'"), 0);
  // Empty, absent and blank parents each put the department at the top, while an explicit null was
  // refused above.
  EXPECT_TRUE(IsDecimalText(B("DepartmentAdd", {{"eid", "2"}, {"name", "top"}, {"superdept", ""}})));
  EXPECT_TRUE(IsDecimalText(B("DepartmentAdd", {{"eid", "2"}, {"name", "top2"}})));
  EXPECT_TRUE(IsDecimalText(B("DepartmentAdd", {{"eid", "2"}, {"name", "top3"}, {"superdept", " "}})));
  const std::string child = B("DepartmentAdd", {{"eid", "2"}, {"name", "child"}, {"superdept", db}});
  ASSERT_TRUE(IsDecimalText(child));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE deptid = '" + child + "' AND superid = '" + db + "'"), 1);

  // The same commands on company 2's own rows still work.
  EXPECT_EQ(B("DepartmentEdit", {{"eid", "2"}, {"dept", child}, {"name", "kid"}, {"superdept", db}}), "成功");
  EXPECT_EQ(B("DepartmentSort", {{"eid", "2"}, {"superdept", db}, {"deptlist", child}, {"tag", 0}}), "成功");
  EXPECT_EQ(B("SetUserPowerID", {{"eid", "2"}, {"userid", ub}, {"dept", db}, {"powerid", "7"}}), "成功");
  // Shows that the accepted powerid 7 reached bob's membership row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE sortnum = 7 AND userid = " + ub), 1);
  EXPECT_EQ(B("DepartMentDelete", {{"eid", "2"}, {"dept", child}, {"tag", "0"}}), "成功");
  // Siblings at a top marker that names no department (rows written by other tools) still sort.
  Sql("UPDATE dept SET superid = '0' WHERE deptid = '" + db + "'");
  // "0" is refused as the parent of a new department but accepted for sorting, so rows that
  // already carry it can still be put in order.
  EXPECT_EQ(B("DepartmentSort", {{"eid", "2"}, {"superdept", "0"}, {"deptlist", db}, {"tag", 0}}), "成功");
}
