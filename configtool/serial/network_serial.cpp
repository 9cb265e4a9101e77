#include "configtool/serial/network_serial.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "configtool/platform/text.h"

namespace k470 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockSize = 80;
// What a driver would buffer for a paused reader; more is lost, as there.
constexpr size_t kInputBuffer = 8192;
constexpr int kWriteTimeoutMs = 1000;
constexpr uint32_t kBaud = 19200;
// DSR and CTS, and their change bits: the server reports when the masked
// state is not zero, so without the change bits both lines going off would
// never be reported.
constexpr uint8_t kModemMask = cpo::MODEM_DSR | cpo::MODEM_CTS | cpo::MODEM_DELTA_DSR | cpo::MODEM_DELTA_CTS;
// A dead peer (a gateway switched off) sends no close: keepalive notices
// it after about 5 + 3 * 2 s of silence, the user time-out when sent data
// stays unacknowledged for 10 s.
constexpr int kKeepIdleS = 5;
constexpr int kKeepIntervalS = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 10000;
// How long a close waits for the server to close its side.
constexpr int kCloseWaitMs = 250;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

NetworkFailure FailureOfErrno(int err) {
  switch (err) {
    case ECONNREFUSED:
      return NetworkFailure::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return NetworkFailure::Unreachable;
    case ETIMEDOUT:
      return NetworkFailure::TimedOut;
    default:
      return NetworkFailure::Other;
  }
}

void Fail(OpenFailure& failure, NetworkFailure why, int err, std::string detail) {
  failure.error = why == NetworkFailure::Closed ? OpenError::InUse : OpenError::NoConnection;
  failure.network = why;
  failure.sysErrno = err;
  failure.detail = failure.device + ": " + std::move(detail);
}

// What a server said before it closed ("Port already in use"), fit for a
// message: printable ASCII, blanks folded, at most 80 characters.
std::string ServerText(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    const bool printable = c >= 0x20 && c < 0x7F;
    if (!printable || c == ' ') {
      if (!text.empty() && text.back() != ' ') text.push_back(' ');
    } else {
      text.push_back(c);
    }
    if (text.size() >= 80) break;
  }
  return TrimRight(text);
}

struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  Resolution result;
};

// A resolver that takes longer than the deadline (a DNS server that never
// answers) is left running on its helper thread; the shared state outlives
// whichever side ends last.
std::optional<Resolution> ResolveWithin(const Resolver& resolve, const std::string& host, uint16_t port,
                                        Clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, resolve, host, port] {
    Resolution result = resolve(host, port);
    std::lock_guard guard(lookup->mutex);
    lookup->result = std::move(result);
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return std::nullopt;
  return std::move(lookup->result);
}

// A connected, non-blocking socket, or -1 with err set.
int Connect(const std::vector<ResolvedAddress>& addresses, Clock::time_point deadline, int& err) {
  err = EHOSTUNREACH;
  for (const ResolvedAddress& address : addresses) {
    const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&pfd, 1, MillisecondsLeft(deadline));
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        ::close(fd);
        err = ETIMEDOUT;
        return -1;  // no time left for another address
      }
      socklen_t size = sizeof err;
      if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
      rc = err == 0 ? 0 : -1;
    } else if (rc < 0) {
      err = errno;
    }
    if (rc == 0) {
      err = 0;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

void TuneSocket(int fd) {
  const int on = 1;
  // Command lines are a few bytes each and wait for their answer.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

}  // namespace

Resolution ResolveHost(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  Resolution resolution;
  resolution.error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolution.error == EAI_SYSTEM) resolution.systemErrno = errno;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    resolution.addresses.push_back(address);
  }
  if (found != nullptr) ::freeaddrinfo(found);
  return resolution;
}

// ---- opening -----------------------------------------------------------------------

std::unique_ptr<NetworkSerialLine> NetworkSerialLine::Open(const std::string& name, const NetworkPortOptions& options,
                                                           OpenFailure& failure) {
  failure = OpenFailure{};
  failure.device = name;
  std::string problem;
  std::optional<NetworkPortAddress> address = ParseNetworkPortName(name, &problem);
  if (!address) {
    Fail(failure, NetworkFailure::BadAddress, EINVAL, problem);
    return nullptr;
  }
  failure.device = address->Endpoint();
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);

  std::optional<Resolution> resolution =
      ResolveWithin(options.resolve ? options.resolve : Resolver(ResolveHost), address->host, address->port, deadline);
  if (!resolution) {
    failure.timeoutMs = options.connectTimeoutMs;
    Fail(failure, NetworkFailure::TimedOut, ETIMEDOUT, "name resolution timed out");
    return nullptr;
  }
  if (resolution->error != 0 || resolution->addresses.empty()) {
    const int code = resolution->error;
    if (code == EAI_SYSTEM) {
      const int err = resolution->systemErrno;
      Fail(failure, NetworkFailure::Other, err, std::string("getaddrinfo: ") + std::strerror(err));
    } else {
      Fail(failure, NetworkFailure::UnknownHost, 0,
           std::string("getaddrinfo: ") + (code != 0 ? ::gai_strerror(code) : "no address"));
    }
    return nullptr;
  }

  int err = 0;
  const int fd = Connect(resolution->addresses, deadline, err);
  if (fd < 0) {
    const NetworkFailure why = FailureOfErrno(err);
    if (why == NetworkFailure::TimedOut) failure.timeoutMs = options.connectTimeoutMs;
    Fail(failure, why, err, std::string("connect: ") + std::strerror(err));
    return nullptr;
  }
  TuneSocket(fd);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int eventErr = errno;
    ::close(fd);
    Fail(failure, NetworkFailure::Other, eventErr, std::string("eventfd: ") + std::strerror(eventErr));
    return nullptr;
  }
  std::unique_ptr<NetworkSerialLine> line(new NetworkSerialLine(fd, wake, *address, options));
  if (!line->Negotiate(deadline, failure)) return nullptr;  // the line closes with its object
  return line;
}

std::unique_ptr<ISerialLine> OpenNetworkPort(const std::string& name, const NetworkPortOptions& options,
                                             OpenFailure& failure) {
  return NetworkSerialLine::Open(name, options, failure);
}

NetworkSerialLine::NetworkSerialLine(int socket, int wakeFd, NetworkPortAddress address, NetworkPortOptions options)
    : socket_(socket),
      wakeFd_(wakeFd),
      address_(std::move(address)),
      options_(std::move(options)) {
  // Our requests are on record before the reader can take the server's
  // greeting, which may well arrive first.
  start_ = client_.Start();
  reader_ = std::thread([this] { ReaderLoop(); });
}

NetworkSerialLine::~NetworkSerialLine() { Close(); }

bool NetworkSerialLine::Negotiate(Clock::time_point deadline, OpenFailure& failure) {
  // A server that closes at once usually says why first (ser2net: "Port
  // already in use").
  auto closed = [&] {
    const int err = goneErrno_;
    Fail(failure, NetworkFailure::Closed, err,
         err == 0 ? "the server closed the connection" : std::string("connection lost: ") + std::strerror(err));
    failure.serverText = ServerText(pending_);
    return false;
  };
  auto timedOut = [&](const char* what) {
    failure.timeoutMs = options_.connectTimeoutMs;
    Fail(failure, NetworkFailure::TimedOut, ETIMEDOUT, what);
    return false;
  };

  if (Send(start_, false) == WriteResult::Failed) {
    std::lock_guard guard(mutex_);
    return closed();
  }
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline,
                      [&] { return gone_ || client_.ComPortState() != Rfc2217Client::ComPort::Pending; });
  if (gone_) return closed();
  switch (client_.ComPortState()) {
    case Rfc2217Client::ComPort::Pending:
      return timedOut("no answer to the COM-PORT-OPTION");
    case Rfc2217Client::ComPort::Refused:
      Fail(failure, NetworkFailure::NotRfc2217, 0, "the server refused the COM-PORT-OPTION");
      return false;
    case Rfc2217Client::ComPort::Accepted:
      break;
  }
  client_.ForgetReports();
  lock.unlock();
  if (Send(Rfc2217Client::SetBaudrate(kBaud), false) == WriteResult::Failed) {
    lock.lock();
    return closed();
  }
  // The port is served once the server answers a setting: before that a
  // server may still turn us away.
  lock.lock();
  changed_.wait_until(lock, deadline,
                      [&] { return gone_ || client_.Reported(cpo::SET_BAUDRATE).has_value(); });
  if (gone_) return closed();
  if (!client_.Reported(cpo::SET_BAUDRATE)) return timedOut("no answer to SET-BAUDRATE");
  // Whatever came before the port was served is the server's talk, not the
  // adapter's.
  pending_.clear();
  return true;
}

// ---- the line --------------------------------------------------------------------------

WriteResult NetworkSerialLine::Send(const std::string& bytes, bool honourSuspend) {
  std::lock_guard sendGuard(sendMutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  bool started = false;  // we waited or sent: no longer "failed at once"
  {
    std::unique_lock lock(mutex_);
    if (gone_ || socket_ < 0) return WriteResult::Failed;
    if (honourSuspend && client_.Suspended()) {
      started = true;
      changed_.wait_until(lock, deadline, [&] { return gone_ || !client_.Suspended(); });
      if (gone_ || client_.Suspended()) return WriteResult::FailedAfterWait;
    }
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      started = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = MillisecondsLeft(deadline);
      if (left <= 0) return WriteResult::FailedAfterWait;
      pollfd pfd{socket_, POLLOUT, 0};
      started = true;
      if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return WriteResult::FailedAfterWait;
      continue;
    }
    // A reset or broken connection; the reader sees it too and marks the
    // line gone.
    return started ? WriteResult::FailedAfterWait : WriteResult::Failed;
  }
  return WriteResult::Written;
}

bool NetworkSerialLine::SendCommand(uint8_t command, uint8_t value) {
  return Send(Rfc2217Client::Command(command, value), true) != WriteResult::Failed;
}

bool NetworkSerialLine::Configure() {
  {
    std::lock_guard guard(mutex_);
    if (gone_) return false;
    client_.ForgetReports();
    pending_.clear();
  }
  const std::string settings =
      Rfc2217Client::SetBaudrate(kBaud) + Rfc2217Client::Command(cpo::SET_DATASIZE, 8) +
      Rfc2217Client::Command(cpo::SET_PARITY, cpo::PARITY_NONE) +
      Rfc2217Client::Command(cpo::SET_STOPSIZE, cpo::STOPSIZE_1) +
      Rfc2217Client::Command(cpo::SET_CONTROL, cpo::CONTROL_NO_FLOW) +
      Rfc2217Client::Command(cpo::SET_MODEMSTATE_MASK, kModemMask) +
      Rfc2217Client::Command(cpo::PURGE_DATA, cpo::PURGE_BOTH);
  if (Send(settings, true) != WriteResult::Written) return false;

  const uint8_t checked[] = {cpo::SET_BAUDRATE, cpo::SET_DATASIZE, cpo::SET_PARITY, cpo::SET_STOPSIZE};
  const uint32_t wanted[] = {kBaud, 8, cpo::PARITY_NONE, cpo::STOPSIZE_1};
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(options_.replyTimeoutMs), [&] {
    return gone_ || std::all_of(std::begin(checked), std::end(checked),
                                [&](uint8_t command) { return client_.Reported(command).has_value(); });
  });
  if (gone_) return false;
  // A server that does not answer a setting leaves it as asked; one that
  // answers with another value cannot run the line the adapter needs.
  for (size_t i = 0; i < std::size(checked); ++i) {
    const std::optional<uint32_t> reported = client_.Reported(checked[i]);
    if (reported && *reported != wanted[i]) return false;
  }
  return true;
}

void NetworkSerialLine::NoteLineChange() {
  std::lock_guard guard(mutex_);
  ++lineChanges_;
  reportsAtChange_ = client_.ModemReports();
  changedAt_ = Clock::now();
}

bool NetworkSerialLine::SetDtr(bool on) {
  NoteLineChange();
  return SendCommand(cpo::SET_CONTROL, on ? cpo::CONTROL_DTR_ON : cpo::CONTROL_DTR_OFF);
}

bool NetworkSerialLine::SetRts(bool on) {
  NoteLineChange();
  return SendCommand(cpo::SET_CONTROL, on ? cpo::CONTROL_RTS_ON : cpo::CONTROL_RTS_OFF);
}

bool NetworkSerialLine::GetModemStatus(uint32_t& status) {
  std::unique_lock lock(mutex_);
  if (gone_) return false;
  if (address_.ignoreLines) {
    status = MS_DSR_ON | MS_CTS_ON;
    return true;
  }
  constexpr uint8_t kBoth = cpo::MODEM_DSR | cpo::MODEM_CTS;
  if ((client_.ModemState() & kBoth) != kBoth && lineChangeWaited_ < lineChanges_) {
    // Once per change of our lines: later reads take what is known.
    lineChangeWaited_ = lineChanges_;
    const uint64_t before = reportsAtChange_;
    changed_.wait_until(lock, changedAt_ + std::chrono::milliseconds(options_.modemReportGraceMs),
                        [&] { return gone_ || client_.ModemReports() > before; });
    if (gone_) return false;
  }
  const uint8_t state = client_.ModemState();
  status = ((state & cpo::MODEM_DSR) ? MS_DSR_ON : 0) | ((state & cpo::MODEM_CTS) ? MS_CTS_ON : 0);
  return true;
}

bool NetworkSerialLine::ModemLinesSilent() const {
  std::lock_guard guard(mutex_);
  return !address_.ignoreLines && !gone_ && !lineSeenOn_;
}

bool NetworkSerialLine::SetHandshake(bool on) {
  return SendCommand(cpo::SET_CONTROL, on ? cpo::CONTROL_HARDWARE_FLOW : cpo::CONTROL_NO_FLOW);
}

bool NetworkSerialLine::Purge() {
  {
    std::lock_guard guard(mutex_);
    pending_.clear();
  }
  return SendCommand(cpo::PURGE_DATA, cpo::PURGE_BOTH);
}

WriteResult NetworkSerialLine::Write(const uint8_t* data, size_t length) {
  return Send(Rfc2217Client::EscapeData(data, length), true);
}

bool NetworkSerialLine::DeviceGone() const {
  std::lock_guard guard(mutex_);
  return gone_;
}

// ---- the reader --------------------------------------------------------------------------

void NetworkSerialLine::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(wakeFd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

bool NetworkSerialLine::StartReader(IReceiveSink* sink) {
  if (sink == nullptr) return false;
  PauseReader();
  {
    std::lock_guard guard(mutex_);
    // A connection that went while the port was being prepared does not
    // come back: the open fails as a port that went away would.
    if (gone_ || quit_) return false;
    sink_ = sink;
    run_ = true;
  }
  Wake();  // for data that came while paused
  return true;
}

void NetworkSerialLine::PauseReader() {
  std::unique_lock lock(mutex_);
  run_ = false;
  if (std::this_thread::get_id() == reader_.get_id()) return;
  changed_.wait(lock, [this] { return !inside_; });
}

void NetworkSerialLine::Close() {
  if (reader_.joinable()) {
    // From inside the sink it would join itself; refused as on a local port.
    if (std::this_thread::get_id() == reader_.get_id()) return;
    PauseReader();
    // Our last commands (lines off, purge) must reach the server, but a
    // socket closed with answers still unread is reset, and the reset
    // throws away what was still to be sent. So our side ends first and
    // the reader takes what the server still says until it closes too.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_WR);
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [this] { return gone_; });
      quit_ = true;
    }
    Wake();
    reader_.join();
  }
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

void NetworkSerialLine::ReaderLoop() {
  uint8_t buffer[4096];
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) {
      Lost(errno);
      return;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    {
      std::lock_guard guard(mutex_);
      if (quit_) return;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
      if (n > 0) {
        Take(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        const int err = n == 0 ? 0 : errno;
        // What came before the end still reaches the program.
        DeliverPending();
        Lost(err);
        return;
      }
    }
    DeliverPending();
  }
}

void NetworkSerialLine::Lost(int err) {
  std::unique_lock lock(mutex_);
  gone_ = true;
  goneErrno_ = err;
  // A running reader's sink hears of it once, after the last bytes. Told
  // while still inside, so a pause waits for it and the notice never
  // reaches a sink that has let go of this line. During a close (reader
  // paused) the end is ours and nobody's news.
  if (run_ && !quit_) {
    IReceiveSink* sink = sink_;
    inside_ = true;
    lock.unlock();
    sink->OnDeviceLost();
    lock.lock();
    inside_ = false;
  }
  changed_.notify_all();
}

// The modem state's upper half: DCD, RI, DSR and CTS as they are (the lower
// half says which of them changed).
constexpr uint8_t kModemLinesOn = 0xF0;

void NetworkSerialLine::Take(const uint8_t* bytes, size_t length) {
  std::string data;
  std::string reply;
  {
    std::lock_guard guard(mutex_);
    client_.Receive(bytes, length, data, reply);
    if ((client_.ModemState() & kModemLinesOn) != 0) lineSeenOn_ = true;
    pending_.append(data, 0, std::min(data.size(), kInputBuffer - std::min(kInputBuffer, pending_.size())));
    changed_.notify_all();
  }
  if (!reply.empty()) Send(reply, false);
}

void NetworkSerialLine::DeliverPending() {
  std::unique_lock lock(mutex_);
  while (run_ && !quit_ && !pending_.empty()) {
    uint8_t block[kBlockSize];
    const size_t n = std::min(kBlockSize, pending_.size());
    std::memcpy(block, pending_.data(), n);
    pending_.erase(0, n);
    IReceiveSink* sink = sink_;
    inside_ = true;
    lock.unlock();
    sink->OnReceived(block, n);
    lock.lock();
    inside_ = false;
    changed_.notify_all();
  }
}

}  // namespace k470
