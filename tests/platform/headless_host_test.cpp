/*
 * Checks HeadlessHost, the message loop without a user interface, in two ways. On a VirtualClock,
 * the same scripted traffic and RunUntil calls are played through both a VirtualHost and a
 * HeadlessHost, and the two results must match entry for entry. The remaining tests run on the
 * real clock and cover what only the headless loop does: timers, thread messages posted from
 * another thread and watched descriptors all wake one poll. Message boxes, the wait cursor, the
 * clipboard and the exit path are checked for their quiet, non-interactive answers.
 */
#include "configtool/platform/headless_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "configtool/platform/messages.h"
#include "configtool/platform/virtual_host.h"
#include "tests/platform/recorder.h"

namespace k470 {
namespace {

using testing_support::Recorder;

// A session's worth of traffic: posts from handlers and from the world,
// timers that kill and reset themselves, a sleep, a target that goes away.
template <typename Host>
std::vector<std::string> PlayScenario(Host& host, VirtualClock& clock) {
  std::vector<std::string> log;
  Recorder sheet(host, log, "sheet");
  auto page = std::make_unique<Recorder>(host, log, "page");
  const TargetId pageId = page->id();
  // The sheet relays message 1 to the page with the same wParam and sleeps 700 ms on message 3, so
  // a post from inside a handler and a sleep inside dispatch are both exercised.
  sheet.onMessage = [&](uint32_t message, uintptr_t wParam) {
    if (message == 1) host.Post(pageId, 2, wParam);
    if (message == 3) host.Sleep(700);
  };
  // Timer 1 runs its procedure only once, at 3000: it kills itself there and posts message 3,
  // which makes the sheet sleep.
  host.SetTimer(sheet.id(), 1, 3000, [&](uint32_t id) {
    log.push_back("poll@" + std::to_string(host.NowMs()));
    host.KillTimer(sheet.id(), id);
    host.Post(sheet.id(), 3);
  });
  host.SetTimer(sheet.id(), 2, 1000);  // WM_TIMER to the sheet
  host.SetTimer(pageId, 9, 500);
  clock.Schedule(1000, [&] { log.push_back("world@" + std::to_string(host.NowMs())); });
  // At 2500 the world posts message 1 to the sheet, whose relay then aims at the page destroyed at
  // 1200, and posts a thread message to the handler below.
  clock.Schedule(2500, [&] {
    host.Post(sheet.id(), 1, 25);
    host.PostThreadMessage(WM_SERIAL_RECEIVED, 7);
  });
  host.SetThreadMessageHandler([&](uint32_t message, uintptr_t wParam, intptr_t) {
    log.push_back("thread:" + std::to_string(message) + ":" + std::to_string(wParam) + "@" +
                  std::to_string(host.NowMs()));
  });
  host.Post(sheet.id(), 1, 5);
  // The first run ends at 1200, after the page timer's expiries at 500 and 1000 and the world
  // event at 1000, but before the page is destroyed.
  host.RunFor(1200);
  page.reset();  // its timer and pending posts die with it
  host.RunFor(3800);
  // The handler captures this function's locals by reference, so it is cleared before they go out
  // of scope.
  host.SetThreadMessageHandler({});
  return log;
}

TEST(HeadlessHostTest, OnAVirtualClockItDispatchesExactlyAsTheVirtualHostDoes) {
  VirtualHost virtualHost;
  const std::vector<std::string> expected = PlayScenario(virtualHost, virtualHost.Clock());

  VirtualClock clock;
  // Only a program name is passed, and the host runs on the given clock, which makes its log
  // comparable with the VirtualHost's.
  HeadlessHost headless({"k470ctl"}, &clock);
  const std::vector<std::string> got = PlayScenario(headless, clock);

  EXPECT_EQ(got, expected);
  // 1200 plus 3800: both runs end at exactly 5000 virtual milliseconds.
  EXPECT_EQ(clock.Now(), 5000u);
  // The script did produce the interesting cases.
  ASSERT_GE(expected.size(), 8u);
  // The first post, at time 0, and its relay to the page both dispatch before any timer is due.
  EXPECT_EQ(expected[0], "sheet:1:5@0");
  EXPECT_EQ(expected[1], "page:2:5@0");
}

// RunUntil's deadline against timers that keep running, on both hosts:
// what each call returned, the time it left, and how often the timer fired.
template <typename Host>
std::vector<uint64_t> RunUntilDeadlines(Host& host) {
  std::vector<std::string> log;
  Recorder a(host, log, "a");
  uint64_t ticks = 0;
  host.SetTimer(a.id(), 1, 100, [&](uint32_t) { ++ticks; });
  std::vector<uint64_t> seen;
  seen.push_back(host.RunUntil([&] { return ticks == 3; }, 10000));
  seen.push_back(host.NowMs());
  seen.push_back(host.RunUntil([&] { return ticks == 100; }, 250));
  seen.push_back(host.NowMs());
  seen.push_back(ticks);
  return seen;
}

TEST(HeadlessHostTest, RunUntilStopsAtThePredicateOrTheLimitAsTheVirtualHostDoes) {
  VirtualHost virtualHost;
  VirtualClock clock;
  HeadlessHost headless({}, &clock);
  const std::vector<uint64_t> seen = RunUntilDeadlines(headless);
  EXPECT_EQ(seen, RunUntilDeadlines(virtualHost));
  // Trace: with a 100 ms period, ticks reaches 3 at 300, so the first call returns 1. The second
  // call may run only until 550 and sees firings at 400 and 500, so it returns 0 with ticks at 5.
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 300, 0, 550, 5}));
}

TEST(HeadlessHostTest, MessageBoxesAreAnsweredByThePolicyAndEachTextIsPrintedOnce) {
  struct Case {
    MessageBoxPolicy policy;
    unsigned flags;
    std::vector<int> answers;  // to the same box shown again and again
  };
  const Case cases[] = {
      {{}, MB_OK | MB_ICONSTOP, {IDOK, IDOK}},
      {{}, MB_YESNO | MB_ICONWARNING, {IDNO, IDNO}},
      {{.answerYes = true}, MB_YESNO, {IDYES, IDYES}},
      {{}, MB_OKCANCEL, {IDCANCEL}},
      {{.answerYes = true}, MB_OKCANCEL, {IDOK}},
      {{}, MB_RETRYCANCEL | MB_ICONSTOP, {IDCANCEL, IDCANCEL}},
      {{.retries = 2}, MB_RETRYCANCEL, {IDRETRY, IDRETRY, IDCANCEL, IDCANCEL}},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    HeadlessHost host({}, &clock);
    std::vector<std::string> printed;
    // The sink receives each text the host prints; the unsigned argument is not used here.
    host.SetMessageSink([&](const std::string& text, unsigned) { printed.push_back(text); });
    host.SetMessageBoxPolicy(c.policy);
    std::vector<int> answers;
    // The same box is shown as many times as the case has answers: by default a yes/no box answers
    // no and a retry box cancels, answerYes turns these into yes and OK, and retries = 2 grants
    // two retries before cancelling.
    for (size_t i = 0; i < c.answers.size(); ++i) answers.push_back(host.MessageBox(0, "Über die Maßen", "", c.flags));
    EXPECT_EQ(answers, c.answers) << c.flags;
    // However often the same text is shown, it is printed only once, while MessageBoxes records
    // each showing.
    EXPECT_EQ(printed, std::vector<std::string>{"Über die Maßen"});
    EXPECT_EQ(host.MessageBoxes().size(), c.answers.size());
  }
}

TEST(HeadlessHostTest, TheUserInterfaceServicesAreQuiet) {
  VirtualClock clock;
  HeadlessHost host({"/usr/bin/k470ctl", "info", "--json"}, &clock);
  // Two begins and three ends: the count stops at zero instead of going negative.
  host.BeginWaitCursor();
  host.BeginWaitCursor();
  host.EndWaitCursor();
  host.EndWaitCursor();
  host.EndWaitCursor();
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // With no clipboard, setting text fails.
  EXPECT_FALSE(host.SetClipboardText("x"));
  EXPECT_LE(host.OpenDocument("/nonexistent.pdf"), 32);
  // CommandLine drops the program path and joins the remaining arguments with blanks; ProgramName
  // keeps only the last path component.
  EXPECT_EQ(host.CommandLine(), "info --json");
  EXPECT_EQ(host.ProgramName(), "k470ctl");
  int exitCode = -1;
  // Exit hands its code to the installed handler and marks the host as exited.
  host.SetExitHandler([&](int code) { exitCode = code; });
  host.Exit(3);
  EXPECT_EQ(exitCode, 3);
  EXPECT_TRUE(host.Exited());
  // An exited host runs nothing more.
  std::vector<std::string> log;
  Recorder a(host, log, "a");
  host.Post(a.id(), 1);
  host.RunFor(100);
  EXPECT_TRUE(log.empty());
}

// ---- on the real clock: timerfd, eventfd, watched descriptors ----------------------

TEST(HeadlessHostTest, RealTimersFireInOrderOfDueTime) {
  HeadlessHost host;
  std::vector<std::string> log;
  Recorder a(host, log, "a");
  std::vector<uint32_t> fired;
  // Timer 2 is set first but is due later, and each timer kills itself, so RunUntil ends once both
  // have fired. The order 1, 2 shows that firing goes by due time, not by the order of SetTimer.
  host.SetTimer(a.id(), 2, 40, [&](uint32_t id) {
    fired.push_back(id);
    host.KillTimer(a.id(), id);
  });
  host.SetTimer(a.id(), 1, 15, [&](uint32_t id) {
    fired.push_back(id);
    host.KillTimer(a.id(), id);
  });
  const uint64_t start = host.NowMs();
  EXPECT_TRUE(host.RunUntil([&] { return fired.size() == 2; }, 5000));
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 2}));
  // Timer 2 was due 40 ms after it was set, so at least that much real time has passed.
  EXPECT_GE(host.NowMs() - start, 40u);
}

TEST(HeadlessHostTest, AnIdleLoopSleepsInPollInsteadOfSpinning) {
  HeadlessHost host;
  std::vector<std::string> log;
  Recorder a(host, log, "a");
  // The empty procedure keeps the timer repeating every 100 ms for the whole run.
  host.SetTimer(a.id(), 1, 100, [&](uint32_t) {});
  const uint64_t start = host.NowMs();
  host.RunFor(350);
  EXPECT_GE(host.NowMs() - start, 350u);
  // Three timer expiries and the deadline: a spinning loop would come out
  // of poll thousands of times.
  EXPECT_LE(host.Wakeups(), 8u);
}

TEST(HeadlessHostTest, ThreadMessagesFromAnotherThreadWakeTheLoopAndArriveInOrder) {
  HeadlessHost host;
  std::vector<uintptr_t> got;
  host.SetThreadMessageHandler([&](uint32_t message, uintptr_t wParam, intptr_t) {
    EXPECT_EQ(message, WM_SERIAL_RECEIVED);
    got.push_back(wParam);
  });
  std::thread reader([&] {
    // The pause lets the loop reach its blocking poll first, so the posts must wake it rather than
    // be found when it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (uintptr_t i = 0; i < 200; ++i) host.PostThreadMessage(WM_SERIAL_RECEIVED, i);
  });
  // All 200 must arrive in posting order; the 10 s limit only guards against a hang.
  EXPECT_TRUE(host.RunUntil([&] { return got.size() == 200; }, 10000));
  reader.join();
  for (uintptr_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
}

TEST(HeadlessHostTest, AWatchedDescriptorIsReportedWhenReadable) {
  HeadlessHost host;
  // A non-blocking eventfd is readable while its counter is nonzero.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  int reported = 0;
  const int handle = host.WatchReadable(fd, [&] {
    uint64_t value = 0;
    // Reading resets the counter; without it the descriptor would stay readable and be reported
    // again on every pass.
    ASSERT_EQ(::read(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
    ++reported;
  });
  std::thread writer([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  });
  EXPECT_TRUE(host.RunUntil([&] { return reported == 1; }, 5000));
  writer.join();
  // After unwatching, a new write makes the descriptor readable again, yet the callback must not
  // run.
  host.UnwatchReadable(handle);
  const uint64_t one = 1;
  ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  host.RunFor(20);
  EXPECT_EQ(reported, 1);
  ::close(fd);
}

// A sleep holds the queue back but still hears the watched descriptors (a
// signal during the probe's pauses), each as it becomes readable, in order.
TEST(HeadlessHostTest, SleepDispatchesNoMessageButHearsTheWatchedDescriptors) {
  HeadlessHost host;
  std::vector<std::string> log;
  Recorder a(host, log, "a");
  host.Post(a.id(), 1);
  int ends[2];
  // The read end is non-blocking, so a read in the callback never stalls the sleep.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  std::vector<char> heard;
  host.WatchReadable(ends[0], [&] {
    char c = 0;
    if (::read(ends[0], &c, 1) == 1) heard.push_back(c);
  });
  std::thread writer([&] {
    for (char c : {'T', 'H'}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      [[maybe_unused]] ssize_t n = ::write(ends[1], &c, 1);
    }
  });
  const uint64_t start = host.NowMs();
  // The message posted above stays queued during the sleep, while both bytes, written 20 ms apart,
  // are heard during it.
  host.Sleep(150);
  writer.join();
  EXPECT_GE(host.NowMs() - start, 150u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(heard, (std::vector<char>{'T', 'H'}));
  // Only after the sleep does the pending message dispatch.
  host.RunPending();
  EXPECT_EQ(log.size(), 1u);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace k470
