// k470ctl: the adapter from the command line and from scripts, on the same
// session as K470prop. See k470ctl --help and the manual page k470ctl(1).
//
// Termination signals arrive through a signalfd that the loop watches, so
// a Ctrl+C or SIGTERM ends the running course where it stands and the
// adapter is still returned to its operating state; a second one shortens
// the wait for the answer to "O" once it has gone out. Output is written by
// a thread of its own, so a reader that stalls holds up neither.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "configtool/platform/headless_host.h"
#include "configtool/platform/language.h"
#include "configtool/serial/posix_serial.h"
#include "ctl/ctl_commands.h"
#include "ctl/ctl_output.h"

namespace {

int TakeSignal(int fd) {
  signalfd_siginfo info{};
  const ssize_t n = ::read(fd, &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists (the port's reader inherits the mask),
  // so the signals only ever arrive through the descriptor.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // A closed pipe on standard output is an error of the write, not the end.
  ::signal(SIGPIPE, SIG_IGN);

  // Before any thread: the catalog is read once and never changes.
  k470::ChooseProgramLanguage(argc, argv);
  // Made after the mask is set: its writer thread inherits it too.
  k470::CtlOutput output(STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> arguments(argv, argv + argc);
  k470::HeadlessHost host(arguments);
  k470::PosixSerialSystem serialSystem;
  k470::CtlEnvironment environment{host,         serialSystem, &serialSystem, output.Out(),
                                   output.Err(), signalFd,     TakeSignal};
  int status = k470::RunK470Ctl(std::vector<std::string>(arguments.begin() + 1, arguments.end()), environment);
  if (const size_t dropped = output.Dropped(); dropped > 0) {
    output.Err() << "k470ctl: " << dropped << " bytes of output were dropped: they were not being read\n";
  }
  // The adapter has been left. What is still to be written waits for its
  // reader, but a signal ends the wait and the output is given up; after a
  // run a signal has ended, the reader gets a moment only.
  constexpr int kAfterSignalMs = 1000;
  if (!output.Drain(signalFd, environment.signalTaken != 0 ? kAfterSignalMs : -1)) {
    const int signal = TakeSignal(signalFd);
    ::_exit(status != k470::kExitSuccess || signal <= 0 ? status : k470::kExitSignal + signal);
  }
  return status;
}
