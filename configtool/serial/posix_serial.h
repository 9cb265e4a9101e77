// The serial device on Linux: termios on a real port or a pseudo-terminal.
//
// Opening takes the device exclusively - a UUCP lock file, then flock (the
// lock terminal programs such as picocom and tio take), then TIOCEXCL, which
// does not stop root - and never touches the active kernel console.
//
// A line is read one of two ways. Started on a loop (StartReaderOnLoop with a
// host that watches descriptors: the program's own), the loop of the
// user-interface thread watches the device and reads it there: an arriving
// byte wakes that one thread, which answers it at once. Otherwise the line
// has a reader thread of its own, made at the first StartReader and ended by
// Close; it sleeps in poll on the device and on a wake-up descriptor, so it
// costs no CPU while idle and can be paused at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configtool/serial/network_serial.h"
#include "configtool/serial/port_names.h"
#include "configtool/serial/posix_lock_file.h"
#include "configtool/serial/serial_line.h"

namespace k470 {

// errno of a failed open, in the program's terms.
OpenError MapOpenErrno(int err);

// The group that owns a device ("dialout" for the serial ports of most
// distributions), for telling a user without access which group to join.
// Empty when the device cannot be looked at.
std::string DeviceGroup(const std::string& devicePath);

class PosixSerialLine : public ISerialLine {
 public:
  // Takes ownership of the open descriptor and of the lock.
  PosixSerialLine(int fd, std::string device, std::unique_ptr<UucpLock> lock);
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  bool Configure() override;
  // A device without modem-control lines (a pseudo-terminal answers every
  // modem ioctl with ENOTTY or EINVAL) takes the call as done.
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  // Without modem-control lines DSR and CTS read as on; whether a station is
  // there is then for the detection sequence to find out.
  bool GetModemStatus(uint32_t& status) override;
  bool SetHandshake(bool on) override;
  bool Purge() override;
  WriteResult Write(const uint8_t* data, size_t length) override;
  // The sink is called on the reader thread, one call per block of at most
  // 80 bytes, in arrival order.
  bool StartReader(IReceiveSink* sink) override;
  // On a loop the sink is called on the loop's thread; a host that cannot
  // watch descriptors gets the reader thread.
  bool StartReaderOnLoop(IReceiveSink* sink, IHost& loop) override;
  // Returns once the reader is outside the sink and outside poll and read;
  // it stays so until StartReader. Called from inside the sink it only
  // stops further reading (it cannot wait for itself).
  void PauseReader() override;
  // Pauses and ends the reader, closes the device and removes the lock.
  void Close() override;

  // A device that reported a hang-up or an I/O error (a pseudo-terminal
  // whose other end closed, a USB adapter pulled out) is not read again
  // until the next StartReader: polling it would return at once, for ever.
  // The sink hears of it once (OnDeviceLost), after the last bytes.
  bool DeviceGone() const;
  // Whether the loop of the user-interface thread reads this line now.
  bool ReadOnLoop() const { return watch_ != 0; }
  // For tests and benchmarks: how often the reader came out of poll (or the
  // loop reported the device), and the reader thread's kernel thread id
  // (for its CPU time in /proc; 0 without a reader thread).
  uint64_t ReaderWakeups() const { return wakeups_.load(); }
  pid_t ReaderThreadId() const { return readerTid_.load(); }
  const std::string& Device() const { return device_; }
  const std::string& LockPath() const;

 private:
  void ReaderLoop();
  // One poll and what it found; returns false when the device is gone.
  bool ReadRound(IReceiveSink* sink);
  // Hands what the device holds to the sink, in blocks, while the reader
  // may read; returns false when the device is gone. hangup: poll said so.
  bool ReadAvailable(IReceiveSink* sink, bool hangup);
  // The loop reports the device readable.
  void OnLoopReadable();
  void StopWatching();
  void Wake();

  int fd_;
  int wakeFd_;
  std::string device_;
  std::unique_ptr<UucpLock> lock_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool run_ = false;     // the reader may read
  bool quit_ = false;    // the reader must end
  bool inside_ = false;  // the reader is between its state check and its next wait
  bool gone_ = false;    // the device hung up; no reading until StartReader
  IReceiveSink* sink_ = nullptr;
  std::atomic<bool> running_{false};  // run_, looked at between blocks without the lock
  std::atomic<uint64_t> wakeups_{0};
  std::atomic<pid_t> readerTid_{0};
  std::thread reader_;
  // Reading on a loop: the host and its watch (0: not watched).
  IHost* loop_ = nullptr;
  int watch_ = 0;
};

// The system's directory of UUCP lock files.
inline constexpr const char* kSystemLockDir = "/run/lock";
// Where the programs put their UUCP lock files: $K470_LOCK_DIR when set and
// not empty (tests and benchmarks keep theirs out of the system's
// directory), else the system's.
std::string DefaultLockDir(const EnvLookup& env = ProcessEnvironment);

struct PosixSerialOptions : PortScanOptions {
  // Where the UUCP lock files go.
  std::string lockDir = DefaultLockDir();
  // How rfc2217:// ports are reached.
  NetworkPortOptions network;
  // Where the holders of flock locks (locks) and the names of processes
  // (<pid>/comm) are looked up.
  std::string procRoot = "/proc";
};

// The process that holds a flock lock on the file with this device and
// inode number, as the kernel lists it in <procRoot>/locks; 0 when none is
// listed.
int FlockHolder(const std::string& procRoot, dev_t device, ino_t inode);
// A process's command name (<procRoot>/<pid>/comm); empty when it cannot be
// read.
std::string ProcessName(const std::string& procRoot, int pid);

class PosixSerialSystem : public ISerialSystem {
 public:
  explicit PosixSerialSystem(PosixSerialOptions options = {});

  std::vector<std::string> EnumeratePorts() override;
  // Refuses (InUse) the active kernel console, this program's own terminal,
  // a device locked by a live process (lock file or flock), and (StaleLock)
  // a device whose stale lock file we may not remove; takes over a stale
  // lock otherwise. A name rfc2217://HOST:PORT opens a network port instead
  // (network_serial.h).
  std::unique_ptr<ISerialLine> Open(const std::string& name, OpenFailure& failure) override;
  // A device path (followed through symbolic links) that names a character
  // device is Present; a name with "://" is a network port (Unknown).
  PortPresence Presence(const std::string& name) override;

  // The active kernel console's device names ("ttyS0", "tty0").
  std::vector<std::string> ConsoleDevices() const;
  // Whether the resolved device path is the active kernel console.
  bool IsConsole(const std::string& realPath) const;
  const PosixSerialOptions& Options() const { return options_; }

 private:

  PosixSerialOptions options_;
};

}  // namespace k470
