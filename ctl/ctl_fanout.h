// k470ctl on many ports at once: one session per port, each with a
// headless host of its own, all on one thread and one poll (SharedPoll), so
// the 2.2 s probe and every wait of one port hold up none of the others. A
// port that fails does not stop the rest; the run ends with the worst of
// the ports' statuses (WorseExit).
//
// What a port's run prints is caught: its JSON document becomes one line
// that names the port (--json), or one line of a table (text); what it says
// on standard error goes out at once, with the port in front.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctl/ctl_commands.h"

namespace k470 {

// ---- the port list ----
// One port a line; "#" starts a comment; blank lines and the blanks around
// a name are ignored. False, with the line and the reason in problem, for a
// line that holds more than one word or a control character.
bool ParsePortList(const std::string& text, std::vector<std::string>& ports, std::string& problem);

// The text of a port list: a regular file, or a pipe ("-" is standard
// input), at most 1 MiB; a termination signal ends a wait for it. 0 with
// the text, else the exit status with the reason in problem (empty after a
// signal).
int ReadPortList(const std::string& file, const CtlEnvironment& environment, std::string& text,
                 std::string& problem, int& signal);

// ---- one snapshot file per port ----
// The file names, in the order of the ports: the port's name with the
// leading "/dev/" (or "/") left out, every character but letters, digits,
// ".", "-" and "_" made "_", a leading "." made "_" (no hidden file, no
// ".."), and ".json" appended; a name taken already gets "-2", "-3"...
// before ".json". So /dev/ttyUSB0 is
// ttyUSB0.json, rfc2217://10.0.0.5:2001 rfc2217___10.0.0.5_2001.json.
std::vector<std::string> SnapshotFileNames(const std::vector<std::string>& ports);

// ---- the exit status of many ports ----
// The worse of two statuses, by this order from worst to best: ended by a
// signal (128+N), usage (2), no adapter (3), port refused (4), refused by
// the adapter (1), not allowed (6), not done (5), success (0). What says
// that nothing could be done on a port weighs more than what an adapter
// declined.
int WorseExit(int a, int b);

// ---- the run ----
struct FanOut {
  std::string command;             // info, snapshot, set, restore, watch
  std::vector<std::string> ports;  // two or more, each once
  bool json = false;               // --json as given
  // snapshot: the file of each port (same order), else empty.
  std::vector<std::string> files;
};

// Runs runOne for each port, each with an environment of its own (its own
// host, streams and signal relay) that shares the caller's serial system,
// and prints the ports' outcomes. runOne runs as k470ctl does on one port
// and returns that port's status; its document on standard output must be
// JSON unless the command is watch (whose lines go out as they come).
// With the caller's host on a virtual clock (tests), the ports run one
// after the other on that clock instead.
int RunOnPorts(const FanOut& fanOut, CtlEnvironment& environment,
               const std::function<int(size_t index, CtlEnvironment& portEnvironment)>& runOne);

}  // namespace k470
