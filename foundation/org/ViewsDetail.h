#pragma once
// The detail of one view: its row, its user rights and its nodes in display order.
#include <cstdint>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "db/DbQuery.h"

/// {"id", "caption", "defaultright", "companyid" (these four only when the view exists),
/// "rights": [{"userid", "right"}], "nodes": [{"caption", "id", "type", "data", "companyid",
/// "tag", "parent", "sortnum"}]}; a user node's caption is the employee's realname when the
/// employee exists. Three statements. Throws EDbError.
TJson ReadViewsDetail(TDbQuery& Query, int64_t ViewId);
/// A view id given as text: its value, or -1 when it is not a decimal id.
int64_t ViewIdOfText(std::string_view Text);
