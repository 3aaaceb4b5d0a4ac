#pragma once
// TSysThread: a thread that runs one method once.
#include <atomic>
#include <functional>
#include <thread>

using TThreadMethod = std::function<void()>;

class TSysThread {
 public:
  /// Starts a thread running WorkPro. With AFreeOnTerminate the object deletes
  /// itself when WorkPro returns and the caller must not touch it afterwards.
  static TSysThread* Run(TThreadMethod WorkPro, bool AFreeOnTerminate);
  /// Runs WorkPro once on a detached worker.
  static void PoolRun(TThreadMethod WorkPro);

  /// Sets the terminated flag that the work method polls. Any thread.
  void Terminate() { FTerminated.store(true); }
  bool HasTerminated() const { return FTerminated.load(); }
  /// Waits for the work to end. Not from the thread itself.
  void WaitFor();
  bool IsCurrentThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  /// Terminates and joins (unless called on the thread itself, which then detaches).
  ~TSysThread();

 private:
  TSysThread() = default;
  void Execute();
  TThreadMethod FWorkPro;
  bool FFreeOnTerminate = false;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};
