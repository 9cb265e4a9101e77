/*
 * Support for the end-to-end tests: it starts and reaps child processes, builds their
 * environments, starts ser2net and k470sim, and gives the fixture its waiting and log-reading
 * helpers. Child wraps posix_spawn with standard output going to a file or a pipe and standard
 * error going to a file; Running reaps the child without blocking, so its exit status is kept.
 * EndToEndTest::SetUp makes a temporary directory with a locks folder inside it, and every path
 * the fixture hands out lies under that directory. StartSimulator learns the terminal's path from
 * the first line the simulator prints. The WaitUntil-based helpers give up as soon as the program
 * has ended.
 */
#include "tests/e2e/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/simulator/sim_log.h"

// The process's own environment, which Environment copies from.
extern char** environ;

// The other programs' tests that share this fixture (k470ctl's, the
// package's) start K470prop without the hands and name no plugin directory.
#ifndef K470_PLUGIN_DIR
#define K470_PLUGIN_DIR ""
#endif

namespace k470::e2e {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so failure messages still print.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file actions run in the child before exec. argv[0] must be a full path, because posix_spawn
// does not search PATH. env replaces the child's whole environment.
bool Child::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd,
                  const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (logPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  // These pointers point into args and env, which outlive the posix_spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // started_ stays 0 after a failed start, so LockLeftBehind never matches a lock against a child
  // that never ran.
  started_ = rc == 0 ? pid_ : 0;
  return rc == 0;
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  // Once the child is reaped, pid_ drops to 0, so later Signal and Kill calls cannot reach a
  // process that has reused the id; status_ keeps the exit status.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = 0;
  return pid_ > 0;
}

// Polls every 20 ms; a child that was never started counts as ended at once.
bool Child::WaitFor(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Child::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// A child that has already been reaped is left alone; otherwise it is killed and waited for, so no
// zombie stays behind.
void Child::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = 0;
}

// The zero-initialised address has port 0, so bind lets the kernel choose a port, and getsockname
// reads back which. The socket is closed before returning, so the port is known to be free only at
// that moment.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

namespace {

// Whether something listens on 127.0.0.1:port, from the kernel's table, so
// that looking does not take the server's one connection.
bool Listening(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  // The kernel's table writes addresses as hex; for example, port 2000 gives "0100007F:07D0".
  // State "0A" in the fourth column means listening.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // The header line yields words that never match, so it is skipped without a special case.
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

bool StartSer2net(Child& server, const std::string& dir, const std::string& terminal, uint16_t port) {
  const std::string config = dir + "/ser2net.yaml";
  // The temporary stream is flushed and closed at the end of this statement, before ser2net reads
  // the file.
  std::ofstream(config) << "connection: &k470\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                        << "  connector: serialdev," << terminal << ",19200n81,local\n"
                        << "  options:\n"
                        << "    mdns: false\n";
  // With -n, ser2net stays in the foreground, so the Child's id is the server's own and Running
  // can notice when it exits.
  if (!server.Spawn({kSer2net, "-n", "-c", config, "-P", dir + "/ser2net.pid"}, Environment({}), -1,
                    dir + "/ser2net.out")) {
    return false;
  }
  // Polls every 20 ms for up to 10 s, and stops early if the server has already exited.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!Listening(port)) {
    if (Clock::now() > until || !server.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  // The programs speak German, whatever the locale of the machine that runs
  // the tests, unless a test asks for another language.
  static const std::vector<std::pair<std::string, std::string>> kGerman = {
      {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};
  // Overrides come first, and the German defaults fill in only the names they leave out. For
  // example, {LANGUAGE, "en"} keeps LANGUAGE=en and adds LC_ALL=, LC_MESSAGES= and LANG=C.UTF-8.
  std::vector<std::pair<std::string, std::string>> all = overrides;
  for (const auto& [key, value] : kGerman) {
    bool given = false;
    for (const auto& [name, ignored] : overrides) given |= name == key;
    if (!given) all.emplace_back(key, value);
  }
  std::vector<std::string> env;
  // Every inherited entry whose name is in all is dropped, and all is then appended, so each name
  // appears once. An empty value is passed on as "NAME=", not removed.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : all) replaced |= key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : all) env.push_back(key + "=" + value);
  return env;
}

void EndToEndTest::SetUp() {
  // mkdtemp fills in the XXXXXX of the buffer in place.
  char pattern[] = "/tmp/k470-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir = pattern;
  // The programs' lock files go here, so this folder must exist before any program starts.
  ASSERT_TRUE(fs::create_directory(Locks()));
}

void EndToEndTest::TearDown() {
  // Both children end before their directory is removed; errors from the removal are ignored.
  program.Kill();
  simulator.Kill();
  std::error_code error;
  fs::remove_all(dir, error);
}

std::string EndToEndTest::StartSimulator(const std::vector<std::string>& statements) {
  // The first simulator logs as "sim", the second as "sim2", and so on, so Control() and SimLog()
  // follow the newest one.
  ++simulators_;
  return StartSimulator(simulator, "k470", SimName(), statements);
}

std::string EndToEndTest::StartSimulator(Child& child, const std::string& link, const std::string& name,
                                         const std::vector<std::string>& statements) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<std::string> args{K470SIM_PATH,         "--link",    dir + "/" + link,
                                "--log",              dir + "/" + name + ".log",
                                "--control",          dir + "/" + name + ".ctl"};
  for (const auto& s : statements) {
    args.push_back("--set");
    args.push_back(s);
  }
  // Standard output goes to the pipe so the terminal's path can be read. The write end is closed
  // here so that read sees end of file once the child exits.
  const bool spawned = child.Spawn(args, Environment({}), out[1], dir + "/" + name + ".out");
  close(out[1]);
  std::string line;
  const auto until = Clock::now() + std::chrono::seconds(10);
  // Reads until a newline arrives, the child closes its output, or 10 s pass. A failed spawn or a
  // silent child gives an empty string.
  while (spawned && line.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  return line.substr(0, line.find('\n'));
}

bool EndToEndTest::StartProgram(const std::string& hands, const std::string& ports) {
  // An empty path means K470prop was not built for this test binary.
  if (std::string(K470PROP_PATH).empty()) return false;
  std::vector<std::pair<std::string, std::string>> env{{"QT_QPA_PLATFORM", "offscreen"},
                                                       {"K470_PORTS", ports.empty() ? Link() : ports},
                                                       {"K470_SETTINGS", dir + "/Lumora.reg"},
                                                       {"K470_LOCK_DIR", Locks()},
                                                       {"K470_SCREENSHOT", Snapshot()},
                                                       {"XDG_RUNTIME_DIR", dir}};
  if (!hands.empty()) {
    // Hands need the plugin directory; when none was given, the start fails instead of running
    // without them.
    if (std::string(K470_PLUGIN_DIR).empty()) return false;
    env.insert(env.end(), {{"QT_PLUGIN_PATH", K470_PLUGIN_DIR},
                           {"QT_QPA_GENERIC_PLUGINS", "k470userhands"},
                           {"K470_E2E_HANDS", hands}});
  }
  // Entries of programEnvironment replace the same name in env, or are appended when env lacks it.
  for (const auto& [name, value] : programEnvironment) {
    const auto same = std::find_if(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
    if (same != env.end()) {
      same->second = value;
    } else {
      env.emplace_back(name, value);
    }
  }
  return program.Spawn({K470PROP_PATH}, Environment(env), -1, dir + "/prop.out");
}

bool EndToEndTest::HandsDone(std::chrono::seconds timeout) {
  bool gaveUp = false;
  const bool done = WaitUntil(
      [&] {
        const std::string said = ProgramErrors();
        // Checked on every poll: a "gave up" message ends the wait at once and makes the result
        // false.
        gaveUp = said.find("k470 hands: gave up") != std::string::npos;
        return gaveUp || said.find("k470 hands: done") != std::string::npos;
      },
      timeout);
  return done && !gaveUp;
}

void EndToEndTest::Command(const std::string& statement) {
  // Opening a FIFO write-only with O_NONBLOCK fails when nothing reads it, so with no simulator
  // running the statement is dropped instead of blocking the test.
  const int fd = open(Control().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = statement + "\n";
  [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
  close(fd);
}

bool EndToEndTest::Terminate(std::chrono::seconds timeout) {
  program.Signal(SIGTERM);
  // True only if the program ended within the timeout and exited normally with code 0.
  return program.WaitFor(timeout) && WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0;
}

void EndToEndTest::StopSimulator() {
  simulator.Signal(SIGTERM);
  simulator.WaitFor(std::chrono::seconds(10));
}

bool EndToEndTest::WaitUntil(const std::function<bool()>& pred, std::chrono::seconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!pred()) {
    // A program that has ended can no longer meet the predicate, so the wait stops early and
    // returns false.
    if (Clock::now() > until || !program.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string EndToEndTest::Logs() const { return ProgramErrors() + ReadFile(SimLog()); }

bool EndToEndTest::LeftConfiguration(const std::string& log) {
  // Looks for an OK anywhere after the first "O" the program sent.
  const size_t leave = log.find("> AT+KDV24O<CR>");
  return leave != std::string::npos && log.find("<CR><LF>OK<CR><LF>", leave) != std::string::npos;
}

std::string EndToEndTest::LockFile(const std::string& terminal) const {
  // For example, "/dev/pts/3" becomes "pts/3" and then "pts_3", giving Locks()/LCK..pts_3.
  return Locks() + "/LCK.." + terminal.substr(5).replace(3, 1, "_");
}

bool EndToEndTest::LockLeftBehind(const std::string& terminal) const {
  // Its PID in ten columns and a line feed.
  const std::string content = ReadFile(LockFile(terminal));
  // atoi skips the padding spaces before the id.
  return !content.empty() && program.Started() > 0 && std::atoi(content.c_str()) == program.Started();
}

bool EndToEndTest::WaitForFile(const std::string& path, std::chrono::seconds timeout) {
  return WaitUntil([&] { return fs::exists(path); }, timeout);
}

bool EndToEndTest::WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout) {
  return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, timeout);
}

void EndToEndTest::EndAndExpectTheAdapterLeftOperating(const std::string& after) {
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(WIFEXITED(program.Status())) << program.Status();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);

  // Long enough for the simulator to take a purge while the terminal stays
  // open for a probe (or for ser2net to close the terminal behind us).
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  simulator.Signal(SIGTERM);
  ASSERT_TRUE(simulator.WaitFor(std::chrono::seconds(10)));
  const std::string log = ReadFile(SimLog());
  // With the default empty `after`, find returns 0 and the whole log is checked.
  const size_t from = log.find(after);
  ASSERT_NE(from, std::string::npos) << after << "\n" << log;
  const size_t leave = log.find("> AT+KDV24O<CR>", from);
  ASSERT_NE(leave, std::string::npos) << log;
  EXPECT_NE(log.find("< AT+KDV24O<CR><CR><LF>OK<CR><LF>", leave), std::string::npos) << log;
  // Nothing takes it out of that state again once the program has gone.
  EXPECT_EQ(sim::testing::LastAdapterState(log.substr(leave)), "operating state") << log;
}

}  // namespace k470::e2e
