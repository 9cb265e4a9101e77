// The real k470ctl against k470sim on pseudo-terminals, in real time: what
// each subcommand prints and puts on the line, a refusal, a port held by
// another program, a snapshot carried from one adapter to another, and a
// Ctrl+C that still leaves the adapter with "O". Few and focused: the
// behaviour itself is tested in-process on the virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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
  // Runs k470ctl to its end; signal is sent to it meanwhile, after the
  // delay and, when given, once the simulator 0's log shows signalWhen.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& ports, int signal = 0,
              std::chrono::milliseconds signalAfter = {}, const std::string& signalWhen = "") {
    std::vector<std::string> args{K470CTL_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string log = dir + "/ctl" + std::to_string(++runs);
    Outcome outcome;
    if (!program.Spawn(args, Environment({{"K470_PORTS", ports},
                                                   {"K470_SETTINGS", dir + "/Lumora.reg"},
                                                   {"K470_LOCK_DIR", Locks()}}), -1, log)) {
      return outcome;
    }
    if (signal != 0) {
      if (!signalWhen.empty()) WaitForText(dir + "/sim0.log", signalWhen, std::chrono::seconds(30));
      std::this_thread::sleep_for(signalAfter);
      program.Signal(signal);
    }
    if (!program.WaitFor(std::chrono::seconds(60))) return outcome;
    outcome.status = WIFEXITED(program.Status()) ? WEXITSTATUS(program.Status()) : -program.Status();
    outcome.out = ReadFile(log);
    outcome.err = ReadFile(log + ".err");
    return outcome;
  }

  Child second;
  int runs = 0;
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
  const Outcome restore = Run({"--port", target, "restore", file}, source + "," + target);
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

TEST_F(K470CtlEndToEndTest, CtrlCInTheMiddleStillLeavesTheAdapterAndAHeldPortIsRefused) {
  // Slow answers: the identification takes seconds after the 2.2 s probe.
  const std::string port = StartSimulator(0, {"station Lokal type=handset", "fault delay 300"});
  ASSERT_FALSE(port.empty());
  const Outcome interrupted = Run({"info"}, port, SIGINT, std::chrono::milliseconds(3000));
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
      Run({"register", "--pin", "1234"}, port, SIGINT, std::chrono::milliseconds(300), "> AT+KDV24^KOAC");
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

}  // namespace
}  // namespace k470::e2e
