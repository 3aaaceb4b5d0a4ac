#pragma once
// TPageHost: the pages the side bar opens, each created once (no owner, kept for the program)
// and shown in the main window's page "加载页面" when asked for. Main thread.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QTabWidget;

namespace corlane {

class TPageHost {
 public:
  /// Pages go into LoadPage, the page of Main that becomes active.
  TPageHost(QTabWidget* Main, QWidget* LoadPage);
  ~TPageHost();

  /// Creates the page Name with Create on first use, then parents it into the load page,
  /// makes that page active and shows it. Returns the page.
  QWidget* Host(const std::string& Name, const std::function<QWidget*()>& Create);
  /// The page Name, or nil when not made yet.
  QWidget* Find(const std::string& Name) const;

 private:
  QTabWidget* FMain;
  QWidget* FLoadPage;
  std::map<std::string, std::unique_ptr<QWidget>> FPages;
};

}  // namespace corlane
