// A line that sends without end (a network port flooding us with
// information lines) against the real loop of the command line's host: the
// loop's timers and watched descriptors (the signals) keep their turns, and
// what waits for the program stays under the receive queue's bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "configtool/platform/headless_host.h"
#include "configtool/platform/messages.h"
#include "configtool/serial/com_port.h"

namespace k470 {
namespace {

using Clock = std::chrono::steady_clock;

// Answers the probe with DSR and CTS and, once its reader runs, sends
// 80-byte blocks as fast as the sink takes them, for floodMs.
class FloodLine final : public ISerialLine {
 public:
  explicit FloodLine(int floodMs) : floodMs_(floodMs) {}
  ~FloodLine() override { PauseReader(); }

  bool Configure() override { return true; }
  bool SetDtr(bool) override { return true; }
  bool SetRts(bool) override { return true; }
  bool GetModemStatus(uint32_t& status) override {
    status = MS_DSR_ON | MS_CTS_ON;
    return true;
  }
  bool SetHandshake(bool) override { return true; }
  bool Purge() override { return true; }
  WriteResult Write(const uint8_t*, size_t) override { return WriteResult::Written; }
  bool StartReader(IReceiveSink* sink) override {
    flooding = true;
    reader_ = std::thread([this, sink] {
      uint8_t block[80];
      std::memset(block, '7', sizeof block);
      block[78] = '\r';
      block[79] = '\n';
      const auto end = Clock::now() + std::chrono::milliseconds(floodMs_);
      while (!stop_ && Clock::now() < end) sink->OnReceived(block, sizeof block);
      flooding = false;
    });
    return true;
  }
  void PauseReader() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  void Close() override {}
  void NoteDropped(uint64_t bytes) override { noted += bytes; }

  std::atomic<bool> flooding{false};
  uint64_t noted = 0;

 private:
  int floodMs_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

class FloodSystem final : public ISerialSystem {
 public:
  std::vector<std::string> EnumeratePorts() override { return {"flood"}; }
  std::unique_ptr<ISerialLine> Open(const std::string&, OpenFailure&) override {
    auto line = std::make_unique<FloodLine>(4000);
    opened = line.get();
    return line;
  }
  FloodLine* opened = nullptr;
};

// Takes its time over every block, as the command channel does over a
// reply: slower than the line.
class SlowListener final : public IPortListener {
 public:
  explicit SlowListener(const CRxQueue& queue) : queue_(queue) {}
  void OnReceive(const uint8_t*, uint32_t count) override {
    received += count;
    if (queue_.Bytes() > mostWaiting) mostWaiting = queue_.Bytes();
    const auto until = Clock::now() + std::chrono::microseconds(20);
    while (Clock::now() < until) {
    }
  }
  void OnPortOpened() override {}
  void OnPortClosed() override {}

  uint64_t received = 0;
  size_t mostWaiting = 0;

 private:
  const CRxQueue& queue_;
};

struct Nobody final : IMessageTarget {
  intptr_t OnMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

TEST(ReceiveFloodTest, TimersAndSignalsHaveTheirTurnWhileALineFloodsUs) {
  HeadlessHost host;
  FloodSystem system;
  CComPort port(host, system);
  SlowListener listener(port.RxQueue());
  port.SetListener(&listener);
  host.SetThreadMessageHandler([&](uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_SERIAL_RECEIVED) port.DeliverReceived();
  });
  ASSERT_TRUE(port.Open("flood"));
  FloodLine& line = *system.opened;

  // A timer (a reply time-out) and a signal (a byte on a watched pipe, as
  // the command line's signalfd) fall due while the flood goes on.
  Nobody window;
  const TargetId windowId = host.RegisterTarget(&window);
  bool timerDuringFlood = false;
  bool timerFired = false;
  host.SetTimer(windowId, 3, 100, [&](uint32_t id) {
    timerFired = true;
    timerDuringFlood = line.flooding;
    host.KillTimer(windowId, id);
  });
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  bool signalDuringFlood = false;
  bool signalSeen = false;
  const int watch = host.WatchReadable(pipeFds[0], [&] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(pipeFds[0], &c, 1);
    signalSeen = true;
    signalDuringFlood = line.flooding;
  });
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], "x", 1);
  });

  // The deadline counts too: a loop kept busy would never come back.
  host.RunUntil([&] { return timerFired && signalSeen; }, 3000);
  signaller.join();
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(timerDuringFlood);
  EXPECT_TRUE(signalSeen);
  EXPECT_TRUE(signalDuringFlood);

  host.RunUntil([&] { return !line.flooding; }, 10000);
  host.RunFor(200);
  port.SetListener(nullptr);
  // Never more waiting than the bound; what had to go was told to the
  // line's trace.
  EXPECT_LE(listener.mostWaiting, CRxQueue::kDefaultMaxBytes);
  EXPECT_GT(port.RxQueue().DroppedBytes(), 0u);
  EXPECT_EQ(line.noted, port.RxQueue().DroppedBytes());
  host.UnwatchReadable(watch);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  port.Close(true);
}

}  // namespace
}  // namespace k470
