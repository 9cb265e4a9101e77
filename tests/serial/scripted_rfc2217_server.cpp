#include "tests/serial/scripted_rfc2217_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace k470::testing_support {
namespace {

// The protocol's numbers, written out here on purpose: the server reads
// the protocol on its own, so a fault the program makes both ways shows.
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kComPort = 44, kBinary = 0, kSga = 3;

// Builds a byte string from byte values, so that 0xFF and 0x00 need no escapes inside string
// literals.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Doubles each 0xFF so that Telnet reads it as data: {0x41, 0xFF} becomes {0x41, 0xFF, 0xFF}.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

// Frames a COM-PORT subnegotiation as IAC SB 44 code value IAC SE; the value is escaped so that a
// 0xFF inside it cannot end the frame early.
std::string Sub(uint8_t code, const std::string& value) {
  return Bytes({kIac, kSb, kComPort, code}) + Escaped(value) + Bytes({kIac, kSe});
}

}  // namespace

ScriptedRfc2217Server::ScriptedRfc2217Server() : ScriptedRfc2217Server(Behaviour()) {}

ScriptedRfc2217Server::ScriptedRfc2217Server(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  // Port 0 lets the kernel pick a free port, and getsockname reads back which one. On any failure
  // the constructor returns with port_ still 0 and no thread, so the destructor has nothing to
  // join.
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // Non-blocking, so the drain read in Run never blocks when the counter is already zero.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last, so that Run sees listen_ and wake_ already set.
  thread_ = std::thread([this] { Run(); });
}

ScriptedRfc2217Server::~ScriptedRfc2217Server() {
  {
    std::lock_guard guard(mutex_);
    // Set under the mutex because Run checks stop_ under the same lock at the top of every pass.
    stop_ = true;
  }
  if (wake_ >= 0) {
    // Writing to the eventfd makes it readable, which ends a poll that has no timeout, so Run
    // returns at its next stop_ check.
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  // Joined before CloseLocked, so that the server thread no longer touches client_ when it is
  // closed.
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard guard(mutex_);
    CloseLocked();
  }
  if (listen_ >= 0) ::close(listen_);
  if (wake_ >= 0) ::close(wake_);
}

std::string ScriptedRfc2217Server::Name(const std::string& query) const {
  return "rfc2217://127.0.0.1:" + std::to_string(port_) + query;
}

// The getters return copies under the lock, so a test can read while the server thread keeps
// appending.
std::string ScriptedRfc2217Server::Data() {
  std::lock_guard guard(mutex_);
  return data_;
}
std::string ScriptedRfc2217Server::Raw() {
  std::lock_guard guard(mutex_);
  return raw_;
}
std::vector<std::string> ScriptedRfc2217Server::Commands() {
  std::lock_guard guard(mutex_);
  return commands_;
}
std::vector<std::string> ScriptedRfc2217Server::Negotiations() {
  std::lock_guard guard(mutex_);
  return negotiations_;
}
int ScriptedRfc2217Server::Connections() {
  std::lock_guard guard(mutex_);
  return connections_;
}
bool ScriptedRfc2217Server::ClientConnected() {
  std::lock_guard guard(mutex_);
  return client_ >= 0;
}

// Checks pred about once a millisecond without holding the lock; pred takes it itself through the
// getters. With ms 0 pred is still checked once before giving up.
bool ScriptedRfc2217Server::WaitFor(const std::function<bool()>& pred, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ScriptedRfc2217Server::SendData(const std::string& bytes) {
  std::lock_guard guard(mutex_);
  SendLocked(Escaped(bytes));
}
// Sends the bytes unescaped, for Telnet commands that a test writes itself.
void ScriptedRfc2217Server::SendRaw(const std::string& bytes) {
  std::lock_guard guard(mutex_);
  SendLocked(bytes);
}
void ScriptedRfc2217Server::SendModemState(uint8_t state) {
  std::lock_guard guard(mutex_);
  // Code 107 is NOTIFY-MODEMSTATE, as RFC 2217 numbers its server-to-client commands at 100 plus
  // the command.
  SendLocked(Sub(107, std::string(1, static_cast<char>(state))));
}
void ScriptedRfc2217Server::CloseConnection() {
  std::lock_guard guard(mutex_);
  // The server's thread sees the end in its poll and lets the socket go.
  if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  // Drops pending delayed reports, so none of them goes out after the close.
  scheduled_.clear();
}

// Loops until every byte is sent, retrying on EINTR and giving up on any other error. MSG_NOSIGNAL
// turns a write to a closed peer into EPIPE rather than a SIGPIPE that would end the test process.
void ScriptedRfc2217Server::SendLocked(const std::string& bytes) {
  size_t done = 0;
  while (client_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

void ScriptedRfc2217Server::CloseLocked() {
  if (client_ >= 0) ::close(client_);
  // -1 marks "no client"; ClientConnected, Accept, Run and SendLocked all test for it.
  client_ = -1;
  scheduled_.clear();
}

// Called under the lock from OnCommand. A delay of zero or less sends at once; otherwise the entry
// waits in scheduled_ until Run finds it due.
void ScriptedRfc2217Server::Schedule(int delayMs, std::string bytes) {
  if (delayMs <= 0) {
    SendDue(bytes);
  } else {
    scheduled_.emplace_back(Clock::now() + std::chrono::milliseconds(delayMs), std::move(bytes));
  }
}

// Empty bytes stand for a modem report that is built only when it is sent, so a DTR change that
// comes before the report is due is what the report shows.
void ScriptedRfc2217Server::SendDue(const std::string& bytes) {
  if (!bytes.empty()) {
    SendLocked(bytes);
    return;
  }
  // A modem report tells the lines as they are when it goes out, as a
  // server that looks at them now and then does: DSR and CTS with their
  // change bits.
  const uint8_t state = dtr_ ? 0x33 : 0x03;
  // With DTR set the state is 0x33, the 0x30 line bits on top of the 0x03 change bits that both
  // reports carry.
  SendLocked(Sub(107, std::string(1, static_cast<char>(state))));
}

void ScriptedRfc2217Server::Run() {
  for (;;) {
    int timeout = -1;
    int client;
    {
      std::lock_guard guard(mutex_);
      if (stop_) return;
      const auto now = Clock::now();
      // Sends what is due and sets the poll timeout to the wait until the next entry. The +1 keeps
      // poll from waking just before that entry is due: with 2.4 ms left the count is 2 and the
      // timeout 3. Nothing pending leaves -1, an unbounded wait.
      for (auto it = scheduled_.begin(); it != scheduled_.end();) {
        if (it->first <= now) {
          SendDue(it->second);
          it = scheduled_.erase(it);
        } else {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->first - now).count() + 1;
          timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
          ++it;
        }
      }
      // Copied so that poll runs without the lock, and the test thread can send while the server
      // waits.
      client = client_;
    }
    pollfd fds[3] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}, {client, POLLIN, 0}};
    // Without a client only the first two descriptors are polled. A timeout or an interrupted poll
    // starts the loop over, which checks stop_ and the schedule again.
    if (::poll(fds, client >= 0 ? 3 : 2, timeout) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd counter; otherwise it would stay readable and poll would return
      // at once on every pass.
      uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) Accept();
    // POLLHUP and POLLERR also go to Receive, where recv returns 0 or fails and the connection is
    // closed.
    if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) Receive();
  }
}

void ScriptedRfc2217Server::Accept() {
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard guard(mutex_);
  if (client_ >= 0) {
    ::close(fd);  // one client at a time
    return;
  }
  client_ = fd;
  ++connections_;
  // Decoder, answered negotiations, data count and DTR start afresh for each connection, while
  // Data, Raw, Commands and Negotiations keep growing across connections.
  state_ = 0;
  answered_.clear();
  dataSeen_ = 0;
  dtr_ = false;
  // Silent sends nothing at all, not even the greeting.
  if (behaviour_.silent) return;
  SendLocked(behaviour_.greeting);
  if (behaviour_.closeWithText) {
    // The text and the end of our side; the socket goes once the client
    // has closed its side too, so nothing it sent meanwhile turns our close
    // into a reset that would throw the text away.
    SendLocked(*behaviour_.closeWithText);
    ::shutdown(client_, SHUT_WR);
  }
}

void ScriptedRfc2217Server::Receive() {
  char buffer[4096];
  std::lock_guard guard(mutex_);
  if (client_ < 0) return;
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    // EOF or a real error closes; an EINTR leaves the socket for the next poll.
    if (n == 0 || errno != EINTR) CloseLocked();
    return;
  }
  raw_.append(buffer, static_cast<size_t>(n));
  // Raw is appended first, so it holds the whole chunk; decoding stops once closeAfterData has
  // closed the connection, and the rest of that chunk is not decoded.
  for (ssize_t i = 0; i < n && client_ >= 0; ++i) Decode(static_cast<uint8_t>(buffer[i]));
}

// States: 0 data, 1 after IAC, 2 option byte, 3 inside SB, 4 IAC inside SB.
void ScriptedRfc2217Server::Decode(uint8_t byte) {
  // IAC followed by one of 251 to 254 (WILL, WONT, DO, DONT) expects an option byte, SB opens a
  // subnegotiation, and any other command is dropped. Data bytes leave the switch by break and
  // reach the code after it.
  switch (state_) {
    case 0:
      if (byte == kIac) {
        state_ = 1;
        return;
      }
      break;
    case 1:
      if (byte == kIac) {
        state_ = 0;
        break;  // an escaped 0xFF is data
      }
      if (byte >= kWill) {
        verb_ = byte;
        state_ = 2;
      } else if (byte == kSb) {
        sub_.clear();
        state_ = 3;
      } else {
        state_ = 0;
      }
      return;
    case 2:
      state_ = 0;
      OnOption(verb_, byte);
      return;
    case 3:
      if (byte == kIac) {
        state_ = 4;
      } else {
        sub_.push_back(static_cast<char>(byte));
      }
      return;
    default:
      // Inside SB, IAC IAC is one 0xFF, and IAC SE ends the frame: IAC SB 44 1 a b c d IAC SE
      // hands "\x01abcd" to OnCommand. Any other byte after IAC drops the subnegotiation and
      // returns to data.
      if (byte == kIac) {
        sub_.push_back(static_cast<char>(byte));
        state_ = 3;
      } else {
        state_ = 0;
        if (byte == kSe && !sub_.empty() && static_cast<uint8_t>(sub_[0]) == kComPort) OnCommand(sub_.substr(1));
      }
      return;
  }
  data_.push_back(static_cast<char>(byte));
  // dataSeen_ counts data bytes on this connection; with closeAfterData 3 the third byte sends
  // lastWords, escaped, and closes.
  if (behaviour_.closeAfterData != 0 && ++dataSeen_ == behaviour_.closeAfterData) {
    SendLocked(Escaped(behaviour_.lastWords));
    CloseLocked();
  }
}

// Each negotiation is recorded, but a given verb and option pair is answered only once per
// connection, so a client that repeats a request gets no second reply. WONT and DONT are recorded
// and never answered.
void ScriptedRfc2217Server::OnOption(uint8_t verb, uint8_t option) {
  const std::string said = Bytes({verb, option});
  negotiations_.push_back(said);
  if (behaviour_.silent || std::find(answered_.begin(), answered_.end(), said) != answered_.end()) return;
  answered_.push_back(said);
  if (verb == kWill) {
    // WILL is accepted for binary and suppress-go-ahead, and for COM-PORT only when acceptComPort
    // is set. DO gets WILL only for those two, so the server never offers COM-PORT itself.
    const bool yes = option == kComPort ? behaviour_.acceptComPort : option == kBinary || option == kSga;
    SendLocked(Bytes({kIac, yes ? kDo : kDont, option}));
  } else if (verb == kDo) {
    const bool yes = option == kBinary || option == kSga;
    SendLocked(Bytes({kIac, yes ? kWill : kWont, option}));
  }
}

void ScriptedRfc2217Server::OnCommand(const std::string& command) {
  // Recorded even when silent or empty, so tests see what the client asked for.
  commands_.push_back(command);
  if (behaviour_.silent || command.empty()) return;
  const uint8_t code = static_cast<uint8_t>(command[0]);
  std::string value = command.substr(1);
  // Code 1 is SET-BAUDRATE. A 4-byte value is replaced in network order: a reportBaud of 115200
  // gives 00 01 C2 00.
  if (code == 1 && behaviour_.reportBaud && value.size() == 4) {
    const uint32_t baud = *behaviour_.reportBaud;
    value = Bytes({static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16), static_cast<uint8_t>(baud >> 8),
                   static_cast<uint8_t>(baud)});
  }
  // Each setting is echoed back under code + 100; code 7 is not echoed.
  if (behaviour_.answerSettings && code <= 12 && code != 7) SendLocked(Sub(static_cast<uint8_t>(code + 100), value));
  // Code 11, the client setting its modem-state mask, gets the configured report at once.
  if (code == 11 && behaviour_.modemStateOnMask) {
    SendLocked(Sub(107, std::string(1, static_cast<char>(*behaviour_.modemStateOnMask))));
  }
  // Code 5 with value 8 or 9 turns DTR on or off; the report follows after modemReportDelayMs.
  if (code == 5 && behaviour_.linesFollowDtr && value.size() == 1 && (value[0] == 8 || value[0] == 9)) {
    dtr_ = value[0] == 8;
    Schedule(behaviour_.modemReportDelayMs, std::string());
  }
}

}  // namespace k470::testing_support
