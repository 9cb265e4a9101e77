// A serial port on another machine: rfc2217://HOST:PORT, served by ser2net
// or a serial device server over Telnet with the COM-PORT-OPTION.
//
// Under CComPort it behaves as a local port does: the line settings, DTR,
// RTS, the handshake and purging become COM-PORT-OPTION commands; DSR and
// CTS are what the server last reported with NOTIFY-MODEMSTATE; received
// data goes to the sink in blocks of at most 80 bytes.
//
// Opening blocks the calling (user-interface) thread for at most the
// connect time-out, name resolution included: the resolver runs on a helper
// thread that is left to finish by itself when it takes longer. One thread
// per open line reads the socket for as long as the line is open, so option
// answers and modem-state reports are taken also while the program's reader
// is paused; the sink only sees data between StartReader and PauseReader.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configtool/serial/port_names.h"
#include "configtool/serial/rfc2217_client.h"
#include "configtool/serial/serial_line.h"

namespace k470 {

struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// What name resolution found: error is a getaddrinfo code (0: addresses),
// systemErrno the errno behind EAI_SYSTEM.
struct Resolution {
  int error = 0;
  int systemErrno = 0;
  std::vector<ResolvedAddress> addresses;
};
using Resolver = std::function<Resolution(const std::string& host, uint16_t port)>;

// getaddrinfo for a TCP connection to host:port.
Resolution ResolveHost(const std::string& host, uint16_t port);

struct NetworkPortOptions {
  // Name resolution, the connection and the server's first answers
  // together. A time-out ends the open like a port that cannot be opened.
  int connectTimeoutMs = 3000;
  // How long Configure waits for the server to confirm the line settings.
  int replyTimeoutMs = 1000;
  // After DTR or RTS changed, how long a read of DSR or CTS that finds them
  // off waits for the server's next modem-state report: servers look at the
  // lines now and then (ser2net about once a second), not at once.
  int modemReportGraceMs = 1500;
  // Runs on a helper thread. Empty: ResolveHost.
  Resolver resolve;
};

class NetworkSerialLine final : public ISerialLine {
 public:
  // Resolves, connects and agrees on the COM-PORT-OPTION; the server must
  // confirm 19200 bit/s before the line counts as open. Null with failure
  // filled (NoConnection, or InUse for a server that closed on us) otherwise.
  static std::unique_ptr<NetworkSerialLine> Open(const std::string& name, const NetworkPortOptions& options,
                                                 OpenFailure& failure);
  ~NetworkSerialLine() override;
  NetworkSerialLine(const NetworkSerialLine&) = delete;
  NetworkSerialLine& operator=(const NetworkSerialLine&) = delete;

  // 19200 8N1 without flow control, modem-state reports for DSR and CTS,
  // both of the server's buffers purged; waits for the server to confirm
  // the settings and fails when it reports others.
  bool Configure() override;
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  // With "lines=ignore" DSR and CTS read as on. False once the connection
  // is gone.
  bool GetModemStatus(uint32_t& status) override;
  // The server has never reported DSR, CTS, DCD or RI on, while it answered
  // the opening (not with "lines=ignore").
  bool ModemLinesSilent() const override;
  bool SetHandshake(bool on) override;
  bool Purge() override;
  // Waits at most 1000 ms for room in the socket (and for a server that
  // asked us to hold back to resume).
  WriteResult Write(const uint8_t* data, size_t length) override;
  bool StartReader(IReceiveSink* sink) override;
  void PauseReader() override;
  // Ends our side of the connection after what was sent and waits up to
  // 250 ms for the server to end its own, so the last commands are not
  // lost to a reset.
  void Close() override;

  // The server closed the connection or it broke (keepalive, reset); the
  // line stays dead: writes fail, DSR reads as off.
  bool DeviceGone() const;
  const NetworkPortAddress& Address() const { return address_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Takes the connected socket and the reader's wake-up descriptor.
  NetworkSerialLine(int socket, int wakeFd, NetworkPortAddress address, NetworkPortOptions options);

  bool Negotiate(Clock::time_point deadline, OpenFailure& failure);
  // honourSuspend: wait while the server has asked us to hold back. The
  // reader's own answers do not, or it would wait for the resume it alone
  // can read.
  WriteResult Send(const std::string& bytes, bool honourSuspend);
  bool SendCommand(uint8_t command, uint8_t value);
  void NoteLineChange();
  void ReaderLoop();
  void Take(const uint8_t* bytes, size_t length);
  void DeliverPending();
  // The connection ended (err 0: the server closed it).
  void Lost(int err);
  void Wake();

  int socket_;
  int wakeFd_;
  std::string start_;  // our opening requests, made before the reader runs
  NetworkPortAddress address_;
  NetworkPortOptions options_;

  mutable std::mutex mutex_;  // everything below up to sendMutex_
  std::condition_variable changed_;
  Rfc2217Client client_;
  std::string pending_;  // data not yet given to the sink
  bool run_ = false;
  bool quit_ = false;
  bool inside_ = false;  // the reader is inside the sink
  bool gone_ = false;
  int goneErrno_ = 0;  // 0: closed by the server
  IReceiveSink* sink_ = nullptr;
  bool lineSeenOn_ = false;  // a modem-state report has shown a line on
  uint64_t lineChanges_ = 0;
  uint64_t lineChangeWaited_ = 0;  // the last change a modem read waited for
  uint64_t reportsAtChange_ = 0;
  Clock::time_point changedAt_{};

  std::mutex sendMutex_;  // one message on the socket at a time; never taken inside mutex_
  std::thread reader_;
};

// The ISerialSystem side: opens a network port by its list name.
std::unique_ptr<ISerialLine> OpenNetworkPort(const std::string& name, const NetworkPortOptions& options,
                                             OpenFailure& failure);

}  // namespace k470
