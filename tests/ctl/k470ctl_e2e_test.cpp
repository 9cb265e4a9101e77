// The real k470ctl against k470sim on pseudo-terminals, in real time: what
// each subcommand prints and puts on the line, a refusal, a port held by
// another program, a snapshot carried from one adapter to another, and a
// Ctrl+C that still leaves the adapter with "O". Few and focused: the
// behaviour itself is tested in-process on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/settings/temp_dir.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::CountOf;

class K470CtlEndToEndTest : public EndToEndTest {
 protected:
  void TearDown() override {
    second.Kill();
    EndToEndTest::TearDown();
  }

  // Simulator 0 (the fixture's) serves dir/adapter0, simulator 1 dir/adapter1;
  // returns that path.
  std::string StartSimulator(int i, const std::vector<std::string>& statements) {
    const std::string link = "adapter" + std::to_string(i);
    const std::string terminal =
        EndToEndTest::StartSimulator(i == 0 ? simulator : second, link, "sim" + std::to_string(i), statements);
    return terminal.rfind("/dev/pts/", 0) == 0 ? dir + "/" + link : std::string();
  }
  // The log is complete once the simulator has ended.
  std::string SimulatorLog(int i) {
    Child& child = i == 0 ? simulator : second;
    child.Signal(SIGTERM);
    child.WaitFor(std::chrono::seconds(10));
    return ReadFile(dir + "/sim" + std::to_string(i) + ".log");
  }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  // Runs k470ctl to its end; the signals are sent to it meanwhile, back to
  // back, after the delay and, when given, once the log of the simulator
  // whose log is signalLog (simulator 0's by default) shows signalWhen.
  // stdoutFd: its standard output (-1: a file, read into out). With input,
  // its standard input is that file (through a shell that hands its
  // process over).
  Outcome Run(const std::vector<std::string>& arguments, const std::string& ports, std::vector<int> signals = {},
              std::chrono::milliseconds signalAfter = {}, const std::string& signalWhen = "", int stdoutFd = -1,
              const std::string& input = "") {
    std::vector<std::string> args{K470CTL_PATH};
    if (!input.empty()) args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <\"$K470_INPUT\"", K470CTL_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string log = dir + "/ctl" + std::to_string(++runs);
    Outcome outcome;
    if (!program.Spawn(args,
                       Environment({{"K470_PORTS", ports},
                                    {"K470_SETTINGS", dir + "/Lumora.reg"},
                                    {"K470_LOCK_DIR", Locks()},
                                    {"K470_INPUT", input}}),
                       stdoutFd, log)) {
      return outcome;
    }
    if (!signals.empty()) {
      if (!signalWhen.empty()) {
        WaitForText(signalLog.empty() ? dir + "/sim0.log" : signalLog, signalWhen, std::chrono::seconds(30));
      }
      std::this_thread::sleep_for(signalAfter);
      for (int signal : signals) program.Signal(signal);
    }
    if (!program.WaitFor(std::chrono::seconds(60))) {
      program.Kill();
      return outcome;
    }
    outcome.status = WIFEXITED(program.Status()) ? WEXITSTATUS(program.Status()) : -program.Status();
    outcome.out = ReadFile(log);
    outcome.err = ReadFile(log + ".err");
    return outcome;
  }

  // A simulator of its own for one case of a table (in `second`, the one
  // before it ended); its log is the one the signals wait for.
  std::string FreshSimulator(const std::vector<std::string>& statements) {
    second.Kill();
    const std::string name = "fresh" + std::to_string(++freshSimulators);
    const std::string terminal = EndToEndTest::StartSimulator(second, name, name, statements);
    signalLog = dir + "/" + name + ".log";
    return terminal.rfind("/dev/pts/", 0) == 0 ? dir + "/" + name : std::string();
  }
  // The fresh simulator's whole log, once it has ended.
  std::string FreshLog() {
    second.Signal(SIGTERM);
    second.WaitFor(std::chrono::seconds(10));
    return ReadFile(signalLog);
  }
  // The adapter was asked to leave its configuration state, said OK before
  // its terminal closed, and is in its operating state at the end.
  static void ExpectLeftOperating(const std::string& log, const std::string& what) {
    const size_t leave = log.rfind("> AT+KDV24O<CR>");
    ASSERT_NE(leave, std::string::npos) << what << "\n" << log;
    const size_t answered = log.find("<CR><LF>OK<CR><LF>", leave);
    ASSERT_NE(answered, std::string::npos) << what << "\n" << log;
    EXPECT_LT(answered, log.find("* terminal closed", leave)) << what << "\n" << log;
    EXPECT_EQ(log.rfind("adapter: "), log.rfind("adapter: operating state")) << what << "\n" << log;
  }

  Child second;
  int runs = 0;
  int freshSimulators = 0;
  std::string signalLog;
};

TEST_F(K470CtlEndToEndTest, InfoAndSetOnARealTerminalEachEndWithO) {
  const std::string port = StartSimulator(0, {"station Lokal type=handset name=Messplatz mode=0",
                                              "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_FALSE(port.empty());
  const std::string terminal = fs::read_symlink(port).string();

  const Outcome info = Run({"info", "--json"}, port);
  ASSERT_EQ(info.status, 0) << info.err;
  const json document = json::parse(info.out);
  EXPECT_EQ(document["port"]["name"], port);
  EXPECT_EQ(document["local"]["name"], "Messplatz");
  EXPECT_EQ(document["partner"]["name"], "Zentrale");
  EXPECT_EQ(document["operating_mode"]["value"], 0);

  const Outcome set = Run({"set", "bit-rate=9600", "stop-bits=2", "--trace"}, port);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("AT+KDV24\\R5"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("AT+KDV24\\F9"), std::string::npos) << set.out;
  // The trace shows the same lines going out, with times.
  EXPECT_NE(set.err.find(" > AT+KDV24\\R5<CR>"), std::string::npos) << set.err;

  const Outcome refused = Run({"set", "parity=X"}, port);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("gerade ( E )"), std::string::npos) << refused.err;

  const std::string log = SimulatorLog(0);
  // Two runs reached the adapter, each left it once.
  EXPECT_EQ(testing_support::CountOf(log, "> AT+KDV24O<CR>"), 2u) << log;
  EXPECT_EQ(testing_support::CountOf(log, "> AT+KDV24\\R5<CR>"), 1u) << log;
  EXPECT_EQ(testing_support::CountOf(log, "> AT^GETPRE<CR>"), 2u) << log;
  // No lock file is left behind.
  EXPECT_FALSE(fs::exists(LockFile(terminal)));
  EXPECT_TRUE(fs::is_empty(Locks()));
}

TEST_F(K470CtlEndToEndTest, ASnapshotOfOneAdapterRestoredOnAnotherGivesItsSettings) {
  const std::string source =
      StartSimulator(0, {"station Quelle type=base name=Quelle mode=0 bitrate=5 format=1 flow=3"});
  const std::string target = StartSimulator(1, {"station Ziel type=base name=Ziel"});
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(target.empty());
  const std::string file = dir + "/quelle.json";

  ASSERT_EQ(Run({"--port", source, "snapshot", file}, source + "," + target).status, 0);
  // Restored from standard input.
  const Outcome restore = Run({"--port", target, "restore", "-"}, source + "," + target, {}, {}, "", -1, file);
  ASSERT_EQ(restore.status, 0) << restore.err << restore.out;
  const Outcome after = Run({"-p", target, "--json", "info"}, target);
  ASSERT_EQ(after.status, 0) << after.err;
  const json info = json::parse(after.out);
  const json snapshot = json::parse(ReadFile(file));
  EXPECT_EQ(info["operating_mode"]["value"], snapshot["settings"]["mode"]);
  EXPECT_EQ(info["line"]["bit_rate"], snapshot["settings"]["bit_rate"]);
  EXPECT_EQ(info["line"]["character_format"], snapshot["settings"]["character_format"]);
  EXPECT_EQ(info["line"]["flow_control"]["value"], snapshot["settings"]["flow_control"]);
  EXPECT_EQ(info["local"]["name"], "Quelle");
  EXPECT_EQ(snapshot["settings"]["character_format"], "7O1");
}

// What is no snapshot file, as the real program meets it: a FIFO whose
// writer never writes and an endless device are refused at once, standard
// input that never ends is ended by Ctrl+C or by its size, text nested
// 30 000 levels deep is refused before it is parsed. None of them opens a
// port.
TEST_F(K470CtlEndToEndTest, RestoreRefusesWhatIsNoSnapshotAndCtrlCEndsAWaitForStandardInput) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never writes: a reader waits for it for ever.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string deep = dir + "/deep.json";
  {
    std::ofstream out(deep);
    out << "{\"format\":\"k470ctl.snapshot\",\"version\":1,\"identification\":{},\"settings\":{\"mode\":5,\"x\":"
        << std::string(30000, '[') << std::string(30000, ']') << "}}";
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int signal;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"restore", fifo}, "", 0, 2, fifo + ": not a snapshot file: it is a FIFO, not a regular file"},
      {{"restore", "/dev/zero"}, "", 0, 2, "/dev/zero: not a snapshot file: it is a character device"},
      {{"restore", deep}, "", 0, 2, deep + ": not a snapshot: nested more than 8 levels deep"},
      {{"restore", "-"}, "/dev/zero", 0, 2, "standard input: not a snapshot: larger than 65536 bytes"},
      {{"restore", "-"}, fifo, SIGINT, 130, "ended by a signal while reading the snapshot"},
      {{"restore", "-"}, fifo, SIGTERM, 143, "ended by a signal while reading the snapshot"},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments) + " < " + c.input;
    const auto start = Clock::now();
    const Outcome outcome = Run(c.arguments, "", c.signal != 0 ? std::vector<int>{c.signal} : std::vector<int>{},
                                std::chrono::milliseconds(500), "", -1, c.input);
    EXPECT_EQ(outcome.status, c.status) << what << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << what << outcome.err.substr(0, 300);
    EXPECT_EQ(outcome.out, "") << what;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << what;
  }
  ::close(writer);
}

// Candidate ports that are no terminals are said to be what they are, also
// /dev/null, which every shell has open.
TEST_F(K470CtlEndToEndTest, PortsSaysWhatIsNoTerminal) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string null = dir + "/null";
  fs::create_symlink("/dev/null", null);
  const Outcome ports = Run({"--json", "ports"}, fifo + ",../../etc/passwd," + null);
  ASSERT_EQ(ports.status, 0) << ports.err;
  const json list = json::parse(ports.out)["ports"];
  ASSERT_EQ(list.size(), 3u) << ports.out;
  const char* const kinds[] = {"a FIFO", "a regular file", "a character device that is no terminal"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["state"], "not_a_terminal") << list[i];
    EXPECT_EQ(list[i]["kind"], kinds[i]) << list[i];
    EXPECT_EQ(list[i]["holder"], nullptr) << list[i];
  }
  const Outcome text = Run({"ports"}, fifo);
  EXPECT_NE(text.out.find("not a terminal: a FIFO"), std::string::npos) << text.out;
}

TEST_F(K470CtlEndToEndTest, CtrlCInTheMiddleStillLeavesTheAdapterAndAHeldPortIsRefused) {
  // Slow answers: the identification takes seconds after the 2.2 s probe.
  const std::string port = StartSimulator(0, {"station Lokal type=handset", "fault delay 300"});
  ASSERT_FALSE(port.empty());
  const Outcome interrupted = Run({"info"}, port, {SIGINT}, std::chrono::milliseconds(3000));
  EXPECT_EQ(interrupted.status, 130) << interrupted.err;
  EXPECT_EQ(interrupted.out, "");

  // A port another program holds (its UUCP lock, in the lock directory
  // the programs are given, names a live process).
  const std::string terminal = fs::read_symlink(port).string();
  const std::string lock = LockFile(terminal);
  {
    std::ofstream out(lock);
    out << "      " << getppid() << "\n";
  }
  const Outcome busy = Run({"-p", port, "info"}, port);
  fs::remove(lock);
  EXPECT_EQ(busy.status, 4) << busy.err;
  EXPECT_NE(busy.err.find("Der COM-Anschluß ist nicht verfügbar."), std::string::npos) << busy.err;

  const std::string log = SimulatorLog(0);
  const size_t leave = log.find("> AT+KDV24O<CR>");
  ASSERT_NE(leave, std::string::npos) << log;
  // Answered (late, as every answer of this adapter) before the port closed.
  const size_t answered = log.find("<CR><LF>OK<CR><LF>", leave);
  ASSERT_NE(answered, std::string::npos) << log;
  EXPECT_LT(answered, log.find("* terminal closed", leave)) << log;
  EXPECT_EQ(testing_support::CountOf(log, "> AT+KDV24O<CR>"), 1u) << log;
}

// Ctrl+C while the registration's radio procedure runs: the procedure is
// cancelled (a bare CR), its answer awaited, and "O" answered before the
// terminal closes; the simulator's adapter is back in its operating state.
TEST_F(K470CtlEndToEndTest, CtrlCInTheMiddleOfARegistrationEndsWithO) {
  const std::string port =
      StartSimulator(0, {"station Lokal type=handset", "station Neu type=base pin=1234", "timing register 60000"});
  ASSERT_FALSE(port.empty());
  const Outcome interrupted =
      Run({"register", "--pin", "1234"}, port, {SIGINT}, std::chrono::milliseconds(300), "> AT+KDV24^KOAC");
  EXPECT_EQ(interrupted.status, 130) << interrupted.err;
  EXPECT_NE(interrupted.out.find("result: interrupted"), std::string::npos) << interrupted.out;

  const std::string log = SimulatorLog(0);
  const size_t registration = log.find("> AT+KDV24^KOAC1234,0<CR>");
  ASSERT_NE(registration, std::string::npos) << log;
  const size_t cancel = log.find("> <CR>", registration);
  ASSERT_NE(cancel, std::string::npos) << log;
  const size_t leave = log.find("> AT+KDV24O<CR>", cancel);
  ASSERT_NE(leave, std::string::npos) << log;
  EXPECT_TRUE(LeftConfiguration(log.substr(leave))) << log;
  EXPECT_LT(log.find("<CR><LF>OK<CR><LF>", leave), log.find("* terminal closed", leave)) << log;
  // The last phase the adapter reports is its operating state.
  EXPECT_EQ(log.rfind("adapter: "), log.rfind("adapter: operating state")) << log;
}

// TERM and HUP back to back, at moments of the probe, the identification,
// a watch and a setting: "O" goes out and is answered every time, and the
// status names a signal (a watch included).
TEST_F(K470CtlEndToEndTest, TwoSignalsCloseTogetherStillEndWithO) {
  struct Case {
    std::vector<std::string> arguments;
    std::chrono::milliseconds after;
    const char* when;  // in the simulator's log; empty: from the start
  };
  const Case cases[] = {
      {{"info"}, std::chrono::milliseconds(1000), ""},
      {{"info"}, std::chrono::milliseconds(0), "> AT+KDV24I2,0<CR>"},
      {{"watch"}, std::chrono::milliseconds(500), "> AT+KDV24#W0<CR>"},
      {{"watch", "--csv", "--interval", "1"}, std::chrono::milliseconds(500), "> AT+KDV24#I1<CR>"},
      {{"set", "bit-rate=9600"}, std::chrono::milliseconds(0), "> AT+KDV24\\R"},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments) + " " + c.when;
    const std::string port = FreshSimulator({"station Lokal type=handset mode=0", "fault delay 300"});
    ASSERT_FALSE(port.empty());
    const Outcome run = Run(c.arguments, port, {SIGTERM, SIGHUP}, c.after, c.when);
    EXPECT_TRUE(run.status == 128 + SIGTERM || run.status == 128 + SIGHUP) << what << " " << run.status << run.err;
    EXPECT_NE(run.err.find("k470ctl: ended by SIG"), std::string::npos) << what << run.err;
    ExpectLeftOperating(FreshLog(), what);
  }
}

// Whether text is well-formed XML as far as an SVG viewer cares: every
// element closed in order, one root, attributes quoted; the names of the
// elements in order.
bool WellFormedXml(const std::string& text, std::vector<std::string>& elements) {
  std::vector<std::string> open;
  bool rooted = false;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const size_t end = text.find('>', at);
    if (end == std::string::npos) return false;
    std::string tag = text.substr(at + 1, end - at - 1);
    if (tag.rfind("?xml", 0) == 0) continue;
    if (tag.find('<') != std::string::npos || CountOf(tag, "\"") % 2 != 0) return false;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    const bool closed = tag.back() == '/';
    const std::string name = tag.substr(0, tag.find_first_of(" /"));
    if (open.empty() && rooted) return false;
    rooted = true;
    elements.push_back(name);
    if (!closed) open.push_back(name);
  }
  return rooted && open.empty();
}

// watch --csv as scripts use it: a header and a row a second with times
// that parse, a marker written to the FIFO from outside showing in the
// rows that follow it, the summary on standard error, and "O" at the end;
// with --plot the SVG of the same history, written once it has ended. An
// interval out of range is refused before any port is opened.
TEST_F(K470CtlEndToEndTest, WatchCsvGivesItsRowsAndTakesAMarkerFromTheFifo) {
  const std::string port = StartSimulator(0, {"station Lokal type=handset name=Messplatz",
                                              "station Basis type=base name=Zentrale", "register Lokal at Basis"});
  ASSERT_FALSE(port.empty());
  for (const char* interval : {"0", "61"}) {
    const Outcome refused = Run({"watch", "--csv", "--interval", interval}, port);
    EXPECT_EQ(refused.status, 2) << interval;
    EXPECT_NE(refused.err.find("seconds from 1 to 60"), std::string::npos) << refused.err;
  }

  const std::string fifo = dir + "/marker";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Another program sets the marker once the quality is being polled. It
  // watches the simulator's log by itself: the fixture's wait asks after the
  // program, which this thread may look at before Run has started it.
  std::thread marker([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(dir + "/sim0.log").find("> AT+KDV24#I1<CR>") == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, "Fenster\n", 8);
    ::close(fd);
  });
  const std::string plot = dir + "/placement.svg";
  const Outcome watch =
      Run({"watch", "--csv", "--interval", "1", "--count", "6", "--marker-fifo", fifo, "--plot", plot}, port);
  marker.join();
  ASSERT_EQ(watch.status, 0) << watch.err;
  std::istringstream lines(watch.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,radio_state,field_strength,quality,partner,marker");
  const std::regex row(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z,linked,(\d+),(\d+),Zentrale,(.*)$)");
  std::vector<std::string> markers;
  int rows = 0;
  for (; std::getline(lines, line); ++rows) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    std::tm t{};
    std::istringstream time(m[1].str());
    time >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
    EXPECT_FALSE(time.fail()) << line;
    EXPECT_GT(std::stoi(m[3].str()), 0) << line;
    if (markers.empty() || markers.back() != m[4].str()) markers.push_back(m[4].str());
  }
  EXPECT_EQ(rows, 6) << watch.out;
  EXPECT_EQ(markers.back(), "Fenster") << watch.out;
  EXPECT_NE(watch.err.find("Fenster (from "), std::string::npos) << watch.err;
  EXPECT_TRUE(fs::exists(fifo));
  const std::string svg = ReadFile(plot);
  std::vector<std::string> elements;
  EXPECT_TRUE(WellFormedXml(svg, elements)) << svg;
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements[0], "svg");
  EXPECT_EQ(CountOf(svg, "<polyline class=\"field-strength\""), 1u) << svg;
  EXPECT_EQ(CountOf(svg, "<polyline class=\"quality\""), 1u) << svg;
  EXPECT_EQ(CountOf(svg, ">Fenster</text>"), 1u) << svg;
  EXPECT_EQ(CountOf(svg, "<line class=\"link-up\""), 1u) << svg;
  ExpectLeftOperating(SimulatorLog(0), "watch --csv");
}

// Output that cannot be written (a pipe nobody reads, a terminal stopped
// with Ctrl+S) holds up neither a signal nor the way out: the adapter is
// left with "O" while the output waits, and a signal ends the wait.
TEST_F(K470CtlEndToEndTest, PausedOutputNeverHoldsTheAdapter) {
  enum class Paused { Pipe, Terminal };
  for (Paused paused : {Paused::Pipe, Paused::Terminal}) {
    const std::string what = paused == Paused::Pipe ? "pipe" : "terminal";
    int reader = -1;
    int writer = -1;
    if (paused == Paused::Pipe) {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      reader = ends[0];
      writer = ends[1];
      // Full before k470ctl writes its first byte.
      fcntl(writer, F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (write(writer, block.data(), block.size()) > 0) {
      }
      fcntl(writer, F_SETFL, 0);
    } else {
      reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(grantpt(reader), 0);
      ASSERT_EQ(unlockpt(reader), 0);
      writer = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      // What Ctrl+S does.
      ASSERT_EQ(tcflow(writer, TCOOFF), 0);
    }
    const std::string port = FreshSimulator({"station Lokal type=handset"});
    ASSERT_FALSE(port.empty());
    // A watch: its lines wait; the second poll cycle shows it still runs.
    const auto start = Clock::now();
    const Outcome watch =
        Run({"watch"}, port, {SIGTERM}, std::chrono::milliseconds(3500), "> AT+KDV24#C<CR>", writer);
    EXPECT_EQ(watch.status, 128 + SIGTERM) << what << watch.err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << what;
    ExpectLeftOperating(FreshLog(), what + " watch");

    // An info whose output nobody takes: the adapter is left all the same,
    // and the program ends once its reader has it.
    const std::string again = FreshSimulator({"station Lokal type=handset"});
    ASSERT_FALSE(again.empty());
    std::vector<std::string> args{K470CTL_PATH, "info"};
    ASSERT_TRUE(program.Spawn(args, Environment({{"K470_PORTS", again},
                                           {"K470_SETTINGS", dir + "/Lumora.reg"},
                                           {"K470_LOCK_DIR", Locks()}}),
                              writer, dir + "/paused"));
    EXPECT_TRUE(WaitForText(signalLog, "> AT+KDV24O<CR>", std::chrono::seconds(30))) << what;
    EXPECT_TRUE(program.Running()) << what;
    if (paused == Paused::Terminal) {
      tcflow(writer, TCOON);  // Ctrl+Q
    }
    close(writer);
    std::string taken;
    fcntl(reader, F_SETFL, O_NONBLOCK);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      char buffer[4096];
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        taken.append(buffer, static_cast<size_t>(n));
      } else if (!program.Running()) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_TRUE(program.WaitFor(std::chrono::seconds(1))) << what;
    EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << what << ReadFile(dir + "/paused.err");
    EXPECT_NE(taken.find("Konfigurationszustand"), std::string::npos) << what;
    close(reader);
    ExpectLeftOperating(FreshLog(), what + " info");
  }
}

// Interrupted while the adapter carries out a setting: its answer, which
// comes before "O", is what the report says.
TEST_F(K470CtlEndToEndTest, AnInterruptedRestoreReportsTheAnswerThatCameDuringTheWayOut) {
  const std::string port = StartSimulator(0, {"station Lokal type=base name=Quelle mode=0", "fault only B",
                                              "fault delay 1500"});
  ASSERT_FALSE(port.empty());
  const std::string file = dir + "/snapshot.json";
  ASSERT_EQ(Run({"snapshot", file}, port).status, 0);
  json snapshot = json::parse(ReadFile(file));
  snapshot["settings"]["mode"] = 2;
  {
    std::ofstream out(file);
    out << snapshot.dump();
  }
  const Outcome restore =
      Run({"--json", "restore", file}, port, {SIGTERM}, std::chrono::milliseconds(200), "> AT+KDV24B2<CR>");
  EXPECT_EQ(restore.status, 128 + SIGTERM) << restore.err;
  const json report = json::parse(restore.out);
  ASSERT_FALSE(report["commands"].empty()) << restore.out;
  EXPECT_EQ(report["commands"][0]["line"], "AT+KDV24B2") << restore.out;
  EXPECT_EQ(report["commands"][0]["result"], "ok") << restore.out;
  const std::string log = SimulatorLog(0);
  EXPECT_LT(log.find("> AT+KDV24B2<CR>"), log.rfind("> AT+KDV24O<CR>")) << log;
}

// Port and file errors, as a user meets them: the path, the system's
// reason, and the status that fits.
TEST_F(K470CtlEndToEndTest, PortAndFileErrorsNameThePathAndTheReason) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--port", "/nonexistent", "info"}, 3, "/nonexistent: open: No such file or directory"},
      {{"--port", "rfc2217://nohost", "info"}, 2, "k470ctl: --port rfc2217://nohost: "},
      {{"restore", "nofile.json"}, 2, "nofile.json: cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.arguments);
    const Outcome run = Run(c.arguments, "");
    EXPECT_EQ(run.status, c.status) << what << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(run.err.find("anderes Programm"), std::string::npos) << what << "\n" << run.err;
  }
}

// ser2net in front of a pseudo-terminal passes no modem lines on: without
// "?lines=ignore" no adapter is found, and the message says what to add.
TEST_F(K470CtlEndToEndTest, ANetworkPortWithoutModemLinesSaysWhatToAdd) {
  ASSERT_TRUE(fs::exists(kSer2net)) << "ser2net is installed by scripts/install-deps.sh";
  const std::string link = StartSimulator(0, {"station Lokal type=handset"});
  ASSERT_FALSE(link.empty());
  const uint16_t tcp = FreePort();
  Child server;
  ASSERT_TRUE(StartSer2net(server, dir, fs::read_symlink(link).string(), tcp)) << ReadFile(dir + "/ser2net.out.err");
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(tcp);
  const Outcome run = Run({"--port", name, "info"}, "");
  server.Kill();
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("Es konnte kein Lumora Data gefunden werden."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("geben Sie den Anschluß als " + name + "?lines=ignore an."), std::string::npos) << run.err;
}


// ---- many ports at once ----------------------------------------------------------------

// Three simulators of their own beside the fixture's two; each one's log is
// dir/manyN.log, its terminal dir/manyN.
class K470CtlManyPortsTest : public K470CtlEndToEndTest {
 protected:
  void TearDown() override {
    for (Child& child : many) child.Kill();
    K470CtlEndToEndTest::TearDown();
  }
  std::string StartMany(int i, const std::vector<std::string>& statements) {
    const std::string name = "many" + std::to_string(i);
    const std::string terminal = EndToEndTest::StartSimulator(many[i], name, name, statements);
    return terminal.rfind("/dev/pts/", 0) == 0 ? dir + "/" + name : std::string();
  }
  std::string ManyLog(int i) {
    many[i].Signal(SIGTERM);
    many[i].WaitFor(std::chrono::seconds(10));
    return ReadFile(dir + "/many" + std::to_string(i) + ".log");
  }
  Child many[3];
};

// Two adapters and a port that is not there: each port gets its line with
// its port and status, the adapters are read and left with "O", the
// missing port fails alone and its status is the run's.
TEST_F(K470CtlManyPortsTest, EveryPortGetsItsJsonLineAndAMissingPortFailsAlone) {
  const std::string a = StartMany(0, {"station Eins type=handset name=Eins"});
  const std::string b = StartMany(1, {"station Zwei type=base name=Zwei"});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string missing = dir + "/not-there";
  const Outcome run = Run({"--json", "-p", a, "--port", missing, "-p", b, "info"}, a + "," + b);
  EXPECT_EQ(run.status, 3) << run.err;
  std::map<std::string, json> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    const json document = json::parse(line, nullptr, false);
    ASSERT_TRUE(document.is_object()) << line;
    EXPECT_EQ(document["format"], "k470ctl.port") << line;
    lines[document["port"].get<std::string>()] = document;
  }
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[a]["status"], 0);
  EXPECT_EQ(lines[a]["document"]["local"]["name"], "Eins");
  EXPECT_EQ(lines[b]["status"], 0);
  EXPECT_EQ(lines[b]["document"]["local"]["name"], "Zwei");
  EXPECT_EQ(lines[missing]["status"], 3);
  EXPECT_TRUE(lines[missing]["document"].is_null());
  EXPECT_NE(lines[missing]["error"].get<std::string>().find("No such file or directory"), std::string::npos);
  // What the missing port said on standard error names it.
  EXPECT_NE(run.err.find("k470ctl: " + missing + ": open: No such file or directory"), std::string::npos) << run.err;
  ExpectLeftOperating(ManyLog(0), "Eins");
  ExpectLeftOperating(ManyLog(1), "Zwei");
  EXPECT_TRUE(fs::is_empty(Locks()));
}

// A snapshot a port into a directory, then the one snapshot restored onto
// all of them from a port list; the table says what each port did.
TEST_F(K470CtlManyPortsTest, SnapshotsGoToOneFileAPortAndAListOfPortsTakesARestore) {
  const std::string a = StartMany(0, {"station Eins type=base name=Eins mode=0 bitrate=5"});
  const std::string b = StartMany(1, {"station Zwei type=base name=Zwei"});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string snapshots = dir + "/snapshots";
  const Outcome snapshot = Run({"-p", a, "-p", b, "snapshot", snapshots}, a + "," + b);
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  // One file a port, each with its adapter's snapshot.
  std::map<std::string, std::string> files;  // station name -> file
  for (const auto& entry : fs::directory_iterator(snapshots)) {
    const json document = json::parse(ReadFile(entry.path().string()), nullptr, false);
    ASSERT_TRUE(document.is_object()) << entry.path();
    files[document["identification"]["name"].get<std::string>()] = entry.path().string();
  }
  ASSERT_EQ(files.size(), 2u) << snapshot.out;
  const std::string fileA = files["Eins"];
  EXPECT_NE(snapshot.out.find("written to " + fileA), std::string::npos) << snapshot.out;
  EXPECT_NE(snapshot.out.find("written to " + files["Zwei"]), std::string::npos) << snapshot.out;
  const json source = json::parse(ReadFile(fileA));

  {
    std::ofstream list(dir + "/ports");
    list << "# the bench\n" << a << "\n\n" << b << "   # the other one\n";
  }
  const Outcome restore = Run({"--ports-from", dir + "/ports", "restore", fileA}, a + "," + b);
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_NE(restore.out.find("PORT"), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("nothing to change"), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("all ok"), std::string::npos) << restore.out;
  const Outcome after = Run({"-p", b, "--json", "info"}, b);
  ASSERT_EQ(after.status, 0) << after.err;
  const json info = json::parse(after.out);
  EXPECT_EQ(info["operating_mode"]["value"], 0);
  EXPECT_EQ(info["line"]["bit_rate"], source["settings"]["bit_rate"]);
  EXPECT_EQ(info["local"]["name"], "Eins");
}

// SIGTERM while every port's settings go out: each adapter is left with
// "O" (after the command on its line has been answered) before the
// program ends, and the run ends with the signal's status.
TEST_F(K470CtlManyPortsTest, ASignalDuringASetOnManyPortsLeavesEveryAdapterOperating) {
  std::string ports;
  std::vector<std::string> arguments;
  for (int i = 0; i < 3; ++i) {
    const std::string port = StartMany(i, {"station S" + std::to_string(i) + " type=base mode=0", "fault delay 400"});
    ASSERT_FALSE(port.empty());
    arguments.insert(arguments.end(), {"-p", port});
    ports += (ports.empty() ? "" : ",") + port;
  }
  arguments.insert(arguments.end(), {"set", "bit-rate=9600", "format=7E1", "flow-control=0", "name=Neu"});
  signalLog = dir + "/many0.log";
  const Outcome run = Run(arguments, ports, {SIGTERM}, std::chrono::milliseconds(100), "> AT+KDV24\\R");
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_NE(run.err.find("ended by SIGTERM"), std::string::npos) << run.err;
  for (int i = 0; i < 3; ++i) ExpectLeftOperating(ManyLog(i), "simulator " + std::to_string(i));
  EXPECT_TRUE(fs::is_empty(Locks()));
}
// ---- the provisioning station -------------------------------------------------------

// k470ctl provision on a folder that simulators' links come into
// (K470_PORTS=dir/station/*, expanded at each look), with a profile that
// sets the bit rate to 9600 and the name to "Station".
class K470CtlProvisionTest : public K470CtlManyPortsTest {
 protected:
  void SetUp() override {
    K470CtlManyPortsTest::SetUp();
    fs::create_directories(dir + "/station");
    std::ofstream out(Profile());
    out << R"({"format":"k470ctl.snapshot","version":1,)"
        << R"("identification":{"product":"Lumora K471 Data","product_code":"_V_2_4_","model":"v24","type":"base",)"
        << R"("name":"Eins","hardware_version":"HW 2.1","firmware_version":"02.14"},)"
        << R"("settings":{"mode":0,"bit_rate":9600,"character_format":"8N1","flow_control":2,)"
        << R"("local_flow_control":false,"name":"Station","release_time":null}})";
  }
  std::string Profile() const { return dir + "/profile.json"; }
  std::string Log() const { return dir + "/provision.log"; }
  std::string Out() const { return dir + "/provision.out"; }
  // A simulator whose terminal comes into the station's folder as aN.
  std::string Arrive(int i, const std::vector<std::string>& statements) {
    const std::string name = "many" + std::to_string(i);
    const std::string terminal =
        EndToEndTest::StartSimulator(many[i], "station/a" + std::to_string(i), name, statements);
    return terminal.rfind("/dev/pts/", 0) == 0 ? dir + "/station/a" + std::to_string(i) : std::string();
  }
  bool StartStation() {
    return program.Spawn({K470CTL_PATH, "provision", Profile(), "--log", Log()},
                         Environment({{"K470_PORTS", dir + "/station/*"},
                                      {"K470_SETTINGS", dir + "/Lumora.reg"},
                                      {"K470_LOCK_DIR", Locks()}}),
                         -1, Out());
  }
  // The log's lines, each parsed; every line must be whole JSON.
  std::vector<json> LogLines() {
    std::vector<json> lines;
    const std::string text = ReadFile(Log());
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(json::parse(line, nullptr, false));
      EXPECT_TRUE(lines.back().is_object()) << line;
    }
    return lines;
  }
  bool WaitForLines(size_t count) {
    return WaitUntil([&] { return CountOf(ReadFile(Log()), "\n") >= count; }, std::chrono::seconds(30));
  }
  // Ends the station with SIGTERM; its exit status.
  int Stop() {
    program.Signal(SIGTERM);
    if (!program.WaitFor(std::chrono::seconds(30))) return -1;
    return WIFEXITED(program.Status()) ? WEXITSTATUS(program.Status()) : -1;
  }
};

// Two adapters come one after the other while the station runs: each gets
// one log line and one line on standard output, and only what differs from
// the profile is sent. The first takes both settings; the second runs at
// 9600 already and refuses its new name: it fails, and the bell rings.
// Neither is provisioned twice while it stays, nor under a second name.
TEST_F(K470CtlProvisionTest, EachAdapterThatAppearsIsProvisionedOnceWithWhatDiffers) {
  ASSERT_TRUE(StartStation());
  const std::string a = Arrive(0, {"station Eins type=base name=Eins mode=0"});
  ASSERT_FALSE(a.empty());
  ASSERT_TRUE(WaitForLines(1)) << ReadFile(Out() + ".err");
  // A second name for the same terminal, as a by-id link is for a device
  // that is listed by both names: the adapter is the one provisioned.
  fs::create_symlink(fs::read_symlink(a), dir + "/station/alias");
  const std::string b = Arrive(1, {"station Zwei type=base name=Zwei mode=0 bitrate=5", "fault answer N ERROR"});
  ASSERT_FALSE(b.empty());
  ASSERT_TRUE(WaitForLines(2)) << ReadFile(Out() + ".err");
  // A look or two more: nothing is done twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Stop(), 128 + SIGTERM);

  const std::vector<json> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << ReadFile(Log());
  for (const json& line : lines) {
    EXPECT_EQ(line["format"], "k470ctl.provision");
    for (const char* key : {"time", "port", "stable_name", "usb_serial", "identity", "outcome", "changes"}) {
      EXPECT_TRUE(line.contains(key)) << key << " " << line;
    }
    EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << line;
    // Pseudo-terminals have no by-id link and no USB serial.
    EXPECT_TRUE(line["stable_name"].is_null()) << line;
    EXPECT_TRUE(line["usb_serial"].is_null()) << line;
  }
  EXPECT_EQ(lines[0]["port"], a);
  EXPECT_EQ(lines[0]["identity"]["name"], "Eins");
  EXPECT_EQ(lines[0]["outcome"], "ok");
  ASSERT_EQ(lines[0]["changes"].size(), 2u) << lines[0];
  EXPECT_EQ(lines[0]["changes"][0]["setting"], "bit-rate");
  EXPECT_EQ(lines[0]["changes"][1]["setting"], "name");
  EXPECT_EQ(lines[1]["port"], b);
  EXPECT_EQ(lines[1]["outcome"], "failed");
  EXPECT_EQ(lines[1]["status"], 1);
  ASSERT_EQ(lines[1]["changes"].size(), 1u) << lines[1];
  EXPECT_EQ(lines[1]["changes"][0]["setting"], "name");
  EXPECT_NE(lines[1]["changes"][0]["result"].get<std::string>().find("failed"), std::string::npos) << lines[1];

  const std::string out = ReadFile(Out());
  EXPECT_EQ(CountOf(out, "\n"), 2u) << out;
  EXPECT_NE(out.find(a + "  ok  "), std::string::npos) << out;
  EXPECT_NE(out.find(b + "  failed  "), std::string::npos) << out;
  const std::string err = ReadFile(Out() + ".err");
  EXPECT_EQ(CountOf(err, "\a"), 1u) << err;

  const std::string logA = ManyLog(0);
  const std::string logB = ManyLog(1);
  // One visit each, which sends only what differs.
  EXPECT_EQ(CountOf(logA, "> AT+KDV24O<CR>"), 1u) << logA;
  EXPECT_EQ(CountOf(logA, "> AT+KDV24\\R5<CR>"), 1u) << logA;
  EXPECT_EQ(CountOf(logA, "> AT+KDV24NStation,0<CR>"), 1u) << logA;
  EXPECT_EQ(CountOf(logB, "> AT+KDV24O<CR>"), 1u) << logB;
  EXPECT_EQ(CountOf(logB, "> AT+KDV24\\R"), 0u) << logB;
  EXPECT_EQ(CountOf(logB, "> AT+KDV24NStation,0<CR>"), 1u) << logB;
  ExpectLeftOperating(logA, "first");
  ExpectLeftOperating(logB, "second");
  EXPECT_TRUE(fs::is_empty(Locks()));
}

// A terminal that is there before its adapter answers is provisioned once
// it starts to; SIGTERM while its settings go out ends the run after "O"
// has been answered, with the signal's status and a whole log line.
TEST_F(K470CtlProvisionTest, ATerminalThatStartsAnsweringIsProvisionedAndSigtermEndsWithO) {
  // Mute at first; once it answers, its answer to the bit rate comes late.
  const std::string a = Arrive(0, {"station Eins type=base name=Eins mode=0", "fault mute on", "fault only \\R",
                                   "fault delay 1500"});
  ASSERT_FALSE(a.empty());
  ASSERT_TRUE(StartStation());
  // Asked at least once without an answer.
  ASSERT_TRUE(WaitForText(dir + "/many0.log", "> AT", std::chrono::seconds(20)));
  {
    const int control = ::open((dir + "/many0.ctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(control, 0);
    const std::string statements = "fault mute off\n";
    ASSERT_EQ(::write(control, statements.data(), statements.size()), static_cast<ssize_t>(statements.size()));
    ::close(control);
  }
  ASSERT_TRUE(WaitForText(dir + "/many0.log", "> AT+KDV24\\R5<CR>", std::chrono::seconds(30)))
      << ReadFile(dir + "/many0.log");
  EXPECT_EQ(Stop(), 128 + SIGTERM);

  const std::vector<json> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << ReadFile(Log());
  EXPECT_EQ(lines[0]["port"], a);
  EXPECT_EQ(lines[0]["outcome"], "interrupted") << lines[0];
  EXPECT_EQ(lines[0]["status"], 128 + SIGTERM) << lines[0];
  // The setting on the line when the signal came was answered.
  ASSERT_FALSE(lines[0]["changes"].empty()) << lines[0];
  EXPECT_EQ(lines[0]["changes"][0]["line"], "AT+KDV24\\R5");
  EXPECT_EQ(lines[0]["changes"][0]["result"], "ok") << lines[0];
  ExpectLeftOperating(ManyLog(0), "interrupted");
  EXPECT_TRUE(fs::is_empty(Locks()));
}

}  // namespace
}  // namespace k470::e2e
