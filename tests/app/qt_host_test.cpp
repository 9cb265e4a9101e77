// The Qt host on Qt's own event loop: posting order, targets that go away,
// thread messages, window timers, message boxes in nested loops, the wait
// cursor and the program's command line. These run in real time, with
// short periods and generous limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "configtool/platform/messages.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/shell_results.h"

namespace k470 {
namespace {

// Registers itself with the host on construction and logs each delivered message as
// "name:message:wParam" into a log shared by all recorders, so one vector shows the delivery order
// across targets. The id comes from the constructor's host argument, so it does not depend on
// member order.
class Recorder : public IMessageTarget {
 public:
  Recorder(QtHost& host, std::vector<std::string>& log, std::string name)
      : host_(host), log_(log), name_(std::move(name)), id_(host.RegisterTarget(this)) {}
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    // lParam is ignored, so message 3 with wParam 7 to "a" is logged as "a:3:7".
    log_.push_back(name_ + ":" + std::to_string(message) + ":" + std::to_string(wParam));
    // The hook runs after the entry is logged, so a hook that unregisters still leaves the entry
    // of the message that led to it.
    if (onMessage) onMessage(message, wParam);
    return 0;
  }
  TargetId id() const { return id_; }
  void Unregister() { host_.UnregisterTarget(id_); }
  std::function<void(uint32_t, uintptr_t)> onMessage;

 private:
  QtHost& host_;
  std::vector<std::string>& log_;
  std::string name_;
  TargetId id_;
};

// Runs Qt's loop until pred holds or limitMs pass.
bool SpinUntil(const std::function<bool()>& pred, int limitMs = 3000) {
  // Each pass handles events for up to 10 ms. pred is checked once more after the loop, so true
  // means it holds at exit. With a predicate that is never true, this is a timed spin of limitMs.
  QElapsedTimer timer;
  timer.start();
  while (!pred() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return pred();
}

class QtHostTest : public ::testing::Test {
 protected:
  // Only a program name is given, so CommandLine is empty here.
  QtHost host{{"K470prop"}};
  std::vector<std::string> log;
};

TEST_F(QtHostTest, PostsArriveInPostingOrderAcrossTargetsAndPostsToAGoneTargetAreDropped) {
  Recorder a(host, log, "a"), b(host, log, "b"), c(host, log, "c");
  EXPECT_TRUE(host.Post(a.id(), 1));
  EXPECT_TRUE(host.Post(b.id(), 2));
  EXPECT_TRUE(host.Post(a.id(), 3, 7));
  EXPECT_TRUE(host.Post(c.id(), 4));
  // b's message 2 is already queued when b goes; the expected log shows it is dropped along with
  // the later post and send.
  b.Unregister();
  EXPECT_FALSE(host.Post(b.id(), 5));
  EXPECT_FALSE(host.IsTarget(b.id()));
  EXPECT_EQ(host.Send(b.id(), 6), 0);
  ASSERT_TRUE(SpinUntil([&] { return log.size() >= 3; }));
  // One more pass gives a stray delivery to b a chance to show up before the comparison.
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:0", "a:3:7", "c:4:0"}));
}

TEST_F(QtHostTest, ATargetMayUnregisterItselfInsideItsOwnMessage) {
  Recorder a(host, log, "a");
  a.onMessage = [&](uint32_t message, uintptr_t) {
    // Message 2 is already queued when a unregisters, so it must not arrive.
    if (message == 1) a.Unregister();
  };
  host.Post(a.id(), 1);
  host.Post(a.id(), 2);
  SpinUntil([&] { return !log.empty(); });
  QCoreApplication::processEvents();
  // Pending deferred deletions are run as well, so a delivery that could only happen during them
  // would still show before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:0"}));
}

TEST_F(QtHostTest, ThreadMessagesReachTheHandlerOnTheUserInterfaceThreadInOrder) {
  const auto uiThread = std::this_thread::get_id();
  std::vector<uintptr_t> received;
  bool wrongThread = false;
  host.SetThreadMessageHandler([&](uint32_t message, uintptr_t wParam, intptr_t) {
    if (std::this_thread::get_id() != uiThread) wrongThread = true;
    if (message == WM_SERIAL_RECEIVED) received.push_back(wParam);
  });
  // All 200 posts are queued before the loop runs again, because the join comes before the spin;
  // order and thread are then checked on the receiving side.
  std::thread reader([&] {
    for (uintptr_t i = 0; i < 200; ++i) host.PostThreadMessage(WM_SERIAL_RECEIVED, i);
  });
  reader.join();
  ASSERT_TRUE(SpinUntil([&] { return received.size() == 200; }));
  EXPECT_FALSE(wrongThread);
  for (uintptr_t i = 0; i < 200; ++i) EXPECT_EQ(received[i], i);
}

TEST_F(QtHostTest, TimersRepeatRestartWhenSetAgainAndDieWithTheirTarget) {
  Recorder a(host, log, "a");
  int fired = 0;
  // Timer id 5 repeats every 20 ms; the procedure is given the id it was set with.
  ASSERT_TRUE(host.SetTimer(a.id(), 5, 20, [&](uint32_t id) {
    EXPECT_EQ(id, 5u);
    ++fired;
  }));
  ASSERT_TRUE(SpinUntil([&] { return fired >= 3; }));
  // Set again with a long period: the old one is gone.
  ASSERT_TRUE(host.SetTimer(a.id(), 5, 100000, [&](uint32_t) { ++fired; }));
  const int before = fired;
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(fired, before);
  EXPECT_TRUE(host.KillTimer(a.id(), 5));
  // Already killed, so the second kill reports false.
  EXPECT_FALSE(host.KillTimer(a.id(), 5));

  // Without a procedure the target gets WM_TIMER with the id.
  ASSERT_TRUE(host.SetTimer(a.id(), 9, 10));
  ASSERT_TRUE(SpinUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log[0], "a:" + std::to_string(WM_TIMER) + ":9");
  // Unregistering stops the target's timers, and a gone target cannot get a new one.
  a.Unregister();
  log.clear();
  SpinUntil([] { return false; }, 60);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(host.SetTimer(a.id(), 9, 10));
}

TEST_F(QtHostTest, SleepDispatchesNothing) {
  Recorder a(host, log, "a");
  host.Post(a.id(), 1);
  const uint64_t before = host.NowMs();
  // Sleep blocks for the full period without delivering the queued post; the loop later delivers
  // it exactly once.
  host.Sleep(30);
  EXPECT_GE(host.NowMs() - before, 30u);
  EXPECT_TRUE(log.empty());
  SpinUntil([&] { return !log.empty(); });
  EXPECT_EQ(log.size(), 1u);
}

// A watched descriptor is reported on the loop, also during a Sleep (which
// dispatches nothing else), and a callback may stop its own watch.
TEST_F(QtHostTest, WatchedDescriptorsAreReportedOnTheLoopAndDuringSleep) {
  int pipeFds[2];
  // Non-blocking, so a read from the callback returns at once when the pipe is empty; n > 0 guards
  // that case.
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
  std::string read;
  int handle = 0;
  handle = host.WatchReadable(pipeFds[0], [&] {
    char buffer[16];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) read.append(buffer, static_cast<size_t>(n));
    // The watch stops itself from inside its own callback once '!' has been read.
    if (read.find('!') != std::string::npos) host.UnwatchReadable(handle);
  });
  ASSERT_NE(handle, 0);
  Recorder a(host, log, "a");

  ASSERT_EQ(::write(pipeFds[1], "ab", 2), 2);
  ASSERT_TRUE(SpinUntil([&] { return read == "ab"; }));

  host.Post(a.id(), 1);
  ASSERT_EQ(::write(pipeFds[1], "cd", 2), 2);
  // During the Sleep, the descriptor callback still runs and reads "cd", while the post to a
  // waits.
  host.Sleep(30);
  EXPECT_EQ(read, "abcd");
  EXPECT_TRUE(log.empty());

  // Unwatched from inside its callback: what comes later stays unread.
  ASSERT_EQ(::write(pipeFds[1], "!", 1), 1);
  ASSERT_TRUE(SpinUntil([&] { return read == "abcd!"; }));
  ASSERT_EQ(::write(pipeFds[1], "e", 1), 1);
  // "e" comes after the watch ended, so neither Sleep nor the loop reads it; the post to a is
  // delivered once meanwhile.
  host.Sleep(20);
  SpinUntil([&] { return false; }, 50);
  EXPECT_EQ(read, "abcd!");
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:0"}));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// A window shown just before a blocking wait (the adapter search at
// start-up) is painted within the wait, not after it; what came due for the
// program meanwhile - messages from the window and from other threads, a
// timer - still waits for the wait to end and then arrives in its order.
TEST_F(QtHostTest, AWindowShownBeforeABlockingWaitIsPaintedWithinIt) {
  // Counts paint events only, to show whether the window was painted during the wait.
  class PaintCounter : public QWidget {
   public:
    int paints = 0;

   protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  PaintCounter window;
  window.resize(200, 100);
  Recorder a(host, log, "a");
  Recorder b(host, log, "b");
  host.SetThreadMessageHandler([this](uint32_t message, uintptr_t, intptr_t) {
    log.push_back("thread:" + std::to_string(message));
  });
  // A 10 ms timer with no procedure, so firings would reach b as WM_TIMER entries in the log.
  ASSERT_TRUE(host.SetTimer(b.id(), 7, 10));
  window.show();
  host.Post(a.id(), 1);
  host.PostThreadMessage(2);
  host.Post(b.id(), 3);

  const uint64_t before = host.NowMs();
  host.Sleep(150);
  EXPECT_GE(host.NowMs() - before, 150u) << "the wait was shortened";
  EXPECT_GE(window.paints, 1) << "the window stayed unpainted through the wait";
  // An empty log after 150 ms means no target message, thread message or timer firing was
  // dispatched in the wait.
  EXPECT_TRUE(log.empty()) << "dispatched within the wait";

  // The timer is killed before the loop runs again, so no WM_TIMER entries fall among the three
  // queued messages.
  host.KillTimer(b.id(), 7);
  SpinUntil([&] { return log.size() >= 3; });
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "a:1:0");
  EXPECT_EQ(log[1], "thread:2");
  EXPECT_EQ(log[2], "b:3:0");
  // Cleared so the host keeps no handler that refers to this test's log once the test ends.
  host.SetThreadMessageHandler({});
}

TEST_F(QtHostTest, MessagesAndTimersKeepArrivingWhileAMessageBoxIsOpen) {
  Recorder a(host, log, "a");
  int answer = 0;
  bool timerDuringBox = false;
  bool postDuringBox = false;
  a.onMessage = [&](uint32_t message, uintptr_t) {
    if (message == 1) {
      host.SetTimer(a.id(), 3, 10, [&](uint32_t) {
        timerDuringBox = true;
        host.KillTimer(a.id(), 3);
      });
      host.Post(a.id(), 2);
      // The box opens inside a's handler for message 1, so the timer and message 2 can only arrive
      // through the box's nested loop.
      answer = host.MessageBox(a.id(), "Text", "Titel", MB_OKCANCEL | MB_ICONWARNING);
    } else if (message == 2) {
      postDuringBox = true;
    }
  };
  host.SetMessageBoxObserver([&](QWidget* box) {
    // Answer only once the nested loop has delivered both.
    auto* poll = new QTimer(box);
    QObject::connect(poll, &QTimer::timeout, box, [&, box] {
      if (!timerDuringBox || !postDuringBox) return;
      for (QAbstractButton* button : static_cast<QMessageBox*>(box)->buttons()) {
        if (button->text() == "Abbrechen") button->click();
      }
    });
    poll->start(5);
  });
  host.Post(a.id(), 1);
  ASSERT_TRUE(SpinUntil([&] { return answer != 0; }));
  EXPECT_TRUE(timerDuringBox);
  EXPECT_TRUE(postDuringBox);
  EXPECT_EQ(answer, IDCANCEL);
}

TEST_F(QtHostTest, MessageBoxButtonsIconsAndAnswersFollowTheFlags) {
  // One flag combination each: the labels expected, the icon, the index into this list of the
  // button to press, and the answer that press must give. E.g. MB_YESNO | MB_ICONWARNING presses
  // index 1, "&Nein", and expects IDNO.
  struct Case {
    unsigned flags;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon;
    int press;  // index of the button pressed
    int answer;
  };
  const Case cases[] = {
      {MB_OK, {"OK"}, QMessageBox::NoIcon, 0, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, {"OK", "Abbrechen"}, QMessageBox::Warning, 1, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {"&Ja", "&Nein"}, QMessageBox::Question, 0, IDYES},
      {MB_YESNO | MB_ICONWARNING, {"&Ja", "&Nein"}, QMessageBox::Warning, 1, IDNO},
      {MB_RETRYCANCEL | MB_ICONSTOP, {"&Wiederholen", "Abbrechen"}, QMessageBox::Critical, 0, IDRETRY},
      {MB_OK | MB_ICONINFORMATION, {"OK"}, QMessageBox::Information, 0, IDOK},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string title, text, defaultButton;
    host.SetMessageBoxObserver([&](QWidget* widget) {
      auto* box = static_cast<QMessageBox*>(widget);
      // A zero-delay shot parented to the box runs once the box's own loop is going, and not after
      // the box has gone.
      QTimer::singleShot(0, box, [&, box] {
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        icon = box->icon();
        std::vector<QAbstractButton*> ordered;
        // Buttons are gathered in the case's label order, so press picks by that list and not by
        // the order the box uses.
        for (const std::string& label : c.buttons) {
          for (QAbstractButton* b : box->buttons()) {
            if (b->text().toStdString() == label) ordered.push_back(b);
          }
        }
        for (QAbstractButton* b : box->buttons()) seen.push_back(b->text().toStdString());
        if (box->defaultButton() != nullptr) defaultButton = box->defaultButton()->text().toStdString();
        ASSERT_EQ(ordered.size(), c.buttons.size());
        ordered[static_cast<size_t>(c.press)]->click();
      });
    });
    EXPECT_EQ(host.MessageBox(kNoTarget, "Der Text <b>bleibt</b>", "Eigenschaften des Lumora Data", c.flags),
              c.answer)
        << c.flags;
    // Both lists are sorted, so only the set of labels is compared, not their order on the box.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << c.flags;
    EXPECT_EQ(icon, c.icon) << c.flags;
    EXPECT_EQ(title, "Eigenschaften des Lumora Data");
    // The text comes back as passed, tags included.
    EXPECT_EQ(text, "Der Text <b>bleibt</b>");
    // The default button is always the first in the case's list.
    EXPECT_EQ(defaultButton, c.buttons.front()) << c.flags;
  }
}

TEST_F(QtHostTest, TheWaitCursorFollowsItsCountAndGivesWayToAMessageBox) {
  auto shape = [] {
    QCursor* cursor = QApplication::overrideCursor();
    // BitmapCursor stands for "no override cursor" here, so it differs from every shape being
    // checked.
    return cursor != nullptr ? cursor->shape() : Qt::BitmapCursor;
  };
  host.BeginWaitCursor();
  host.BeginWaitCursor();
  EXPECT_EQ(host.WaitCursorCount(), 2);
  EXPECT_EQ(shape(), Qt::WaitCursor);
  host.EndWaitCursor();
  // One of two ends leaves the count at 1, so the wait cursor stays.
  EXPECT_EQ(shape(), Qt::WaitCursor);

  Qt::CursorShape duringBox = Qt::BitmapCursor;
  host.SetMessageBoxObserver([&](QWidget* box) {
    QTimer::singleShot(0, box, [&, box] {
      duringBox = shape();
      static_cast<QMessageBox*>(box)->buttons().front()->click();
    });
  });
  host.MessageBox(kNoTarget, "x", "y", MB_OK);
  // While the box is open the arrow is shown; when it closes, the wait cursor returns because the
  // count is still 1.
  EXPECT_EQ(duringBox, Qt::ArrowCursor);
  EXPECT_EQ(shape(), Qt::WaitCursor);

  QApplication::changeOverrideCursor(Qt::ArrowCursor);
  // With the count at 1, Restore puts the wait cursor back over an arrow set elsewhere.
  host.RestoreWaitCursor();
  EXPECT_EQ(shape(), Qt::WaitCursor);
  host.EndWaitCursor();
  host.EndWaitCursor();
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // At zero the override is removed entirely, and Restore does not bring one back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  host.RestoreWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Messages and notices keep arriving while a box is open, so the count may
// change under it (a failed re-open's box, and the refresh that ends the
// re-open): the box keeps the arrow, and afterwards the count alone decides.
TEST_F(QtHostTest, TheWaitCursorCountMayChangeWhileABoxIsOpen) {
  auto shape = [] {
    QCursor* cursor = QApplication::overrideCursor();
    // Here no override and an arrow compare equal, since only the shape after the box matters.
    return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
  };
  struct Case {
    const char* name;
    int before;
    int change;  // +1 Begin, -1 End, while the box is open
  };
  // E.g. OneOfTwoEnded: 2 begun, one ended while the box is open, leaving 1, so the wait cursor is
  // back afterwards.
  const Case cases[] = {{"EndedDuringTheBox", 1, -1}, {"BegunDuringTheBox", 0, +1}, {"OneOfTwoEnded", 2, -1}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.before; ++i) host.BeginWaitCursor();
    Qt::CursorShape duringBox = Qt::BitmapCursor;
    host.SetMessageBoxObserver([&](QWidget* box) {
      QTimer::singleShot(0, box, [&, box] {
        if (c.change > 0) {
          host.BeginWaitCursor();
        } else {
          host.EndWaitCursor();
        }
        duringBox = shape();
        static_cast<QMessageBox*>(box)->buttons().front()->click();
      });
    });
    host.MessageBox(kNoTarget, "x", "y", MB_OK);
    EXPECT_EQ(duringBox, Qt::ArrowCursor) << c.name;
    const int after = c.before + c.change;
    EXPECT_EQ(host.WaitCursorCount(), after) << c.name;
    EXPECT_EQ(shape(), after > 0 ? Qt::WaitCursor : Qt::ArrowCursor) << c.name;
    // The remaining count is ended so the next case starts from zero.
    for (int i = 0; i < after; ++i) host.EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.name;
  }
}

TEST(QtHostProgramTest, TheCommandLineIsTheArgumentsAfterTheProgramName) {
  // The first argument is dropped and the rest are joined with single spaces.
  EXPECT_EQ(QtHost({"/usr/bin/K470prop", "-v24trace", "noconfig", "com3"}).CommandLine(), "-v24trace noconfig com3");
  EXPECT_EQ(QtHost({"K470prop"}).CommandLine(), "");
  QtHost host({"x"});
  EXPECT_FALSE(host.ProgramName().empty());
  // The directory ends with '/' exactly when it is the root.
  EXPECT_EQ(host.ProgramDirectory().back() == '/', host.ProgramDirectory() == "/");
}

TEST(QtHostServicesTest, ClipboardAndDocuments) {
  QtHost host({"K470prop"});
  // Non-ASCII text has to survive the round trip through the system clipboard as UTF-8.
  ASSERT_TRUE(host.SetClipboardText("Version 1.000a ÄÖÜß"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Version 1.000a ÄÖÜß");
  // A missing directory gives SE_ERR_PNF; a missing file in an existing directory (/tmp) gives
  // SE_ERR_FNF.
  EXPECT_EQ(host.OpenDocument("/nonexistent/handbuch.pdf"), SE_ERR_PNF);
  EXPECT_EQ(host.OpenDocument("/tmp/nonexistent-k470-handbuch.pdf"), SE_ERR_FNF);
}

}  // namespace
}  // namespace k470
