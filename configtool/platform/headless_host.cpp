#include "configtool/platform/headless_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "configtool/platform/exit_hooks.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/program_directory.h"

namespace k470 {
namespace {

uint64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void DrainCounter(int fd) {
  uint64_t value = 0;
  // Non-blocking: nothing to read is fine, the count is all we clear.
  [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}

void WriteToStandardError(const std::string& text, unsigned) {
  std::string line = text + "\n";
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

int PolicyAnswer(const MessageBoxPolicy& policy, unsigned flags, unsigned& retriesUsed) {
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
      return policy.answerYes ? IDYES : IDNO;
    case MB_OKCANCEL:
      return policy.answerYes ? IDOK : IDCANCEL;
    case MB_RETRYCANCEL:
      if (retriesUsed < policy.retries) {
        ++retriesUsed;
        return IDRETRY;
      }
      return IDCANCEL;
    default:
      return IDOK;
  }
}

HeadlessHost::HeadlessHost(std::vector<std::string> arguments, VirtualClock* clock)
    : arguments_(std::move(arguments)), clock_(clock), sink_(WriteToStandardError) {
  startNs_ = MonotonicNs();
  eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (clock_ == nullptr) timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

HeadlessHost::~HeadlessHost() {
  if (eventFd_ >= 0) ::close(eventFd_);
  if (timerFd_ >= 0) ::close(timerFd_);
}

// ---- targets and messages ------------------------------------------------------

TargetId HeadlessHost::RegisterTarget(IMessageTarget* target) { return queue_.Register(target); }

void HeadlessHost::UnregisterTarget(TargetId id) { queue_.Unregister(id); }

bool HeadlessHost::IsTarget(TargetId id) const { return queue_.IsTarget(id); }

void HeadlessHost::Wake() {
  const uint64_t one = 1;
  // A full counter already holds a wake-up.
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

bool HeadlessHost::Post(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return queue_.Post(target, message, wParam, lParam);
}

intptr_t HeadlessHost::Send(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return queue_.Send(target, message, wParam, lParam);
}

void HeadlessHost::PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  queue_.PostThread(message, wParam, lParam);
  // The loop may be asleep in poll on another thread's behalf.
  Wake();
}

void HeadlessHost::SetThreadMessageHandler(ThreadMessageHandler handler) {
  queue_.SetThreadHandler(std::move(handler));
}

// ---- timers ---------------------------------------------------------------------------

bool HeadlessHost::SetTimer(TargetId target, uint32_t timerId, uint32_t periodMs, TimerProc proc) {
  // As on the other hosts: below 10 ms counts as 10 ms; setting a running
  // timer starts it afresh.
  return queue_.SetTimer(target, timerId, periodMs, std::move(proc), NowMs());
}

bool HeadlessHost::KillTimer(TargetId target, uint32_t timerId) { return queue_.KillTimer(target, timerId); }

bool HeadlessHost::IsTimerRunning(TargetId target, uint32_t timerId) const {
  return queue_.IsTimerRunning(target, timerId);
}

uint64_t HeadlessHost::NowMs() const {
  if (clock_ != nullptr) return clock_->Now();
  return (MonotonicNs() - startNs_) / 1000000u;
}

void HeadlessHost::Sleep(uint32_t ms) {
  // The queue waits, but the watched descriptors are still heard: a signal
  // that comes during a sleep is taken then, in its order, not later in one
  // batch with the next one.
  if (clock_ != nullptr) {
    // The world goes on while the program sleeps.
    clock_->Advance(ms);
    DispatchWatched(0);
    return;
  }
  const uint64_t until = MonotonicNs() + static_cast<uint64_t>(ms) * 1000000u;
  for (uint64_t now = MonotonicNs(); now < until; now = MonotonicNs()) {
    const int leftMs = static_cast<int>((until - now + 999999u) / 1000000u);
    if (sharedPoll_ != nullptr) {
      // Sharing the loop: the other hosts run while this one sleeps.
      DispatchWatched(leftMs);
      continue;
    }
    if (watches_.empty()) {
      timespec left{static_cast<time_t>(leftMs / 1000), static_cast<long>(leftMs % 1000) * 1000000L};
      while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
      return;
    }
    DispatchWatched(leftMs);
  }
}

// ---- descriptors and the wait ------------------------------------------------------

int HeadlessHost::WatchReadable(int fd, std::function<void()> onReadable) {
  const int handle = nextWatch_++;
  watches_[handle] = Watch{fd, std::move(onReadable)};
  return handle;
}

void HeadlessHost::UnwatchReadable(int handle) { watches_.erase(handle); }

bool HeadlessHost::DispatchReadyDescriptors() { return !watches_.empty() && PollOnce(0, false); }

bool HeadlessHost::DispatchWatched(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<int> handles;
  for (const auto& [handle, watch] : watches_) {
    fds.push_back({watch.fd, POLLIN, 0});
    handles.push_back(handle);
  }
  if (fds.empty() && sharedPoll_ == nullptr) return false;
  const int ready = PollFds(fds.data(), fds.size(), timeoutMs);
  if (ready <= 0) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto it = watches_.find(handles[i]);
    if (it == watches_.end()) continue;
    std::function<void()> callback = it->second.onReadable;
    callback();
  }
  return true;
}

void HeadlessHost::ArmTimerFd(uint64_t atMs) {
  // Absolute on CLOCK_MONOTONIC, so a late arm cannot add to the wait.
  const uint64_t atNs = startNs_ + atMs * 1000000u;
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(atNs / 1000000000u);
  due.it_value.tv_nsec = static_cast<long>(atNs % 1000000000u);
  // A zero value would disarm the timer instead of firing it at once.
  if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
  ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &due, nullptr);
}

int HeadlessHost::PollFds(pollfd* fds, size_t count, int timeoutMs) {
  if (sharedPoll_ != nullptr) return sharedPoll_->Poll(fds, count, timeoutMs);
  int ready;
  do {
    ready = ::poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

bool HeadlessHost::PollOnce(int timeoutMs, bool useTimerFd) {
  std::vector<pollfd> fds;
  fds.push_back({eventFd_, POLLIN, 0});
  if (useTimerFd) fds.push_back({timerFd_, POLLIN, 0});
  std::vector<int> handles;
  for (const auto& [handle, watch] : watches_) {
    fds.push_back({watch.fd, POLLIN, 0});
    handles.push_back(handle);
  }
  const int ready = PollFds(fds.data(), fds.size(), timeoutMs);
  if (timeoutMs != 0) ++wakeups_;
  if (ready <= 0) return false;
  if (fds[0].revents != 0) DrainCounter(eventFd_);
  if (useTimerFd && fds[1].revents != 0) DrainCounter(timerFd_);
  const size_t first = useTimerFd ? 2 : 1;
  bool watched = false;
  for (size_t i = first; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // The callback may have unwatched this or another descriptor.
    auto it = watches_.find(handles[i - first]);
    if (it == watches_.end()) continue;
    std::function<void()> callback = it->second.onReadable;
    callback();
    watched = true;
  }
  return watched || fds[0].revents != 0;
}

bool HeadlessHost::Wait(uint64_t until) {
  const std::optional<uint64_t> timer = queue_.NextTimerDue();
  if (clock_ != nullptr) {
    // Descriptors first (they may be a test's pipes); nothing waits.
    if (PollOnce(0, false)) return true;
    const std::optional<uint64_t> world = clock_->NextDue();
    uint64_t next = until;
    if (timer && *timer < next) next = *timer;
    if (world && *world <= next) {
      clock_->AdvanceTo(*world);
      return true;
    }
    if (next >= until && !(timer && *timer == until)) {
      clock_->AdvanceTo(until);
      return false;
    }
    clock_->AdvanceTo(next);
    return true;
  }
  const uint64_t now = NowMs();
  if (now >= until && !(timer && *timer <= now)) {
    // One last look without waiting: what is ready now still counts.
    return PollOnce(0, false);
  }
  // Without a deadline the loop still looks up once a day; nothing waits
  // that long for a reason.
  constexpr uint64_t kLongestWaitMs = 24ull * 60 * 60 * 1000;
  uint64_t wakeAt = timer ? std::min(*timer, until) : until;
  wakeAt = std::min(wakeAt, now + kLongestWaitMs);
  ArmTimerFd(wakeAt);
  PollOnce(-1, true);
  return true;
}

bool HeadlessHost::Step(uint64_t until) {
  if (exited_) return false;
  if (postsInARow_ >= kPostsBeforeATurn) {
    // Posts that never run out (a port that floods us posts its notices
    // as fast as we take them) must not starve the rest: due timers and
    // the watched descriptors (a signal) get a turn, and the caller's
    // deadline still counts.
    postsInARow_ = 0;
    if (NowMs() > until) return false;
    bool any = queue_.FireDueTimer(NowMs());
    if (PollOnce(0, false)) any = true;
    if (any) return true;
  }
  if (queue_.DispatchOne()) {
    ++postsInARow_;
    return true;
  }
  postsInARow_ = 0;
  if (queue_.FireDueTimer(NowMs())) return true;
  return Wait(until);
}

bool HeadlessHost::RunUntil(const std::function<bool()>& pred, uint64_t limitMs) {
  const uint64_t now = NowMs();
  const uint64_t until = limitMs > UINT64_MAX - now ? UINT64_MAX : now + limitMs;
  while (!pred()) {
    if (!Step(until)) return pred();
  }
  return true;
}

void HeadlessHost::RunFor(uint64_t ms) {
  RunUntil([] { return false; }, ms);
}

void HeadlessHost::RunPending() {
  while (!exited_ && (queue_.DispatchOne() || queue_.FireDueTimer(NowMs()) || PollOnce(0, false))) {
  }
}

// ---- user-interface services ---------------------------------------------------------

int HeadlessHost::MessageBox(TargetId, const std::string& text, const std::string&, unsigned flags) {
  const int answer = PolicyAnswer(policy_, flags, retriesUsed_);
  // A failure that is retried shows the same box again: once is enough.
  if (shownTexts_.insert(text).second && sink_) sink_(text, flags);
  boxes_.push_back({text, flags, answer});
  return answer;
}

void HeadlessHost::Exit(int code) {
  if (exited_) return;
  exited_ = true;
  exitCode_ = code;
  if (exitHandler_) {
    exitHandler_(code);
    return;
  }
  RunExitHooks();
  std::fflush(nullptr);
  ::_exit(code);
}

std::string HeadlessHost::CommandLine() const {
  std::string line;
  for (size_t i = 1; i < arguments_.size(); ++i) {
    if (i > 1) line += ' ';
    line += arguments_[i];
  }
  return line;
}

std::string HeadlessHost::ProgramName() const {
  if (arguments_.empty()) return std::string();
  return std::filesystem::path(arguments_.front()).filename().string();
}

std::string HeadlessHost::ProgramDirectory() const { return RunningProgramDirectory(arguments_); }

}  // namespace k470
