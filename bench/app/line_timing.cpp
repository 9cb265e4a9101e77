// The program's timing on the wire, seen from where the adapter sits: the
// program opens a pseudo-terminal whose other end this tool holds, and this
// tool relays every byte between it and k470sim on a second terminal. It
// takes its times (steady clock, microseconds) as the bytes pass, so the
// relay itself is not inside any figure:
//
//   detection  from the program's open of its port to the first command
//              after the answer of the first "I2,0" (the product query whose
//              answer puts the link into its configuration state); with the
//              floor: the probe's 2200 ms plus every byte the adapter sent
//              until then at 1920 characters per second;
//   latency    from writing the last character of a result word to the
//              program to reading the first character of its next command,
//              for each command that follows within 100 ms; the poll
//              timers' own commands ("#C", "#I0", "#I1") follow their timer,
//              not an answer, and are left out; also over the polling alone;
//   cpu        the program's time on a CPU (all its threads, as the
//              scheduler accounts it) over --seconds of polling after the
//              detection, as a share of one core; also per status cycle
//              (from one "#C" to the next), whose median share leaves out
//              the few cycles a stall of the machine itself lengthens;
//   noise      the program's peak resident memory before and after
//              --noise-bytes of random bytes fed to it unpaced, and whether
//              it still answers to the next poll.
//
// --cadence-out FILE writes the polling's result words as the program got
// them (when, from the program's open of its port, and the bytes of the last
// write); --replay FILE then writes those same bytes at those same moments to
// a PROGRAM without k470sim, a responder that answers each byte at once, and
// takes the latency of its answers the same way: the floor beside which the
// programs' latencies are given.
//
//   line_timing [--pace] [--seconds N] [--noise-bytes N] [--cadence-out FILE] --sim K470SIM -- PROGRAM [ARG]...
//   line_timing --replay FILE -- PROGRAM [ARG]...
//
// Prints key=value lines (LINE_TIMING_DEBUG=1: each latency on standard
// error with the command that followed, and each status cycle's CPU time).
// The program runs offscreen with the relay's terminal as its only port and
// a settings file of its own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point t, Clock::time_point origin) {
  return std::chrono::duration<double, std::micro>(t - origin).count();
}

void MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  cfsetspeed(&tio, B19200);
  tcsetattr(fd, TCSANOW, &tio);
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The CPU time of a process in seconds: the scheduler's own account of
// every thread's time on a CPU (/proc/<pid>/task/*/schedstat, in ns). The
// tick-sampled user and system times charge a whole tick to a process that
// merely woke up at it, which overstates a mostly idle program many times.
double CpuSeconds(pid_t pid) {
  std::error_code error;
  unsigned long long ns = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long onCpu = 0;
    if (in >> onCpu) ns += onCpu;
  }
  return static_cast<double>(ns) / 1e9;
}

// Peak resident memory of a process in KiB (VmHWM).
long PeakKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The stream to the program ends with a whole result word: CR word CR, or
// CR LF word CR LF when the adapter sends line feeds.
bool EndsWithResultWord(const std::string& stream) {
  for (const char* word : {"OK", "ERROR", "FAILURE", "BASE_FULL", "INVALID_PIN", "REMOTE_CONFIG"}) {
    for (const std::string& tail : {"\r" + std::string(word) + "\r", "\r\n" + std::string(word) + "\r\n"}) {
      if (stream.size() >= tail.size() && stream.compare(stream.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
    }
  }
  return false;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

struct Options {
  bool pace = false;
  int seconds = 0;
  size_t noiseBytes = 0;
  std::string sim;
  std::string cadenceOut;
  std::string replay;
  std::vector<std::string> program;
};

int Usage() {
  fputs(
      "usage: line_timing [--pace] [--seconds N] [--noise-bytes N] [--cadence-out FILE] --sim K470SIM -- PROGRAM "
      "[ARG]...\n"
      "       line_timing --replay FILE -- PROGRAM [ARG]...\n",
      stderr);
  return 2;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t k = 0; k + 1 < hex.size(); k += 2) out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  return out;
}

void PrintLatencies(const std::vector<double>& latencies, const std::vector<double>& pollingLatencies,
                    size_t slowFollowers) {
  printf("latency_samples=%zu\nlatency_excluded=%zu\nlatency_p50_us=%.1f\nlatency_p99_us=%.1f\nlatency_max_us=%.1f\n",
         latencies.size(), slowFollowers, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
         latencies.empty() ? -1.0 : *std::max_element(latencies.begin(), latencies.end()));
  printf("polling_latency_samples=%zu\npolling_latency_p50_us=%.1f\npolling_latency_p99_us=%.1f\n",
         pollingLatencies.size(), Percentile(pollingLatencies, 0.5), Percentile(pollingLatencies, 0.99));
}

// Writes each recorded result word to the responder at the moment the
// program got it, counted from the open of the port, and takes the time from
// the write to the first byte of the answer.
int Replay(const std::string& file, int master, pid_t responder) {
  struct Step {
    double offsetUs;
    std::string bytes;
  };
  std::vector<Step> steps;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    double offsetUs = 0;
    std::string hex;
    if (fields >> offsetUs >> hex) steps.push_back({offsetUs, Unhex(hex)});
  }
  if (steps.empty()) {
    fprintf(stderr, "line_timing: no cadence in %s\n", file.c_str());
    return 1;
  }
  Clock::time_point opened{};
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (opened == Clock::time_point{}) {
    pollfd fds{master, POLLIN, 0};
    poll(&fds, 1, 5);
    if (!(fds.revents & POLLHUP)) {
      opened = Clock::now();
    } else if (Clock::now() > giveUp) {
      fprintf(stderr, "line_timing: the responder did not open its port\n");
      return 1;
    } else {
      usleep(1000);
    }
  }
  uint8_t buffer[4096];
  std::vector<double> latencies;
  size_t slow = 0;
  for (const Step& step : steps) {
    // Asleep in poll until the moment comes, as the relay is between the
    // program's cycles; what arrives meanwhile is read and dropped.
    const auto due = opened + std::chrono::microseconds(static_cast<long long>(step.offsetUs));
    for (auto now = Clock::now(); now < due; now = Clock::now()) {
      pollfd fds{master, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
      if (poll(&fds, 1, static_cast<int>(left)) > 0 && (fds.revents & POLLIN)) {
        [[maybe_unused]] ssize_t n = read(master, buffer, sizeof buffer);
      }
    }
    for (size_t done = 0; done < step.bytes.size();) {
      const ssize_t w = write(master, step.bytes.data() + done, step.bytes.size() - done);
      if (w > 0) done += static_cast<size_t>(w);
    }
    const auto written = Clock::now();
    bool answered = false;
    while (!answered && Clock::now() - written < std::chrono::milliseconds(100)) {
      pollfd fds{master, POLLIN, 0};
      if (poll(&fds, 1, 20) > 0 && (fds.revents & POLLIN) && read(master, buffer, sizeof buffer) > 0) {
        latencies.push_back(Micros(Clock::now(), written));
        answered = true;
      }
    }
    if (!answered) ++slow;
  }
  PrintLatencies(latencies, latencies, slow);
  kill(responder, SIGTERM);
  int status = 0;
  waitpid(responder, &status, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--pace") {
      options.pace = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atoi(argv[++i]);
    } else if (arg == "--noise-bytes" && i + 1 < argc) {
      options.noiseBytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--sim" && i + 1 < argc) {
      options.sim = argv[++i];
    } else if (arg == "--cadence-out" && i + 1 < argc) {
      options.cadenceOut = argv[++i];
    } else if (arg == "--replay" && i + 1 < argc) {
      options.replay = argv[++i];
    } else {
      return Usage();
    }
  }
  for (; i < argc; ++i) options.program.push_back(argv[i]);
  if (options.program.empty() || options.sim.empty() == options.replay.empty()) return Usage();
  signal(SIGPIPE, SIG_IGN);

  char pattern[] = "/tmp/k470-timing-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  // The simulator, and its terminal held open raw by us: the adapter is in
  // its configuration state from here on, whatever the program's probe does.
  // A replay has no simulator: the responder answers by itself.
  pid_t sim = -1;
  int simFd = -1;
  if (options.replay.empty()) {
    int out[2];
    if (pipe(out) != 0) return 1;
    std::vector<std::string> simArgs{options.sim};
    if (options.pace) simArgs.push_back("--pace");
    std::vector<std::string> ownEnv;
    for (char** e = environ; *e != nullptr; ++e) ownEnv.emplace_back(*e);
    sim = Spawn(simArgs, ownEnv, out[1]);
    close(out[1]);
    std::string simPath;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') simPath += c;
    close(out[0]);
    simFd = open(simPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (sim < 0 || simFd < 0) {
      fprintf(stderr, "line_timing: k470sim did not start\n");
      return 1;
    }
    MakeRaw(simFd);
  }

  // The program's port.
  int master = -1, slave = -1;
  char slaveName[256];
  if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) return 1;
  MakeRaw(slave);
  close(slave);  // the master hangs up until the program opens the slave
  fcntl(master, F_SETFL, O_NONBLOCK);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "K470_PORTS" && name != "K470_SETTINGS" && name != "K470_LOCK_DIR" && name != "QT_QPA_PLATFORM" &&
        name != "XDG_RUNTIME_DIR") {
      env.push_back(entry);
    }
  }
  env.push_back(std::string("K470_PORTS=") + slaveName);
  env.push_back("K470_SETTINGS=" + dir + "/Lumora.reg");
  // The port's lock file goes with the run's other files, so a program
  // killed hard leaves nothing in the system's lock directory.
  const std::string locks = dir + "/locks";
  mkdir(locks.c_str(), 0700);
  env.push_back("K470_LOCK_DIR=" + locks);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  const pid_t program = Spawn(options.program, env, -1);
  if (program < 0) return 1;
  if (!options.replay.empty()) {
    const int result = Replay(options.replay, master, program);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return result;
  }
  FILE* cadence = options.cadenceOut.empty() ? nullptr : fopen(options.cadenceOut.c_str(), "w");

  const auto start = Clock::now();
  Clock::time_point opened{}, firstCommand{}, detected{}, windowStart{}, resultAt{};
  bool resultPending = false;
  std::string resultBytes;  // the last write that ended with a result word
  bool sawProductQuery = false, productAnswered = false;
  size_t adapterBytesUntilDetection = 0;
  std::string toProgram, fromProgram;  // the streams so far (their tails)
  const bool debug = std::getenv("LINE_TIMING_DEBUG") != nullptr;
  std::vector<double> latencies, pollingLatencies;
  size_t slowFollowers = 0;
  double cpuAtWindow = 0;
  // The status cycles: CPU seconds and length of each, "#C" to "#C".
  std::vector<double> cycleCpu, cycleSeconds;
  double cpuAtCycle = -1;
  Clock::time_point cycleStart{};
  long peakBeforeNoise = -1, peakAfterNoise = -1;
  bool noiseSent = false, pollAfterNoise = false;
  size_t noiseLeft = options.noiseBytes;
  std::mt19937 random(1);
  Clock::time_point noiseDone{};
  const auto deadline = start + std::chrono::seconds(options.seconds + 60);

  auto keepTail = [](std::string& s) {
    if (s.size() > 4096) s.erase(0, s.size() - 256);
  };

  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) {
      fprintf(stderr, "line_timing: the program ended early\n");
      return 1;
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {simFd, POLLIN, 0}};
    if (noiseLeft > 0 && noiseSent) fds[0].events |= POLLOUT;
    const int ready = poll(fds, 2, opened == Clock::time_point{} ? 5 : 20);
    const auto now = Clock::now();
    if (ready < 0) continue;
    if (opened == Clock::time_point{}) {
      // No slave open: the master reports a hang-up; the program's open ends it.
      if (fds[0].revents & POLLHUP) {
        usleep(1000);
        continue;
      }
      opened = now;
    }
    uint8_t buffer[4096];
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(simFd, buffer, sizeof buffer);
      if (n > 0) {
        // Written whole before the next look at the program's side.
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
          const ssize_t w = write(master, buffer + done, static_cast<size_t>(n) - done);
          if (w > 0) {
            done += static_cast<size_t>(w);
          } else {
            pollfd wait{master, POLLOUT, 0};
            poll(&wait, 1, 100);
          }
        }
        const auto written = Clock::now();
        if (!productAnswered) adapterBytesUntilDetection += static_cast<size_t>(n);
        toProgram.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        if (EndsWithResultWord(toProgram)) {
          resultAt = written;
          resultPending = true;
          resultBytes.assign(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
          if (sawProductQuery) productAnswered = true;
        }
        keepTail(toProgram);
      }
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        // The poll timers' own commands follow their timer, not an answer.
        const std::string head(reinterpret_cast<char*>(buffer), std::min<size_t>(static_cast<size_t>(n), 16));
        const bool timerCommand = head.find("#C\r") != std::string::npos || head.find("#I0\r") != std::string::npos ||
                                  head.find("#I1\r") != std::string::npos;
        if (resultPending && timerCommand) resultPending = false;
        if (detected != Clock::time_point{} && !noiseSent && head.find("#C\r") != std::string::npos) {
          const double cpu = CpuSeconds(program);
          if (cpuAtCycle >= 0) {
            cycleCpu.push_back(cpu - cpuAtCycle);
            cycleSeconds.push_back(Micros(now, cycleStart) / 1e6);
            if (debug) {
              fprintf(stderr, "cycle %.3f s, cpu %.3f ms\n", cycleSeconds.back(), 1000 * cycleCpu.back());
            }
          }
          cpuAtCycle = cpu;
          cycleStart = now;
        }
        if (resultPending) {
          resultPending = false;
          const double gap = Micros(now, resultAt);
          if (debug) {
            fprintf(stderr, "%10.1f ms  gap %9.1f us  next %.*s\n", Micros(now, start) / 1000, gap, static_cast<int>(n),
                    reinterpret_cast<char*>(buffer));
          }
          if (gap < 100000) {
            latencies.push_back(gap);
            if (detected != Clock::time_point{}) {
              pollingLatencies.push_back(gap);
              if (cadence != nullptr && !noiseSent) {
                fprintf(cadence, "%.0f %s\n", Micros(resultAt, opened), Hex(resultBytes).c_str());
              }
            }
          } else {
            ++slowFollowers;
          }
        }
        if (firstCommand == Clock::time_point{}) firstCommand = now;
        if (productAnswered && detected == Clock::time_point{}) {
          detected = now;
          windowStart = now;
          cpuAtWindow = CpuSeconds(program);
        }
        if (noiseDone != Clock::time_point{} && now > noiseDone) pollAfterNoise = true;
        fromProgram.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        if (!sawProductQuery && fromProgram.find("I2,0\r") != std::string::npos) sawProductQuery = true;
        keepTail(fromProgram);
        // Written to the adapter; its echo and answer come back through us.
        [[maybe_unused]] ssize_t w = write(simFd, buffer, static_cast<size_t>(n));
      }
    }
    if (noiseLeft > 0 && noiseSent && (fds[0].revents & POLLOUT)) {
      uint8_t noise[1024];
      const size_t n = std::min(noiseLeft, sizeof noise);
      for (size_t k = 0; k < n; ++k) noise[k] = static_cast<uint8_t>(random());
      const ssize_t w = write(master, noise, n);
      if (w > 0) noiseLeft -= static_cast<size_t>(w);
      if (noiseLeft == 0) noiseDone = Clock::now();
    }
    if (detected == Clock::time_point{}) continue;
    if (now - windowStart >= std::chrono::seconds(options.seconds) && !noiseSent) {
      const double cpu = CpuSeconds(program) - cpuAtWindow;
      const double window = Micros(now, windowStart) / 1e6;
      printf("cpu_seconds=%.3f\nwindow_seconds=%.1f\ncpu_share_percent=%.4f\n", cpu, window,
             window > 0 ? 100.0 * cpu / window : -1);
      if (!cycleCpu.empty()) {
        const double medianSeconds = Percentile(cycleSeconds, 0.5);
        printf("cpu_cycles=%zu\ncpu_cycle_median_ms=%.3f\ncpu_cycle_max_ms=%.3f\ncpu_cycle_median_share_percent=%.4f\n",
               cycleCpu.size(), 1000 * Percentile(cycleCpu, 0.5),
               1000 * *std::max_element(cycleCpu.begin(), cycleCpu.end()),
               medianSeconds > 0 ? 100.0 * Percentile(cycleCpu, 0.5) / medianSeconds : -1);
      }
      peakBeforeNoise = PeakKib(program);
      noiseSent = true;
      if (noiseLeft == 0) break;
    }
    // After the noise, the next poll cycle's command shows the program alive;
    // ten seconds without one say it is not.
    if (noiseSent && noiseLeft == 0 &&
        (options.noiseBytes == 0 || pollAfterNoise || now - noiseDone > std::chrono::seconds(10))) {
      break;
    }
  }

  if (detected == Clock::time_point{}) {
    fprintf(stderr, "line_timing: the adapter was not detected\n");
    kill(program, SIGKILL);
    kill(sim, SIGTERM);
    return 1;
  }
  if (cadence != nullptr) fclose(cadence);
  peakAfterNoise = PeakKib(program);
  const double detectionMs = Micros(detected, opened) / 1000;
  const double floorMs = 2200.0 + 1000.0 * static_cast<double>(adapterBytesUntilDetection) / 1920.0;
  printf("first_command_ms=%.1f\ndetection_ms=%.1f\nfloor_ms=%.1f\nadapter_bytes=%zu\n",
         Micros(firstCommand, opened) / 1000, detectionMs, floorMs, adapterBytesUntilDetection);
  PrintLatencies(latencies, pollingLatencies, slowFollowers);
  if (options.noiseBytes > 0) {
    printf("noise_bytes=%zu\npeak_before_noise_kib=%ld\npeak_after_noise_kib=%ld\nalive_after_noise=%d\n",
           options.noiseBytes, peakBeforeNoise, peakAfterNoise, pollAfterNoise ? 1 : 0);
  }

  // A clean end: the program returns the adapter to its operating state.
  kill(program, SIGTERM);
  int status = 0;
  for (int k = 0; k < 100 && waitpid(program, &status, WNOHANG) != program; ++k) {
    pollfd fds[2] = {{master, POLLIN, 0}, {simFd, POLLIN, 0}};
    if (poll(fds, 2, 50) <= 0) continue;
    uint8_t buffer[4096];
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) [[maybe_unused]] ssize_t w = write(simFd, buffer, static_cast<size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(simFd, buffer, sizeof buffer);
      if (n > 0) [[maybe_unused]] ssize_t w = write(master, buffer, static_cast<size_t>(n));
    }
  }
  kill(program, SIGKILL);
  waitpid(program, &status, 0);
  kill(sim, SIGTERM);
  waitpid(sim, &status, 0);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
