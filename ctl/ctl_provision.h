// k470ctl provision: a provisioning station. It watches the candidate ports
// until a termination signal ends it; each adapter that appears on one is
// identified, given the profile (a snapshot: only what differs is sent),
// left in its operating state, and reported in one line on standard output
// and one JSON line appended to the log.
//
// An adapter appears when its port newly exists (a device plugged in, a
// link made) or newly answers (a pseudo-terminal or network port whose
// adapter starts answering). Ports are looked at every second, and at once
// when the device manager (udev, subsystem "tty") reports a device that
// comes or goes; the looking alone is enough where there is no udev.
// Each adapter is handled on a task of its own on the one shared poll, so
// several that appear together are provisioned side by side.
//
// The same adapter is not provisioned twice while it stays: it is known by
// its port, the device behind the port and its identity, and forgotten when
// the port goes away. A local port that is provisioned is not opened again
// while it stays; a network port, which cannot be seen to go away, is asked
// again now and then, and its adapter forgotten when it no longer answers.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ctl/ctl_commands.h"

namespace k470 {

// What became of one adapter.
struct ProvisionAttempt {
  int status = 0;  // as k470ctl restore on that port alone would end
  // The identification as read (k470ctl.snapshot's "identification"); null
  // when no adapter answered.
  nlohmann::ordered_json identity;
  // Left alone: this adapter has been provisioned already.
  bool known = false;
  // restore's "commands" and "notes".
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  std::string error;  // why it failed (status not 0)
  int signal = 0;     // the signal that ended it, 0: none
};

// Provisions the adapter on port, with the environment given (its own host
// on the shared poll, its streams and signals). identityKnown says whether
// an adapter of that identity has been provisioned on this port already;
// then it is left as it is.
using ProvisionOne = std::function<ProvisionAttempt(
    const std::string& port, CtlEnvironment& environment,
    const std::function<bool(const nlohmann::ordered_json& identity)>& identityKnown)>;

struct ProvisionStation {
  // The ports to watch as given (--port, --ports-from); empty: the
  // candidate list (K470_PORTS, its patterns expanded) at each look.
  std::vector<std::string> ports;
  std::string logFile;  // empty: no log
  bool json = false;    // standard output gets the log lines
  std::string profile;  // the profile's file, as given
};

// Runs the station until a termination signal; returns 128 + that signal
// once every adapter in hand is back in its operating state, or 2 when the
// log cannot be opened. Needs the real clock.
int RunProvisionStation(const ProvisionStation& station, CtlEnvironment& environment, const ProvisionOne& provision);

// ---- the log line ----------------------------------------------------------------

struct ProvisionRecord {
  int64_t unixMs = 0;
  std::string port;
  std::string stableName;  // /dev/serial/by-id link, or empty
  std::string usbSerial;   // or empty
  std::string profile;
  ProvisionAttempt attempt;
};

// "ok" (status 0), "interrupted" (a signal ended it), else "failed".
std::string ProvisionOutcome(const ProvisionAttempt& attempt);
// The k470ctl.provision object (one line, no line end).
std::string ProvisionLogLine(const ProvisionRecord& record);
// The line on standard output: time, port, outcome and what was changed.
std::string ProvisionTextLine(const ProvisionRecord& record);
// What identifies an adapter on a port, besides the port: its identity
// without the station name, which the profile may change.
std::string IdentityKey(const nlohmann::ordered_json& identity);

// Appends text to the file open at fd (O_APPEND) with one write(2), so
// another writer's line never lands inside it; false when it could not be
// written whole.
bool AppendWhole(int fd, const std::string& text);

}  // namespace k470
