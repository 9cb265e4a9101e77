// The pseudo-terminal server in-process, on a real pseudo-terminal and in
// real time, turned by the same steps as k470sim's loop. Races between the
// loop and the program are set up in a fixed order here, where the program
// test can only hope to hit them.
#include "simulator/pty_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "simulator/adapter_engine.h"
#include "simulator/scheduler.h"
#include "simulator/world.h"

namespace k470::sim {
namespace {

using Clock = std::chrono::steady_clock;

class PtyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty_.Open(error)) << error;
    ASSERT_NE(world_.AddStation({.id = "Lokal", .type = StationType::Handset}), nullptr);
    engine_ = std::make_unique<AdapterEngine>(world_, "Lokal", pty_, AdapterOptions{});
    pty_.SetEngine(engine_.get());
  }
  void TearDown() override {
    CloseTerminal();
    pty_.SetEngine(nullptr);
    engine_.reset();
  }

  // The program's side: opened raw and purged, as the program configures it.
  void OpenTerminal() {
    fd_ = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
  }
  // Purged before the close, as the program closes it.
  void CloseTerminal() {
    if (fd_ < 0) return;
    tcflush(fd_, TCIOFLUSH);
    close(fd_);
    fd_ = -1;
  }
  void Write(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // What poll reports on the master now, as the loop asks it.
  short PollMaster() {
    pollfd p{pty_.MasterFd(), pty_.MasterEvents(), 0};
    EXPECT_EQ(poll(&p, 1, 1000), 1);
    return p.revents;
  }

  // One turn of k470sim's loop, waiting at most waitMs.
  void Turn(int waitMs) {
    scheduler_.RunDue();
    pty_.CheckSlave();
    scheduler_.RunDue();
    int timeout = waitMs;
    if (auto next = scheduler_.MsUntilNext()) timeout = std::min(timeout, static_cast<int>(*next));
    if (!pty_.SlaveOpen()) timeout = std::min(timeout, PtyServer::kSlaveCheckMs);
    pollfd p{pty_.MasterFd(), pty_.MasterEvents(), 0};
    if (p.events == 0) {
      poll(nullptr, 0, timeout);
      return;
    }
    if (poll(&p, 1, timeout) > 0) pty_.OnMasterEvents(p.revents);
  }

  // Turns the loop and reads the terminal until the text has the result
  // word behind the echo of line, at most limitMs.
  std::string Ask(const std::string& line, int limitMs = 2000) {
    Write(line);
    return Collect(line, limitMs);
  }
  std::string Collect(const std::string& line, int limitMs = 2000) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < end) {
      size_t echo = got.find(line);
      if (echo != std::string::npos && got.find("OK\r\n", echo) != std::string::npos) break;
      Turn(5);
      char buffer[256];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  RealTimeScheduler scheduler_;
  World world_{scheduler_};
  PtyServer pty_;
  std::unique_ptr<AdapterEngine> engine_;
  int fd_ = -1;
};

TEST_F(PtyServerTest, AHangUpThatPollSawBeforeAQuickReopenLosesNothingOfTheNewConversation) {
  OpenTerminal();
  EXPECT_EQ(Ask("AT+KDV24O\r"), "AT+KDV24O\r\r\nOK\r\n");

  // The program closes; the loop's poll sees the hang-up; before the loop
  // acts on it the program has opened the port again and asked.
  CloseTerminal();
  short revents = PollMaster();
  ASSERT_TRUE(revents & POLLHUP);
  OpenTerminal();
  Write("AT+KDV24#T\r");
  pty_.OnMasterEvents(revents);

  EXPECT_EQ(Collect("AT+KDV24#T\r"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
  EXPECT_TRUE(pty_.SlaveOpen());
}

TEST_F(PtyServerTest, AHangUpThatPollSawBeforeAQuickReopenIsAProbe) {
  OpenTerminal();
  EXPECT_EQ(Ask("AT+KDV24O\r"), "AT+KDV24O\r\r\nOK\r\n");

  // Closed and opened again between the poll and the loop's reaction, with
  // nothing read yet: the close must still count.
  CloseTerminal();
  short revents = PollMaster();
  ASSERT_TRUE(revents & POLLHUP);
  fd_ = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd_, 0);
  pty_.OnMasterEvents(revents);

  EXPECT_EQ(Ask("AT+KDV24#T\r"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
}

TEST_F(PtyServerTest, AClosedTerminalIsSeenAndItsReopeningIsAProbe) {
  OpenTerminal();
  EXPECT_EQ(Ask("AT+KDV24O\r"), "AT+KDV24O\r\r\nOK\r\n");
  CloseTerminal();
  auto end = Clock::now() + std::chrono::seconds(2);
  while (pty_.SlaveOpen() && Clock::now() < end) Turn(5);
  EXPECT_FALSE(pty_.SlaveOpen());

  OpenTerminal();
  EXPECT_EQ(Ask("AT+KDV24#T\r"), "AT+KDV24#T\r\r\n1\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace k470::sim
