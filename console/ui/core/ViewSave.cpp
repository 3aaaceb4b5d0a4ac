/*
 * Turns the editor's flat node list into the JSON object that saves a view, and builds the smaller
 * one that deletes it. Nodes[0] fills the view's own fields; each later node becomes a "depts"
 * item, a "users" item or nothing. Users take their right from the hash, and rights whose users
 * got no item are added at the end, so the nodes must be walked before the hash.
 */
#include "console/ui/core/ViewSave.h"

#include <algorithm>
#include <map>
#include <set>

namespace corlane {

std::string ViewUserKey(int32_t ViewId, int32_t UserId) { return std::to_string(ViewId) + "_" + std::to_string(UserId); }

namespace {
// 0 stands for no personal right, whether the key is absent or the stored right is 0.
int32_t PersonalRight(const TViewRightHash& Rights, int32_t ViewId, int32_t UserId) {
  auto it = Rights.find(ViewUserKey(ViewId, UserId));
  return it == Rights.end() ? 0 : it->second.right;
}

TJson DeptItem(const TViewSaveNode& n) {
  const TDepartment& d = *n.Dept;
  TJson j = NewJsonObject();
  j["vid"] = d.vid;
  j["pid"] = n.Pid;
  j["ty"] = d.tag;
  // Company 12 sends "12", a label an empty text, a department its bm.
  j["did"] = d.tag == vkCompany ? std::to_string(d.eid) : d.tag == vkLabel ? std::string() : d.bm;
  if (d.tag == vkCompany) j["vtag"] = d.vtag;
  if (d.tag != vkDepartment) j["vn"] = n.Caption;
  j["cid"] = d.eid;
  j["sort"] = n.Sort;
  return j;
}

TJson UserItem(int32_t NodeId, int32_t Pid, int32_t UserId, int32_t Right, int32_t Kind, int32_t CompanyId, int32_t Sort) {
  TJson j = NewJsonObject();
  j["id"] = NodeId;
  j["pid"] = Pid;
  j["uid"] = UserId;
  j["rt"] = Right;
  j["ty"] = Kind;
  j["cid"] = CompanyId;
  j["sort"] = Sort;
  return j;
}
}  // namespace

TJson BuildViewSave(const std::vector<TViewSaveNode>& Nodes, const TViewRightHash& Rights, int32_t Tag, int32_t DefaultRight,
                    int32_t CompanyId) {
  TJson j = NewJsonObject();
  if (Nodes.empty() || !Nodes[0].Dept) return j;
  const TDepartment& root = *Nodes[0].Dept;
  const int32_t viewId = root.viewid;
  j["tag"] = Tag;
  j["n"] = Nodes[0].Caption;
  j["vid"] = viewId;
  j["cid"] = CompanyId;
  j["desc"] = root.desc;
  j["right"] = DefaultRight;
  TJson depts = NewJsonArray(), users = NewJsonArray();
  std::map<std::pair<int32_t, int32_t>, size_t> sentRight;  // (user, right) → index in users
  std::set<int32_t> sentUsers;
  for (size_t i = 1; i < Nodes.size(); ++i) {
    const TViewSaveNode& n = Nodes[i];
    if (n.Image == viNode && n.Dept) {
      depts.push_back(DeptItem(n));
      continue;
    }
    if ((n.Image != viUser && n.Image != viMember) || !n.Emp) continue;
    const TEmployee& e = *n.Emp;
    const int32_t rt = PersonalRight(Rights, viewId, e.userid);
    // A right that differs from the default goes out once per user: with default 2, user 7 holding
    // 5 and shown in two departments gives one item. A later placed node changes that item's kind,
    // for instance from 0 to -4.
    if (rt != 0 && rt != DefaultRight) {
      auto it = sentRight.find({e.userid, rt});
      if (it != sentRight.end()) {
        if (e.tag != vkMember) users[it->second]["ty"] = e.tag;
        continue;
      }
      // The size before the push is the index the new item will get.
      sentRight[{e.userid, rt}] = users.size();
    } else if (e.tag == vkMember) {
      // A member without a differing right of its own adds nothing to the save.
      continue;
    }
    sentUsers.insert(e.userid);
    users.push_back(UserItem(e.vid, n.Pid, e.userid, rt, e.tag, e.companyid, n.Sort));
  }
  // Rights of members not shown in this edit (their department never expanded).
  std::vector<const TUserRight*> rest;
  for (const auto& [key, r] : Rights)
    if (r.viewid == viewId && r.right != 0 && r.right != DefaultRight && !sentUsers.count(r.userid)) rest.push_back(&r);
  // Hash order is unspecified; sorting by user id gives equal rights the same output.
  std::sort(rest.begin(), rest.end(), [](const TUserRight* a, const TUserRight* b) { return a->userid < b->userid; });
  for (const TUserRight* r : rest) users.push_back(UserItem(0, 0, r->userid, r->right, vkMember, CompanyId, 0));
  j["depts"] = std::move(depts);
  j["users"] = std::move(users);
  return j;
}

TJson BuildViewDelete(const std::string& Name, int32_t ViewId, int32_t CompanyId) {
  TJson j = NewJsonObject();
  j["tag"] = 3;
  j["n"] = Name;
  j["vid"] = ViewId;
  j["cid"] = CompanyId;
  j["desc"] = "";
  j["right"] = 0;
  return j;
}

}  // namespace corlane
