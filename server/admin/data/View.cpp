/*
 * Stores and lists views: a row in view_info, the tree in view_ref and view_node, and differing
 * user rights in view_user, all tied together by viewid. An edit deletes those rows and inserts
 * them afresh in one transaction, with AddViewNodes filling three batches that are flushed at its
 * end. view_handle checks the JSON and repeats StoreView on a deadlock, while MuitiDomainEx swaps
 * the whole set of company 0 views at once. Leaving before Commit keeps the stored views as they
 * were.
 */
#include "View.h"

#include <map>
#include <vector>

#include "BatchInsert.h"
#include "CommandDb.h"
#include "IdList.h"
#include "JsonArgs.h"
#include "db/Common.h"

namespace {
constexpr unsigned kDuplicateKey = 1062;
constexpr unsigned kDeadlock = 1213;
constexpr int kDeadlockAttempts = 3;

/// Obj[Name] is missing or an array of objects.
bool ArrayOfObjects(const TJson& Obj, const char* Name) {
  // Null counts as missing; Items turns both into an empty list.
  auto it = Obj.find(Name);
  if (it == Obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const TJson& e : *it)
    if (!e.is_object()) return false;
  return true;
}

const TJson& Items(const TJson& Obj, const char* Name) {
  static const TJson kNone = TJson::array();
  auto it = Obj.find(Name);
  return it != Obj.end() && it->is_array() ? *it : kNone;
}

/// View node kinds of the console ("ty") to view_node.nodetype.
int64_t NodeType(int32_t ty) {
  switch (ty) {
    case -2:
      return 1;  // department
    case -3:
      return 3;  // label node
    case -5:
      return 2;  // company
    default:
      return 0;  // user
  }
}
}  // namespace

void Tview::RequireView(TCommandDb& db, int64_t ViewId, bool MustExist) const {
  if (FScope.AllCompanies()) return;
  TDbResult r = db.Open("SELECT companyid FROM view_info WHERE viewid = ?", {ViewId});
  // A missing view is refused just when MustExist is set, and the company is read only if there is
  // a row. A manager of company 3 is refused view 12 of company 5.
  if (r.Empty() ? MustExist : r.Int(0, 0) != FScope.CompanyId) throw EAdminError(kNoRightText);
}

// No scope check happens here: the callers first check the view or select ids of company 0.
void Tview::DeleteViewAllInfo(TCommandDb& db, int64_t ViewId) {
  for (const char* table : {"view_info", "view_ref", "view_node", "view_user"})
    db.Exec(std::string("DELETE FROM ") + table + " WHERE viewid = ?", {ViewId});
}

void Tview::AddViewNodes(TCommandDb& db, const TJson& View) {
  const int64_t vid = JsonInt(View, "vid"), right = JsonInt(View, "right");
  TBatchInsert refs(db, "INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES ", 5);
  TBatchInsert nodes(db, "INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES ", 6);
  TBatchInsert users(db, "INSERT INTO view_user (viewid, userid, userright) VALUES ", 3);
  for (const TJson& d : Items(View, "depts")) {
    const int32_t ty = JsonInt(d, "ty");
    const int64_t node = JsonInt(d, "vid");
    refs.Add({node, int64_t{JsonInt(d, "pid")}, vid, int64_t{JsonInt(d, "sort")}, JsonText(d, "vn")});
    // The vtag is stored for company nodes (ty -5); other nodes get 0.
    nodes.Add(
        {node, NodeType(ty), JsonText(d, "did"), vid, int64_t{JsonInt(d, "cid")}, int64_t{ty == -5 ? JsonInt(d, "vtag") : 0}});
  }
  for (const TJson& u : Items(View, "users")) {
    const int64_t rt = JsonInt(u, "rt");
    // Stores a right that differs from the view's default: with "right" 1, a user with rt 2 gets a
    // row, while rt 1 or 0 gets none.
    if (rt != 0 && rt != right) users.Add({vid, int64_t{JsonInt(u, "uid")}, rt});
    // Users of another kind can bring a right but get no node in the tree.
    if (JsonInt(u, "ty") != -4) continue;
    const int64_t node = JsonInt(u, "id");
    refs.Add({node, int64_t{JsonInt(u, "pid")}, vid, int64_t{JsonInt(u, "sort")}, std::string()});
    nodes.Add({node, int64_t{0}, JsonText(u, "uid"), vid, int64_t{JsonInt(u, "cid")}, int64_t{0}});
  }
  refs.Flush();
  nodes.Flush();
  users.Flush();
}

std::string Tview::view_handle(const std::string& Json) {
  const TJson v = ParseJson(Json);
  if (!v.is_object() || !ArrayOfObjects(v, "depts") || !ArrayOfObjects(v, "users")) return kFailText;
  const int tag = JsonInt(v, "tag");
  if (tag < 1 || tag > 3) return kFailText;
  // Two consoles storing views at once can still meet in InnoDB's insert locks; the loser's
  // transaction is rolled back whole, so it is run again.
  for (int attempt = 1;; ++attempt) {
    try {
      return StoreView(v, tag);
    } catch (const EDbError& e) {
      // A deadlock on try 1 or 2 loops again; on try 3, or for another error code, the exception
      // goes to the caller. StoreView opens a new TCommandDb per try and does not change v, so a
      // repeat has the same input.
      if (e.Code() != kDeadlock || attempt == kDeadlockAttempts) throw;
    }
  }
}

std::string Tview::StoreView(const TJson& v, int tag) {
  const int64_t vid = JsonInt(v, "vid"), cid = JsonInt(v, "cid");
  TCommandDb db(FEnv, FScope, true);
  if (tag == 3) {
    // An absent view is no error: the deletes match nothing and success is answered.
    RequireView(db, vid, false);
    DeleteViewAllInfo(db, vid);
    db.Commit();
    return kSuccessText;
  }
  db.RequireCompany(cid);
  // The console chooses view ids: an add never writes into a view that exists (the insert
  // below refuses a taken id; a locking read of an absent id would take a gap lock, and two
  // consoles adding views at once would deadlock on it). An edit locks its view's row.
  if (tag == 2) {
    // The result is not read; the statement runs for its lock, which lasts until the transaction
    // ends and keeps the company checked next from changing before the delete.
    db.Open("SELECT viewid FROM view_info WHERE viewid = ? FOR UPDATE", {vid});
    RequireView(db, vid, false);
    DeleteViewAllInfo(db, vid);
  }
  // The view_info row goes in first, so a taken id is found before node rows are written. An edit
  // has already removed its own row and does not collide with it. Other errors, a deadlock among
  // them, go on to view_handle.
  try {
    db.Exec("INSERT INTO view_info (viewid, caption, description, companyid, defaultright) VALUES (?, ?, ?, ?, ?)",
            {vid, JsonText(v, "n"), JsonText(v, "desc"), cid, int64_t{JsonInt(v, "right")}});
  } catch (const EDbError& e) {
    if (e.Code() == kDuplicateKey) return kViewIdTakenText;  // added by another console just now
    throw;
  }
  AddViewNodes(db, v);
  db.Commit();
  return kSuccessText;
}

std::string Tview::viewlist(int32_t CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  TDbResult r =
      db.Open("SELECT viewid, caption, defaultright, companyid, description FROM view_info WHERE companyid = ? ORDER BY viewid",
              {int64_t{CompanyId}});
  TJson views = NewJsonArray(), last;
  Tcommon::getQryInfoToObj(r, views, last);
  return JsonToAscii(TJson{{"views", views}});
}

std::string Tview::viewinfo(int32_t ViewId) {
  TCommandDb db(FEnv, FScope, false);
  RequireView(db, ViewId, false);
  // The left join keeps a ref that has no node, and the order lists siblings under one parent by
  // sortnum.
  TDbResult refs = db.Open(
      "SELECT r.nodeid, r.parentnodeid, r.viewid, r.sortnum, r.caption, n.nodetype, n.nodedataid, n.companyid, n.tag "
      "FROM view_ref r LEFT JOIN view_node n ON n.viewid = r.viewid AND n.nodeid = r.nodeid "
      "WHERE r.viewid = ? ORDER BY r.parentnodeid, r.sortnum, r.nodeid",
      {int64_t{ViewId}});
  TDbResult users =
      db.Open("SELECT viewid, userid, userright FROM view_user WHERE viewid = ? ORDER BY userid", {int64_t{ViewId}});
  TJson answer = {{"refs", NewJsonArray()}, {"users", NewJsonArray()}}, last;
  Tcommon::getQryInfoToObj(refs, answer["refs"], last);
  Tcommon::getQryInfoToObj(users, answer["users"], last);
  return JsonToAscii(answer);
}

std::string Tview::MuitiDomainEx(const std::string& Json) {
  const TJson views = ParseJson(Json);
  if (!views.is_array()) return kFailText;
  for (const TJson& v : views)
    if (!v.is_object() || !ArrayOfObjects(v, "comps")) return kFailText;
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(0);
  // A multi-domain view takes its company's id; a view of a company that has it already
  // (made before view ids started above company ids) is not overwritten.
  std::vector<int64_t> vids;
  for (const TJson& v : views) vids.push_back(JsonInt(v, "vid"));
  if (!vids.empty()) {
    // Ids held by company 0 views may return because those views are replaced below; an id held by
    // another company's view ends the command before a delete. With view 5 of company 0 and view 8
    // of company 3, [5, 9] passes and [8] is refused.
    if (CountInLists(db, "SELECT COUNT(*) FROM view_info WHERE companyid <> 0 AND viewid IN ", vids, "") > 0)
      return kViewIdTakenText;
  }
  TDbResult old = db.Open("SELECT viewid FROM view_info WHERE companyid = 0 FOR UPDATE");
  for (size_t i = 0; i < old.RowCount(); ++i) DeleteViewAllInfo(db, old.Int(i, 0));
  TBatchInsert infos(db, "INSERT INTO view_info (viewid, caption, description, companyid, defaultright) VALUES ", 5);
  TBatchInsert nodes(db, "INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES ", 6);
  TBatchInsert refs(db, "INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES ", 5);
  for (const TJson& v : views) {
    const int64_t vid = JsonInt(v, "vid");
    infos.Add({vid, JsonText(v, "caption"), std::string(), int64_t{0}, int64_t{1}});
    // Numbers the companies within one view from 1 in array order; the number becomes their
    // sortnum under parent 0.
    int64_t k = 0;
    for (const TJson& c : Items(v, "comps")) {
      const int64_t node = JsonInt(c, "nodeid"), company = JsonInt(c, "id");
      nodes.Add({node, int64_t{2}, std::to_string(company), vid, company, int64_t{JsonInt(c, "tag")}});
      refs.Add({node, int64_t{0}, vid, ++k, JsonText(c, "name")});
    }
  }
  infos.Flush();
  nodes.Flush();
  refs.Flush();
  db.Commit();
  return kSuccessText;
}

std::string Tview::GetMuitiDomainEx() {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(0);
  TDbResult views = db.Open("SELECT viewid, caption FROM view_info WHERE companyid = 0 ORDER BY viewid");
  TDbResult nodes = db.Open(
      "SELECT n.viewid, n.nodeid, n.tag, n.companyid FROM view_node n JOIN view_info v ON v.viewid = n.viewid "
      "WHERE v.companyid = 0 ORDER BY n.companyid, n.nodeid");
  // Groups the nodes by view id, so two queries serve however many views there are. The first
  // push_back turns a new null entry into an array.
  std::map<int64_t, TJson> comps;
  for (size_t i = 0; i < nodes.RowCount(); ++i)
    comps[nodes.Int(i, 0)].push_back({{"nodeid", nodes.Int(i, 1)}, {"tag", nodes.Int(i, 2)}, {"id", nodes.Int(i, 3)}});
  TJson list = NewJsonArray();
  for (size_t i = 0; i < views.RowCount(); ++i) {
    auto it = comps.find(views.Int(i, 0));
    // A view with no nodes still appears, with "comps" as an empty array.
    list.push_back(
        {{"vid", views.Int(i, 0)}, {"caption", views.Text(i, 1)}, {"comps", it == comps.end() ? NewJsonArray() : it->second}});
  }
  return JsonToAscii(list);
}
