// k470ctl's command line: the options, the subcommands and what each one
// does with the adapter. Every subcommand that needs the adapter finds it
// with the connection page's courses, works through the same session as
// the GUI, and leaves it in its operating state.
//
// A subcommand is one row of a table (name, arguments, the options it
// takes, what it does); adding one is adding a row and its function.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "configtool/platform/headless_host.h"
#include "configtool/serial/posix_serial.h"
#include "configtool/serial/serial_line.h"

namespace k470 {

// The exit status, as documented in --help and the manual page. A run on
// several ports ends with the worst of its ports' (WorseExit, ctl_fanout.h).
enum CtlExit : int {
  kExitSuccess = 0,
  kExitRefused = 1,      // the adapter refused or failed a command, or ended the session
  kExitUsage = 2,        // the command line, a value, a file or a combination is not one we take
  kExitNoAdapter = 3,    // no adapter found, or it stopped answering
  kExitPortRefused = 4,  // the port is in use by another program or may not be opened
  kExitDeclined = 5,     // a question was answered No (no --yes): nothing of it was sent
  kExitNotAllowed = 6,   // the adapter's state does not allow it (a greyed button, another model)
  kExitSignal = 128,     // + the signal that ended the run (130 for SIGINT, 143 for SIGTERM)
};

// What a run needs from outside.
struct CtlEnvironment {
  HeadlessHost& host;
  // Ports are opened through this one (k470ctl: the POSIX system).
  ISerialSystem& serialSystem;
  // What `ports` inspects; may be null when there is nothing to inspect.
  const PosixSerialSystem* portSystem = nullptr;
  std::ostream& out;
  std::ostream& err;
  // A descriptor that becomes readable when a termination signal arrives,
  // and how to take that signal from it (returns its number). -1: none.
  int signalFd = -1;
  std::function<int(int fd)> takeSignal;
  // Where "-" reads from (restore -).
  int inFd = 0;
  // Set by the run: the signal that ended it (0: none), also where the
  // status does not show it (SIGINT ends a watch with 0).
  int signalTaken = 0;
  // restore on many ports: the snapshot's text, read once before the
  // ports are (null: restore reads its file itself).
  const std::string* snapshotText = nullptr;
};

// Runs k470ctl with its arguments (argv without the program name) and
// returns the exit status.
int RunK470Ctl(const std::vector<std::string>& arguments, CtlEnvironment& environment);

// Reads fd to its end, at most maxBytes, with the termination signals live
// (see ctl_commands.cpp).
int ReadToEnd(int fd, const std::string& name, const CtlEnvironment& environment, size_t maxBytes, const char* what,
              std::string& text, std::string& problem, int& signal);

}  // namespace k470
