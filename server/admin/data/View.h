#pragma once
// Tview: the views of the companies and the multi-domain views (company 0). A change of a
// view runs in one transaction: the first failure rolls it back and is answered.
#include <cstdint>
#include <string>

#include "AdminEnv.h"
#include "base/SuperObjectEx.h"

class TCommandDb;

class Tview {
 public:
  Tview(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// "viewhandle": add (1), rebuild (2) or delete (3) the view of Json; the "result" text.
  std::string view_handle(const std::string& Json);
  /// {"views":[...]} of the company.
  std::string viewlist(int32_t CompanyId);
  /// {"refs":[...],"users":[...]} of the view.
  std::string viewinfo(int32_t ViewId);
  /// Replaces the set of multi-domain views by Json's (a manager of company 0 only).
  std::string MuitiDomainEx(const std::string& Json);
  /// The multi-domain views as JSON text (a manager of company 0 only).
  std::string GetMuitiDomainEx();

  // Steps, each on the command's connection.
  /// Removes the view's rows (view_info, view_ref, view_node, view_user).
  static void DeleteViewAllInfo(TCommandDb& db, int64_t ViewId);
  /// Writes the "depts" and "users" nodes and rights of a view.
  static void AddViewNodes(TCommandDb& db, const TJson& View);

 private:
  /// One try of "viewhandle" in its own transaction.
  std::string StoreView(const TJson& View, int Tag);
  /// A manager of one company changes and reads only its own company's views.
  void RequireView(TCommandDb& db, int64_t ViewId, bool MustExist) const;

  TAdminDataEnv FEnv;
  TManagerScope FScope;
};

/// The answer to an add whose view id is taken.
inline constexpr const char* kViewIdTakenText = "视图ID已存在";
