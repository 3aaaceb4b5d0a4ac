/*
 * Holds the rules and data steps behind editing a view, a tree of department, user and label
 * nodes. The Check functions judge an add or a move, DropChoice decides what a drag offers, and
 * the New functions make the records for new nodes. ParseViewDetail rebuilds a stored view as
 * nodes linked by index. TViewMemberLoad fetches a department's members on demand and hands them
 * to its callback; ViewMemberRecords turns such members into records.
 */
#include "console/ui/core/ViewEdit.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleText.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

TViewCheck Refuse(const char* Title, std::string Text) { return {false, Title, std::move(Text)}; }
// Refused as well, but without a text, so there is nothing to show.
TViewCheck Silent() { return {false, {}, {}}; }

// A user the directory does not know gets empty names.
void NameFromDirectory(const TOrgModel& M, TEmployee& E) {
  const TRoleUser* u = M.User(E.userid);
  E.realname = u ? u->realname : std::string();
  E.username = u ? u->username : std::string();
}
}  // namespace

bool IsViewUserImage(int32_t Image) { return Image == viUser || Image == viMember; }

bool InsideOwnSubtree(const TOrgModel& M, const TDepartment& Source, const std::vector<TViewEditNode>& Ancestors) {
  for (const TViewEditNode& a : Ancestors) {
    const TDepartment* ad = a.Dept;
    // Labels and views have no place in the organisation, and a department of another company
    // cannot lie below Source.
    if (!ad || ad->tag == vkLabel || ad->tag == vkView || ad->eid != Source.eid) continue;
    // An empty bm stands for the company itself, so any of that company's departments lies within
    // it.
    bool inside = ad->bm == Source.bm || Source.bm.empty();
    // Up the organisation from the place (a loop of parents in bad data ends the walk).
    const TDepartment* up = M.Department(ad->eid, ad->bm);
    // With C under B under A, adding A beneath a node for C compares C, B and then A, and finds
    // the match. The guard allows one step more than there are departments, enough for a chain
    // without repeats.
    for (size_t guard = 0; !inside && up && guard <= M.DepartmentHash.size(); ++guard) {
      inside = up->bm == Source.bm;
      up = up->superbm.empty() ? nullptr : M.Department(up->eid, up->superbm);
    }
    if (inside) return true;
  }
  return false;
}

TViewCheck CheckAddFromOrg(const TOrgModel& M, const TViewEditNode* Source, const TViewPlace& Place) {
  if (!Source || Source->Image == viLoading) return Refuse(kSys, "请选中节点再进行添加操作！");
  if (Place.TargetIsRoot && Place.How != mkLastChild) return Silent();  // nothing beside the view itself
  const TViewEditNode& target = Place.Target;
  if (IsViewUserImage(target.Image) && Place.How == mkLastChild) return Refuse(kSys, "不允许在人员节点下添加节点！");
  const TDepartment* sd = Source->Dept;
  const TEmployee* se = Source->Emp;
  const std::string& name = Source->Caption;
  // The target stands for the dragged record itself.
  const TDepartment* td = target.Dept;
  const TEmployee* te = target.Emp;
  // Compared by company and bm, or by user id, so a different caption does not hide the same
  // record.
  if ((sd && td && td->tag != vkLabel && td->tag != vkView && td->eid == sd->eid && td->bm == sd->bm) ||
      (se && te && te->userid == se->userid))
    return Refuse("添加节点提示", "将要添加的节点名称：" + Quoted(name) + "已经存在，不允许添加！");
  if (sd && InsideOwnSubtree(M, *sd, Place.Ancestors)) return Refuse(kSys, "同一部门节点不能存在于自身的子部门中！");
  for (const TViewEditNode& c : Place.Siblings) {
    if (c.Caption != name) continue;
    // Beside the target an equal caption refuses whatever its kind; as last child only one of the
    // same kind does. A user "Sales" may thus go into a node that holds a department "Sales", but
    // not beside a target on that level.
    if (Place.How != mkLastChild) return Refuse(kSys, "同一级节点名称为：" + Quoted(name) + " 已经存在！");
    if (se && IsViewUserImage(c.Image)) return Refuse(kSys, "同一部门下的人员 " + Quoted(name) + "已经存在！");
    if (sd && !IsViewUserImage(c.Image)) return Refuse(kSys, "同一部门下的部门 " + Quoted(name) + "已经存在！");
  }
  // Tested last, so a source without a record still gets the messages above where one applies.
  if (!sd && !se) return Silent();
  return {};
}

TViewCheck CheckMoveInView(const TViewEditNode* Source, bool SourceIsRoot, const TViewPlace& Place) {
  if (!Source) return Refuse(kSys, "请选中节点再进行添加操作！");
  // The root cannot be moved, and a node dropped on itself or beside the root has nowhere to go,
  // so these end without a message.
  if (SourceIsRoot || Source->Id == Place.Target.Id || (Place.TargetIsRoot && Place.How != mkLastChild)) return Silent();
  if (IsViewUserImage(Place.Target.Image) && Place.How == mkLastChild) return Refuse(kSys, "不允许在人员节点下添加节点！");
  // Node ids decide here, not departments, because the move stays within this one tree.
  for (const TViewEditNode& a : Place.Ancestors)
    if (a.Id == Source->Id) return Refuse(kSys, "同一部门节点不能存在于自身的子部门中！");
  // The source is left out by id, so reordering it among its own siblings is not refused for its
  // own caption. Unlike an add as last child, a user and a department with equal captions conflict
  // here.
  for (const TViewEditNode& c : Place.Siblings)
    if (c.Id != Source->Id && c.Caption == Source->Caption)
      return Refuse(kSys, "同一部门下节点:" + Quoted(Source->Caption) + "已经存在！");
  return {};
}

TViewCheck CheckAddLabel(const TViewEditNode* At, bool AtIsRoot, bool Child, const std::string& Name) {
  if (!At || Name.empty() || (!Child && AtIsRoot)) return Silent();
  if (Child && IsViewUserImage(At->Image)) return Refuse(kSys, "不允许在人员节点下添加节点！");
  return {};
}

TViewDrop DropChoice(const TViewEditNode& Source, bool FromOrg, const TViewEditNode& Target, const TViewEditNode* TargetParent) {
  TViewDrop out;
  const TDepartment* td = Target.Dept;
  // A user dropped on a user directly under a view or label goes before it at once, with no menu.
  if (IsViewUserImage(Source.Image) && Target.Image == viUser && TargetParent) {
    const TDepartment* pd = TargetParent->Dept;
    if (pd && (pd->tag == vkView || pd->tag == vkLabel)) {
      out.Kind = TViewDrop::AtOnce;
      out.How = mkBefore;
      return out;
    }
  }
  // A user already in the view gets no choice on a department node: the result keeps its default
  // kind.
  if (!FromOrg && IsViewUserImage(Source.Image) && td && td->tag == vkDepartment) return out;
  out.Kind = TViewDrop::Menu;
  // A department node offers only the places beside it. Before and after need a parent, so a
  // target without one does not offer them.
  out.Child = !(td && td->tag == vkDepartment);
  out.Before = out.After = TargetParent != nullptr;
  return out;
}

bool MoveGoesFirst(TMoveKind How, int32_t SourceImage, bool TargetHasChildren) {
  // Asked for as last child, a user goes ahead of the children already there.
  return How == mkLastChild && IsViewUserImage(SourceImage) && TargetHasChildren;
}

std::unique_ptr<TDepartment> NewViewDeptNode(const TDepartment& Org, int32_t NodeId, int32_t ViewId) {
  auto d = std::make_unique<TDepartment>();
  // The empty bm marks the company record. The parent node and sort number are not set here.
  d->tag = Org.bm.empty() ? vkCompany : vkDepartment;
  d->bm = Org.bm;
  d->eid = Org.eid;
  d->name = Org.name;
  d->superbm = Org.superbm;
  d->vid = NodeId;
  d->viewid = ViewId;
  return d;
}

std::unique_ptr<TEmployee> NewViewUserNode(const TEmployee& Org, int32_t NodeId, int32_t ViewId) {
  auto e = std::make_unique<TEmployee>();
  e->tag = vkUser;
  e->userid = Org.userid;
  e->companyid = Org.companyid;
  e->deptid = Org.deptid;
  e->realname = Org.realname;
  e->username = Org.username;
  e->vid = NodeId;
  e->viewid = ViewId;
  return e;
}

std::unique_ptr<TDepartment> NewViewLabelNode(const std::string& Name, int32_t NodeId, int32_t Eid, int32_t ViewId,
                                              const TDepartment* Parent) {
  auto d = std::make_unique<TDepartment>();
  d->tag = vkLabel;
  d->name = Name;
  d->vid = NodeId;
  d->eid = Eid;
  d->viewid = ViewId;
  // The label gets no bm of its own; superbm names the department it hangs under and stays empty
  // without a parent.
  if (Parent) d->superbm = Parent->bm;
  return d;
}

TViewDetail ParseViewDetail(const std::string& ViewJson, int32_t ViewId, const TOrgModel& M) {
  TViewDetail out;
  const TJson j = ParseJson(ViewJson);
  if (!j.is_object()) return out;
  struct TRef_ {
    int32_t Node, Parent, Sort;
    int Index;
  };
  // Index ties each entry to its node: refs is sorted later, while Nodes keeps the detail's order.
  std::vector<TRef_> refs;
  if (j.contains("refs") && j["refs"].is_array()) {
    for (const TJson& r : j["refs"]) {
      if (!r.is_object()) continue;
      const int32_t type = JsonInt(r, "nodetype");
      const int32_t nodeId = JsonInt(r, "nodeid"), parentId = JsonInt(r, "parentnodeid");
      const int32_t company = JsonInt(r, "companyid");
      // A row without a number counts as 1, so it comes after 0 and level with the other 1s.
      const int32_t sort = r.contains("sortnum") ? JsonInt(r, "sortnum") : 1;
      const std::string data = JsonText(r, "nodedataid");
      TViewDetail::TNode n;
      // Any other type is read as a user, whose "nodedataid" is the user id instead of a bm; text
      // that is not a number gives 0.
      if (type == 1 || type == 2 || type == 3) {
        n.Dept = std::make_unique<TDepartment>();
        TDepartment& d = *n.Dept;
        d.tag = type == 1 ? vkDepartment : type == 2 ? vkCompany : vkLabel;
        d.bm = type == 2 ? std::string() : data;
        d.eid = company;
        d.vid = nodeId;
        d.vpid = parentId;
        d.viewid = ViewId;
        d.sortnumber = sort;
        d.vtag = JsonInt(r, "tag");
        d.name = JsonText(r, "caption");
      } else {
        n.Emp = std::make_unique<TEmployee>();
        TEmployee& e = *n.Emp;
        e.tag = vkUser;
        e.userid = std::atoi(data.c_str());
        e.companyid = company;
        e.vid = nodeId;
        e.vpid = parentId;
        e.viewid = ViewId;
        e.vsort = sort;
        NameFromDirectory(M, e);
      }
      refs.push_back({nodeId, parentId, sort, static_cast<int>(out.Nodes.size())});
      out.Nodes.push_back(std::move(n));
    }
  }
  // Arrange: each node under its parent node (0: the root), by sort number.
  constexpr int kRoot = -1, kUnplaced = -2;
  const int count = static_cast<int>(out.Nodes.size());
  std::vector<int> parent(count, kUnplaced);
  out.Children.assign(count, {});
  auto place = [&](int I, int P) {
    parent[I] = P;
    (P == kRoot ? out.Top : out.Children[P]).push_back(I);
  };
  // Filled before the sort, so "last" means last in the detail. Both nodes of a repeated id are
  // kept; children go under the later one.
  std::map<int32_t, int> byId;  // a repeated node id: the last one
  for (const TRef_& r : refs) byId[r.Node] = r.Index;
  // Placing in sort order leaves each child list sorted; equal numbers keep the detail's order.
  std::stable_sort(refs.begin(), refs.end(), [](const TRef_& a, const TRef_& b) { return a.Sort < b.Sort; });
  for (const TRef_& r : refs) {
    auto p = byId.find(r.Parent);
    // A parent id that names no node leads to the root, so the row is not lost. Loop example: 5
    // names 6 and 6 names 5. Placed first, 5 goes under 6, which is still unplaced; for 6 the walk
    // then goes from 5 to 6 itself, so 6 goes under the root with 5 below it. The walk ends
    // because earlier placements left no loop.
    int at = r.Parent != 0 && p != byId.end() ? p->second : kRoot;
    // Parents that lead back to the node (a bad detail) put it under the root.
    for (int a = at; a >= 0; a = parent[a])
      if (a == r.Index) {
        at = kRoot;
        break;
      }
    place(r.Index, at);
  }
  // Nodes left in a loop of parents hang under the root as well.
  auto reachesRoot = [&](int I) {
    for (int guard = 0; I >= 0 && guard <= count; ++guard) I = parent[I];
    return I == kRoot;
  };
  for (const TRef_& r : refs) {
    if (reachesRoot(r.Index)) continue;
    if (parent[r.Index] >= 0) std::erase(out.Children[parent[r.Index]], r.Index);
    place(r.Index, kRoot);
  }
  // Copied once placing is finished: an index into Nodes, or -1 for the root.
  for (int i = 0; i < count; ++i) out.Nodes[i].Parent = parent[i];
  if (j.contains("users") && j["users"].is_array())
    for (const TJson& u : j["users"])
      if (u.is_object()) out.Rights.push_back({JsonInt(u, "userid"), ViewId, JsonInt(u, "userright")});
  return out;
}

std::vector<TViewMember> ParseViewMembers(const std::string& Body) {
  std::vector<TViewMember> out;
  const TJson j = ParseJson(Body);
  // Unreadable content and a department without members both give an empty list.
  if (!j.is_object() || !j.contains("emp") || !j["emp"].is_array()) return out;
  for (const TJson& u : j["emp"]) out.push_back({JsonInt(u, "u"), JsonInt(u, "st")});
  return out;
}

std::vector<std::unique_ptr<TEmployee>> ViewMemberRecords(const std::vector<TViewMember>& Members, std::set<int32_t> Shown,
                                                          int32_t Eid, const std::string& Bm, int32_t ViewId,
                                                          const TOrgModel& M) {
  std::vector<std::unique_ptr<TEmployee>> out;
  for (const TViewMember& m : Members) {
    // One set serves two tests: users already shown and users repeated in the answer. With 7
    // shown, members 7, 9, 9 give one record, for 9. Shown is a copy, so the caller's set stays as
    // it was.
    if (!Shown.insert(m.UserId).second) continue;
    auto e = std::make_unique<TEmployee>();
    e->userid = m.UserId;
    e->companyid = Eid;
    e->deptid = Bm;
    e->powerid = m.PowerId;
    e->viewid = ViewId;
    e->tag = vkMember;
    if (const TRoleUser* u = M.User(m.UserId)) {
      e->realname = u->realname;
      e->username = u->username;
    }
    out.push_back(std::move(e));
  }
  return out;
}

TRequest ViewMembersRequest(int32_t Eid, const std::string& Bm, int32_t TreeTag, int32_t NodeRef) {
  // The session carries the tree and node, so OnMembers can tell where the answer belongs. State 0
  // has to match the one registered in the constructor.
  return {"GetEmployeeInfo", {{"eid", Eid}, {"dept", Bm}}, 0, {{"eid", Eid}, {"tv", TreeTag}, {"node", NodeRef}, {"bm", Bm}}, {}};
}

TViewMemberLoad::TViewMemberLoad(QObject* Owner, TCallback OnAnswer)
    : QObject(Owner), FTask(new TRequestQueue(this)), FOnAnswer(std::move(OnAnswer)) {
  FTask->Routes().Register(0, [this](TIMPacket* p, TIMPacket* r) { OnMembers(p, r); });
  // A request that gets no answer reaches the same handler with a nil packet.
  FTask->Routes().RegisterNoAnswer(0, [this](TIMPacket* r) { OnMembers(nullptr, r); });
}

bool TViewMemberLoad::Ask(int32_t Eid, const std::string& Bm, int32_t TreeTag, int32_t NodeRef) {
  const std::pair<std::string, int32_t> key{DeptKey(Eid, Bm), TreeTag};
  if (key == FLastAsk) return false;
  FLastAsk = key;
  // The key leaves out NodeRef, so a department is asked for once per tree, whichever node was
  // pressed.
  if (!FAsked.insert(key).second) return false;
  FTask->Send(ViewMembersRequest(Eid, Bm, TreeTag, NodeRef));
  return true;
}

void TViewMemberLoad::Forget(int32_t TreeTag) {
  std::erase_if(FAsked, [TreeTag](const auto& k) { return k.second == TreeTag; });
  // Cleared whichever tree it names; otherwise the department pressed last could not be asked for
  // again. For another tree, FAsked still stops a repeat.
  FLastAsk = {};
}

size_t TViewMemberLoad::Pending() const { return FTask->Pending(); }

void TViewMemberLoad::OnMembers(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& h = Request->Heads();
  TAnswer a;
  a.TreeTag = GetRequestSessionInt(h, "tv");
  a.NodeRef = GetRequestSessionInt(h, "node");
  a.Eid = GetRequestSessionInt(h, "eid");
  a.Bm = GetRequestSessionValue(h, "bm");
  a.Answered = Packet != nullptr;
  if (Packet) {
    a.Members = ParseViewMembers(PacketBody(Packet));
  } else {  // asked again on the next press
    // Both guards in Ask have to be lifted, since either alone would stop the retry.
    FAsked.erase({DeptKey(a.Eid, a.Bm), a.TreeTag});
    FLastAsk = {};
  }
  // Called after the guards are settled, so the listener may ask again from inside it.
  if (FOnAnswer) FOnAnswer(a);
}

}  // namespace corlane
