// SharedPoll: one thread and one poll for many loops. Each task runs on a
// fiber (a stack of its own, on the calling thread); where a task's loop
// would sleep in poll, it hands its descriptors and its time-out to the one
// poll here, and the other tasks run meanwhile. A task runs until it waits:
// nothing runs in parallel, so tasks need no locks among themselves.
//
// This is how k470ctl runs one session per port on many ports: each
// session has a headless host of its own (its own queue, timers and message
// box answers), and every host's wait, including the blocking pauses of the
// port probe, is this poll. A probe that pauses 2.2 s thus holds up only
// its own port.
//
// Contract: Run is called on one thread, not from within a task, and
// returns when every task has returned. A task must not throw. Poll called
// outside a task is plain ::poll.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace k470 {

class SharedPoll {
 public:
  // stackBytes: each fiber's stack (mapped, touched only as far as used,
  // with a guard page below it).
  explicit SharedPoll(size_t stackBytes = 1u << 20);
  ~SharedPoll();
  SharedPoll(const SharedPoll&) = delete;
  SharedPoll& operator=(const SharedPoll&) = delete;

  // Runs the tasks, each on a fiber of its own, until all have returned.
  // They start in their order, each running until it first waits.
  void Run(std::vector<std::function<void()>> tasks);

  // Adds a task while Run runs (from a task or a Watch callback): it starts
  // on a fiber of its own at the next turn, and Run returns only once it
  // has returned too.
  void Spawn(std::function<void()> task);

  // As ::poll. From within a task the task waits here while the others run
  // (even with timeoutMs 0, so a busy task cannot starve the others);
  // EINTR is never returned.
  int Poll(pollfd* fds, size_t count, int timeoutMs);

  // A descriptor the scheduler itself watches while Run runs, whatever the
  // tasks wait for: onReadable runs between tasks, on the caller's stack.
  // Returns a handle for Unwatch.
  int Watch(int fd, std::function<void()> onReadable);
  void Unwatch(int handle);

  // Whether the caller runs inside one of Run's tasks.
  bool InTask() const { return current_ != nullptr; }

 private:
  struct Fiber;
  static void Entry();
  void AddFiber(std::function<void()> task);
  void SwitchTo(Fiber& fiber);
  void SwitchBack(bool finished);

  size_t stackBytes_;
  struct Context;
  std::unique_ptr<Context> main_;
  std::vector<std::unique_ptr<Fiber>> fibers_;
  Fiber* current_ = nullptr;
  size_t alive_ = 0;
  struct WatchEntry {
    int handle;
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<WatchEntry> watches_;
  int nextWatch_ = 1;
};

}  // namespace k470
