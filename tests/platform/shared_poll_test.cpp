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

// Tasks added while the run goes on, as the provisioning station adds one
// an adapter that appears: from a task and from the scheduler's own watch.
// Each runs beside the others, and Run ends only once the last has.
TEST(SharedPollTest, TasksSpawnedDuringTheRunRunBesideTheOthersAndAreWaitedFor) {
  SharedPoll poll;
  Pipe arrival;
  Pipe release;
  std::vector<std::string> steps;
  const int watch = poll.Watch(arrival.fds[0], [&] {
    char c = 0;
    EXPECT_EQ(::read(arrival.fds[0], &c, 1), 1);
    poll.Spawn([&] {
      steps.push_back("from the watch");
      release.Write('r');
    });
  });
  poll.Run({[&] {
    for (int i = 0; i < 20; ++i) {
      // Many short tasks in turn: the run keeps only the live ones.
      poll.Spawn([&steps, i] { steps.push_back("spawned " + std::to_string(i)); });
    }
    poll.Spawn([&] {
      // Waits for what a later task writes.
      pollfd fd{release.fds[0], POLLIN, 0};
      EXPECT_EQ(poll.Poll(&fd, 1, -1), 1);
      steps.push_back("released");
    });
    steps.push_back("first waits");
    pollfd none{-1, 0, 0};
    poll.Poll(&none, 1, 10);
    arrival.Write('a');
    steps.push_back("first ends");
  }});
  poll.Unwatch(watch);
  ASSERT_EQ(steps.size(), 24u);
  // The spawning task runs on until it waits; the spawned ones have their
  // first turn in the same round.
  EXPECT_EQ(steps[0], "first waits");
  EXPECT_EQ(steps[1], "spawned 0");
  EXPECT_EQ(steps[20], "spawned 19");
  EXPECT_EQ(steps[21], "first ends");
  EXPECT_EQ(steps[22], "from the watch");
  EXPECT_EQ(steps[23], "released");
}

}  // namespace
}  // namespace k470
