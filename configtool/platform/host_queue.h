// What the virtual and the headless host keep alike: the message targets,
// the queue of posted and thread messages, and the window timers with their
// due times. The hosts differ only in how time passes and how they wait.
//
// Order, as on the window system the program was made for: posted messages
// in posting order; timers by due time, those due at the same time in the
// order they were set. Everything but PostThread runs on the loop's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "configtool/platform/host.h"

namespace k470 {

class HostQueue {
 public:
  TargetId Register(IMessageTarget* target);
  // Forgets the target; its pending posts and its timers go with it.
  void Unregister(TargetId id);
  bool IsTarget(TargetId id) const { return targets_.count(id) != 0; }
  // False (dropped) for a target that is not known.
  bool Post(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Calls the target's handler at once; 0 for an unknown target.
  intptr_t Send(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Any thread.
  void PostThread(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void SetThreadHandler(ThreadMessageHandler handler) { threadHandler_ = std::move(handler); }
  bool HasPending() const;
  // Dispatches the oldest message; false when none is pending.
  bool DispatchOne();
  // Blocks until a message is pending or the deadline has passed; true
  // when one is pending.
  bool WaitForPending(std::chrono::steady_clock::time_point deadline);

  // A period below 10 ms counts as 10 ms; setting a running timer starts it
  // afresh. False for an unknown target.
  bool SetTimer(TargetId target, uint32_t timerId, uint32_t periodMs, TimerProc proc, uint64_t nowMs);
  bool KillTimer(TargetId target, uint32_t timerId) { return timers_.erase({target, timerId}) != 0; }
  bool IsTimerRunning(TargetId target, uint32_t timerId) const { return timers_.count({target, timerId}) != 0; }
  std::optional<uint64_t> TimerDue(TargetId target, uint32_t timerId) const;
  std::optional<uint64_t> NextTimerDue() const;
  // Fires the first timer due by nowMs and makes it due a period later. A
  // timer without a procedure sends WM_TIMER (wParam = its id) to its target.
  bool FireDueTimer(uint64_t nowMs);

 private:
  struct Posted {
    TargetId target;  // kNoTarget: thread message
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  struct Timer {
    uint32_t period;
    TimerProc proc;
    uint64_t due;
    uint64_t order;
  };
  using TimerKey = std::pair<TargetId, uint32_t>;

  std::map<TargetId, IMessageTarget*> targets_;
  TargetId nextTarget_ = 1;
  mutable std::mutex lock_;
  std::condition_variable signal_;
  std::deque<Posted> queue_;
  ThreadMessageHandler threadHandler_;
  std::map<TimerKey, Timer> timers_;
  uint64_t timerOrder_ = 0;
};

}  // namespace k470
