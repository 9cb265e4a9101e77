// The serial-device interface under CComPort. Three implementations: POSIX
// (termios on a real device or a pseudo-terminal), network (a port served by
// a Telnet COM-PORT-OPTION server such as ser2net) and virtual (in-process,
// with real modem-line semantics, for tests and the in-process simulator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configtool/platform/host.h"

namespace k470 {

// Modem-status bits, as the line reports them.
constexpr uint32_t MS_CTS_ON = 0x10;
constexpr uint32_t MS_DSR_ON = 0x20;

// Why a port could not be opened.
enum class OpenError {
  None,
  NotFound,      // no such device (ENOENT, ENODEV, ENXIO)
  AccessDenied,  // the device exists but we may not use it (EACCES, EPERM)
  InUse,         // the device exists but another program holds it (EBUSY, flock, lock file, console,
                 // a network server that turned us away)
  NoConnection,  // a network port whose server could not be reached or does not serve it
  StaleLock,     // a lock file of a process that is gone, which we may not remove
  Other,         // anything else (the port is not counted as missing)
};

// Why a network port could not be opened, for the message that names the
// address and the reason.
enum class NetworkFailure {
  None,
  BadAddress,   // the name is not a valid rfc2217://HOST:PORT
  UnknownHost,  // the host name does not resolve
  Refused,      // nothing listens at that port
  Unreachable,  // no route to the host or its network
  TimedOut,     // no connection or no answer within the connect time-out
  NotRfc2217,   // the server refused the COM-PORT-OPTION
  Closed,       // the server closed the connection before it served the port
  Other,        // any other system error (sysErrno)
};

struct OpenFailure {
  OpenError error = OpenError::None;
  int sysErrno = 0;    // errno of the failing call, 0 if none
  std::string device;  // the device path that was tried, if any; HOST:PORT for a network port
  std::string detail;  // one line for people: which call failed and why
  NetworkFailure network = NetworkFailure::None;
  std::string serverText;  // what a network server said before it closed, printable ASCII
  int timeoutMs = 0;       // NetworkFailure::TimedOut: the time-out that ran out
  // InUse: the process that holds the port, where it can be found out
  // (0 and empty otherwise). StaleLock: the lock file's path.
  int holderPid = 0;
  std::string holderProgram;
  std::string lockFile;
  // The port opened, but the probe found DSR or CTS off on a line that may
  // pass on no modem lines at all (ISerialLine::ModemLinesSilent).
  bool modemLinesSilent = false;
};

// Whether the device behind a port name is there right now, looked at
// without opening it.
enum class PortPresence {
  Unknown,  // the name is not one that can be looked at (a network port)
  Absent,
  Present,
};

enum class WriteResult {
  Written,          // every byte was handed to the driver
  Failed,           // failed at once; nothing more happened
  FailedAfterWait,  // started but did not complete within the write time-out
};

// Receives the bytes the reader took from the line, in arrival order, in
// chunks of at most 80 bytes. Called on the reader's thread (POSIX) or on the
// thread that fed the virtual line.
class IReceiveSink {
 public:
  virtual void OnReceived(const uint8_t* data, size_t length) = 0;
  // The device went away: a hang-up, EIO or ENXIO (a USB adapter pulled
  // out, a pseudo-terminal whose other end closed, a network peer that
  // hung up). Once per StartReader, on the thread that calls OnReceived,
  // after the last bytes that could still be read. Nothing more arrives
  // until the port is opened again.
  virtual void OnDeviceLost() {}

 protected:
  ~IReceiveSink() = default;
};

// One open port. Everything but the reader runs on the user-interface thread.
class ISerialLine {
 public:
  virtual ~ISerialLine() = default;

  // 19200 bit/s, 8N1, raw bytes, no flow control, DTR and RTS left to us,
  // both directions purged.
  virtual bool Configure() = 0;
  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;
  // MS_DSR_ON and MS_CTS_ON. A device without modem-control lines (a
  // pseudo-terminal) reports both on.
  virtual bool GetModemStatus(uint32_t& status) = 0;
  // True where the lines read as off may only mean that nobody passes them
  // on: a network port whose server has answered us but never reported a
  // line on. Local devices know their lines.
  virtual bool ModemLinesSilent() const { return false; }
  // RTS/CTS hardware handshake on (after the probe) or off (before close).
  virtual bool SetHandshake(bool on) = 0;
  // Drops everything waiting in either direction.
  virtual bool Purge() = 0;
  // Waits at most 1000 ms for the bytes to reach the driver.
  virtual WriteResult Write(const uint8_t* data, size_t length) = 0;
  // Lets the reader run: from now on received bytes go to sink.
  virtual bool StartReader(IReceiveSink* sink) = 0;
  // As StartReader, but read by the loop of the calling (user-interface)
  // thread where the line and the host can: the host watches the device and
  // the sink is called on that thread, between messages and during the
  // host's Sleep. A byte that arrives then wakes one thread, not a reader
  // and then the loop. Elsewhere the reader runs as StartReader's does.
  virtual bool StartReaderOnLoop(IReceiveSink* sink, IHost& loop) {
    (void)loop;
    return StartReader(sink);
  }
  // Stops the reader. On return the reader is not inside the sink and not
  // inside a wait or read on the device, and will not be until StartReader.
  // (A network line keeps reading its socket for the Telnet conversation -
  // modem-state reports, option answers - and only holds received data back;
  // its Close stops that reading before the socket goes.)
  virtual void PauseReader() = 0;
  // Closes the device. The reader must be paused.
  virtual void Close() = 0;
  // The program could not keep up with what this line delivered and
  // dropped that many bytes of it (the oldest waiting). Only a trace of
  // the line has a use for it. User-interface thread.
  virtual void NoteDropped(uint64_t bytes) { (void)bytes; }
};

// Where ports come from.
class ISerialSystem {
 public:
  virtual ~ISerialSystem() = default;
  // The candidate port names in list order, duplicates removed.
  virtual std::vector<std::string> EnumeratePorts() = 0;
  // Opens a port by its list name; on failure returns null and fills failure.
  virtual std::unique_ptr<ISerialLine> Open(const std::string& name, OpenFailure& failure) = 0;
  // Whether the device of a port name is there now, without opening it (a
  // replug watcher asks this). Devices that cannot tell say Unknown.
  virtual PortPresence Presence(const std::string& name) {
    (void)name;
    return PortPresence::Unknown;
  }
};

}  // namespace k470
