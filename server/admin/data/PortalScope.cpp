/*
 * Checks or rewrites the "web" text of a portal request, so that the "eid" a one-company manager
 * sends on ends up as that manager's own company.
 */
#include "PortalScope.h"

#include "CommandDb.h"
#include "base/SuperObjectEx.h"

std::string ScopePortalArg(const TAdminDataEnv& Env, const TManagerScope& Scope, const std::string& Web, bool Change) {
  if (Scope.AllCompanies()) return Web;
  TJson a = ParseJson(Web);
  if (!a.is_object()) return Web;
  const int tag = JsonInt(a, "tag");
  // These tags are judged by the company of the stored row, not by "eid"; a guid without a row
  // passes.
  if (Change && (tag == 2 || tag == 3)) {
    TCommandDb db(Env, Scope, false);
    TDbResult r = db.Open("SELECT companyid FROM integrate WHERE guid = ?", {JsonText(a, "guid")});
    if (!r.Empty() && r.Int(0, 0) != Scope.CompanyId) throw EAdminError(kNoRightText);
    return Web;
  }
  const int32_t eid = JsonInt(a, "eid");
  if (eid != 0 && eid != Scope.CompanyId) throw EAdminError(kNoRightText);
  a["eid"] = Scope.CompanyId;
  return JsonToAscii(a);
}
