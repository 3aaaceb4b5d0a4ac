/*
 * Runs an event periodically on an asio strand, counting each interval from the end of the
 * previous tick, so ticks do not overlap. The working state is a shared object that pending
 * handlers keep alive, which lets the timer object go while a wait is still armed. Setters change
 * fields under the lock and, where timing is affected, re-arm on the strand. Arm starts one wait,
 * Tick runs the event and arms again.
 */
#include "console/net/NetTimer.h"

#include <asio/dispatch.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "console/net/CompletionPortEngine.h"
#include "log/SysLog.h"

namespace corlane {

struct TNetTimer::TState final : TNetEngineBound, std::enable_shared_from_this<TNetTimer::TState> {
  explicit TState(TCompletionPortEngine& E) : Engine(E), Strand(asio::make_strand(E.Context())), Timer(Strand) {}

  // Arms the next wait; on the strand only.
  void Arm() {
    if (!Timer) return;
    // Cancelling cannot recall a handler that is already queued with success. Such a handler finds
    // a newer number here and ends; without this check, two chains of ticks would run side by
    // side.
    const uint64_t gen = ++ArmGeneration;
    int32_t interval;
    {
      std::lock_guard g(Lock);
      if (Dead || !Enabled || IntervalMs <= 0) return;
      interval = IntervalMs;
    }
    Timer->expires_after(std::chrono::milliseconds(interval));
    Timer->async_wait([self = shared_from_this(), gen](const std::error_code& ec) {
      if (!ec && gen == self->ArmGeneration) self->Tick();
    });
  }

  // On the strand.
  void Tick() {
    TNetTimerEvent event;
    {
      std::lock_guard g(Lock);
      if (Dead || !Enabled) return;
      // Set in the same locked section that checks Dead, so the destructor either stops this tick
      // beforehand or sees it running and waits.
      Running = true;
      Runner = std::this_thread::get_id();
      // The event is copied and called without the lock, since it may call setters of this timer,
      // which take that lock.
      event = OnTimer;
    }
    ++Ticks;
    if (event) {
      try {
        event(Owner);
      } catch (const std::exception& e) {
        SysLog().LogByTime(std::string("TNetTimer.OnTimer Error:") + e.what());
      } catch (...) {
        SysLog().LogByTime("TNetTimer.OnTimer Error:unknown exception");
      }
    }
    {
      std::lock_guard g(Lock);
      Running = false;
      Runner = {};
    }
    Stopped.notify_all();
    Arm();
  }

  // Re-arms on the strand (enable or interval changed).
  void Rearm() {
    asio::dispatch(Strand, [self = shared_from_this()] {
      if (!self->Timer) return;
      self->Timer->cancel();
      self->Arm();
    });
  }

  void EngineGone() override {
    std::lock_guard g(Lock);
    Dead = true;
    // The asio timer must not outlive the engine's io_context, though this state may.
    Timer.reset();
  }

  TCompletionPortEngine& Engine;
  TNetTimer* Owner = nullptr;
  asio::strand<asio::io_context::executor_type> Strand;
  std::optional<asio::steady_timer> Timer;  // used on the strand only
  uint64_t ArmGeneration = 0;               // strand only
  std::atomic<uint64_t> Ticks{0};

  mutable std::mutex Lock;
  std::condition_variable Stopped;
  bool Dead = false;
  bool Enabled = false;
  int32_t IntervalMs = 0;
  bool Running = false;
  std::thread::id Runner;
  TNetTimerEvent OnTimer;
  std::string Tag;
};

TNetTimer::TNetTimer(TCompletionPortEngine& AEventEngine) : FState(std::make_shared<TState>(AEventEngine)) {
  FState->Owner = this;
  AEventEngine.Bind(FState.get());
}

TNetTimer::~TNetTimer() {
  std::unique_lock g(FState->Lock);
  // If the engine went first, it must not be touched below.
  const bool alive = !FState->Dead;
  FState->Dead = true;
  FState->Enabled = false;
  // From its own tick waiting would never end; that tick touches nothing of this object
  // after its event returns.
  if (FState->Runner != std::this_thread::get_id()) FState->Stopped.wait(g, [&] { return !FState->Running; });
  g.unlock();
  if (alive) {
    FState->Engine.Unbind(FState.get());
    // The wait still armed ends on the strand; its handler holds the state until then.
    asio::dispatch(FState->Strand, [s = FState] {
      if (s->Timer) s->Timer->cancel();
    });
  }
}

void TNetTimer::SetEnable(bool Value) {
  {
    std::lock_guard g(FState->Lock);
    if (FState->Dead || FState->Enabled == Value) return;
    FState->Enabled = Value;
  }
  FState->Rearm();
}

bool TNetTimer::Enable() const {
  std::lock_guard g(FState->Lock);
  return FState->Enabled;
}

void TNetTimer::SetInterval(int32_t Ms) {
  bool rearm;
  {
    std::lock_guard g(FState->Lock);
    if (FState->Dead || FState->IntervalMs == Ms) return;
    FState->IntervalMs = Ms;
    rearm = FState->Enabled;
  }
  // A disabled timer just stores the interval; SetEnable arms with it later.
  if (rearm) FState->Rearm();
}

int32_t TNetTimer::Interval() const {
  std::lock_guard g(FState->Lock);
  return FState->IntervalMs;
}

void TNetTimer::SetOnTimer(TNetTimerEvent Event) {
  std::lock_guard g(FState->Lock);
  FState->OnTimer = std::move(Event);
}

void TNetTimer::SetTag(std::string Tag) {
  std::lock_guard g(FState->Lock);
  FState->Tag = std::move(Tag);
}

std::string TNetTimer::Tag() const {
  std::lock_guard g(FState->Lock);
  return FState->Tag;
}

uint64_t TNetTimer::TickCount() const { return FState->Ticks.load(); }

}  // namespace corlane
