/*
 * Builds one JSON answer from three queries on the same view id: the view row, the user rights,
 * then the nodes. The queries are independent, so an unknown view still gives whatever rights and
 * nodes are stored under its id, and otherwise empty arrays.
 */
#include "org/ViewsDetail.h"

#include <string>

#include "base/DecimalId.h"
#include "base/TextUtils.h"

namespace {
constexpr const char* kViewSql = "SELECT viewid, caption, defaultright, companyid FROM view_info WHERE viewid = ?";
constexpr const char* kRightsSql = "SELECT userid, userright FROM view_user WHERE viewid = ? ORDER BY userid";
// A user node names its employee by the id as text; the cast finds the row by its key and
// the text comparison keeps "12x" from matching user 12.
constexpr const char* kNodesSql =
    "SELECT r.caption, n.nodeid, n.nodetype, n.nodedataid, n.companyid, n.tag, r.parentnodeid, r.sortnum, e.realname "
    "FROM view_node n JOIN view_ref r ON r.viewid = n.viewid AND r.nodeid = n.nodeid "
    "LEFT JOIN employee e ON n.nodetype = 0 AND e.userid = CAST(n.nodedataid AS SIGNED) "
    "AND CAST(e.userid AS CHAR) = n.nodedataid "
    "WHERE n.viewid = ? ORDER BY r.sortnum, n.nodeid";
}  // namespace

int64_t ViewIdOfText(std::string_view Text) { return ParseDecimalId(TrimString(Text)).value_or(-1); }

TJson ReadViewsDetail(TDbQuery& Query, int64_t ViewId) {
  TJson answer = NewJsonObject();
  const TDbResult view = Query.Open(kViewSql, {ViewId});
  // Without a row the four fields are left out, so a caller can tell a missing view by the absent
  // "id".
  if (!view.Empty()) {
    answer["id"] = view.Int(0, 0);
    answer["caption"] = view.Text(0, 1);
    answer["defaultright"] = view.Int(0, 2);
    answer["companyid"] = view.Int(0, 3);
  }
  TJson rights = NewJsonArray();
  const TDbResult users = Query.Open(kRightsSql, {ViewId});
  for (size_t i = 0; i < users.RowCount(); ++i) rights.push_back({{"userid", users.Int(i, 0)}, {"right", users.Int(i, 1)}});
  answer["rights"] = std::move(rights);

  TJson nodes = NewJsonArray();
  // The columns are read by position, so a change to the SELECT list must be matched here. A node
  // without a view_ref row is dropped by the inner join.
  const TDbResult rows = Query.Open(kNodesSql, {ViewId});
  for (size_t i = 0; i < rows.RowCount(); ++i) {
    // Column 8 is the realname, null when the left join finds no employee. A type 0 node with data
    // "12" shows employee 12's name; with "12x" the join fails and the view_ref caption is used.
    const bool userNode = rows.Int(i, 2) == 0 && !rows.IsNull(i, 8);
    TJson node = NewJsonObject();
    node["caption"] = userNode ? rows.Text(i, 8) : rows.Text(i, 0);
    node["id"] = rows.Int(i, 1);
    node["type"] = rows.Int(i, 2);
    node["data"] = rows.Text(i, 3);
    node["companyid"] = rows.Int(i, 4);
    node["tag"] = rows.Int(i, 5);
    node["parent"] = rows.Int(i, 6);
    node["sortnum"] = rows.Int(i, 7);
    nodes.push_back(std::move(node));
  }
  answer["nodes"] = std::move(nodes);
  return answer;
}
