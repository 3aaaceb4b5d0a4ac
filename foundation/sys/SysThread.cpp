/*
 * Runs a method on its own thread, either under an object that can be waited for or fully
 * detached. Stopping is cooperative: the flag only asks, and the work has to poll it and return.
 */
#include "sys/SysThread.h"

#include <exception>

#include "log/SysLog.h"

TSysThread* TSysThread::Run(TThreadMethod WorkPro, bool AFreeOnTerminate) {
  auto* t = new TSysThread();
  t->FWorkPro = std::move(WorkPro);
  t->FFreeOnTerminate = AFreeOnTerminate;
  t->FThread = std::thread([t] { t->Execute(); });
  if (AFreeOnTerminate) t->FThread.detach();
  return t;
}

void TSysThread::PoolRun(TThreadMethod WorkPro) {
  std::thread([w = std::move(WorkPro)] {
    try {
      if (w) w();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TSysThread.PoolRun error:") + e.what());
    }
  }).detach();
}

void TSysThread::Execute() {
  try {
    if (FWorkPro) FWorkPro();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TSysThread.Execute error:") + e.what());
  }
  if (FFreeOnTerminate) delete this;
}

void TSysThread::WaitFor() {
  // A repeated call finds the thread no longer joinable and returns; so does a call from the
  // thread itself, which cannot join itself.
  if (FThread.joinable() && !IsCurrentThread()) FThread.join();
}

TSysThread::~TSysThread() {
  // The flag is set before the join, which otherwise would wait on work that loops until told to
  // end.
  Terminate();
  if (FThread.joinable()) {
    if (IsCurrentThread())
      FThread.detach();
    else
      FThread.join();
  }
}
