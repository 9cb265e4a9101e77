/*
 * Keeps the message targets, the queue of posted and thread messages, and the window timers. Posts
 * and thread messages go into a deque under a mutex and wake any waiter on the condition variable.
 * DispatchOne takes the oldest entry under the lock and runs its handler outside it. Timers sit in
 * a map keyed by target and id, each with a due time and an order stamp. FireDueTimer picks the
 * earliest due timer, breaking ties by stamp, then reschedules it before running it. Targets and
 * timers are used without the lock, so only the loop's thread may touch them.
 */
#include "configtool/platform/host_queue.h"

#include <algorithm>

#include "configtool/platform/messages.h"

namespace k470 {

TargetId HostQueue::Register(IMessageTarget* target) {
  // Ids start at 1 and only grow, so kNoTarget (0) is never handed out and an id is not reused
  // after Unregister.
  const TargetId id = nextTarget_++;
  targets_[id] = target;
  return id;
}

void HostQueue::Unregister(TargetId id) {
  targets_.erase(id);
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->first.first == id ? timers_.erase(it) : std::next(it);
  }
  // The lock guards only the queue, which other threads can append to; the target and timer maps
  // above are loop-thread state.
  std::lock_guard guard(lock_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    it = it->target == id ? queue_.erase(it) : std::next(it);
  }
}

bool HostQueue::Post(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!IsTarget(target)) return false;
  {
    std::lock_guard guard(lock_);
    queue_.push_back({target, message, wParam, lParam});
  }
  signal_.notify_all();
  return true;
}

intptr_t HostQueue::Send(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto it = targets_.find(target);
  if (it == targets_.end()) return 0;
  return it->second->OnMessage(message, wParam, lParam);
}

void HostQueue::PostThread(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back({kNoTarget, message, wParam, lParam});
  }
  signal_.notify_all();
}

bool HostQueue::HasPending() const {
  std::lock_guard guard(lock_);
  return !queue_.empty();
}

bool HostQueue::DispatchOne() {
  Posted message;
  {
    std::lock_guard guard(lock_);
    if (queue_.empty()) return false;
    message = queue_.front();
    // The entry leaves the queue before its handler runs, and the lock is released first, so a
    // handler may post again without deadlocking.
    queue_.pop_front();
  }
  if (message.target == kNoTarget) {
    if (threadHandler_) threadHandler_(message.message, message.wParam, message.lParam);
  } else {
    Send(message.target, message.message, message.wParam, message.lParam);
  }
  return true;
}

bool HostQueue::WaitForPending(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(lock_);
  // The predicate covers spurious wakeups: the result is true as soon as the queue is non-empty,
  // and false only when the deadline passes with it still empty.
  return signal_.wait_until(guard, deadline, [this] { return !queue_.empty(); });
}

bool HostQueue::SetTimer(TargetId target, uint32_t timerId, uint32_t periodMs, TimerProc proc, uint64_t nowMs) {
  if (!IsTarget(target)) return false;
  // For example, a period of 0 set at nowMs 1000 becomes due at 1010.
  periodMs = std::max<uint32_t>(periodMs, 10);
  // Overwriting an existing entry restarts that timer with a new due time and a newer order stamp.
  timers_[{target, timerId}] = Timer{periodMs, std::move(proc), nowMs + periodMs, ++timerOrder_};
  return true;
}

std::optional<uint64_t> HostQueue::TimerDue(TargetId target, uint32_t timerId) const {
  auto it = timers_.find({target, timerId});
  if (it == timers_.end()) return std::nullopt;
  return it->second.due;
}

std::optional<uint64_t> HostQueue::NextTimerDue() const {
  std::optional<uint64_t> next;
  for (const auto& [key, timer] : timers_) {
    if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

bool HostQueue::FireDueTimer(uint64_t nowMs) {
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.due > nowMs) continue;
    if (next == timers_.end() || it->second.due < next->second.due ||
        (it->second.due == next->second.due && it->second.order < next->second.order)) {
      next = it;
    }
  }
  if (next == timers_.end()) return false;
  const TimerKey key = next->first;
  // The next due time counts from nowMs, not from the old due time, so a late timer fires once
  // instead of catching up. For example, with period 100 and due 1000, a firing at 1250 makes it
  // due at 1350.
  next->second.due = nowMs + next->second.period;
  next->second.order = ++timerOrder_;
  // A copy: the procedure may kill or reset its own timer.
  TimerProc proc = next->second.proc;
  if (proc) {
    proc(key.second);
  } else {
    Send(key.first, WM_TIMER, key.second, 0);
  }
  return true;
}

}  // namespace k470
