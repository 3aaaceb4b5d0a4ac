#pragma once
// TNewPageCore: the start page setting of a company ("NewPage": the page IM clients pop up
// after they log in), read and saved on a queue of its own. Owned by its page. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

/// One company's start page.
struct TNewPage {
  int32_t CompanyId = 0;
  bool Pop = false;  // the clients pop it up
  std::string Url, Title;
  int32_t Width = 0, Height = 0;
};

/// The setting of CompanyId.
TRequest NewPageReadRequest(int32_t CompanyId);
/// Saves Page (an empty title goes as "新闻页").
TRequest NewPageSaveRequest(const TNewPage& Page);
/// The setting a read's answer holds (none when unreadable).
std::optional<TNewPage> ParseNewPage(const std::string& Body);

class TNewPageCore : public QObject {
  Q_OBJECT

 public:
  /// Read: a company's setting arrived. Saved: the save's "state" text.
  TNewPageCore(QObject* Owner, std::function<void(const TNewPage& Page)> Read,
               std::function<void(const std::string& State)> Saved);
  ~TNewPageCore() override;

  void Ask(int32_t CompanyId);
  void Save(const TNewPage& Page);

 private:
  TRequestQueue* FTask;
};

}  // namespace corlane
