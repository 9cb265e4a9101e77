// The simulated adapter's end of a pseudo-terminal, for k470sim: the program
// opens the slave side like a serial port, the simulator reads and writes
// the master side.
//
// A pseudo-terminal carries no modem lines (every modem-line ioctl fails), so
// the program's open of the slave stands in for its DTR/RTS probe: the
// master reports POLLHUP while no slave is open and stops when one is. The
// server opens and closes the slave once itself at start, so "no slave yet"
// shows as POLLHUP too. While the master hangs up it must not be polled for
// events (POLLHUP would wake every poll at once); the loop checks it with
// CheckSlave() at each turn instead, with a short time-out.
//
// The program purges both directions when it configures the port it has
// opened and again just before it closes it. The first is a probe too, so a
// close and reopen quicker than the loop is not missed; the second must not
// be one, or the adapter the program has just returned to its operating
// state would be taken back into its configuration state for nobody. So a
// purge becomes a probe only when the slave is still open kPurgeProbeMs
// later, or at once when bytes follow it (the program probes for about two
// seconds before it sends anything, and closes right after the purge).
//
// Bytes the adapter sends while no slave is open are dropped, as a serial
// line drops them with nobody listening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "simulator/adapter_engine.h"
#include "simulator/scheduler.h"

namespace k470::sim {

class PtyServer final : public IAdapterLine {
 public:
  PtyServer() = default;
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pair and sets the slave raw at 19200 8N1, the way the
  // program sets it (so nothing is echoed by the terminal layer before the
  // program has opened it).
  bool Open(std::string& error);
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Hears the program's bytes and its opening and closing of the slave.
  void SetEngine(AdapterEngine* engine) { engine_ = engine; }
  bool SlaveOpen() const { return slaveOpen_; }
  // Told of each opening (true) and closing (false) of the slave as the
  // server takes it, also of a close and reopen within one turn.
  void SetOpenLog(std::function<void(bool open)> log) { openLog_ = std::move(log); }

  // What to poll the master for this turn (0: do not poll it; a slave is
  // not open) and the reaction to what poll reported.
  short MasterEvents() const;
  void OnMasterEvents(short revents);
  // Looks whether a slave has been opened meanwhile (call at every turn).
  void CheckSlave();
  // Longest wait of a turn while no slave is open.
  static constexpr int kSlaveCheckMs = 10;
  // How long a purged slave must stay open to count as probed.
  static constexpr uint64_t kPurgeProbeMs = 250;

  // IAdapterLine
  void Transmit(std::string_view bytes) override;
  void SetModemLines(bool dsr, bool cts) override {
    (void)dsr;
    (void)cts;
  }

  // Bytes written to and read from the master since the start.
  size_t BytesOut() const { return bytesOut_; }
  size_t BytesIn() const { return bytesIn_; }

 private:
  void SlaveOpened();
  void SlaveClosed();
  void Purged();
  void Probe();
  void DropPendingProbe();
  void Flush();

  int master_ = -1;
  std::string slavePath_;
  AdapterEngine* engine_ = nullptr;
  std::function<void(bool)> openLog_;
  bool slaveOpen_ = false;
  // A purge waiting to count as a probe, on the engine's scheduler (which
  // outlives the engine, so the wait can be dropped after it has gone).
  IScheduler* scheduler_ = nullptr;
  IScheduler::Handle pendingProbe_ = 0;
  std::string output_;
  size_t bytesOut_ = 0, bytesIn_ = 0;
};

}  // namespace k470::sim
