/*
 * Runs many tasks on one thread, each on its own ucontext fiber with an mmap'd stack, and joins
 * all their waits into one ::poll. Run is the scheduler loop: it switches to each fiber that is
 * not waiting until that fiber either returns or calls Poll, which stores its descriptors and
 * deadline in its Fiber and switches back. Once every live fiber waits, Run polls the watched
 * descriptors and all fibers' descriptors together, runs watch callbacks, hands revents back and
 * wakes the fibers that are ready or past their deadline.
 */
#include "configtool/platform/shared_poll.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>

// The sanitizers must be told when the stack changes under them.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define K470_FIBER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define K470_FIBER_TSAN 1
#endif

namespace k470 {
namespace {

constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// A signal during the wait restarts it with the same time-out, so a caller never sees EINTR.
int RetryPoll(pollfd* fds, size_t count, int timeoutMs) {
  int ready;
  do {
    ready = ::poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// The scheduler whose Run is active on this thread; Entry takes no arguments and reads this to
// find its SharedPoll.
thread_local SharedPoll* tRunning = nullptr;

}  // namespace

struct SharedPoll::Context {
  ucontext_t context{};
#ifdef K470_FIBER_ASAN
  void* fakeStack = nullptr;
  const void* stackBottom = nullptr;
  size_t stackSize = 0;
#endif
#ifdef K470_FIBER_TSAN
  void* tsanFiber = nullptr;
#endif
};

// One task: its saved context and its stack mapping, guard page included in mappingBytes; while it
// waits, also the caller's pollfd array, its absolute deadline and the ready count Run hands back.
struct SharedPoll::Fiber {
  Context context;
  void* mapping = nullptr;
  size_t mappingBytes = 0;
  std::function<void()> task;
  bool done = false;
  // What the fiber waits for, while it waits.
  bool waiting = false;
  pollfd* fds = nullptr;
  size_t count = 0;
  uint64_t deadlineNs = kNoDeadline;
  int result = 0;
};

SharedPoll::SharedPoll(size_t stackBytes) : stackBytes_(stackBytes), main_(std::make_unique<Context>()) {}

SharedPoll::~SharedPoll() = default;

void SharedPoll::SwitchTo(Fiber& fiber) {
  // Set before the switch so that Entry and Poll on the fiber find their Fiber; cleared afterwards
  // so Poll between fibers is plain ::poll and InTask answers false.
  current_ = &fiber;
#ifdef K470_FIBER_ASAN
  __sanitizer_start_switch_fiber(&main_->fakeStack, fiber.context.stackBottom, fiber.context.stackSize);
#endif
#ifdef K470_FIBER_TSAN
  __tsan_switch_to_fiber(fiber.context.tsanFiber, 0);
#endif
  ::swapcontext(&main_->context, &fiber.context.context);
#ifdef K470_FIBER_ASAN
  __sanitizer_finish_switch_fiber(main_->fakeStack, nullptr, nullptr);
#endif
  current_ = nullptr;
}

void SharedPoll::SwitchBack(bool finished) {
  Fiber& fiber = *current_;
#ifdef K470_FIBER_ASAN
  // A fiber that has finished leaves no fake stack behind.
  __sanitizer_start_switch_fiber(finished ? nullptr : &fiber.context.fakeStack, main_->stackBottom,
                                 main_->stackSize);
#else
  (void)finished;
#endif
#ifdef K470_FIBER_TSAN
  __tsan_switch_to_fiber(main_->tsanFiber, 0);
#endif
  ::swapcontext(&fiber.context.context, &main_->context);
#ifdef K470_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fiber.context.fakeStack, &main_->stackBottom, &main_->stackSize);
#endif
}

void SharedPoll::Entry() {
  // makecontext passes no pointer here, so the scheduler and the fiber come from tRunning and
  // current_, which Run and SwitchTo set before the first switch.
  SharedPoll& self = *tRunning;
#ifdef K470_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &self.main_->stackBottom, &self.main_->stackSize);
#endif
  Fiber& fiber = *self.current_;
  try {
    fiber.task();
  } catch (...) {
    // A task's exception has no caller to go to.
    std::terminate();
  }
  // uc_link is null, so returning from Entry would end the thread; the fiber instead marks itself
  // done and switches back for good, and Run frees its stack.
  fiber.done = true;
  self.SwitchBack(true);
  // Never resumed.
  std::abort();
}

void SharedPoll::AddFiber(std::function<void()> task) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: 1,000,000 bytes with 4096-byte pages gives 245 pages, 1,003,520
  // bytes.
  const size_t stack = (stackBytes_ + page - 1) / page * page;
  auto fiber = std::make_unique<Fiber>();
  fiber->task = std::move(task);
  fiber->mappingBytes = stack + page;
  fiber->mapping =
      ::mmap(nullptr, fiber->mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (fiber->mapping == MAP_FAILED) throw std::bad_alloc();
  // The lowest page stays unmapped in effect: a stack that overflows
  // faults instead of writing over something else.
  ::mprotect(fiber->mapping, page, PROT_NONE);
  char* bottom = static_cast<char*>(fiber->mapping) + page;
  ::getcontext(&fiber->context.context);
  fiber->context.context.uc_stack.ss_sp = bottom;
  fiber->context.context.uc_stack.ss_size = stack;
  fiber->context.context.uc_link = nullptr;
  ::makecontext(&fiber->context.context, &SharedPoll::Entry, 0);
#ifdef K470_FIBER_ASAN
  fiber->context.stackBottom = bottom;
  fiber->context.stackSize = stack;
#endif
#ifdef K470_FIBER_TSAN
  fiber->context.tsanFiber = __tsan_create_fiber(0);
#endif
  fibers_.push_back(std::move(fiber));
  ++alive_;
}

void SharedPoll::Spawn(std::function<void()> task) { AddFiber(std::move(task)); }

void SharedPoll::Run(std::vector<std::function<void()>> tasks) {
  SharedPoll* const outer = tRunning;
  tRunning = this;
#ifdef K470_FIBER_TSAN
  main_->tsanFiber = __tsan_get_current_fiber();
#endif
  alive_ = 0;
  for (std::function<void()>& task : tasks) AddFiber(std::move(task));

  std::vector<pollfd> all;
  while (alive_ > 0) {
    // Every fiber that may go on has its turn, in order; one spawned
    // meanwhile has its first turn in the same round.
    for (size_t i = 0; i < fibers_.size(); ++i) {
      Fiber& fiber = *fibers_[i];
      if (fiber.done || fiber.waiting) continue;
      SwitchTo(fiber);
      // The stack is unmapped here, on the scheduler's stack, and never by the fiber that runs on
      // it.
      if (fiber.done) {
#ifdef K470_FIBER_TSAN
        __tsan_destroy_fiber(fiber.context.tsanFiber);
#endif
        ::munmap(fiber.mapping, fiber.mappingBytes);
        fiber.mapping = nullptr;
        fiber.task = nullptr;
        --alive_;
      }
    }
    // A run that spawns tasks for as long as it lasts keeps only the live ones.
    fibers_.erase(std::remove_if(fibers_.begin(), fibers_.end(), [](const auto& fiber) { return fiber->done; }),
                  fibers_.end());
    if (alive_ == 0) break;

    // Every live fiber waits now: one poll for all of them and the
    // scheduler's own descriptors.
    all.clear();
    // Watched descriptors come first, so entries 0 to watched-1 of all match watches_ by index.
    for (const WatchEntry& watch : watches_) all.push_back({watch.fd, POLLIN, 0});
    const size_t watched = all.size();
    const uint64_t now = NowNs();
    uint64_t deadline = kNoDeadline;
    for (const auto& fiber : fibers_) {
      if (fiber->done) continue;
      // Each live fiber's descriptors follow in fibers_ order; the loop below walks the same order
      // to hand revents back.
      all.insert(all.end(), fiber->fds, fiber->fds + fiber->count);
      deadline = std::min(deadline, fiber->deadlineNs);
    }
    int timeoutMs = -1;
    if (deadline != kNoDeadline) {
      const uint64_t left = deadline > now ? deadline - now : 0;
      // Rounded up: a wait that ends early would only come round again.
      timeoutMs = static_cast<int>(std::min<uint64_t>((left + 999999u) / 1000000u, INT_MAX));
    }
    RetryPoll(all.data(), all.size(), timeoutMs);

    // A copy, so a callback that calls Watch or Unwatch cannot shift the entries that still line
    // up with all.
    const std::vector<WatchEntry> watches = watches_;
    for (size_t i = 0; i < watched; ++i) {
      if (all[i].revents != 0 && watches[i].onReadable) watches[i].onReadable();
    }
    const uint64_t after = NowNs();
    size_t at = watched;
    for (const auto& fiber : fibers_) {
      if (fiber->done) continue;
      int ready = 0;
      // at walks this fiber's slice of all, and it advances even for fibers that are not woken, so
      // each later fiber reads its own entries.
      for (size_t i = 0; i < fiber->count; ++i, ++at) {
        fiber->fds[i].revents = all[at].revents;
        if (all[at].revents != 0) ++ready;
      }
      // A fiber wakes when any of its descriptors is ready or its deadline has passed; on a
      // time-out its result is 0, as with ::poll.
      if (ready > 0 || after >= fiber->deadlineNs) {
        fiber->result = ready;
        fiber->waiting = false;
      }
    }
  }
  fibers_.clear();
  tRunning = outer;
}

int SharedPoll::Poll(pollfd* fds, size_t count, int timeoutMs) {
  if (current_ == nullptr) return RetryPoll(fds, count, timeoutMs);
  Fiber& fiber = *current_;
  fiber.fds = fds;
  fiber.count = count;
  // An absolute deadline: 250 ms gives now + 250,000,000 ns. With 0 the fiber still yields, and it
  // wakes in the next round because its deadline has then passed.
  fiber.deadlineNs = timeoutMs < 0 ? kNoDeadline : NowNs() + static_cast<uint64_t>(timeoutMs) * 1000000u;
  fiber.result = 0;
  fiber.waiting = true;
  SwitchBack(false);
  // The array belongs to the caller, so no pointer to it is kept after the wait.
  fiber.fds = nullptr;
  fiber.count = 0;
  return fiber.result;
}

int SharedPoll::Watch(int fd, std::function<void()> onReadable) {
  const int handle = nextWatch_++;
  watches_.push_back({handle, fd, std::move(onReadable)});
  return handle;
}

void SharedPoll::Unwatch(int handle) {
  watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                [handle](const WatchEntry& watch) { return watch.handle == handle; }),
                 watches_.end());
}

}  // namespace k470
