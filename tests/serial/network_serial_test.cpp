// The network port against a scripted RFC 2217 server on 127.0.0.1: the
// conversation at open and configuration, refusals, 0xFF both ways, the
// probe through modem-state reports, data held while the reader is paused,
// a server that closes in the middle of a command, and every way a
// connection fails to come about, each with its reason.
#include "configtool/serial/network_serial.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "configtool/platform/messages.h"
#include "configtool/platform/virtual_host.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/posix_serial.h"
#include "tests/serial/fake_tree.h"
#include "tests/serial/scripted_rfc2217_server.h"

namespace k470 {
namespace {

using testing_support::ScriptedRfc2217Server;
using Behaviour = ScriptedRfc2217Server::Behaviour;
using Clock = std::chrono::steady_clock;

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A COM-PORT-OPTION command as the server records it.
std::string Cmd(int code, std::initializer_list<int> value) { return B({code}) + B(value); }

// The program's waits, but a shorter grace for modem reports, so a probe
// that finds no station gives up sooner. Waits that must run out in a test
// are shortened where that test needs it.
NetworkPortOptions Quick() {
  NetworkPortOptions options;
  options.modemReportGraceMs = 1000;
  return options;
}

class Sink : public IReceiveSink {
 public:
  void OnReceived(const uint8_t* data, size_t length) override {
    std::lock_guard guard(mutex);
    bytes.append(reinterpret_cast<const char*>(data), length);
    blocks.push_back(length);
  }
  void OnDeviceLost() override { ++lost; }
  std::string Bytes() {
    std::lock_guard guard(mutex);
    return bytes;
  }
  std::vector<size_t> Blocks() {
    std::lock_guard guard(mutex);
    return blocks;
  }
  std::mutex mutex;
  std::string bytes;
  std::vector<size_t> blocks;
  std::atomic<int> lost{0};
};

bool WaitFor(const std::function<bool()>& pred, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::unique_ptr<NetworkSerialLine> OpenLine(const std::string& name, OpenFailure& failure,
                                            NetworkPortOptions options = Quick()) {
  return NetworkSerialLine::Open(name, options, failure);
}

// A line to a scripted server, opened (and configured). The sink goes
// last, after the line that calls it.
class NetworkLineTest : public ::testing::Test {
 protected:
  void Connect(Behaviour behaviour = {}, bool configure = true) {
    line.reset();
    server = std::make_unique<ScriptedRfc2217Server>(std::move(behaviour));
    OpenFailure failure;
    line = OpenLine(server->Name(), failure);
    ASSERT_TRUE(line) << failure.detail;
    if (configure) {
      ASSERT_TRUE(line->Configure());
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(line->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), WriteResult::Written);
  }

  Sink sink;
  std::unique_ptr<ScriptedRfc2217Server> server;
  std::unique_ptr<NetworkSerialLine> line;
};

// ---- the conversation ----------------------------------------------------------------------

TEST_F(NetworkLineTest, OpenAndConfigureSayWhatTheLineNeeds) {
  ASSERT_NO_FATAL_FAILURE(Connect({}, false));
  EXPECT_EQ(line->Address().Endpoint(), "127.0.0.1:" + std::to_string(server->Port()));
  // Our offers come first, then 19200 bit/s before the port counts as open.
  EXPECT_EQ(server->Raw().substr(0, 9), B({255, 251, 44, 255, 251, 0, 255, 253, 0}));
  EXPECT_EQ(server->Commands(), std::vector<std::string>{Cmd(1, {0, 0, 0x4b, 0})});

  ASSERT_TRUE(line->Configure());
  const std::vector<std::string> settings{Cmd(1, {0, 0, 0x4b, 0}), Cmd(2, {8}), Cmd(3, {1}), Cmd(4, {1}),
                                          Cmd(5, {1}),  Cmd(11, {0x33}), Cmd(12, {3})};
  ASSERT_TRUE(server->WaitFor([&] { return server->Commands().size() == 1 + settings.size(); }, 2000));
  std::vector<std::string> commands = server->Commands();
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()), settings);

  // Lines, handshake and purge, in the program's order.
  EXPECT_TRUE(line->SetDtr(true));
  EXPECT_TRUE(line->SetRts(false));
  EXPECT_TRUE(line->SetHandshake(true));
  EXPECT_TRUE(line->SetHandshake(false));
  EXPECT_TRUE(line->Purge());
  EXPECT_TRUE(line->SetRts(true));
  EXPECT_TRUE(line->SetDtr(false));
  const std::vector<std::string> controls{Cmd(5, {8}), Cmd(5, {12}), Cmd(5, {3}), Cmd(5, {1}),
                                          Cmd(12, {3}), Cmd(5, {11}), Cmd(5, {9})};
  const size_t all = 1 + settings.size() + controls.size();
  ASSERT_TRUE(server->WaitFor([&] { return server->Commands().size() == all; }, 2000));
  commands = server->Commands();
  EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<long>(controls.size()), commands.end()), controls);
  EXPECT_EQ(server->Data(), "");
}

TEST_F(NetworkLineTest, ServerOptionsAreAnsweredAndRefusalsEndTheOpen) {
  // A server in ser2net's manner offers echo, which would send our lines
  // back as if the adapter had answered them; and it asks for a terminal
  // type we do not have.
  ASSERT_NO_FATAL_FAILURE(Connect({.greeting = B({255, 251, 1, 255, 253, 24, 255, 251, 3})}, false));
  ASSERT_TRUE(server->WaitFor([&] { return server->Negotiations().size() >= 6; }, 2000));
  const auto said = server->Negotiations();
  for (const std::string& answer : {B({254, 1}), B({252, 24}), B({253, 3})}) {
    EXPECT_NE(std::find(said.begin(), said.end(), answer), said.end()) << int(uint8_t(answer[0]));
  }

  // A server that runs the line at another rate.
  ASSERT_NO_FATAL_FAILURE(Connect({.reportBaud = 9600}, false));
  EXPECT_FALSE(line->Configure());

  // The COM-PORT-OPTION refused: not a port we can run.
  ScriptedRfc2217Server refusing({.acceptComPort = false});
  OpenFailure failure;
  EXPECT_FALSE(OpenLine(refusing.Name(), failure));
  EXPECT_EQ(failure.error, OpenError::NoConnection);
  EXPECT_EQ(failure.network, NetworkFailure::NotRfc2217);
  EXPECT_EQ(failure.device, "127.0.0.1:" + std::to_string(refusing.Port()));
  EXPECT_TRUE(refusing.WaitFor([&] { return !refusing.ClientConnected(); }, 2000)) << "the connection stays open";
}

TEST_F(NetworkLineTest, ByteFFIsDoubledOnTheWireBothWays) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(line->StartReader(&sink));

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string out = "AT\xff\r" + all + "\xff\xff";
  ASSERT_NO_FATAL_FAILURE(Send(out));
  ASSERT_TRUE(server->WaitFor([&] { return server->Data().size() >= out.size(); }, 2000));
  EXPECT_EQ(server->Data(), out);
  const std::string raw = server->Raw();
  EXPECT_NE(raw.find("AT\xff\xff\r"), std::string::npos);
  EXPECT_NE(raw.find("\xfe\xff\xff\xff\xff\xff\xff"), std::string::npos);  // ...FE FF, then FF FF

  server->SendData("\xff" "OK\xff\r\n" + all);
  ASSERT_TRUE(WaitFor([&] { return sink.Bytes().size() >= 6 + all.size(); }, 2000));
  EXPECT_EQ(sink.Bytes(), "\xff" "OK\xff\r\n" + all);
  for (size_t block : sink.Blocks()) EXPECT_LE(block, 80u);
}

TEST_F(NetworkLineTest, DataWaitsWhileTheReaderIsPausedAndPurgeDropsIt) {
  ASSERT_NO_FATAL_FAILURE(Connect());

  // Before the reader runs, data is held as a driver would hold it.
  server->SendData(std::string(200, 'a'));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(line->StartReader(&sink));
  ASSERT_TRUE(WaitFor([&] { return sink.Bytes().size() == 200; }, 2000));
  EXPECT_EQ(sink.Blocks(), (std::vector<size_t>{80, 80, 40}));

  line->PauseReader();
  server->SendData("late");
  const auto serverSent = server->Commands().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink.Bytes().size(), 200u) << "nothing reaches a paused sink";
  EXPECT_TRUE(line->Purge());
  ASSERT_TRUE(server->WaitFor([&] { return server->Commands().size() > serverSent; }, 2000));
  ASSERT_TRUE(line->StartReader(&sink));
  server->SendData("fresh");
  ASSERT_TRUE(WaitFor([&] { return sink.Bytes().size() >= 205; }, 2000));
  EXPECT_EQ(sink.Bytes().substr(200), "fresh");
}

TEST_F(NetworkLineTest, SuspendedByTheServerAWriteWaitsForTheResume) {
  ASSERT_NO_FATAL_FAILURE(Connect({}, false));
  // The data behind the request shows when the request has been taken.
  server->SendRaw(B({255, 250, 44, 108, 255, 240}) + "x");
  ASSERT_TRUE(line->StartReader(&sink));
  ASSERT_TRUE(WaitFor([&] { return sink.Bytes() == "x"; }, 2000));
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server->SendRaw(B({255, 250, 44, 109, 255, 240}));
  });
  const auto start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Send("AT\r"));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  resume.join();
  EXPECT_TRUE(server->WaitFor([&] { return server->Data() == "AT\r"; }, 2000));
}

// ---- the probe through modem-state reports ----------------------------------------------------

struct Listener : IPortListener {
  void OnReceive(const uint8_t* bytes, uint32_t count) override {
    received.append(reinterpret_cast<const char*>(bytes), count);
  }
  void OnPortOpened() override { events += 'O'; }
  void OnPortClosed() override { events += 'C'; }
  void OnPortLost() override { events += 'L'; }
  std::string received, events;
};

// The virtual host, whose Sleep may also take its time for real: a server
// reports each change of DTR as it comes, and only the probe's real waits
// let the reports of its earlier steps arrive before it reads DSR.
class ProbeHost : public VirtualHost {
 public:
  void Sleep(uint32_t ms) override {
    if (realTime) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    VirtualHost::Sleep(ms);
  }
  bool realTime = false;
};

// CComPort on the virtual host with the real network line under it: the
// probe's waits are virtual unless a test asks otherwise, the network is
// real.
class NetworkPortTest : public ::testing::Test {
 protected:
  void Use(const std::string& name, NetworkPortOptions network = Quick()) {
    tree.SetEnv("K470_PORTS", name);
    options = tree.Options();
    options.network = network;
    system = std::make_unique<PosixSerialSystem>(options);
    port = std::make_unique<CComPort>(host, *system);
    port->SetListener(&listener);
    host.SetThreadMessageHandler([this](uint32_t message, uintptr_t, intptr_t) {
      if (message == WM_SERIAL_RECEIVED) port->DeliverReceived();
    });
  }
  void TearDown() override {
    if (port) port->Close(true);
  }

  testing_support::FakeTree tree;
  PosixSerialOptions options;
  ProbeHost host;
  std::unique_ptr<PosixSerialSystem> system;
  std::unique_ptr<CComPort> port;
  Listener listener;
};

TEST_F(NetworkPortTest, TheProbeReadsTheRemoteLines) {
  struct Case {
    const char* what;
    Behaviour behaviour;
    const char* query;
    LinkState state;
    bool realTime;
    // The failure says the server may pass on no lines at all: none was
    // ever reported on, while the server answered everything else.
    bool linesSilent = false;
  };
  const Case cases[] = {
      {"DSR and CTS follow DTR at once", {.linesFollowDtr = true}, "", LINK_OPEN, true},
      {"reported a while after the change, within the grace",
       {.linesFollowDtr = true, .modemReportDelayMs = 200}, "", LINK_OPEN, true},
      {"reported too late", {.linesFollowDtr = true, .modemReportDelayMs = 5000}, "", LINK_NO_STATION, true, true},
      {"every line off (ser2net before a pseudo-terminal)", {.modemStateOnMask = 0}, "", LINK_NO_STATION, false,
       true},
      {"nothing reported at all", {}, "", LINK_NO_STATION, false, true},
      {"DSR without CTS", {.modemStateOnMask = 0x20}, "", LINK_NO_STATION, false},
      {"lines ignored by the name's option", {.modemStateOnMask = 0}, "?lines=ignore", LINK_OPEN, false},
      {"nothing reported, lines ignored", {}, "?lines=ignore", LINK_OPEN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRfc2217Server server(c.behaviour);
    host.realTime = c.realTime;
    Use(server.Name(c.query));
    EXPECT_EQ(port->Open(server.Name(c.query)), c.state == LINK_OPEN) << port->LastOpenFailure().detail;
    EXPECT_EQ(port->GetState(), c.state);
    EXPECT_EQ(port->IsDsrOn(), c.state == LINK_OPEN);
    EXPECT_EQ(port->LastOpenFailure().modemLinesSilent, c.linesSilent);
    if (c.state == LINK_OPEN) {
      // After the probe the handshake is on.
      EXPECT_TRUE(server.WaitFor(
          [&] {
            const auto commands = server.Commands();
            return std::find(commands.begin(), commands.end(), Cmd(5, {3})) != commands.end();
          },
          2000));
    }
    port->Close(true);
    port.reset();
  }
}

TEST_F(NetworkPortTest, AnAdapterBehindTheServerAnswersThroughCComPort) {
  ScriptedRfc2217Server server({.modemStateOnMask = 0x33});
  Use(server.Name());
  ASSERT_EQ(port->GetPortNames(), std::vector<std::string>{server.Name()});
  ASSERT_TRUE(port->Open(server.Name())) << port->LastOpenFailure().detail;
  EXPECT_EQ(listener.events, "O");
  EXPECT_TRUE(port->Write("AT\r"));
  ASSERT_TRUE(server.WaitFor([&] { return server.Data() == "AT\r"; }, 2000));
  server.SendData("AT\r\r\nOK\r\n");
  EXPECT_TRUE(host.RunUntilReal([&] { return listener.received == "AT\r\r\nOK\r\n"; }, 2000)) << listener.received;

  // Closing drops the lines and the handshake on the far side.
  const size_t before = server.Commands().size();
  port->Close(true);
  EXPECT_EQ(listener.events, "OC");
  ASSERT_TRUE(server.WaitFor([&] { return !server.ClientConnected(); }, 2000));
  const auto commands = server.Commands();
  EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<long>(before), commands.end()),
            (std::vector<std::string>{Cmd(5, {1}), Cmd(5, {12}), Cmd(5, {9}), Cmd(12, {3})}));
}

TEST_F(NetworkPortTest, AServerThatClosesInTheMiddleOfACommand) {
  // It takes the command, says half an answer and hangs up.
  ScriptedRfc2217Server server({.modemStateOnMask = 0x33, .closeAfterData = 4, .lastWords = "AT\r\r"});
  Use(server.Name());
  ASSERT_TRUE(port->Open(server.Name())) << port->LastOpenFailure().detail;
  EXPECT_TRUE(port->Write("ATI\r"));
  // What came before the end is delivered, then the loss is reported once,
  // as for a local adapter pulled out; then the line is dead.
  EXPECT_TRUE(host.RunUntilReal([&] { return listener.events == "OL"; }, 2000)) << listener.events;
  EXPECT_EQ(listener.received, "AT\r\r");
  EXPECT_TRUE(port->DeviceLost());
  EXPECT_FALSE(port->IsDsrOn());
  EXPECT_FALSE(port->Write("AT\r"));
  port->Close(true);
  EXPECT_EQ(listener.events, "OLC");
  EXPECT_EQ(port->GetState(), LINK_IDLE);
}

TEST_F(NetworkLineTest, ALineWhoseConnectionWentDoesNotStartAgain) {
  ASSERT_NO_FATAL_FAILURE(Connect({.modemStateOnMask = 0x33}));
  uint32_t status = 0;
  // The server's modem-state report may come a moment after the open.
  EXPECT_TRUE(WaitFor([&] { return line->GetModemStatus(status) && status == (MS_DSR_ON | MS_CTS_ON); }, 2000))
      << status;
  server->CloseConnection();
  ASSERT_TRUE(WaitFor([&] { return line->DeviceGone(); }, 2000));
  // Nobody was reading yet: no notice; the failing start says it.
  EXPECT_EQ(sink.lost, 0);
  // CComPort then fails the open, as for a device that vanished during the
  // probe.
  EXPECT_FALSE(line->StartReader(&sink));
  EXPECT_FALSE(line->GetModemStatus(status));
  EXPECT_EQ(line->Write(reinterpret_cast<const uint8_t*>("AT\r"), 3), WriteResult::Failed);
  EXPECT_FALSE(line->SetDtr(false));
}

// ---- connections that do not come about ---------------------------------------------------------

// A port on 127.0.0.1 that nobody listens on.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(NetworkOpenFailureTest, EachFailureNamesTheAddressAndTheReason) {
  struct Case {
    const char* what;
    std::function<std::string()> name;
    Resolver resolver;
    OpenError error;
    NetworkFailure network;
  };
  ScriptedRfc2217Server silent({.silent = true});
  ScriptedRfc2217Server inUse({.greeting = B({255, 253, 44}), .closeWithText = "Port already in use\r\n"});
  ScriptedRfc2217Server noSettings({.answerSettings = false});
  const Resolver unknown = [](const std::string&, uint16_t) { return Resolution{EAI_NONAME, 0, {}}; };
  const Case cases[] = {
      {"nothing listens", [] { return "rfc2217://127.0.0.1:" + std::to_string(ClosedPort()); }, {},
       OpenError::NoConnection, NetworkFailure::Refused},
      {"an unknown host", [] { return std::string("rfc2217://no-such-gateway:2001"); }, unknown,
       OpenError::NoConnection, NetworkFailure::UnknownHost},
      {"not Telnet at all", [&] { return silent.Name(); }, {}, OpenError::NoConnection, NetworkFailure::TimedOut},
      {"no answer to the rate", [&] { return noSettings.Name(); }, {}, OpenError::NoConnection,
       NetworkFailure::TimedOut},
      {"turned away", [&] { return inUse.Name(); }, {}, OpenError::InUse, NetworkFailure::Closed},
      {"a bad name", [] { return std::string("rfc2217://gateway:99999"); }, {}, OpenError::NoConnection,
       NetworkFailure::BadAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkPortOptions options = Quick();
    options.connectTimeoutMs = 1000;
    options.resolve = c.resolver;
    OpenFailure failure;
    const std::string name = c.name();
    const auto start = Clock::now();
    EXPECT_FALSE(NetworkSerialLine::Open(name, options, failure));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(options.connectTimeoutMs + 1000));
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(failure.network, c.network);
    EXPECT_FALSE(failure.detail.empty());
    if (c.network != NetworkFailure::BadAddress) {
      EXPECT_EQ("rfc2217://" + failure.device, name);
    }
    if (c.network == NetworkFailure::TimedOut) {
      EXPECT_EQ(failure.timeoutMs, options.connectTimeoutMs);
    }
    if (c.network == NetworkFailure::Closed) {
      EXPECT_EQ(failure.serverText, "Port already in use");
    }
  }
}

TEST(NetworkOpenFailureTest, ASlowNameLookupDoesNotHoldTheOpenPastItsTimeOut) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  NetworkPortOptions options = Quick();
  options.connectTimeoutMs = 300;
  options.resolve = [released](const std::string&, uint16_t) {
    released.wait();
    return Resolution{EAI_AGAIN, 0, {}};
  };
  OpenFailure failure;
  const auto start = Clock::now();
  EXPECT_FALSE(NetworkSerialLine::Open("rfc2217://slow-dns:2001", options, failure));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(failure.network, NetworkFailure::TimedOut);
  EXPECT_EQ(failure.device, "slow-dns:2001");
  release->set_value();  // the helper ends by itself
}

TEST_F(NetworkPortTest, AnUnreachablePortIsAPortThatCannotBeOpened) {
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(ClosedPort());
  Use(name);
  EXPECT_FALSE(port->Open(name));
  EXPECT_EQ(port->GetState(), LINK_NO_PORT);
  EXPECT_EQ(port->LastOpenFailure().network, NetworkFailure::Refused);
  EXPECT_EQ(listener.events, "");
}

TEST(NetworkPortListTest, NetworkPortsComeAfterTheLocalOnes) {
  testing_support::FakeTree tree;
  tree.AddTty("ttyS0", true, 4, true);
  tree.AddTty("ttyUSB0", true, std::nullopt, true);
  PosixSerialSystem listed(tree.Options("rfc2217://gw:2001, /dev/ttyV0,rfc2217://gw:2002?lines=ignore,rfcomm0"));
  EXPECT_EQ(listed.EnumeratePorts(),
            (std::vector<std::string>{"COM1", tree.dev() + "/ttyUSB0", "/dev/ttyV0", "rfcomm0", "rfc2217://gw:2001",
                                      "rfc2217://gw:2002?lines=ignore"}));
  tree.SetEnv("K470_PORTS", "rfc2217://b:1,/dev/pts/9,rfc2217://a:1,COM2");
  PosixSerialSystem only(tree.Options());
  EXPECT_EQ(only.EnumeratePorts(),
            (std::vector<std::string>{"/dev/pts/9", "COM2", "rfc2217://b:1", "rfc2217://a:1"}));
}

}  // namespace
}  // namespace k470
