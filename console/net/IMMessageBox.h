#pragma once
// TIMMessageBox: a mailbox as a component owned by a page or a connection; TIMTasks: the boxes
// of running background tasks. Main thread only.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corlane {

class TNetMessage;
class TNetMessageBox;
class TNetMessageEngine;
class TIMMessageBox;

/// Called for every message the box receives; the handler must dispose of MessageData.
using TOmIMMessageBoxMessage = std::function<void(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData)>;

class TIMMessageBox : public QObject {
 public:
  /// A box of the running network engine's message engine.
  explicit TIMMessageBox(QObject* AOwner = nullptr);
  TIMMessageBox(TNetMessageEngine& AEngine, QObject* AOwner);
  /// Frees the inner box; messages still due are discarded.
  ~TIMMessageBox() override;

  /// A new id: messages to the old one are discarded.
  void Reset();
  /// Without a message for TimeOut ms the box receives message 2 (nil data).
  void Wait(int32_t TimeOut);
  const std::string& ID() const;
  bool Waiting() const;

  TOmIMMessageBoxMessage OnMessage;

 private:
  std::unique_ptr<TNetMessageBox> FMessageBox;
};

class TIMTasks {
 public:
  TIMTasks() = default;
  TIMTasks(const TIMTasks&) = delete;
  TIMTasks& operator=(const TIMTasks&) = delete;
  ~TIMTasks() { ClearTask(); }

  void AddTask(QObject* Task) { FTasks.emplace_back(Task); }
  /// Frees one task.
  void RemoveTask(QObject* Task);
  /// Frees every task.
  void ClearTask() { FTasks.clear(); }
  size_t Count() const { return FTasks.size(); }

 private:
  std::vector<std::unique_ptr<QObject>> FTasks;
};

}  // namespace corlane
