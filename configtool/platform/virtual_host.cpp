/*
 * Provides a simulated host in which time passes only while the host runs: a message queue with
 * timers, a virtual clock that carries world events, and records of sleeps, beeps, wait cursors,
 * clipboard text, documents and message boxes. Step is the single scheduling step that every Run
 * method repeats: a posted message first, then whichever of the next world event and the next
 * timer is due sooner, up to a limit. Message boxes take their answer from a script, then a
 * handler, then a default.
 */
#include "configtool/platform/virtual_host.h"

#include <chrono>

#include "configtool/platform/exit_hooks.h"
#include "configtool/platform/messages.h"

namespace k470 {

// The affirmative answer of each box type: MB_YESNO gives IDYES, MB_RETRYCANCEL gives IDRETRY, and
// any other type, such as MB_OKCANCEL, gives IDOK.
int DefaultMessageBoxAnswer(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

VirtualHost::VirtualHost(VirtualClock* clock) {
  // Without a caller's clock the host makes and owns one; a clock that is passed in is only
  // pointed to.
  if (clock == nullptr) {
    ownClock_ = std::make_unique<VirtualClock>();
    clock = ownClock_.get();
  }
  clock_ = clock;
}

VirtualHost::~VirtualHost() = default;

TargetId VirtualHost::RegisterTarget(IMessageTarget* target) { return queue_.Register(target); }

void VirtualHost::UnregisterTarget(TargetId id) { queue_.Unregister(id); }

bool VirtualHost::IsTarget(TargetId id) const { return queue_.IsTarget(id); }

bool VirtualHost::Post(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return queue_.Post(target, message, wParam, lParam);
}

intptr_t VirtualHost::Send(TargetId target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return queue_.Send(target, message, wParam, lParam);
}

void VirtualHost::PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  queue_.PostThread(message, wParam, lParam);
}

void VirtualHost::SetThreadMessageHandler(ThreadMessageHandler handler) { queue_.SetThreadHandler(std::move(handler)); }

bool VirtualHost::SetTimer(TargetId target, uint32_t timerId, uint32_t periodMs, TimerProc proc) {
  // As on Windows, a period below 10 ms counts as 10 ms.
  return queue_.SetTimer(target, timerId, periodMs, std::move(proc), clock_->Now());
}

bool VirtualHost::KillTimer(TargetId target, uint32_t timerId) { return queue_.KillTimer(target, timerId); }

bool VirtualHost::IsTimerRunning(TargetId target, uint32_t timerId) const {
  return queue_.IsTimerRunning(target, timerId);
}

std::optional<uint64_t> VirtualHost::TimerDue(TargetId target, uint32_t timerId) const {
  return queue_.TimerDue(target, timerId);
}

void VirtualHost::Sleep(uint32_t ms) {
  sleeps_.push_back({clock_->Now(), ms});
  // The world goes on while the program sleeps; the program's queue waits.
  clock_->Advance(ms);
}

void VirtualHost::ScriptMessageBox(int answer, uint32_t openMs) { script_.push_back({answer, openMs}); }

void VirtualHost::SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler) {
  boxHandler_ = std::move(handler);
}

int VirtualHost::MessageBox(TargetId owner, const std::string& text, const std::string& caption, unsigned flags) {
  MessageBoxCall call{owner, text, caption, flags, 0, clock_->Now(), false};
  // An index, not a reference: a box opened while this one runs pushes onto messageBoxes_ and may
  // move its elements.
  size_t index = messageBoxes_.size();
  messageBoxes_.push_back(call);
  ++openBoxes_;
  // Open boxes form a stack, so nested boxes are popped in reverse order, and CloseMessageBoxes
  // marks all of them.
  openBoxIndices_.push_back(index);
  int answer;
  if (!script_.empty()) {
    ScriptedAnswer scripted = script_.front();
    script_.pop_front();
    if (scripted.openMs > 0) RunUntil([&] { return messageBoxes_[index].dismissed; }, scripted.openMs);
    // A box dismissed while it was open answers as escape would, not with its scripted answer.
    answer = messageBoxes_[index].dismissed ? EscapeAnswer(flags) : scripted.answer;
    messageBoxes_[index].scripted = true;
  } else if (boxHandler_) {
    answer = boxHandler_(call);
    messageBoxes_[index].scripted = true;
  } else {
    answer = DefaultMessageBoxAnswer(flags);
  }
  --openBoxes_;
  openBoxIndices_.pop_back();
  messageBoxes_[index].answer = answer;
  return answer;
}

void VirtualHost::CloseMessageBoxes() {
  for (size_t index : openBoxIndices_) messageBoxes_[index].dismissed = true;
}

void VirtualHost::Beep(unsigned type) { beeps_.push_back(type); }

void VirtualHost::BeginWaitCursor() {
  ++waitCursorCount_;
  waitCursorLog_ += 'B';
}

// The count never drops below zero, but the log records every call, matched or not.
void VirtualHost::EndWaitCursor() {
  if (waitCursorCount_ > 0) --waitCursorCount_;
  waitCursorLog_ += 'E';
}

void VirtualHost::RestoreWaitCursor() { waitCursorLog_ += 'R'; }

bool VirtualHost::SetClipboardText(const std::string& text) {
  clipboard_ = text;
  return true;
}

int VirtualHost::OpenDocument(const std::string& path) {
  openedDocuments_.push_back(path);
  return openDocumentHandler_ ? openDocumentHandler_(path) : openDocumentResult_;
}

void VirtualHost::Exit(int code) {
  if (exited_) return;
  // Only the first Exit runs the hooks, and they run while the host still counts as running.
  RunExitHooks();
  exited_ = true;
  exitCode_ = code;
}

bool VirtualHost::HasPendingMessages() const { return queue_.HasPending(); }

bool VirtualHost::DispatchOne() {
  if (exited_) return false;
  return queue_.DispatchOne();
}

bool VirtualHost::FireNextTimer(uint64_t until) {
  const std::optional<uint64_t> due = queue_.NextTimerDue();
  if (!due || *due > until) return false;
  // World events up to the timer's time happen first.
  clock_->AdvanceTo(*due);
  // A world event may have posted something: that goes before the timer.
  if (queue_.HasPending()) return true;
  queue_.FireDueTimer(clock_->Now());
  return true;
}

bool VirtualHost::Step(uint64_t until) {
  if (exited_) return false;
  if (DispatchOne()) return true;
  std::optional<uint64_t> world = clock_->NextDue();
  std::optional<uint64_t> timer = queue_.NextTimerDue();
  // World events win ties: a world event at 100 and a timer at 100 advance the clock to the world
  // event, while a world event at 150 and a timer at 100 go to the timer.
  if (world && *world <= until && (!timer || *world <= *timer)) {
    clock_->AdvanceTo(*world);
    return true;
  }
  return FireNextTimer(until);
}

void VirtualHost::RunPending() {
  while (Step(clock_->Now())) {
  }
}

void VirtualHost::RunFor(uint64_t ms) {
  uint64_t until = clock_->Now() + ms;
  while (Step(until)) {
  }
  // The clock ends at the limit even when nothing was due; after Exit it stays where the host
  // stopped.
  if (!exited_) clock_->AdvanceTo(until);
}

bool VirtualHost::RunUntil(const std::function<bool()>& pred, uint64_t limitMs) {
  uint64_t until = clock_->Now() + limitMs;
  while (!pred()) {
    if (!Step(until)) {
      if (!exited_) clock_->AdvanceTo(until);
      // Nothing more is due before the limit, so the predicate's own answer decides.
      return pred();
    }
  }
  return true;
}

bool VirtualHost::RunUntilReal(const std::function<bool()>& pred, uint32_t realMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  for (;;) {
    RunPending();
    if (pred()) return true;
    if (exited_) return false;
    // Waits in real time for a message to be posted; when the wait ends without one, a last pass
    // and the predicate decide the result.
    if (!queue_.WaitForPending(deadline)) {
      RunPending();
      return pred();
    }
  }
}

}  // namespace k470
