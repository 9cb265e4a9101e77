// k470ctl run in-process: the headless host on a virtual clock, virtual
// ports with simulated adapters at their far ends, and the output captured.
// A termination signal is a byte written to a pipe at a chosen virtual time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "configtool/platform/headless_host.h"
#include "configtool/platform/virtual_clock.h"
#include "configtool/serial/virtual_port.h"
#include "ctl/ctl_commands.h"
#include "simulator/simulated_adapter.h"
#include "tests/settings/temp_dir.h"

namespace k470::testing_support {

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CtlRig {
 public:
  CtlRig() {
    // No settings of this machine's user: the defaults.
    ::setenv("K470_SETTINGS", (dir / "Lumora.reg").c_str(), 1);
    if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe_[0] = signalPipe_[1] = -1;
  }
  ~CtlRig() {
    for (int fd : signalPipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  CtlRig(const CtlRig&) = delete;
  CtlRig& operator=(const CtlRig&) = delete;

  sim::World& World() { return simulation.GetWorld(); }

  // A port with the simulated station's adapter at its far end.
  sim::SimulatedAdapter& Attach(const std::string& portName, const std::string& stationId,
                                sim::AdapterOptions options = {}) {
    return simulation.Attach(ports.AddPort(portName), stationId, options);
  }
  // The usual world: the handset "Lokal" (named Messplatz) at COM1,
  // registered at the base "Basis" (named Zentrale) in range.
  sim::SimulatedAdapter& UsualWorld(sim::LineConfig line = {}) {
    World().AddStation({.id = "Lokal", .type = sim::StationType::Handset, .name = "Messplatz", .line = line});
    World().AddStation({.id = "Basis", .type = sim::StationType::Base, .name = "Zentrale"});
    World().Register("Lokal", "Basis");
    return Attach("COM1", "Lokal");
  }

  int Run(const std::vector<std::string>& arguments) {
    out.str("");
    err.str("");
    CtlEnvironment environment{host, ports, nullptr, out, err, signalPipe_[0], [](int fd) {
                                 unsigned char signal = 0;
                                 return ::read(fd, &signal, 1) == 1 ? static_cast<int>(signal) : 0;
                               }};
    environment.inFd = inFd;
    return RunK470Ctl(arguments, environment);
  }

  // A termination signal atMs of virtual time from now.
  void SignalAfter(uint64_t ms, int signal) {
    clock.Schedule(ms, [this, signal] {
      const unsigned char byte = static_cast<unsigned char>(signal);
      [[maybe_unused]] ssize_t n = ::write(signalPipe_[1], &byte, 1);
    });
  }

  // The command lines the adapter took in, without their CR, in order.
  static std::vector<std::string> LinesTakenIn(const sim::SimulatedAdapter& adapter) {
    std::vector<std::string> lines;
    std::string current;
    for (const auto& entry : adapter.TraceLog()) {
      if (entry.direction != '>') continue;
      for (char c : entry.bytes) {
        if (c == '\r') {
          lines.push_back(current);
          current.clear();
        } else {
          current += c;
        }
      }
    }
    return lines;
  }
  // The lines after the identification and the polls: the ones that are
  // neither reads nor polls.
  static std::vector<std::string> SettingLines(const sim::SimulatedAdapter& adapter) {
    std::vector<std::string> settings;
    for (const std::string& line : LinesTakenIn(adapter)) {
      const std::string command = line.rfind("AT+KDV24", 0) == 0 ? line.substr(8) : line;
      for (const char* word : {"B", "\\R", "\\F", "\\Q", "\\P", "N", "#Q", "O"}) {
        if (command.rfind(word, 0) == 0) {
          settings.push_back(line);
          break;
        }
      }
    }
    return settings;
  }

  TempDir dir;
  VirtualClock clock;
  HeadlessHost host{{"k470ctl"}, &clock};
  VirtualSerialSystem ports{&clock};
  sim::Simulation simulation{clock};
  std::ostringstream out;
  std::ostringstream err;
  // The run's standard input (a terminal to press Enter on, say).
  int inFd = 0;

 private:
  int signalPipe_[2] = {-1, -1};
};

}  // namespace k470::testing_support
