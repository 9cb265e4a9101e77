// The headless host: the host for programs without a window system
// (k470ctl). Its loop sleeps in poll on an eventfd (posts from other
// threads), a timerfd (the next window timer or the caller's deadline) and
// any descriptors the program watches (a signalfd, for instance); it never
// spins. Message boxes have no person to answer them: a policy answers, and
// each message is handed once to a sink (standard error by default) with its
// German text. The wait cursor is only counted; clipboard and documents are
// not available.
//
// Dispatch order is that of the other two hosts: posted messages first, in
// posting order; then the window timers that are due, earliest first (timers
// due at the same time in the order they were set). Only a stream of posts
// that does not end is interrupted: after 64 in a row, due timers and the
// watched descriptors have a turn, as they do in the Qt host's loop.
//
// On a virtual clock the same loop runs without waiting: when nothing is
// pending, time jumps to the next timer or world event (world events first on
// a tie), and Sleep lets the world go on. That is how the command line's
// courses are tested against the in-process simulator.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "configtool/platform/host.h"
#include "configtool/platform/host_queue.h"
#include "configtool/platform/shared_poll.h"
#include "configtool/platform/virtual_clock.h"

namespace k470 {

// How the boxes nobody sees are answered.
struct MessageBoxPolicy {
  // Yes/No and OK/Cancel questions: Yes (OK) when set, else No (Cancel).
  bool answerYes = false;
  // Retry/Cancel boxes are answered Retry this many times in all, then
  // Cancel.
  unsigned retries = 0;
};

class HeadlessHost : public IHost {
 public:
  // arguments: the program's arguments including its name (argv). A clock:
  // run on virtual time instead of CLOCK_MONOTONIC.
  explicit HeadlessHost(std::vector<std::string> arguments = {}, VirtualClock* clock = nullptr);
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // ---- IHost ----
  TargetId RegisterTarget(IMessageTarget* target) override;
  void UnregisterTarget(TargetId id) override;
  bool IsTarget(TargetId id) const override;
  bool Post(TargetId target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) override;
  intptr_t Send(TargetId target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) override;
  void PostThreadMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) override;
  void SetThreadMessageHandler(ThreadMessageHandler handler) override;
  bool SetTimer(TargetId target, uint32_t timerId, uint32_t periodMs, TimerProc proc = {}) override;
  bool KillTimer(TargetId target, uint32_t timerId) override;
  uint64_t NowMs() const override;
  // Nothing of the queue runs meanwhile, but the watched descriptors are
  // reported as they become readable (a signal is taken when it comes).
  void Sleep(uint32_t ms) override;
  // Answered at once by the policy; nothing runs while it is "open".
  int MessageBox(TargetId owner, const std::string& text, const std::string& caption, unsigned flags) override;
  // The policy answers every box at once: none is ever open to be closed.
  void CloseMessageBoxes() override {}
  void Beep(unsigned) override {}
  void BeginWaitCursor() override { ++waitCursorCount_; }
  void EndWaitCursor() override {
    if (waitCursorCount_ > 0) --waitCursorCount_;
  }
  void RestoreWaitCursor() override {}
  int WaitCursorCount() const override { return waitCursorCount_; }
  void RefreshCursor() override {}
  // There is no clipboard: false, nothing is kept.
  bool SetClipboardText(const std::string&) override { return false; }
  // There is no desktop to open a document with: the shell's "no
  // application is associated" (31).
  int OpenDocument(const std::string&) override { return 31; }
  // Runs the exit handler (by default: the exit hooks, then _exit).
  void Exit(int code) override;
  std::string CommandLine() const override;
  std::string ProgramName() const override;
  std::string ProgramDirectory() const override;

  // ---- the loop ----
  // Runs until pred() holds (checked after every step) or limitMs have
  // passed; returns pred().
  bool RunUntil(const std::function<bool()>& pred, uint64_t limitMs);
  void RunFor(uint64_t ms);
  // Runs everything that is due now, without waiting.
  void RunPending();
  // How often the loop came out of poll: a loop that waits for nothing
  // must not come out at all.
  uint64_t Wakeups() const { return wakeups_; }
  bool IsTimerRunning(TargetId target, uint32_t timerId) const;

  // A descriptor whose readability the loop reports to onReadable (on the
  // loop's thread), also during Sleep. Returns a handle for
  // UnwatchReadable.
  int WatchReadable(int fd, std::function<void()> onReadable) override;
  void UnwatchReadable(int handle) override;
  // Reports the watched descriptors that are readable now, without waiting
  // and ahead of the posts that wait: a course about to start something
  // long (a reopen after a restart) hears of a signal first. True when one
  // was reported.
  bool DispatchReadyDescriptors();

  // Every wait of this host (the loop's, Sleep's) goes to this poll, which
  // other hosts on the same thread share (many sessions, one loop); null:
  // the host waits on its own. Not owned; set before the loop runs.
  void SetSharedPoll(SharedPoll* poll) { sharedPoll_ = poll; }
  // What the host was made with: the program's arguments and the virtual
  // clock (null: the real one).
  const std::vector<std::string>& Arguments() const { return arguments_; }
  VirtualClock* Clock() const { return clock_; }

  // ---- message boxes ----
  // A new policy starts afresh: no Retry given yet, no text printed yet.
  void SetMessageBoxPolicy(MessageBoxPolicy policy) {
    policy_ = policy;
    retriesUsed_ = 0;
    shownTexts_.clear();
  }
  // Receives the text of each box the first time that text is shown.
  void SetMessageSink(std::function<void(const std::string& text, unsigned flags)> sink) { sink_ = std::move(sink); }
  struct MessageBoxCall {
    std::string text;
    unsigned flags = 0;
    int answer = 0;
  };
  const std::vector<MessageBoxCall>& MessageBoxes() const { return boxes_; }

  // What Exit does instead of ending the process (tests, and a program that
  // wants to unwind first).
  void SetExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }
  bool Exited() const { return exited_; }
  int ExitCode() const { return exitCode_; }

 private:
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };

  // One step: a posted message, a due timer, or one wait. False when
  // nothing happened by `until`.
  bool Step(uint64_t until);
  // Waits (real clock) or moves time on (virtual clock) until something can
  // happen, but not past `until`; false when `until` was reached first.
  bool Wait(uint64_t until);
  // Polls the descriptors; timeoutMs -1 blocks. Returns whether any was
  // ready.
  bool PollOnce(int timeoutMs, bool useTimerFd);
  void ArmTimerFd(uint64_t atMs);
  // ::poll, or the shared poll's wait.
  int PollFds(pollfd* fds, size_t count, int timeoutMs);
  void Wake();
  // Waits up to timeoutMs for a watched descriptor only (not the posts, not
  // the timers) and reports those that are readable.
  bool DispatchWatched(int timeoutMs);

  std::vector<std::string> arguments_;
  VirtualClock* clock_;
  SharedPoll* sharedPoll_ = nullptr;
  uint64_t startNs_ = 0;
  int eventFd_ = -1;
  int timerFd_ = -1;

  HostQueue queue_;

  std::map<int, Watch> watches_;
  int nextWatch_ = 1;
  uint64_t wakeups_ = 0;
  // Posted messages dispatched since timers and descriptors last had a
  // look; past kPostsBeforeATurn they get one.
  static constexpr unsigned kPostsBeforeATurn = 64;
  unsigned postsInARow_ = 0;

  MessageBoxPolicy policy_;
  unsigned retriesUsed_ = 0;
  std::function<void(const std::string&, unsigned)> sink_;
  std::set<std::string> shownTexts_;
  std::vector<MessageBoxCall> boxes_;

  int waitCursorCount_ = 0;
  std::function<void(int)> exitHandler_;
  bool exited_ = false;
  int exitCode_ = 0;
};

// The answer a policy gives to a box of these flags; retriesUsed counts the
// Retry answers given so far and is advanced by this one.
int PolicyAnswer(const MessageBoxPolicy& policy, unsigned flags, unsigned& retriesUsed);

}  // namespace k470
