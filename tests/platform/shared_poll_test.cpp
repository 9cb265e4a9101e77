// SharedPoll: tasks on fibers of one thread share one poll. A task that
// waits lets the others run; what one writes wakes the one that waits for
// it; the scheduler's own descriptor is heard whoever waits.
#include "configtool/platform/shared_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace k470 {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Write(char c) { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
};

TEST(SharedPollTest, AWaitingTaskLetsTheOthersRunAndIsWokenByWhatTheyWrite) {
  SharedPoll poll;
  Pipe toFirst;
  Pipe toSecond;
  std::vector<std::string> steps;
  // Each waits without a time limit for the other: without the shared poll
  // the first would wait for ever.
  poll.Run({[&] {
              steps.push_back("first waits");
              pollfd fd{toFirst.fds[0], POLLIN, 0};
              EXPECT_EQ(poll.Poll(&fd, 1, -1), 1);
              EXPECT_NE(fd.revents & POLLIN, 0);
              steps.push_back("first woken");
              toSecond.Write('b');
            },
            [&] {
              steps.push_back("second writes");
              toFirst.Write('a');
              pollfd fd{toSecond.fds[0], POLLIN, 0};
              EXPECT_EQ(poll.Poll(&fd, 1, -1), 1);
              steps.push_back("second woken");
            }});
  EXPECT_EQ(steps, (std::vector<std::string>{"first waits", "second writes", "first woken", "second woken"}));
}

TEST(SharedPollTest, ATimeOutEndsAWaitAndABusyTaskStillGivesWay) {
  SharedPoll poll;
  Pipe never;
  int turns = 0;
  bool timedOut = false;
  poll.Run({[&] {
              // Looks without waiting, over and over, until the other has
              // had its turns.
              while (!timedOut) {
                pollfd fd{never.fds[0], POLLIN, 0};
                EXPECT_EQ(poll.Poll(&fd, 1, 0), 0);
                ++turns;
              }
            },
            [&] {
              pollfd fd{never.fds[0], POLLIN, 0};
              EXPECT_EQ(poll.Poll(&fd, 1, 1), 0);
              timedOut = true;
            }});
  EXPECT_TRUE(timedOut);
  EXPECT_GE(turns, 1);
}

TEST(SharedPollTest, TheSchedulersDescriptorIsHeardWhileEveryTaskWaits) {
  SharedPoll poll;
  Pipe signal;
  Pipe relay;
  // The scheduler takes the byte and hands it on, as k470ctl hands a
  // termination signal to every port.
  poll.Watch(signal.fds[0], [&] {
    char c = 0;
    EXPECT_EQ(::read(signal.fds[0], &c, 1), 1);
    relay.Write(c);
  });
  char got = 0;
  poll.Run({[&] {
              pollfd fd{relay.fds[0], POLLIN, 0};
              EXPECT_EQ(poll.Poll(&fd, 1, -1), 1);
              EXPECT_EQ(::read(relay.fds[0], &got, 1), 1);
            },
            [&] { signal.Write('s'); }});
  EXPECT_EQ(got, 's');
  EXPECT_FALSE(poll.InTask());
}

}  // namespace
}  // namespace k470
