/*
 * Keeps a department tree in step with the flat list and hash of the same model. Top-level
 * departments sit in FDepartmentTree with their own index FDepartmentTreeHash, lower ones in the
 * obj of their parent, and superbm links a child to that parent. MemTreeBegin has to run before a
 * round of AddChildBuild, which appends to a parent without looking for an earlier entry. Moves
 * and deletions look the department up by key, so the caller's pointer may be a copy, then unlink
 * it before relinking or freeing. The user methods remove directory entries together with their
 * index keys.
 */
#include "console/ui/core/CommonObj.h"

#include <algorithm>
#include <unordered_set>

namespace corlane {

namespace {
TDepartment* Find(const std::unordered_map<std::string, TDepartment*>& Hash, const std::string& Key) {
  auto it = Hash.find(Key);
  return it == Hash.end() ? nullptr : it->second;
}

// Removes the first match only and keeps the order of the rest; the record itself is not freed.
void Erase(std::vector<TDepartment*>& List, TDepartment* D) {
  auto it = std::find(List.begin(), List.end(), D);
  if (it != List.end()) List.erase(it);
}

void Enter(TOrgModel& M, TDepartment* D) { M.AddDepartment(D); }

/// The known parent of D (never D itself), or nil.
TDepartment* ParentOf(const TOrgModel& M, const TDepartment* D) {
  // The answer comes from superbm, not from where D hangs, so an edit must unlink D before it
  // changes superbm.
  if (D->superbm.empty()) return nullptr;
  TDepartment* p = Find(M.DepartmentHash, ParentKey(*D));
  return p == D ? nullptr : p;
}

/// Whether T is D or lies below it.
bool InSubtree(const TOrgModel& M, const TDepartment* D, const TDepartment* T) {
  // The step limit ends the walk when superbm links form a loop, which would otherwise never reach
  // a top-level department.
  for (size_t guard = 0; T && guard <= M.DepartmentHash.size(); ++guard) {
    if (T == D) return true;
    T = ParentOf(M, T);
  }
  return false;
}

// Writes children last to first, each followed at once by its own subtree: children 1 and 2, with
// 3 under 1, give "2,1,3,". The caller strips the trailing comma.
void IdList(const TDepartment* D, std::string& Out) {
  for (auto it = D->obj.rbegin(); it != D->obj.rend(); ++it) {
    Out += (*it)->bm;
    Out += ',';
    IdList(*it, Out);
  }
}
}  // namespace

void TCommonObj::MemTreeBegin(TOrgModel& M) {
  M.FDepartmentTree.clear();
  M.FDepartmentTreeHash.clear();
  for (TDepartment* d : M.FDepartmentList) d->obj.clear();
  M.FTreeMade = true;
}

void TCommonObj::MemTreeInit(TOrgModel& M, const TGauge& pb) {
  MemTreeBegin(M);
  const size_t count = M.FDepartmentList.size();
  if (pb) pb(0);
  for (size_t i = 0; i < count; ++i) {
    AddChildBuild(M, M.FDepartmentList[i]);
    // Three departments report 0, 33 and 66 before the closing 100; an empty list never reaches
    // this division.
    if (pb) pb(static_cast<int>(i * 100 / count));
  }
  if (pb) pb(100);
}

void TCommonObj::AddChildBuild(TOrgModel& M, TDepartment* D) {
  if (TDepartment* parent = ParentOf(M, D)) {
    parent->obj.push_back(D);
    Enter(M, D);
    return;
  }
  if (D->superbm.empty()) Enter(M, D);
  // A department whose named parent is unknown also lands here. emplace refuses a key already
  // present, so a duplicate is not listed twice.
  if (M.FDepartmentTreeHash.emplace(DeptKey(*D), D).second) M.FDepartmentTree.push_back(D);
}

void TCommonObj::InsertChildBuild(TOrgModel& M, TDepartment* aPreData, TDepartment* aParentData, TDepartment* D) {
  TDepartment* parent = aParentData ? Find(M.FDepartmentHash, DeptKey(*aParentData)) : nullptr;
  if (!parent) {
    InsertNodeToBranch(M, D, aPreData);
    return;
  }
  auto& list = parent->obj;
  TDepartment* pre = aPreData ? Find(M.FDepartmentHash, DeptKey(*aPreData)) : nullptr;
  // When pre is null or sits under another parent, the search gives the end and D becomes the last
  // child.
  auto at = std::find(list.begin(), list.end(), pre);
  list.insert(at, D);
  D->superbm = parent->bm;
  Enter(M, D);
}

void TCommonObj::InsertNodeToBranch(TOrgModel& M, TDepartment* D, TDepartment* aPreData) {
  Enter(M, D);
  if (M.FDepartmentTreeHash.count(DeptKey(*D))) return;
  // Without a match D goes to the front of the top level, unlike InsertChildBuild, which then
  // appends.
  size_t at = 0;
  if (aPreData) {
    const std::string preKey = DeptKey(*aPreData);
    for (size_t i = 0; i < M.FDepartmentTree.size(); ++i)
      if (DeptKey(*M.FDepartmentTree[i]) == preKey) {
        at = i;
        break;
      }
  }
  M.FDepartmentTree.insert(M.FDepartmentTree.begin() + static_cast<std::ptrdiff_t>(at), D);
  M.FDepartmentTreeHash.emplace(DeptKey(*D), D);
}

void TCommonObj::RemoveFromParent(TOrgModel& M, TDepartment* D) {
  if (TDepartment* p = ParentOf(M, D)) Erase(p->obj, D);
}

void TCommonObj::RemoveFromTop(TOrgModel& M, TDepartment* D) {
  auto it = M.FDepartmentTreeHash.find(DeptKey(*D));
  // The index may hold another record under the same key; that one must stay.
  if (it == M.FDepartmentTreeHash.end() || it->second != D) return;
  M.FDepartmentTreeHash.erase(it);
  Erase(M.FDepartmentTree, D);
}

bool TCommonObj::MoveNodeToDest(TOrgModel& M, TDepartment* aDestPointer, TDepartment* aPointer, int32_t itag,
                                const std::string& orgDeptkey) {
  if (!aDestPointer || !aPointer) return false;
  TDepartment* moved = Find(M.FDepartmentHash, DeptKey(*aPointer));
  if (!moved) return false;
  const bool toCompany = aDestPointer->tag == 1 || aDestPointer->bm.empty();
  TDepartment* target = toCompany ? nullptr : Find(M.FDepartmentHash, DeptKey(*aDestPointer));
  // A company takes only mkLastChild; placing before or after needs a known department as the
  // sibling.
  if (toCompany ? itag != mkLastChild : !target) return false;
  // Tested before anything is unlinked, because a department hung below itself would cut its
  // branch off from the top level. A target equal to the moved department is refused here too.
  if (target && InSubtree(M, moved, target)) return false;

  if (TDepartment* old = Find(M.FDepartmentHash, orgDeptkey)) Erase(old->obj, moved);
  RemoveFromParent(M, moved);
  RemoveFromTop(M, moved);

  auto toTop = [&](std::vector<TDepartment*>::iterator at) {
    M.FDepartmentTree.insert(at, moved);
    M.FDepartmentTreeHash[DeptKey(*moved)] = moved;
  };
  if (itag == mkLastChild) {
    if (toCompany) {
      moved->superbm.clear();
      toTop(M.FDepartmentTree.end());
    } else {
      target->obj.push_back(moved);
      moved->superbm = target->bm;
    }
    return true;
  }
  if (itag != mkBefore && itag != mkAfter) return false;
  TDepartment* parent = ParentOf(M, target);
  std::vector<TDepartment*>& list = parent ? parent->obj : M.FDepartmentTree;
  // Searched only after the unlinking, which shifts positions: moving a after c in a,b,c searches
  // b,c and gives b,c,a.
  auto at = std::find(list.begin(), list.end(), target);
  if (at != list.end() && itag == mkAfter) ++at;
  moved->superbm = parent ? parent->bm : std::string();
  if (parent)
    list.insert(at, moved);
  else
    toTop(at);
  return true;
}

void TCommonObj::RemoveOne(TOrgModel& M, TDepartment* D) {
  RemoveFromParent(M, D);
  RemoveFromTop(M, D);
  auto it = M.FDepartmentHash.find(DeptKey(*D));
  if (it != M.FDepartmentHash.end() && it->second == D) {
    M.FDepartmentHash.erase(it);
    Erase(M.FDepartmentList, D);
  }
  // Freed last, since the steps above still read D's key and superbm.
  M.FreeDepartment(D);
}

void TCommonObj::DeleteSubtree(TOrgModel& M, TDepartment* D) {
  // Children go before D, because D's obj is the way to reach them. Popping each one first lets
  // the loop end and keeps no pointer to a freed child.
  while (!D->obj.empty()) {
    TDepartment* child = D->obj.back();
    D->obj.pop_back();
    DeleteSubtree(M, child);
  }
  RemoveOne(M, D);
}

std::string TCommonObj::DeleteMemTree(TOrgModel& M, TDepartment* deptPointer, int32_t itag) {
  if (!deptPointer) return "失败";
  TDepartment* d = Find(M.FDepartmentHash, DeptKey(*deptPointer));
  if (!d) return "失败";
  if (itag == dkKeepChildren) {
    std::vector<TDepartment*> children;
    // The children leave d before it is freed and are then relinked, here at the end of the
    // parent's list.
    children.swap(d->obj);
    if (TDepartment* parent = ParentOf(M, d)) {
      for (TDepartment* c : children) {
        c->superbm = parent->bm;
        parent->obj.push_back(c);
      }
    } else {
      // The children of a top-level department take its place at the top level.
      auto at = std::find(M.FDepartmentTree.begin(), M.FDepartmentTree.end(), d);
      if (at != M.FDepartmentTree.end()) ++at;
      for (TDepartment* c : children) {
        c->superbm.clear();
        // Stepping past each inserted child keeps their order: a,d,e with children x,y becomes
        // a,d,x,y,e, and RemoveOne then takes d out.
        at = M.FDepartmentTree.insert(at, c) + 1;
        M.FDepartmentTreeHash[DeptKey(*c)] = c;
      }
    }
    RemoveOne(M, d);
  } else if (itag == dkSubtree) {
    DeleteSubtree(M, d);
  } else {
    return "失败";
  }
  return "成功";
}

std::string TCommonObj::GetMemTreeDeptIDList(const TOrgModel& M, const TDepartment* deptPointer) {
  if (!deptPointer) return {};
  const TDepartment* d = Find(M.FDepartmentHash, DeptKey(*deptPointer));
  if (!d) return {};
  std::string out;
  IdList(d, out);
  if (out.empty()) return d->bm;
  out.pop_back();
  return out;
}

void TCommonObj::DelUserFromEmp(TOrgModel& M, int32_t userid) {
  if (auto it = M.FUserHash.find(std::to_string(userid)); it != M.FUserHash.end()) {
    TRoleUser* u = it->second;
    M.FUserHash.erase(it);
    M.FUserList.erase(std::remove(M.FUserList.begin(), M.FUserList.end(), u), M.FUserList.end());
    M.FreeRoleUser(u);
  }
  auto& list = M.FCompanyUserList;
  for (auto it = list.begin(); it != list.end();) {
    TRoleUser* u = *it;
    if (u->userid != userid) {
      ++it;
      continue;
    }
    // The key is built from u, so the index entry goes before the record is freed.
    M.FCompanyUserHash.erase(CompanyUserKey(u->eid, u->userid));
    it = list.erase(it);
    M.FreeRoleUser(u);
  }
}

void TCommonObj::DelUsersFromEmp(TOrgModel& M, const std::vector<int32_t>& userids) {
  if (userids.size() == 1) return DelUserFromEmp(M, userids.front());
  const std::unordered_set<int32_t> gone(userids.begin(), userids.end());
  if (gone.empty()) return;
  for (int32_t u : gone) M.FUserHash.erase(std::to_string(u));
  auto drop = [&](std::vector<TRoleUser*>& List, const std::function<void(TRoleUser*)>& Unindex) {
    // A partition keeps the dropped pointers intact at the tail, where they can still be unindexed
    // and freed; std::remove_if would leave that tail unspecified. The users that stay keep their
    // order.
    auto keep = std::stable_partition(List.begin(), List.end(), [&](TRoleUser* u) { return !gone.count(u->userid); });
    for (auto it = keep; it != List.end(); ++it) {
      Unindex(*it);
      M.FreeRoleUser(*it);
    }
    List.erase(keep, List.end());
  };
  // FUserHash was already cleared of these ids above, so this list needs no unindexing.
  drop(M.FUserList, [](TRoleUser*) {});
  drop(M.FCompanyUserList, [&](TRoleUser* u) { M.FCompanyUserHash.erase(CompanyUserKey(u->eid, u->userid)); });
}

// The match is exact, so empty or padded text also gives -1.
int32_t TCommonObj::getStyleID(const std::string& StyleDesc) {
  if (StyleDesc == "系统集成") return 0;
  if (StyleDesc == "消息门户") return 1;
  return -1;
}

}  // namespace corlane
