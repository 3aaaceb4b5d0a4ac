#include "console/ui/core/OrgLoad.h"

#include <functional>
#include <utility>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

namespace corlane {

namespace {
// The load's arrays are large: read as SAX events straight into rows, one element at a time,
// without a document of the whole answer (nlohmann's parser keeps its own stack, so nesting
// costs no recursion).
using TFast = nlohmann::json;

/// One element of the top-level array: its members in the order they came (a repeated name
/// takes the later value, as in a parsed document).
using TRow = std::vector<std::pair<std::string, TFast>>;

/// Reads a top-level array of objects and hands each object element to OnRow; elements that
/// are not objects are skipped; a member's nested array or object is built whole.
class TRowReader final : public nlohmann::json_sax<TFast> {
 public:
  explicit TRowReader(std::function<void(const TRow&)> OnRow) : FOnRow(std::move(OnRow)) {}

  bool null() override { return Value(TFast(nullptr)); }
  bool boolean(bool v) override { return Value(TFast(v)); }
  bool number_integer(number_integer_t v) override { return Value(TFast(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Value(TFast(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Value(TFast(v)); }
  bool string(string_t& v) override { return Value(TFast(std::move(v))); }
  bool binary(binary_t&) override { return Value(TFast()); }  // not in JSON text
  bool key(string_t& k) override {
    FKey = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override { return Open(TFast::object()); }
  bool start_array(std::size_t) override { return Open(TFast::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  /// Where a value at the current depth goes: a member of the row, into a nested value, or nowhere.
  TFast* Place(TFast&& V) {
    if (FDepth == 2 && FInRow) {
      for (auto& [name, value] : FRow)
        if (name == FKey) return &(value = std::move(V));
      return &FRow.emplace_back(std::move(FKey), std::move(V)).second;
    }
    if (FDepth > 2 && FInRow) {
      TFast& top = *FStack.back();
      if (top.is_object()) return &(top[FKey] = std::move(V));
      top.push_back(std::move(V));
      return &top.back();
    }
    return nullptr;
  }
  bool Value(TFast&& V) {
    if (FDepth == 0) return false;  // a scalar answer: no array
    Place(std::move(V));
    return true;
  }
  bool Open(TFast&& C) {
    if (FDepth == 0) {
      if (!C.is_array()) return false;  // an object answer: no array
    } else if (FDepth == 1) {
      FInRow = C.is_object();
      FRow.clear();
    } else if (TFast* placed = Place(std::move(C))) {
      FStack.push_back(placed);
    }
    ++FDepth;
    return true;
  }
  bool Close() {
    --FDepth;
    if (FInRow && FDepth >= 2) FStack.pop_back();
    if (FInRow && FDepth == 1) {
      FOnRow(FRow);
      FInRow = false;
    }
    return true;
  }

  std::function<void(const TRow&)> FOnRow;
  int FDepth = 0;
  bool FInRow = false;
  TRow FRow;
  std::string FKey;
  std::vector<TFast*> FStack;  // the nested values being built, innermost last
};

/// Each object of the array in Text made into a T; empty or unreadable text gives none.
template <class T>
std::vector<T> ParseRows(std::string_view Text, T (*Make)(const TRow&)) {
  std::vector<T> out;
  if (TrimString(Text).empty()) return out;
  TRowReader reader([&](const TRow& row) { out.push_back(Make(row)); });
  if (!TFast::sax_parse(Text.begin(), Text.end(), &reader)) return {};
  return out;
}

const TFast* Member(const TRow& R, const char* Name) {
  for (const auto& [name, value] : R)
    if (name == Name) return &value;
  return nullptr;
}

std::string FText(const TRow& R, const char* Name) {
  const TFast* v = Member(R, Name);
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return v->dump();
}

int32_t FInt(const TRow& R, const char* Name) {
  const TFast* v = Member(R, Name);
  if (!v) return 0;
  if (v->is_number_integer()) return static_cast<int32_t>(v->get<int64_t>());
  if (v->is_number()) return static_cast<int32_t>(v->get<double>());
  if (v->is_string()) {
    const std::string t = TrimString(v->get<std::string>());
    const bool neg = !t.empty() && t[0] == '-';
    if (t.size() < 11 && IsDecimalText(neg ? t.substr(1) : t)) return static_cast<int32_t>(std::stol(t));
  }
  return 0;
}

TDeptItem MakeDept(const TRow& R) { return {FText(R, "deptid"), FText(R, "superid"), FText(R, "caption"), FInt(R, "sortnum")}; }
TUserItem MakeUser(const TRow& R) { return {FInt(R, "id"), FText(R, "um"), FText(R, "rm")}; }
TEmpItem MakeEmp(const TRow& R) { return {FInt(R, "id"), FInt(R, "sort"), FText(R, "um"), FText(R, "rm")}; }
}  // namespace

std::vector<TCompanyItem> ParseCompanyAnswer(std::string_view Text) {
  std::vector<TCompanyItem> out;
  if (TrimString(Text).empty()) return out;
  const TJson j = ParseJson(Text);
  if (!j.is_object() || !j.contains("company") || !j["company"].is_array()) return out;
  for (const TJson& c : j["company"]) {
    if (!c.is_object()) continue;
    out.push_back({JsonInt(c, "id"), JsonText(c, "cn")});
  }
  return out;
}

std::vector<TDeptItem> ParseDepartmentStream(std::string_view Text) { return ParseRows(Text, &MakeDept); }

std::vector<TUserItem> ParseUsersStream(std::string_view Text) { return ParseRows(Text, &MakeUser); }

std::vector<TEmpItem> ParseEmployeeStream(std::string_view Text) { return ParseRows(Text, &MakeEmp); }

void AddCompanies(TOrgModel& M, const std::vector<TCompanyItem>& Items) {
  for (const TCompanyItem& c : Items) {
    TDepartment* d = M.NewDepartment();
    d->name = c.cn;
    d->eid = c.id;
    d->tag = 1;
    M.AddCompany(d);
  }
}

void AddDepartment(TOrgModel& M, int32_t Eid, const TDeptItem& Item) {
  if (M.Department(Eid, Item.deptid)) return;
  TDepartment* d = M.NewDepartment();
  d->name = Item.caption;
  d->eid = Eid;
  d->superbm = Item.superid;
  d->sortnumber = Item.sortnum;
  d->bm = Item.deptid;
  d->tag = 2;
  M.AddDepartment(d);
}

void AddCompanyUser(TOrgModel& M, int32_t Eid, const TUserItem& Item) {
  auto make = [&] {
    TRoleUser* u = M.NewRoleUser();
    u->userid = Item.id;
    u->username = Item.um;
    u->realname = Item.rm;
    u->eid = Eid;
    return u;
  };
  if (!M.User(Item.id)) M.AddUser(make());
  if (!M.CompanyUserHash.count(CompanyUserKey(Eid, Item.id))) M.AddCompanyUser(make());
}

TEmployee* AddDeptEmployee(TOrgModel& M, int32_t Eid, const std::string& DeptId, const TEmpItem& Item) {
  if (M.Employee(Eid, DeptId, Item.id)) return nullptr;
  TEmployee* e = M.NewEmployee();
  e->companyid = Eid;
  e->deptid = DeptId;
  e->userid = Item.id;
  e->powerid = Item.sort;
  e->username = Item.um;
  e->realname = Item.rm;
  M.AddEmployee(e);
  return e;
}

void GetCompanyInfoByeidResponse(TOrgModel& M, std::string_view compjson) { AddCompanies(M, ParseCompanyAnswer(compjson)); }

void GetDepartmentInfoStreamResp(TOrgModel& M, std::string_view aStream, int32_t eid, const TGauge& pb) {
  if (pb) pb(0);
  const auto items = ParseDepartmentStream(aStream);
  for (size_t i = 0; i < items.size(); ++i) {
    AddDepartment(M, eid, items[i]);
    if (pb) pb(static_cast<int>((i * 100 + items.size() / 2) / items.size()));
  }
  if (pb && !items.empty()) pb(100);
}

void GetUserInfoStreamRespon(TOrgModel& M, std::string_view astream, int32_t eid, const TGauge& pb) {
  if (pb) pb(3);
  const auto items = ParseUsersStream(astream);
  for (size_t i = 0; i < items.size(); ++i) {
    AddCompanyUser(M, eid, items[i]);
    if (pb) pb(std::min(100, static_cast<int>(i * 100 / items.size()) + 3));
  }
}

std::unique_ptr<TRole> RoleFromRow(const TJson& Row) {
  auto r = std::make_unique<TRole>();
  r->roleid = JsonInt(Row, "roleid");
  r->caption = JsonText(Row, "caption");
  r->userid = JsonInt(Row, "userid");
  r->eid = JsonInt(Row, "companyid");
  return r;
}

}  // namespace corlane
