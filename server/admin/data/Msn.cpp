#include "Msn.h"

#include "CommandDb.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "db/Common.h"

namespace {
// The rows the pages list: messagetype 0, the text in the sender's or receiver's address.
constexpr const char* kPageRows = "FROM msn WHERE messagetype = 0 AND (messagemail LIKE ? OR RecMail LIKE ?)";
}  // namespace

std::optional<int64_t> TMsn::GetMsnRecCount(const std::string& Json) {
  const TJson o = ParseJson(Json);
  if (!o.is_object()) return std::nullopt;
  const int tag = JsonInt(o, "tag");
  TCommandDb db(FEnv, FScope, false);
  if (tag == 0) {
    const std::string pattern = "%" + JsonText(o, "mail") + "%";
    return db.Open(std::string("SELECT COUNT(*) ") + kPageRows, {pattern, pattern}).Int(0, 0);
  }
  if (tag == 1) {
    return db
        .Open(
            "SELECT COUNT(*) FROM msn WHERE id <= (SELECT id FROM msn WHERE DATE(messagedatetime) = ? "
            "ORDER BY id, messagedatetime LIMIT 1)",
            {JsonText(o, "dt")})
        .Int(0, 0);
  }
  return std::nullopt;
}

std::string TMsn::GetMsnRecrode(const std::string& Json) {
  if (TrimString(Json).empty()) return {};
  const TJson o = ParseJson(Json);
  if (!o.is_object()) return {};
  const std::string pattern = "%" + JsonText(o, "mail") + "%";
  const int64_t page = JsonInt(o, "page");
  // Page p holds the rows after the first (p - 1) pages: an offset (MariaDB takes no LIMIT
  // inside IN, which the rule "none of the earlier pages' ids" would need). Ids are unique,
  // so id alone is the order of id and date, and the scan stops after the page.
  const int64_t skip = page > 1 ? (page - 1) * kPageSize : 0;
  TCommandDb db(FEnv, FScope, false);
  TDbResult r = db.Open(std::string("SELECT id, messagemail, messagecontent, messagedatetime, messagetype, RecMail ") +
                            kPageRows + " ORDER BY id LIMIT ? OFFSET ?",
                        {pattern, pattern, int64_t{kPageSize}, skip});
  TJson rows = NewJsonArray(), last;
  Tcommon::getQryInfoToObj(r, rows, last);
  return JsonToAscii(rows);
}
