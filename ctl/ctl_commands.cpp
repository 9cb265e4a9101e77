/*
 * Parses the command line against an option table with getopt_long, looks the subcommand up in a
 * command table and runs it through a CtlRun, which owns one port's connection sheet, optional
 * line trace and signal watch. Each single-port command connects, works on the station session and
 * ends through Finish, which leaves the adapter and lets a signal or the session's end decide the
 * exit status. Explain then prints a one-line reason for any status but success. Several ports go
 * through RunManyPorts, which checks once what needs no port and then gives each port its own
 * CtlRun. provision hands a per-port callback to its station loop. Settings and restores share
 * SendPlan, the station buttons share RunStationCommand, and watch waits on the host's event loop.
 */
#include "ctl/ctl_commands.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "configtool/operations/connection_view.h"
#include "configtool/operations/station_operations.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/standard_options.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/quality_plot.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/serial/line_trace.h"
#include "configtool/serial/port_names.h"
#include "configtool/serial/port_status.h"
#include "ctl/ctl_fanout.h"
#include "ctl/ctl_provision.h"
#include "ctl/ctl_report.h"
#include "ctl/ctl_settings.h"
#include "ctl/ctl_sheet.h"

namespace k470 {
namespace {

// ---- options ------------------------------------------------------------------------

enum OptionId : int {
  // A short option's id is its letter, so getopt_long returns the same value for "-p" and for
  // "--port".
  OPT_PORT = 'p',
  OPT_JSON = 'j',
  OPT_TRACE = 't',
  OPT_YES = 'y',
  OPT_HELP = 'h',
  OPT_VERSION = 'V',
  OPT_DRY_RUN = 'n',
  OPT_FORCE = 'f',
  OPT_COUNT = 'c',
  // Ids from 0x100 up lie above every char value, so these options have a long form only;
  // OptionLine and ParseCommandLine test id < 0x100 to tell the two kinds apart.
  OPT_RETRY = 0x100,
  OPT_PIN = 0x101,
  OPT_SLOT = 0x102,
  OPT_PARTNER = 0x103,
  OPT_PORTS_FROM = 0x104,
  OPT_CSV = 0x105,
  OPT_INTERVAL = 0x106,
  OPT_MARKER_FIFO = 0x107,
  OPT_PLOT = 0x108,
  OPT_LOG = 0x109,
};

// Which subcommands take an option besides the global ones.
enum OptionScope : unsigned {
  // SCOPE_GLOBAL is zero, so a global option adds nothing to Options::given and never fails the
  // scope check in RunK470Ctl.
  SCOPE_GLOBAL = 0,
  // Each scope is one bit, so given options and a command's scopes compare with a mask: any given
  // bit missing from CommandSpec::scopes refuses the line.
  SCOPE_DRY_RUN = 1u << 0,
  SCOPE_FORCE = 1u << 1,
  SCOPE_WATCH = 1u << 2,
  SCOPE_REGISTER = 1u << 3,
  SCOPE_PARTNER = 1u << 4,
  SCOPE_PROVISION = 1u << 5,
};

// One row of the option table, used both to build getopt's tables and to write the help text.
struct OptionEntry {
  const char* name;
  int hasArg;
  // Holds getopt's no_argument or required_argument, handed on unchanged into struct option.
  int id;
  // A single scope bit per entry; the help's prefix such as "(watch) " is chosen by comparing it
  // for equality.
  unsigned scope;
  // Null for a flag; OptionLine prints it after the long name when present.
  const char* argName;
  const char* help;
};

// The help lists the options in this order; --help and --version are kept out of getopt's long
// table in ParseCommandLine.
const OptionEntry kOptions[] = {
    {"port", required_argument, OPT_PORT, SCOPE_GLOBAL, "PORT",
     "the adapter's port; without it the candidate ports are searched as K470prop does at start; given more "
     "than once, info, snapshot, set, restore and watch run on every port at once"},
    {"ports-from", required_argument, OPT_PORTS_FROM, SCOPE_GLOBAL, "FILE",
     "the ports to run on, one a line (# starts a comment; - reads standard input), with those of --port"},
    {"json", no_argument, OPT_JSON, SCOPE_GLOBAL, nullptr, "JSON on standard output (schema: k470ctl(1))"},
    {"trace", no_argument, OPT_TRACE, SCOPE_GLOBAL, nullptr,
     "the conversation on the line, with times and direction, on standard error"},
    {"yes", no_argument, OPT_YES, SCOPE_GLOBAL, nullptr, "answer the program's questions with Yes"},
    {"retry", required_argument, OPT_RETRY, SCOPE_GLOBAL, "N",
     "repeat a failed command up to N times where the GUI offers \"Wiederholen\" (default 0)"},
    {"dry-run", no_argument, OPT_DRY_RUN, SCOPE_DRY_RUN, nullptr,
     "print what would be sent, in words and as command lines; send nothing"},
    {"force", no_argument, OPT_FORCE, SCOPE_FORCE, nullptr, "restore a snapshot of another adapter model"},
    {"count", required_argument, OPT_COUNT, SCOPE_WATCH, "N", "stop after N lines"},
    {"csv", no_argument, OPT_CSV, SCOPE_WATCH, nullptr,
     "CSV: a header, then a row a quality poll (time in UTC, radio state, field strength, quality, partner, "
     "marker)"},
    {"interval", required_argument, OPT_INTERVAL, SCOPE_WATCH, "SECONDS",
     "with --csv or --plot: poll the quality every SECONDS (1 to 60, default 5) while the link is up"},
    {"marker-fifo", required_argument, OPT_MARKER_FIFO, SCOPE_WATCH, "PATH",
     "with --csv: each line written to the FIFO PATH (made when missing) sets a marker"},
    {"plot", required_argument, OPT_PLOT, SCOPE_WATCH, "FILE",
     "when the watch ends, write the plot of field strength and quality over time to FILE (SVG)"},
    {"log", required_argument, OPT_LOG, SCOPE_PROVISION, "FILE",
     "append a JSON line an adapter to FILE (made when missing)"},
    {"pin", required_argument, OPT_PIN, SCOPE_REGISTER, "PIN", "the PIN of the base to register at (1-8 digits)"},
    {"slot", required_argument, OPT_SLOT, SCOPE_REGISTER, "N",
     "the registration slot to register into, as the line selected on the page"},
    {"partner", no_argument, OPT_PARTNER, SCOPE_PARTNER, nullptr, "the partner base's PIN (the partner page's button)"},
    {"help", no_argument, OPT_HELP, SCOPE_GLOBAL, nullptr, "this text; after a command: that command's text"},
    {"version", no_argument, OPT_VERSION, SCOPE_GLOBAL, nullptr, "the program's version"},
};

// ParseCommandLine fills this, RunK470Ctl checks it against the command, and each per-port run
// gets a copy of its own.
struct Options {
  // The last --port given; RunK470Ctl sets it to the only port when exactly one is in play, and an
  // empty value makes Connect search the candidate ports.
  std::string port;
  std::vector<std::string> ports;  // every --port, in order
  std::optional<std::string> portsFrom;
  bool json = false;
  bool trace = false;
  bool yes = false;
  // From --retry, 0 to 1000; handed to the host's message box policy.
  unsigned retries = 0;
  bool dryRun = false;
  bool force = false;
  // Empty means no limit; ParseCommandLine stores only values of 1 and above.
  std::optional<unsigned long> count;
  bool csv = false;
  // 1 to 60 when set; watch multiplies it by 1000 for the session's quality period.
  std::optional<unsigned> interval;  // seconds
  std::optional<std::string> markerFifo;
  std::optional<std::string> plot;
  std::optional<std::string> log;
  std::optional<std::string> pin;
  // 0 to 255 as parsed; CtlPrompts starts from -1 when it is absent.
  std::optional<int> slot;
  bool partner = false;
  bool help = false;
  bool version = false;
  // The OR of the scope bits of every scoped option seen, tested against the command's scopes.
  unsigned given = 0;  // scopes of the options given
  // Every word that is not an option, in order; the first is the command's name until RunK470Ctl
  // erases it.
  std::vector<std::string> positional;
};

// Accepts only a plain decimal number: the first character must be a digit, so a sign or leading
// space that strtoul would skip is refused. Example: "12" with max 60 gives 12 and true; "12x",
// "-1", "" and a value too large for unsigned long (ERANGE) give false.
bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  // errno is cleared just before, so only a range error from this call is seen.
  value = std::strtoul(text, &end, 10);
  return errno == 0 && end != nullptr && *end == '\0' && value <= max;
}

// ---- the run --------------------------------------------------------------------------

class CtlRun;
using CommandFunction = int (*)(CtlRun&);

// One row of the command table: the help texts, the argument bounds RunK470Ctl enforces, and the
// function run with a CtlRun.
struct CommandSpec {
  const char* name;
  const char* arguments;  // for the synopsis
  // Scope bits of the options this command accepts beyond the global ones.
  unsigned scopes;        // the options it takes besides the global ones
  size_t minArguments;
  // SIZE_MAX admits any number of arguments, as set's row uses it.
  size_t maxArguments;
  CommandFunction run;
  const char* summary;
  const char* details;
};

// One run of one subcommand on one port. Connect must come first: Sheet and Session dereference
// the sheet made there. Finish leaves the adapter and lets a signal decide the status; Explain
// prints the reason afterwards. The destructor removes the signal watch and the message sink, both
// of which capture this.
class CtlRun {
 public:
  // Options is taken by value and moved in, so every per-port run holds its own copy.
  CtlRun(CtlEnvironment& environment, Options options) : env_(environment), options_(std::move(options)) {}
  // The signal watch's callback captures this, so it is removed before the run's members are
  // destroyed.
  ~CtlRun() {
    if (signalWatch_ != 0) env_.host.UnwatchReadable(signalWatch_);
    // The sink writes to this run's streams.
    if (sheet_) env_.host.SetMessageSink({});
  }

  const Options& Opt() const { return options_; }
  std::ostream& Out() { return env_.out; }
  std::ostream& Err() { return env_.err; }
  CtlEnvironment& Env() { return env_; }

  // Prints the problem and returns the usage status without leaving the adapter, so it suits
  // checks made before Connect.
  int Usage(const std::string& problem) {
    Note(problem);
    return kExitUsage;
  }
  // Every message passes here and marks the run explained, so Explain adds no generic line after
  // it.
  void Note(const std::string& text) {
    Err() << "k470ctl: " << text << "\n" << std::flush;
    explained_ = true;
  }
  // The run has said how it ended by itself.
  void MarkExplained() { explained_ = true; }

  // Finds the adapter (the sheet is made on first use); 0 when it is ready,
  // else the exit status.
  int Connect() {
    // A network address that cannot be one is a typing error: no port is
    // tried for it.
    if (IsNetworkPortName(options_.port)) {
      // A name taken for a network port is only parsed here; one that fails is a usage error
      // before any sheet exists.
      std::string problem;
      if (!ParseNetworkPortName(options_.port, &problem)) return Usage("--port " + options_.port + ": " + problem);
    }
    // The host's message boxes answer as --yes and --retry say, and its messages go through Note,
    // so they count as the run's explanation.
    HeadlessHost& host = env_.host;
    MessageBoxPolicy policy;
    policy.answerYes = options_.yes;
    policy.retries = options_.retries;
    host.SetMessageBoxPolicy(policy);
    host.SetMessageSink([this](const std::string& text, unsigned) { Note(text); });
    // Without --trace the sheet talks to the environment's serial system directly; with it a
    // tracing wrapper in between writes every line, stamped with the host's time, to standard
    // error.
    ISerialSystem* system = &env_.serialSystem;
    if (options_.trace) {
      trace_ = std::make_unique<CLineTrace>([&host] { return host.NowMs(); },
                                            [this](const std::string& line) { Err() << line << "\n"
                                                                                    << std::flush; });
      tracing_ = std::make_unique<CTracingSerialSystem>(env_.serialSystem, *trace_);
      system = tracing_.get();
    }
    sheet_ = std::make_unique<CCtlSheet>(host, *system);
    // The watch is set up only when the environment offers both a signal descriptor and a function
    // to take a signal from it.
    if (env_.signalFd >= 0 && env_.takeSignal) {
      // The first signal taken is kept in signal_ and in env_.signalTaken; later ones only
      // interrupt again. Interrupting the sheet makes a wait in progress return.
      signalWatch_ = host.WatchReadable(env_.signalFd, [this] {
        const int signal = env_.takeSignal(env_.signalFd);
        if (signal <= 0) return;
        if (signal_ == 0) signal_ = env_.signalTaken = signal;
        sheet_->Interrupt();
      });
    }
    // Every outcome but Found passes through Finish, so the adapter is left and a taken signal can
    // replace the status.
    switch (sheet_->Connect(options_.port)) {
      case ConnectOutcome::Found:
        return kExitSuccess;
      case ConnectOutcome::PortRefused: {
        const std::string& detail = sheet_->Port().LastOpenFailure().detail;
        if (!detail.empty()) Note(detail);
        // The detail of the refused open is printed when there is one; Finish then gives the
        // port-refused status unless the run was stopped.
        return Finish(kExitPortRefused);
      }
      case ConnectOutcome::NoAdapter: {
        // A port that could not be opened at all: which call failed and why.
        const OpenFailure& failure = sheet_->Port().LastOpenFailure();
        // The open failure's detail is shown only when no port could be opened; otherwise
        // LostText, taken in Finish, says what became of the adapter.
        if (sheet_->Port().GetState() == LINK_NO_PORT && !failure.detail.empty()) Note(failure.detail);
        return Finish(kExitNoAdapter);
      }
      case ConnectOutcome::Ended:
        return Finish(kExitRefused);
      case ConnectOutcome::Interrupted:
        // Interrupted passes success, but Stopped is true then, so Finish returns 128+N when a
        // signal was taken.
        return Finish(kExitSuccess);
    }
    // Reached only for an outcome none of the cases names.
    return Finish(kExitNoAdapter);
  }

  // Valid only once Connect has made the sheet.
  CCtlSheet& Sheet() { return *sheet_; }
  CStationSession& Session() { return sheet_->Session(); }

  // The adapter back in its operating state, the port closed; the status
  // the run ends with (a signal decides it when one came).
  int Finish(int status) {
    // What became of the adapter is known only until the port is closed.
    if (sheet_ && status == kExitNoAdapter && lost_.empty()) lost_ = LostText();
    // Leave returns the adapter to its operating state and closes the port; afterwards the port's
    // state no longer tells why the adapter was lost, hence lost_ is taken first.
    if (sheet_) sheet_->Leave();
    if (trace_) trace_->Flush();
    // Example: Finish(kExitSuccess) after SIGTERM (15) gives kExitSignal + 15; after the session
    // ended with no signal it gives kExitRefused.
    return Stopped() ? StopStatus(status) : status;
  }
  // Every exit but success says why in one line, unless a message has said
  // it already; a signal is always named.
  void Explain(int status) {
    // The order: success says nothing; a signal is named even after other messages; then an
    // earlier message is enough; then the lost-adapter text; then a generic line by status.
    if (status == kExitSuccess) return;
    // Only statuses built from a signal by StopStatus or ReadToEnd lie above kExitSignal.
    if (status > kExitSignal && signal_ != 0) {
      Err() << "k470ctl: ended by " << SignalName(signal_) << "\n" << std::flush;
      return;
    }
    if (explained_) return;
    if (status == kExitNoAdapter && !lost_.empty()) {
      Note(lost_);
      return;
    }
    switch (status) {
      case kExitRefused:
        Note("the adapter did not carry out every command");
        break;
      case kExitNoAdapter:
        Note("no adapter found");
        break;
      case kExitPortRefused:
        Note("the port may not be opened");
        break;
      default:
        Note("ended with status " + std::to_string(status));
        break;
    }
  }
  // A signal or the session's end stopped the course.
  bool Stopped() const { return sheet_ && (sheet_->Interrupted() || sheet_->Ended()); }
  // A signal outranks the session's end, which outranks the status passed in.
  int StopStatus(int status) const {
    if (signal_ != 0) return kExitSignal + signal_;
    if (sheet_ && sheet_->Ended()) return kExitRefused;
    return status;
  }
  int SignalNumber() const { return signal_; }

 private:
  // Names the three termination signals the help lists; any other is shown by number.
  static std::string SignalName(int signal) {
    switch (signal) {
      case SIGINT:
        return "SIGINT";
      case SIGTERM:
        return "SIGTERM";
      case SIGHUP:
        return "SIGHUP";
      default:
        return "signal " + std::to_string(signal);
    }
  }
  // Why the adapter cannot be used (any more), for a run that ends without
  // a message having said so: a device that went away or a station that
  // stopped answering shows only as the connection page's state.
  std::string LostText() const {
    const CComPort& port = sheet_->Port();
    const std::string name = port.GetCurrentPort();
    const LinkState state = port.GetState();
    const std::string where = name.empty() ? std::string() : " on " + name;
    // A device that went away is checked first, whatever the link state says; then a station that
    // stopped answering, then one that never answered the line signals.
    if (port.DeviceLost()) return "the adapter" + where + " went away (" + LinkStateText(LINK_NO_STATION) + ")";
    if (state == LINK_NO_ANSWER) return "the adapter" + where + " stopped answering (" + LinkStateText(state) + ")";
    if (state == LINK_NO_STATION) {
      return "no adapter answers the line signals" + where + " (" + LinkStateText(state) + ")";
    }
    return "no adapter found" + where;
  }

  CtlEnvironment& env_;
  Options options_;
  std::unique_ptr<CLineTrace> trace_;
  std::unique_ptr<CTracingSerialSystem> tracing_;
  std::unique_ptr<CCtlSheet> sheet_;
  // The host's id for the signal watch; 0 when none was set up.
  int signalWatch_ = 0;
  // The first signal taken during this run; 0 when none came.
  int signal_ = 0;
  // Set by Note and MarkExplained; once set, Explain prints no generic reason.
  bool explained_ = false;
  // Filled by Finish when it ends with kExitNoAdapter, before Leave closes the port.
  std::string lost_;
};

// ---- settings and restore: send a plan, report each command --------------------------

// The system's reason, for a file that cannot be read or written.
std::string ErrnoText(int err) { return err != 0 ? std::string(std::strerror(err)) : std::string("unknown reason"); }

// With --json, what a plan says goes into the document, whose texts are
// German in every language; the plan is made under this scope then.
std::unique_ptr<SourceTextScope> JsonTexts(const CtlRun& run) {
  // The scope lasts as long as the returned pointer; a null pointer, when --json is absent, leaves
  // the texts in the language in use.
  return run.Opt().json ? std::make_unique<SourceTextScope>() : nullptr;
}

// Previews the plan, queues it unless --dry-run, waits for one notice per queued command, pairs
// the notices that follow the count taken before with the planned commands by position, and prints
// a JSON document or a table. kind completes the document's format name. Every path ends in
// Finish, so the adapter is left.
int SendPlan(CtlRun& run, const char* kind, const SettingsPlan& plan) {
  CStationSession& session = run.Session();
  // Described before anything is sent: afterwards the session holds the new values.
  std::vector<PlannedCommand> planned;
  {
    const std::unique_ptr<SourceTextScope> german = JsonTexts(run);
    planned = PreviewPlan(session, plan);
  }
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  // Each result starts as "not sent" in a dry run and "not answered" otherwise; a notice that
  // arrives replaces it.
  std::vector<std::string> results(planned.size(), run.Opt().dryRun ? "not sent" : "not answered");
  int status = kExitSuccess;
  if (!run.Opt().dryRun && !planned.empty()) {
    CCtlSheet& sheet = run.Sheet();
    // The sheet's notices may already hold entries from earlier in the run; only those from this
    // index on belong to the plan.
    const size_t before = sheet.Notices().size();
    const int queued = QueuePlan(session, sheet.NotifyWindow(), plan);
    // Returns once one notice per queued command has come, or when the wait ends otherwise.
    sheet.WaitForNotices(before + static_cast<size_t>(queued));
    // Only the mode's answer has the settings read again; line settings
    // sent without it (a restore sends only what differs) are read here.
    if (plan.mode && plan.modeUnchanged && plan.mode->mode == plan.modeUnchanged->mode && !run.Stopped()) {
      // Taken only when the planned mode equals the unchanged one and nothing stopped the run.
      session.QueueLocalRefresh();
    }
    // The re-reads that follow a setting ("&V", "I4", "#P") land before the
    // adapter is left, so what is reported is what the adapter took.
    if (!run.Stopped()) sheet.WaitUntilRead();
    // Interrupted: the command on the line is answered before "O" goes
    // out, and that answer is what the adapter did.
    if (run.Stopped()) sheet.Leave();
    // Notice before + i answers planned command i; a command with no notice keeps "not answered".
    const std::vector<CCtlSheet::Notice>& notices = sheet.Notices();
    for (size_t i = 0; i < results.size() && before + i < notices.size(); ++i) {
      const CCtlSheet::Notice& notice = notices[before + i];
      results[i] = notice.success ? "ok" : "failed: " + ResultWord(notice.code);
      if (!notice.success) status = kExitRefused;
    }
    // Fewer notices than planned commands means some went unanswered, which counts as refused.
    if (before + planned.size() > notices.size()) status = kExitRefused;
    // A lost link outranks a refusal, but not a stop, whose status Finish decides.
    if (!sheet.LinkAlive() && !run.Stopped()) status = kExitNoAdapter;
  }
  // Every command goes into the document with its line, result, setting (null when it names none)
  // and change.
  for (size_t i = 0; i < planned.size(); ++i) {
    commands.push_back({{"line", planned[i].line},
                        {"result", results[i]},
                        {"setting", planned[i].setting.empty() ? nlohmann::ordered_json(nullptr)
                                                               : nlohmann::ordered_json(planned[i].setting)},
                        {"change", planned[i].change}});
  }
  if (run.Opt().json) {
    // The document is printed for a failed run too, so a caller sees which commands went through.
    run.Out() << DumpJson({{"format", std::string("k470ctl.") + kind},
                           {"version", kJsonFormatVersion},
                           {"dry_run", run.Opt().dryRun},
                           {"notes", plan.notes},
                           {"commands", commands},
                           // A dry run's settings are those the commands
                           // would leave; otherwise the adapter's, read again.
                           {"settings", run.Opt().dryRun ? PlannedSettingsJson(session, plan)
                                                         : SnapshotJson(session)["settings"]}})
              << "\n";
  } else {
    // Notes are the plan's corrections of other values, printed before the commands.
    for (const std::string& note : plan.notes) run.Out() << "note: " << note << "\n";
    if (planned.empty()) run.Out() << "nothing to change\n";
    // The command lines themselves are for whoever follows the line: a
    // trace, or a dry run, which is asked for to see them.
    const bool lines = run.Opt().trace || run.Opt().dryRun;
    for (size_t i = 0; i < planned.size(); ++i) {
      std::string change = planned[i].change;
      // The change column is padded to 44 characters and the result to 12 when command lines
      // follow, so the columns line up; longer texts are left as they are.
      if (change.size() < 44) change.resize(44, ' ');
      std::string result = results[i];
      if (lines && result.size() < 12) result.resize(12, ' ');
      run.Out() << change << "  " << result << (lines ? "  " + planned[i].line : std::string()) << "\n";
    }
  }
  // The status is the worst seen here; Finish may still replace it with a signal's.
  return run.Finish(status);
}

// ---- the subcommands ---------------------------------------------------------------------

int RunPorts(CtlRun& run) {
  // No port is opened: names come from the environment's serial system and each state from the
  // POSIX port system; without that system the list is empty.
  std::vector<PortStatus> ports;
  if (const PosixSerialSystem* system = run.Env().portSystem) {
    for (const std::string& name : run.Env().serialSystem.EnumeratePorts()) ports.push_back(InspectPort(*system, name));
  }
  if (run.Opt().json) {
    run.Out() << DumpJson(PortsJson(ports)) << "\n";
  } else {
    run.Out() << PortsText(ports);
  }
  // Always success, since nothing here touches an adapter.
  return kExitSuccess;
}

int RunInfo(CtlRun& run) {
  // A failed or stopped connect ends the command with Connect's status.
  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) return status;
  const CComPort& port = run.Sheet().Port();
  if (run.Opt().json) {
    run.Out() << DumpJson(InfoJson(port, run.Session())) << "\n";
  } else {
    run.Out() << InfoText(port, run.Session());
  }
  return run.Finish(kExitSuccess);
}

int RunSet(CtlRun& run) {
  std::vector<SettingRequest> requests;
  std::string problem;
  // Checked before the port is touched: a typing error costs no probe.
  if (!ParseSettings(run.Opt().positional, requests, problem)) return run.Usage(problem);
  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) return status;
  SettingsPlan plan;
  bool planned = false;
  {
    const std::unique_ptr<SourceTextScope> german = JsonTexts(run);
    // Under the German scope when --json is given, so the plan's notes in the document are German.
    planned = PlanSettings(run.Session(), requests, plan, problem);
  }
  if (!planned) {
    // The refusal is for a person: in the language in use after all.
    if (run.Opt().json) PlanSettings(run.Session(), requests, plan, problem);
    run.Note(problem);
    // A refused value or combination is a usage error, and nothing has been sent.
    return run.Finish(kExitUsage);
  }
  return SendPlan(run, "set", plan);
}

int RunSnapshot(CtlRun& run) {
  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) return status;
  const std::string text = DumpJson(SnapshotJson(run.Session())) + "\n";
  // No file, or "-", writes the snapshot to standard output.
  if (run.Opt().positional.empty() || run.Opt().positional.front() == "-") {
    run.Out() << text;
    return run.Finish(kExitSuccess);
  }
  const std::string& file = run.Opt().positional.front();
  // Cleared so that the reason read after a failure belongs to the write; a 0 left over reads as
  // an unknown reason in ErrnoText.
  errno = 0;
  if (!WriteFileAtomically(file, text)) {
    const int err = errno;
    std::error_code ignored;
    // An existing path that is not a regular file gets that as the reason instead of errno's text.
    const bool special = std::filesystem::exists(file, ignored) && !std::filesystem::is_regular_file(file, ignored);
    run.Note(file + ": cannot be written: " + (special ? std::string("not a regular file") : ErrnoText(err)));
    // A file that cannot be written is a usage error, as the help's exit status 2 says.
    return run.Finish(kExitUsage);
  }
  return run.Finish(kExitSuccess);
}

// Names a non-regular file's kind for a message; anything unmatched reads as "no regular file".
const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

// Reads fd to its end, at most maxBytes, while the termination signals stay
// live: a signal ends the reading with its exit status (and its number in
// signal). `what` names what the text should be, for the message on a file
// that is too large.
int ReadToEnd(int fd, const std::string& name, const CtlEnvironment& environment, size_t maxBytes,
              const char* what, std::string& text, std::string& problem, int& signal) {
  // Cleared first, so a caller finds no leftovers on any return.
  signal = 0;
  text.clear();
  // The signal descriptor joins the poll only when takeSignal exists; otherwise it is -1 and poll
  // watches fd alone.
  const int signalFd = environment.signalFd >= 0 && environment.takeSignal ? environment.signalFd : -1;
  char buffer[4096];
  for (;;) {
    // Rebuilt each round so that revents are fresh.
    pollfd fds[2] = {{fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    // No timeout: the loop wakes only for data, end of file, an error or a signal.
    if (::poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      problem = name + ": cannot be read: " + std::strerror(errno);
      return kExitUsage;
    }
    // The signal is checked before the data, so a signal ends the read even when data is ready
    // too.
    if ((fds[1].revents & POLLIN) != 0) {
      // A take that yields 0 or less is ignored and reading goes on.
      if (const int taken = environment.takeSignal(signalFd); taken > 0) {
        signal = taken;
        problem.clear();
        // problem is cleared, which is how callers tell a signal from a read failure.
        return kExitSignal + taken;
      }
    }
    // The poll may wake for the signal descriptor alone; then nothing is read. Hang-up or error on
    // fd also sets revents, and the read then reports end of file or the error.
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // EAGAIN can come from a descriptor opened with O_NONBLOCK; the loop polls again.
      if (errno == EINTR || errno == EAGAIN) continue;
      problem = name + ": cannot be read: " + std::strerror(errno);
      return kExitUsage;
    }
    if (n == 0) return kExitSuccess;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each append. Example: maxBytes 10000 and full reads of 4096 bytes give 4096,
    // 8192, then 12288, which fails on the third read.
    if (text.size() > maxBytes) {
      problem = name + ": not " + what + ": larger than " + std::to_string(maxBytes) + " bytes";
      return kExitUsage;
    }
  }
}

namespace {

// A snapshot's text from a regular file or from standard input ("-"), at
// most one byte more than a snapshot may have. A FIFO or a device could
// keep the run waiting or feed it without end, so a file must be a regular
// one; standard input is read while the termination signals are watched
// too, so Ctrl+C ends a wait on it. kExitSuccess with the text, else the
// status with the reason in problem (empty after a signal).
int ReadSnapshotText(CtlRun& run, const std::string& file, std::string& text, std::string& problem) {
  // Standard input is used as it is and is not owned, so it is never closed here.
  int fd = run.Env().inFd;
  int owned = -1;
  if (file != "-") {
    struct stat st {};
    // stat comes before any open, because opening a FIFO for reading without O_NONBLOCK could wait
    // for a writer.
    if (::stat(file.c_str(), &st) != 0) {
      problem = file + ": cannot be read: " + std::strerror(errno);
      return kExitUsage;
    }
    if (!S_ISREG(st.st_mode)) {
      problem = file + ": not a snapshot file: it is " + FileKind(st.st_mode) + ", not a regular file";
      return kExitUsage;
    }
    // Without waiting, should a FIFO have taken the file's place meanwhile.
    owned = fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      problem = file + ": cannot be read: " + std::strerror(errno);
      return kExitUsage;
    }
    // The opened descriptor is checked again, so what is read is a regular file even if the path
    // was replaced between stat and open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(owned);
      problem = file + ": not a snapshot file: it is not a regular file";
      return kExitUsage;
    }
  }
  // Closes the opened file on every return from the read; owned is -1 for standard input, which
  // stays open.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{owned};
  const std::string name = file == "-" ? std::string("standard input") : file;
  int signal = 0;
  // The signal's number is dropped here; callers see the status and an empty problem.
  return ReadToEnd(fd, name, run.Env(), kSnapshotMaxBytes, "a snapshot", text, problem, signal);
}

int ApplySnapshot(CtlRun& run, const Snapshot& snapshot, const std::string& shown);

int RunRestore(CtlRun& run) {
  // restore takes exactly one argument, checked by RunK470Ctl, so front() exists.
  const std::string& file = run.Opt().positional.front();
  std::string text;
  std::string problem;
  // On several ports the text is read once by RunManyPorts and handed in through the environment,
  // so each port does not read standard input again.
  if (run.Env().snapshotText != nullptr) {
    text = *run.Env().snapshotText;
  } else if (const int status = ReadSnapshotText(run, file, text, problem); status != kExitSuccess) {
    // An empty problem means a signal ended the read; the status is already 128+N and no port is
    // open, so no Finish is needed.
    if (problem.empty()) {
      run.Note("restore: ended by a signal while reading the snapshot; no port was opened");
      return status;
    }
    return run.Usage(problem);
  }
  Snapshot snapshot;
  const std::string shown = file == "-" ? std::string("standard input") : file;
  // Parsed before Connect, so a bad file costs no probe of the port.
  if (!ParseSnapshot(text, snapshot, problem)) return run.Usage(shown + ": " + problem);

  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) return status;
  return ApplySnapshot(run, snapshot, shown);
}

// What differs from the snapshot, sent to the adapter found; the status
// the run ends with, the adapter left.
int ApplySnapshot(CtlRun& run, const Snapshot& snapshot, const std::string& shown) {
  std::string problem;
  // The adapter's model comes from its product as ModelOf maps it; only an exact match with the
  // snapshot's passes without --force.
  const std::string model = ModelOf(run.Session().GetStationInfo(true).product);
  if (snapshot.model != model && !run.Opt().force) {
    run.Note(shown + ": a snapshot of the model \"" + snapshot.model + "\" (" + snapshot.productName +
             "); this adapter is \"" + model + "\" (" + run.Session().GetProductName(true) +
             "). --force restores it all the same");
    // Refused before any plan is made: nothing is sent, and Finish leaves the adapter.
    return run.Finish(kExitNotAllowed);
  }
  SettingsPlan plan;
  bool planned = false;
  {
    const std::unique_ptr<SourceTextScope> german = JsonTexts(run);
    planned = PlanRestore(run.Session(), snapshot, plan, problem);
  }
  if (!planned) {
    // As in RunSet: the plan is made again outside the German scope so the refusal reads in the
    // language in use.
    if (run.Opt().json) PlanRestore(run.Session(), snapshot, plan, problem);
    run.Note(shown + ": " + problem);
    return run.Finish(kExitUsage);
  }
  return SendPlan(run, "restore", plan);
}

// The provisioning station: the profile is read and checked once, before
// any port is looked at; then each adapter that appears gets what differs
// from it, as restore would send it.
int RunProvision(CtlRun& run) {
  // The profile is read and parsed as restore reads a snapshot; a failure ends the command before
  // the station starts.
  const std::string& file = run.Opt().positional.front();
  std::string text;
  std::string problem;
  if (const int status = ReadSnapshotText(run, file, text, problem); status != kExitSuccess) {
    if (problem.empty()) {
      run.Note("provision: ended by a signal while reading the profile; no port was opened");
      return status;
    }
    return run.Usage(problem);
  }
  Snapshot snapshot;
  const std::string shown = file == "-" ? std::string("standard input") : file;
  if (!ParseSnapshot(text, snapshot, problem)) return run.Usage(shown + ": " + problem);

  // The station loop is RunProvisionStation; it calls the function below for each port it hands
  // over.
  ProvisionStation station;
  station.ports = run.Opt().ports;
  station.logFile = run.Opt().log.value_or("");
  station.json = run.Opt().json;
  station.profile = shown;
  // A copy of the options, which the callback copies again for each port, so port runs neither
  // share nor alter them.
  const Options base = run.Opt();
  const int status = RunProvisionStation(
      station, run.Env(),
      [&](const std::string& port, CtlEnvironment& environment,
          const std::function<bool(const nlohmann::ordered_json&)>& identityKnown) {
        // Each adapter gets its own CtlRun on a copy limited to its port, with no port list and no
        // log file.
        Options one = base;
        one.port = port;
        one.ports = {port};
        one.portsFrom.reset();
        // The log belongs to the station; a port run writes none.
        one.log.reset();
        // restore's document, which the station reads.
        one.json = true;
        ProvisionAttempt attempt;
        CtlRun portRun(environment, std::move(one));
        // When the adapter was found and nothing stopped the run, its identification is taken from
        // the session's snapshot document and offered to identityKnown.
        int result = portRun.Connect();
        if (result == kExitSuccess && !portRun.Stopped()) {
          attempt.identity = SnapshotJson(portRun.Session())["identification"];
          // An adapter the station already knows is left untouched and marked known; any other
          // gets the profile as restore sends it.
          if (identityKnown(attempt.identity)) {
            attempt.known = true;
            result = portRun.Finish(kExitSuccess);
          } else {
            result = ApplySnapshot(portRun, snapshot, shown);
          }
        }
        // Each port run explains its own end; its status and signal go back with the attempt.
        portRun.Explain(result);
        attempt.status = result;
        attempt.signal = portRun.SignalNumber();
        return attempt;
      });
  // The station reports per port, so this run prints no reason of its own.
  run.MarkExplained();
  return status;
}

// Markers for watch --csv: lines from a FIFO and, on a terminal, Enter.
// Both are read by the loop beside the port and the signals, so a marker
// never holds up a poll and a signal still ends the watch at once.
class MarkerInput {
 public:
  using OnLine = std::function<void(const std::string&)>;
  // onLine is called with each complete line, stripped of trailing CR and spaces.
  MarkerInput(HeadlessHost& host, OnLine onLine) : host_(host), onLine_(std::move(onLine)) {}
  // Unwatches every source, closes only those it owns (the FIFO, not standard input), and removes
  // the FIFO only if this object made it.
  ~MarkerInput() {
    for (Source& source : sources_) {
      if (source.watch != 0) host_.UnwatchReadable(source.watch);
      if (source.owned) ::close(source.fd);
    }
    if (!madeFifo_.empty()) ::unlink(madeFifo_.c_str());
  }
  MarkerInput(const MarkerInput&) = delete;
  MarkerInput& operator=(const MarkerInput&) = delete;

  // Opens the FIFO (made when missing, and removed again at the end). Read
  // and write: with a writer of our own, a writer that comes and goes is
  // no end of the file, and the open does not wait for one. False with the
  // reason in problem.
  bool OpenFifo(const std::string& path, std::string& problem) {
    // Made with mode 0600; EEXIST means the path is there already and is used if it turns out to
    // be a FIFO.
    if (::mkfifo(path.c_str(), 0600) == 0) {
      madeFifo_ = path;
    } else if (errno != EEXIST) {
      problem = "--marker-fifo " + path + ": cannot be made: " + std::strerror(errno);
      return false;
    }
    // O_NONBLOCK keeps the open from waiting and lets Read return on EAGAIN.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    // An existing path that is a regular file or any other kind is refused once opened.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
      problem = "--marker-fifo " + path + ": " +
                (fd < 0 ? "cannot be opened: " + std::string(std::strerror(errno)) : std::string("not a FIFO"));
      if (fd >= 0) ::close(fd);
      return false;
    }
    // owned is true, so the destructor closes it.
    sources_.push_back({fd, true, 0, std::string()});
    return true;
  }
  // A terminal on standard input: Enter sets a marker.
  void AddTerminal(int fd) { sources_.push_back({fd, false, 0, std::string()}); }

  // Only sources added before Start are watched; each callback looks its source up by index when
  // it fires.
  void Start() {
    for (size_t i = 0; i < sources_.size(); ++i) {
      sources_[i].watch = host_.WatchReadable(sources_[i].fd, [this, i] { Read(sources_[i]); });
    }
  }

 private:
  // One marker source: its descriptor, whether this object closes it, the host's watch id (0 when
  // not watched), and the partial line read so far.
  struct Source {
    int fd;
    bool owned;
    int watch = 0;
    std::string pending;
  };
  // A label is a line, not a file: what runs on without a line break is cut.
  static constexpr size_t kMaxLine = 200;

  // Reads at most one buffer per readiness callback; a line split over several reads builds up in
  // pending.
  void Read(Source& source) {
    char buffer[512];
    const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
    // End of file or a real error stops watching this source; with the FIFO held open for writing
    // too, writers that leave cause no end of file.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone or was closed with Ctrl+D: no more markers from it.
      host_.UnwatchReadable(source.watch);
      source.watch = 0;
      return;
    }
    // EINTR or EAGAIN: nothing read this time; the host calls again when the source is readable.
    if (n < 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        // Example: "Pos 1 \r\n" passes "Pos 1" to onLine.
        while (!source.pending.empty() && (source.pending.back() == '\r' || source.pending.back() == ' ')) {
          source.pending.pop_back();
        }
        onLine_(source.pending);
        source.pending.clear();
      } else if (source.pending.size() < kMaxLine && static_cast<unsigned char>(c) >= 0x20) {
        source.pending += c;
      }
    }
  }

  HeadlessHost& host_;
  OnLine onLine_;
  std::vector<Source> sources_;
  std::string madeFifo_;
};

// Milliseconds since the Unix epoch on the system clock, used to place the host's times on the
// wall clock.
int64_t WallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// watch --plot: the quality history's plot, drawn when the watch ends and
// written once the adapter has been left, so the file costs the adapter
// nothing.
class PlotOutput {
 public:
  // An empty path means no plot; every method then does nothing or passes the status through.
  explicit PlotOutput(const std::optional<std::string>& path) : path_(path.value_or(std::string())) {}
  bool Wanted() const { return !path_.empty(); }
  // Checked before the port is touched: a file that cannot be written
  // costs no probe. False with the reason in problem.
  bool Check(std::string& problem) const {
    if (!Wanted()) return true;
    const std::filesystem::path path(path_);
    // A bare file name is checked against the current directory.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    // A path ending in a separator has an empty file name; an existing directory is refused as
    // well.
    if (path.filename().empty() || std::filesystem::is_directory(path, error)) {
      problem = "--plot " + path_ + ": not a file name";
      return false;
    }
    // Only write access to the directory is checked; the file itself is written atomically at the
    // end.
    if (::access(dir.c_str(), W_OK) != 0) {
      problem = "--plot " + path_ + ": cannot be written: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // Draws the history as it is now; times on the wall clock at wallOffsetMs
  // from the host's.
  void Take(const CQualityHistory& history, int64_t wallOffsetMs) {
    if (!Wanted()) return;
    QualityPlotOptions options;
    options.wallOffsetMs = wallOffsetMs;
    // The SVG is drawn now and kept in memory, so the history is no longer needed when Write runs.
    svg_ = QualityPlotSvg(BuildQualityPlot(history, options));
  }
  // Writes what was taken; the status the run ends with.
  int Write(CtlRun& run, int status) const {
    if (!Wanted()) return status;
    // On failure, errno from the write is what the message shows.
    if (WriteFileAtomically(path_, svg_)) return status;
    run.Err() << "k470ctl: --plot " << path_ << ": cannot be written: " << std::strerror(errno) << "\n" << std::flush;
    // A failed plot turns success into a usage status but never hides a worse status.
    return status == kExitSuccess ? kExitUsage : status;
  }

 private:
  std::string path_;
  std::string svg_;
};

// watch --csv: a row a sample of the session's quality history.
int RunWatchCsv(CtlRun& run) {
  // Checks the marker FIFO and the plot path, connects, sets the quality period, then prints a row
  // for each new sample of the session's quality history until --count, a stop or a lost link. At
  // the end it copies the markers, draws the plot, leaves the adapter, prints each marker's
  // summary on standard error and writes the plot.
  HeadlessHost& host = run.Env().host;
  // Null until the session exists, so a marker line that comes earlier is dropped.
  CQualityHistory* history = nullptr;
  std::string marker;
  MarkerInput markers(host, [&](const std::string& line) {
    // marker keeps the label SetMarker returns, which goes into every row after it.
    if (history != nullptr) marker = history->SetMarker(host.NowMs(), line);
  });
  // Checked before the port is touched: a wrong path costs no probe.
  if (run.Opt().markerFifo) {
    std::string problem;
    if (!markers.OpenFifo(*run.Opt().markerFifo, problem)) return run.Usage(problem);
  }
  // Enter on a terminal sets markers; a pipe or file on standard input is not read.
  if (::isatty(run.Env().inFd) == 1) markers.AddTerminal(run.Env().inFd);
  PlotOutput plot(run.Opt().plot);
  if (std::string problem; !plot.Check(problem)) return run.Usage(problem);

  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) {
    // SIGINT is the usual end of a watch, so it maps to success even during the connect.
    return status == kExitSignal + SIGINT ? kExitSuccess : status;
  }
  CCtlSheet& sheet = run.Sheet();
  CStationSession& session = run.Session();
  // Without --interval the default is kQualityPeriodMs rounded down to whole seconds; --interval 2
  // gives 2000 ms.
  session.SetQualityPeriod(run.Opt().interval.value_or(kQualityPeriodMs / 1000) * 1000);
  history = &session.QualityHistory();
  markers.Start();
  // The session's clock is the host's; the rows' times are the wall clock's
  // at the same distance from now.
  const int64_t wallStart = WallNowMs();
  const int64_t hostStart = static_cast<int64_t>(host.NowMs());
  // Example: started at host time 1000 ms and wall time W, a sample ending at host time 4000 ms is
  // stamped W + 3000.
  auto wallTime = [&](uint64_t hostMs) { return wallStart + (static_cast<int64_t>(hostMs) - hostStart); };

  run.Out() << QualityCsvHeader() << "\n" << std::flush;
  const std::optional<unsigned long> count = run.Opt().count;
  unsigned long rows = 0;
  // The latest poll at once, as the plain watch shows the state at once;
  // then each one as it comes.
  uint64_t shown = history->Added() > 0 ? history->Added() - 1 : 0;
  int status = kExitSuccess;
  while (!count || rows < *count) {
    const auto& samples = history->Samples();
    // Capped at the number of samples held, so a larger backlog prints only those held. Example:
    // shown 10, Added 13 and 50 held print the last 3.
    const uint64_t fresh = std::min<uint64_t>(history->Added() - shown, samples.size());
    // The row limit is checked per row, so --count can stop in the middle of a batch.
    for (size_t i = samples.size() - fresh; i < samples.size() && (!count || rows < *count); ++i) {
      run.Out() << QualityCsvRow(wallTime(samples[i].endMs), samples[i], marker) << "\n";
      ++rows;
    }
    shown = history->Added();
    run.Out().flush();
    if (count && rows >= *count) break;
    // Waits up to 60 s for a new sample, a stop or a lost link; a timeout with none of these just
    // prints nothing and waits again.
    host.RunUntil([&] { return history->Added() != shown || run.Stopped() || !sheet.LinkAlive(); }, 60000);
    if (run.Stopped()) break;
    if (!sheet.LinkAlive()) {
      status = kExitNoAdapter;
      break;
    }
  }
  // What the summary needs is copied before the adapter is left.
  const std::vector<QualityMarker> stretches = history->Markers();
  // The offset is wall start minus host start, the same mapping wallTime uses.
  plot.Take(*history, wallStart - hostStart);
  // The status passes through Finish before the summaries, which go to standard error after the
  // adapter is left.
  status = run.Finish(status);
  for (const QualityMarker& stretch : stretches) {
    if (run.Opt().json) {
      run.Err() << DumpJson(MarkerSummaryJson(stretch, wallTime(stretch.timeMs)), true) << "\n";
    } else {
      run.Err() << MarkerSummaryText(stretch, wallTime(stretch.timeMs)) << "\n";
    }
  }
  run.Err().flush();
  // SIGINT ends the watch with success, though a plot that cannot be written still turns that into
  // a usage status.
  return plot.Write(run, run.SignalNumber() == SIGINT ? kExitSuccess : status);
}

int RunWatch(CtlRun& run) {
  // The combinations are checked first: --marker-fifo needs --csv, and --interval needs --csv or
  // --plot.
  if (!run.Opt().csv && run.Opt().markerFifo) return run.Usage("--marker-fifo goes with watch --csv");
  if (!run.Opt().csv && !run.Opt().plot && run.Opt().interval) {
    return run.Usage("--interval goes with watch --csv or --plot");
  }
  if (run.Opt().csv) return RunWatchCsv(run);
  PlotOutput plot(run.Opt().plot);
  if (std::string problem; !plot.Check(problem)) return run.Usage(problem);
  // Ctrl+C is how a watch is meant to end, also while it is still finding
  // the adapter.
  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) {
    return status == kExitSignal + SIGINT ? kExitSuccess : status;
  }
  CCtlSheet& sheet = run.Sheet();
  CStationSession& session = run.Session();
  // Without --interval the session keeps its own quality period.
  if (run.Opt().interval) session.SetQualityPeriod(*run.Opt().interval * 1000);
  const uint64_t start = run.Env().host.NowMs();
  // Maps host times to wall times for the plot.
  const int64_t wallOffset = WallNowMs() - static_cast<int64_t>(start);
  const std::optional<unsigned long> count = run.Opt().count;
  unsigned long lines = 0;
  // Prints the elapsed host time with the session's current state and counts the line toward
  // --count.
  auto print = [&] {
    const uint64_t elapsed = run.Env().host.NowMs() - start;
    if (run.Opt().json) {
      run.Out() << DumpJson(WatchJson(elapsed, session), true) << "\n";
    } else {
      run.Out() << WatchText(elapsed, session) << "\n";
    }
    // Each line as it happens, also into a pipe.
    run.Out().flush();
    ++lines;
  };
  print();
  // A poll cycle ends with the answer to "#C", which starts the status
  // poll's timer again: one line each time it comes back on.
  bool polling = session.IsTimerRunning(TIMER_POLL);
  // The line printed before the loop counts toward --count as well.
  while (!count || lines < *count) {
    bool cycle = false;
    run.Env().host.RunUntil(
        [&] {
          const bool now = session.IsTimerRunning(TIMER_POLL);
          // A cycle is the poll timer going from stopped to running; polling keeps the state last
          // seen across waits. Example: running, stopped, running again gives one line.
          cycle = now && !polling;
          polling = now;
          return cycle || run.Stopped() || !sheet.LinkAlive();
        },
        60000);
    if (run.Stopped()) break;
    // A lost link still writes the plot of what was gathered, with the no-adapter status.
    if (!sheet.LinkAlive()) {
      plot.Take(session.GetQualityHistory(), wallOffset);
      return plot.Write(run, run.Finish(kExitNoAdapter));
    }
    // A wait that ended by timeout with no cycle prints nothing.
    if (cycle) print();
  }
  plot.Take(session.GetQualityHistory(), wallOffset);
  const int status = run.Finish(kExitSuccess);
  return plot.Write(run, run.SignalNumber() == SIGINT ? kExitSuccess : status);
}

// ---- station operations: the adapter page's buttons ------------------------------------

// A radio procedure may wait long for the other station; this only keeps a
// lost course from holding the program for ever.
constexpr uint64_t kStationLimitMs = 10ull * 60 * 1000;

// Each value is one button of the adapter page; all of them take the same course through
// RunStationCommand.
enum class StationCommand { Register, OpenRegistration, Deregister, Partner, Pin, Type, Reset };

// The subcommand's name, used in messages and in the JSON document.
const char* StationCommandName(StationCommand command) {
  switch (command) {
    case StationCommand::Register:
      return "register";
    case StationCommand::OpenRegistration:
      return "open-registration";
    case StationCommand::Deregister:
      return "deregister";
    case StationCommand::Partner:
      return "partner";
    case StationCommand::Pin:
      return "pin";
    case StationCommand::Type:
      return "type";
    case StationCommand::Reset:
      return "reset";
  }
  return "";
}

// What a person gives the page's dialogs, from the command line. There are
// no unapplied edits to drop.
class CtlPrompts final : public IStationPrompts {
 public:
  // -1 means no slot is selected.
  int slot = -1;
  std::string pin;
  std::string oldPin;
  std::string newPin;

  int SelectedSlot() const override { return slot; }
  bool DiscardEdits() override { return true; }
  // An empty --pin answers as a cancelled dialog would.
  bool AskPin(std::string& answer) override {
    answer = pin;
    return !pin.empty();
  }
  bool AskRegistrationPin(std::string& answer) override { return AskPin(answer); }
  // Always accepts: both PINs were checked as digits before Connect.
  bool AskPinChange(std::string& oldAnswer, std::string& newAnswer) override {
    oldAnswer = oldPin;
    newAnswer = newPin;
    return true;
  }
};

// A PIN as the dialogs take it: digits only, 1 to 8 of them.
bool IsPinText(const std::string& pin) {
  // Example: "1234" passes when IsPinAcceptable accepts it; "12a4" fails on its letter.
  return IsPinAcceptable(pin) && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The same 0 to 255 range as --slot.
bool ParseSlot(const std::string& text, int& slot) {
  unsigned long n = 0;
  if (!ParseNumber(text.c_str(), 255, n)) return false;
  slot = static_cast<int>(n);
  return true;
}

// Lists the indexes of the slots whose names are empty. Example: {"A", "", "B", ""} gives "1, 3";
// none empty gives "none".
std::string FreeSlotsText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(i);
  }
  return text.empty() ? std::string("none") : text;
}

// Why the page's button for this would be greyed, as a sentence; empty when
// it can be pressed. status: what the refusal ends the run with (a PIN the
// adapter's type needs but the command line left out is a usage error).
std::string StationRefusal(StationCommand command, const CStationSession& session, const CtlPrompts& prompts,
                           bool partnerPage, int& status) {
  // The default for any refusal; only the missing PIN case turns it into a usage error.
  status = kExitNotAllowed;
  const std::vector<std::string>& names = session.GetRegistrations(true);
  const int slot = prompts.slot;
  const std::string slotText = "slot " + std::to_string(slot);
  // A slot past the adapter's list is refused for every command before the rules are asked.
  if (slot >= 0 && static_cast<size_t>(slot) >= names.size()) {
    return slotText + " does not exist: the adapter has " +
           (names.empty() ? std::string("no registration slots")
                          : "the slots 0 to " + std::to_string(names.size() - 1));
  }
  // The release time is asked only for a selected slot; -1 without one.
  const int32_t releaseSeconds = slot >= 0 ? session.GetReleaseTime(true, slot) : -1;
  const SelectionRules rules = ComputeSelectionRules(
      session.GetStationType(true), names, slot, session.GetPartnerIndex(), releaseSeconds, session.GetMode(), true);
  // True for a selected slot that holds a registration.
  const bool named = slot >= 0 && !names[static_cast<size_t>(slot)].empty();
  const RegistrationCourse course = ChooseRegistrationCourse(session);
  switch (command) {
    case StationCommand::Register:
      // When the rules grey the button, the message names the registration in the selected slot
      // and lists the free ones.
      if (!rules.registerEnabled) {
        return slotText + " holds the registration at \"" + session.MapDeviceName(names[static_cast<size_t>(slot)]) +
               "\"; a handset registers into a free slot (free: " + FreeSlotsText(names) +
               "), over a registration only when none is free";
      }
      // At a base with no free slot and none chosen to replace, there is nowhere to register.
      if (course == RegistrationCourse::AtBase && HandsetRegistrationSlot(names, slot) < 0) {
        return "no registration slot is free; --slot N names the registration to replace";
      }
      // Only opening the window needs no PIN; both other courses do, and a missing one is a usage
      // error.
      if (course != RegistrationCourse::OpenWindow && prompts.pin.empty()) {
        status = kExitUsage;
        return course == RegistrationCourse::AtBase
                   ? "registering at a base needs its PIN: --pin PIN"
                   : "this base registers at another base as a handset (after a change of its type), which needs "
                     "that base's PIN: --pin PIN (" +
                         std::string(kFactoryPin) + " for one in its delivery state)";
      }
      return std::string();
    case StationCommand::OpenRegistration:
      // Only the OpenWindow course opens the window; the message tells the other two courses
      // apart.
      if (course != RegistrationCourse::OpenWindow) {
        return "only a base of the USB model opens its registration window; this adapter " +
               std::string(course == RegistrationCourse::AtBase ? "is a handset" : "is a base of the V.24 model") +
               ", which registers with: register --pin PIN";
      }
      return std::string();
    case StationCommand::Deregister:
      // Deregistration needs an occupied slot and, by the rules, the partner's.
      if (!named) return slotText + " is free: there is nothing to deregister";
      if (!rules.deregisterEnabled) {
        return slotText +
               " is not the radio partner: the adapter deregisters from its partner only (choose it first: "
               "partner " +
               std::to_string(slot) + ")";
      }
      return std::string();
    case StationCommand::Partner:
      if (!named) return slotText + " is free: no station to choose";
      // The partner is named by one digit, so slots above kMaxPartnerIndex cannot be chosen even
      // when occupied.
      if (slot > kMaxPartnerIndex) {
        return slotText + " cannot be chosen: the adapter names its partner by one digit, so only the slots 0 to " +
               std::to_string(kMaxPartnerIndex) + " can be";
      }
      return std::string();
    case StationCommand::Pin:
      // Without --partner the local station's PIN is changed; with it a radio link comes first,
      // then the partner must allow the change.
      if (!partnerPage) {
        if (!PinChangeAvailable(session, true)) {
          return "the local station is no base (or is in the mode 5): only a base's PIN can be changed; a handset "
                 "changes its base's with --partner";
        }
      } else if (session.GetRadioState() != RADIO_LINKED) {
        return "no radio link to a partner station";
      } else if (!PinChangeAvailable(session, false)) {
        return "the partner station is no base (or the adapter is in the mode 5): only a base's PIN can be changed";
      }
      return std::string();
    case StationCommand::Type:
    // Type and reset are always offered; their question comes later from the operation itself.
    case StationCommand::Reset:
      return std::string();
  }
  return std::string();
}

// Checks options and arguments before Connect, refuses what the page would grey through
// StationRefusal, starts the operation through CStationOperations with CtlPrompts as the dialogs,
// then waits for the course to finish and prints the result with the lists read again.
int RunStationCommand(CtlRun& run, StationCommand command) {
  // RunK470Ctl has checked the argument count, so front(), [0] and [1] exist where they are used.
  const std::vector<std::string>& args = run.Opt().positional;
  const std::string name = StationCommandName(command);
  CtlPrompts prompts;
  // Checked before the port is touched: a typing error costs no probe.
  if (run.Opt().slot) prompts.slot = *run.Opt().slot;
  if (run.Opt().pin) {
    if (!IsPinText(*run.Opt().pin)) return run.Usage("--pin: a PIN has 1 to 8 digits");
    prompts.pin = *run.Opt().pin;
  }
  if (command == StationCommand::Deregister || command == StationCommand::Partner) {
    // deregister and partner take their slot as the argument, which replaces any --slot.
    if (!ParseSlot(args.front(), prompts.slot)) {
      return run.Usage(name + ": \"" + args.front() + "\" is not a slot number from 0 to 255");
    }
  }
  if (command == StationCommand::Pin) {
    // Both PINs are checked before any port is touched.
    for (const std::string& pin : args) {
      if (!IsPinText(pin)) return run.Usage("pin: \"" + pin + "\" is not a PIN of 1 to 8 digits");
    }
    prompts.oldPin = args[0];
    prompts.newPin = args[1];
  }

  if (int status = run.Connect(); status != kExitSuccess || run.Stopped()) return status;
  CCtlSheet& sheet = run.Sheet();
  CStationSession& session = run.Session();
  // Without --slot nothing is selected, except for the question before a
  // type change, which the page asks about the line it selects on opening:
  // the partner's.
  if (!run.Opt().slot && command == StationCommand::Register &&
      ChooseRegistrationCourse(session) == RegistrationCourse::ChangeTypeFirst) {
    prompts.slot = session.GetPartnerIndex();
  }
  int refusalStatus = kExitNotAllowed;
  // Any refusal ends with its status, nothing sent, and the adapter left.
  if (const std::string refusal = StationRefusal(command, session, prompts, run.Opt().partner, refusalStatus);
      !refusal.empty()) {
    run.Note(name + ": " + refusal + "; nothing was sent");
    return run.Finish(refusalStatus);
  }

  // The operation's progress texts go to standard error as messages and count as the run's
  // explanation.
  sheet.SetProgressSink([&run](const std::string& text) { run.Note(text); });
  CStationOperations& operations = sheet.Operations();
  const TargetId notify = sheet.StationWindow();
  StationStart start = StationStart::Nothing;
  switch (command) {
    case StationCommand::Register:
    // open-registration uses the same operation; StationRefusal has already made sure the course
    // opens the window.
    case StationCommand::OpenRegistration:
      start = operations.Register(notify, prompts);
      break;
    case StationCommand::Deregister:
      start = operations.Deregister(notify, prompts);
      break;
    case StationCommand::Partner:
      start = operations.ChoosePartner(notify, prompts);
      break;
    case StationCommand::Pin:
      start = operations.ChangePin(notify, prompts);
      break;
    case StationCommand::Type:
      start = operations.ChangeType(notify);
      break;
    case StationCommand::Reset:
      start = operations.FactoryReset(notify);
      break;
  }
  // Only Started goes on to wait; every other start ends here with the adapter left.
  switch (start) {
    case StationStart::Started:
      break;
    case StationStart::Nothing:
      // Nothing to do is success; the JSON result says so with no commands.
      run.Out() << (run.Opt().json ? DumpJson(StationOperationJson(name, "nothing to do", {}, &session)) + "\n"
                                   : std::string("nothing to change: that station is the partner already\n"));
      return run.Finish(kExitSuccess);
    case StationStart::Declined:
      run.Note(name + ": not done - the question above is answered Yes only with --yes; nothing was sent");
      return run.Finish(kExitDeclined);
    // Any other start value is reported as tables that changed meanwhile.
    default:
      run.Note(name + ": the adapter's tables changed meanwhile; nothing was sent");
      return run.Finish(kExitNotAllowed);
  }

  // Waits at most kStationLimitMs for the course to finish.
  const CCtlSheet::StationOutcome outcome = sheet.CompleteStationOperation(kStationLimitMs);
  // The lists as the adapter reports them after the operation.
  const bool read = outcome.finished && sheet.LinkAlive() && sheet.WaitUntilRead();
  // A failed course reads "interrupted" when a signal or the session's end stopped the run.
  const std::string result = outcome.success ? "ok" : run.Stopped() ? "interrupted" : "failed";
  if (run.Opt().json) {
    run.Out() << DumpJson(StationOperationJson(name, result, outcome.commands, read ? &session : nullptr)) << "\n";
  } else {
    run.Out() << StationOperationText(result, outcome.commands, read ? &session : nullptr);
  }
  if (outcome.success) return run.Finish(kExitSuccess);
  // A finished course with the link gone means the adapter went away; an unfinished course, or a
  // link still up, is a refusal.
  return run.Finish(sheet.LinkAlive() || !outcome.finished ? kExitRefused : kExitNoAdapter);
}

// Each wrapper fits the command table's function type and names one station command.
int RunRegister(CtlRun& run) { return RunStationCommand(run, StationCommand::Register); }
int RunOpenRegistration(CtlRun& run) { return RunStationCommand(run, StationCommand::OpenRegistration); }
int RunDeregister(CtlRun& run) { return RunStationCommand(run, StationCommand::Deregister); }
int RunPartner(CtlRun& run) { return RunStationCommand(run, StationCommand::Partner); }
int RunPin(CtlRun& run) { return RunStationCommand(run, StationCommand::Pin); }
int RunType(CtlRun& run) { return RunStationCommand(run, StationCommand::Type); }
int RunReset(CtlRun& run) { return RunStationCommand(run, StationCommand::Reset); }

// The help lists the commands in this order; the argument bounds are enforced before a command
// runs, and scopes decide which scoped options it accepts.
const CommandSpec kCommandTable[] = {
    {"ports", "", SCOPE_GLOBAL, 0, 0, RunPorts, "every candidate port and its state",
     "Lists the ports k470ctl and K470prop search, in their order, with their state: free, in use (by which\n"
     "process), the kernel console, or no permission (and the group to join); the stable /dev/serial/by-id\n"
     "name and, for USB adapters, vendor, product and serial number. No port is opened.\n"},
    {"info", "", SCOPE_GLOBAL, 0, 0, RunInfo, "both stations, radio, operating mode and line settings",
     "Finds the adapter and prints the local and the partner station (product, name, type, versions,\n"
     "registrations with their data-connection states and release times), the radio state, field strength,\n"
     "quality, partner, operating mode, line settings and release time.\n"},
    {"set", "KEY=VALUE...", SCOPE_DRY_RUN, 1, SIZE_MAX, RunSet, "change the adapter's settings",
     "Keys: mode, bit-rate, format (7E1 7O1 7E2 7O2 8N1 8N2 8E1 8O1), data-bits, parity, stop-bits,\n"
     "flow-control, local-flow-control (on, off), name, partner-name, release-time (mm:ss, 00:00 = by hand).\n"
     "Values of the option tables by number or by text (mode=0, mode=Direktverbindung, parity=E,\n"
     "bit-rate=38400). The operating-mode page's rules apply: line settings only in the direct mode, a\n"
     "change of data bits, parity or stop bits corrects the others (reported as notes); an invalid value or\n"
     "combination is refused with the allowed values and nothing is sent. Changes to the operating mode are\n"
     "sent as the page applies them. What is sent is printed in words (bit rate 19200 -> 38400), the\n"
     "command lines with --trace.\n"},
    {"snapshot", "[FILE]", SCOPE_GLOBAL, 0, 1, RunSnapshot, "the writable settings and the identification as JSON",
     "Writes the snapshot to FILE (replaced atomically) or to standard output.\n"},
    {"restore", "FILE", SCOPE_DRY_RUN | SCOPE_FORCE, 1, 1, RunRestore, "send what differs from a snapshot",
     "Sends only the settings that differ from the snapshot, read from FILE (a regular file) or, for -, from\n"
     "standard input; --dry-run prints what would be sent instead. A snapshot of another adapter model is\n"
     "refused unless --force is given; a value that would have to be sent and cannot be is refused with its\n"
     "key, and nothing is sent.\n"},
    {"watch", "", SCOPE_WATCH, 0, 0, RunWatch, "radio state, field strength and quality, one line per poll cycle",
     "For placing an antenna: one line per status poll (every 3 s); --json gives one JSON object per\n"
     "line. Ends with Ctrl+C (exit status 0) or after --count lines (rows with --csv).\n"
     "--csv: a header, then a row a quality poll (every 5 s, or --interval SECONDS) while the link is up and\n"
     "a row a status poll while it is not: time (ISO 8601, UTC, with Z), radio state, field strength,\n"
     "quality, partner, marker. A marker (\"Position 1\", \"Position 2\", ... or the text of the line) is set\n"
     "by a line written to --marker-fifo PATH or by Enter when standard input is a terminal; the marker\n"
     "column holds the marker in effect. At the end each marker's polls are summed up on standard error:\n"
     "mean and minimum of field strength and quality (with --json one JSON object a line). One port only.\n"
     "--plot FILE: when the watch ends, the plot of field strength and quality over time (with the link's\n"
     "state changes and the markers) is written to FILE as SVG, the drawing of K470prop's quality window.\n"},
    {"provision", "PROFILE", SCOPE_PROVISION | SCOPE_FORCE, 1, 1, RunProvision,
     "a provisioning station: give every adapter that appears the profile",
     "Runs until Ctrl+C or SIGTERM. Watches the candidate ports (K470_PORTS, whose patterns such as\n"
     "/dev/serial/by-id/* are expanded at each look, or --port / --ports-from) every second and when the\n"
     "device manager reports a tty device. Whenever an adapter appears on a port (the port comes, or starts\n"
     "to answer), it is identified, given what differs from PROFILE (a snapshot file, as restore sends\n"
     "it), and left in its operating state; one line an adapter goes to standard output (--json: the log\n"
     "line) and, with --log FILE, one JSON line is appended to FILE. A failure rings the terminal bell on\n"
     "standard error. An adapter is provisioned once while it stays; several that appear together are\n"
     "provisioned side by side. A signal ends the run once every adapter in hand is back in its operating\n"
     "state (exit status 128+N). A snapshot of another model is refused unless --force.\n"},
    {"register", "--pin PIN [--slot N]", SCOPE_REGISTER, 0, 0, RunRegister, "register the adapter (\"Anmelden\")",
     "As the button \"Anmelden\" on \"Lokale Station\", by the adapter's type:\n"
     "  a handset registers at the base whose registration window is open (press the base's button first),\n"
     "    with its PIN, into the slot --slot N when it is free, else the first free slot; with no slot free,\n"
     "    --slot N names the registration to replace;\n"
     "  a base of the USB model opens its registration window (as open-registration);\n"
     "  any other base becomes a handset, is found again and registers in its first free slot with --pin\n"
     "    (4693 for a base in its delivery state). When a station is registered at the partner's slot (or\n"
     "    --slot N), this asks first: --yes.\n"},
    {"open-registration", "", SCOPE_GLOBAL, 0, 0, RunOpenRegistration,
     "a base of the USB model opens its registration window",
     "Handsets can register at the base while the window is open. Once it has opened, the adapter is\n"
     "returned to its operating state (\"Die Basis ist anmeldebereit. ...\"). Other adapters: register.\n"},
    {"deregister", "SLOT", SCOPE_GLOBAL, 1, 1, RunDeregister, "delete the registration of the partner in SLOT",
     "As \"Abmelden\": the registration of the chosen radio partner (SLOT must be its slot) is deleted here\n"
     "and at the partner; asks first (--yes). A partner out of reach is deregistered here only (exit\n"
     "status 1, with the message that says so).\n"},
    {"partner", "SLOT", SCOPE_GLOBAL, 1, 1, RunPartner, "choose the station in SLOT as the radio partner",
     "As \"Verbinden\": the station registered in SLOT becomes the radio partner; the new partner is\n"
     "read. Says so when another station holds its data connection.\n"},
    {"pin", "OLD NEW", SCOPE_PARTNER, 2, 2, RunPin, "change a base's PIN",
     "As \"PIN ändern ...\": the adapter's own PIN when it is a base; with --partner the PIN of its partner\n"
     "base (the button on \"Partnerstation\"). PINs have 1 to 8 digits.\n"},
    {"type", "", SCOPE_GLOBAL, 0, 0, RunType, "change the station type (base <-> handset)",
     "As \"Stationstyp ändern\": asks first (--yes). The adapter restarts as the other type, with that\n"
     "type's registrations, and is found again on the same port.\n"},
    {"reset", "", SCOPE_GLOBAL, 0, 0, RunReset, "return the adapter to its delivery state",
     "As \"Zurücksetzen\": asks first (--yes). The registrations are deleted; the adapter restarts and is\n"
     "found again on the same port.\n"},
};

// Exact match only; a prefix of a name finds nothing.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& command : kCommandTable) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Example: --port gives "  -p, --port PORT", 17 characters, padded to 24 and followed by its help;
// "      --marker-fifo PATH" with its indent is 24 characters, so its help starts on the next line
// after 24 spaces.
std::string OptionLine(const OptionEntry& option) {
  std::string left = "  ";
  // Long-only options get four spaces in place of the short form, so every long name starts in the
  // same column.
  left += option.id < 0x100 ? std::string("-") + static_cast<char>(option.id) + ", " : std::string("    ");
  left += std::string("--") + option.name;
  if (option.argName != nullptr) left += std::string(" ") + option.argName;
  // A long option has its text on the next line, as a long synopsis has.
  left = left.size() < 24 ? left + std::string(24 - left.size(), ' ') : left + "\n" + std::string(24, ' ');
  return left + option.help + "\n";
}

// The help names K470prop's buttons and pages as the window shows them: in
// the language in use, without their mnemonic marks.
std::string WithShownGuiNames(std::string text) {
  // The help quotes the German labels; in any other language each quoted label is replaced by the
  // translation of the window's text with its '&' mnemonic marks removed.
  struct GuiName {
    const char* quoted;  // as the help quotes it, in German
    const char* source;  // the window's German text
  };
  static constexpr GuiName kNames[] = {
      {"\"Wiederholen\"", "&Wiederholen"},          {"\"Anmelden\"", "A&nmelden"},
      {"\"Abmelden\"", "Ab&melden"},                {"\"Verbinden\"", "&Verbinden"},
      {"\"PIN ändern ...\"", "&PIN ändern ..."},    {"\"Stationstyp ändern\"", "Stations&typ ändern"},
      {"\"Zurücksetzen\"", "Zu&rücksetzen"},        {"\"Lokale Station\"", "Lokale Station"},
      {"\"Partnerstation\"", "Partnerstation"},
  };
  // German needs no change: the quoted labels are already the window's texts without marks.
  if (CurrentLanguage() == Language::German) return text;
  for (const GuiName& name : kNames) {
    std::string shown;
    for (const char* c = Tr(name.source); *c != '\0'; ++c) {
      if (*c != '&') shown += *c;
    }
    const std::string quoted = name.quoted;
    const std::string replacement = "\"" + shown + "\"";
    // The search resumes after the inserted text, so a replacement that contains the quoted label
    // is not replaced again.
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + replacement.size())) {
      text.replace(at, quoted.size(), replacement);
    }
  }
  return text;
}

std::string HelpText() {
  std::string text =
      "Usage: k470ctl [OPTIONS] COMMAND [ARGUMENTS]\n"
      "\n"
      "Reads and configures the DECT data adapter on a serial port, with the same session,\n"
      "rules and messages as K470prop. The adapter is always left in its operating state.\n"
      "\n"
      "Commands:\n";
  // Example: "  set KEY=VALUE..." is 18 characters and is padded to 24; "  register --pin PIN
  // [--slot N]" is longer, so it ends in a newline and its summary follows after 24 spaces.
  for (const CommandSpec& command : kCommandTable) {
    std::string left = std::string("  ") + command.name + " " + command.arguments;
    // A long synopsis has its summary on the next line.
    if (left.size() >= 24) left = left.substr(0, left.find_last_not_of(' ') + 1) + "\n";
    left.resize(left.back() == '\n' ? left.size() + 24 : 24, ' ');
    text += left + command.summary + "\n";
  }
  text += "\nOptions:\n";
  for (const OptionEntry& option : kOptions) {
    std::string line = OptionLine(option);
    // The scope prefix goes right before the help text; each entry has a single scope bit, so
    // equality finds it.
    if (option.scope == SCOPE_DRY_RUN) line.insert(line.find(option.help), "(set, restore) ");
    if (option.scope == SCOPE_FORCE) line.insert(line.find(option.help), "(restore) ");
    if (option.scope == SCOPE_WATCH) line.insert(line.find(option.help), "(watch) ");
    if (option.scope == SCOPE_REGISTER) line.insert(line.find(option.help), "(register) ");
    if (option.scope == SCOPE_PARTNER) line.insert(line.find(option.help), "(pin) ");
    if (option.scope == SCOPE_PROVISION) line.insert(line.find(option.help), "(provision) ");
    text += line;
  }
  // The language named follows CurrentLanguage: English when it is English, German otherwise.
  text +=
      "\n"
      "Messages of the adapter's session are printed once to standard error, in " +
      std::string(CurrentLanguage() == Language::English ? "English" : "German") +
      ", as K470prop shows\n"
      "them. Questions are answered No unless --yes is given: a command whose question is answered No is\n"
      "not carried out (exit status 5). Every exit other than 0 says why in a line on standard error.\n"
      "\n"
      "Exit status:\n"
      "  0    success\n"
      "  1    the adapter refused or failed a command, or ended the session\n"
      "  2    usage: an unknown command or option, a value or combination that is not allowed, a file\n"
      "       that cannot be read or written, a network port name that is not an address\n"
      "  3    no adapter found, or it stopped answering or went away\n"
      "  4    the port is in use by another program or may not be opened\n"
      "  5    not done: a question was answered No (give --yes); nothing of it was sent\n"
      "  6    not allowed: the page does not allow the station operation now, or the snapshot is of\n"
      "       another model (give --force); nothing was sent\n"
      "  128+N  ended by signal N (130: SIGINT, 143: SIGTERM, 129: SIGHUP) after the adapter was left;\n"
      "       watch ends with 0 on SIGINT\n"
      "On several ports: the worst of the ports' statuses, from worst to best 128+N, 2, 3, 4, 1, 6, 5, 0.\n"
      "\n"
      "Several ports (--port more than once, --ports-from): one session a port, all at once; --json prints\n"
      "one line a port with its port and status, else a table with a line a port; snapshot writes one file\n"
      "a port into a DIRECTORY. A port that fails does not stop the others.\n"
      "\n"
      "Environment: K470_PORTS (the candidate ports, comma-separated; /dev/ttyUSB* and the like are expanded),\n"
      "K470_SETTINGS (the settings file),\n"
      "K470_LOCK_DIR (the directory of the UUCP lock files, default /run/lock).\n"
      "See k470ctl(1).\n";
  return WithShownGuiNames(text);
}

// The command's synopsis, summary and details, then only its scoped options; global ones are left
// to the general help.
std::string CommandHelp(const CommandSpec& command) {
  std::string text = std::string("Usage: k470ctl [OPTIONS] ") + command.name;
  if (*command.arguments != '\0') text += std::string(" ") + command.arguments;
  text += "\n\n" + std::string(command.summary) + ".\n" + command.details;
  std::string own;
  for (const OptionEntry& option : kOptions) {
    // Global options have scope 0 and are skipped.
    if (option.scope != SCOPE_GLOBAL && (option.scope & command.scopes) != 0) own += OptionLine(option);
  }
  if (!own.empty()) text += "\nOptions of " + std::string(command.name) + ":\n" + own;
  text += "\nGlobal options: k470ctl --help.\n";
  return WithShownGuiNames(text);
}

// Options anywhere on the line; the first word that is not an option is
// the command, the others are its arguments. "--" ends the options.
bool ParseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& problem) {
  // getopt needs a writable argv with a program name first and a null at the end; storage owns the
  // strings and outlives the parse.
  std::vector<std::string> storage;
  storage.push_back("k470ctl");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  std::vector<option> longOptions;
  // "+" stops getopt at the first non-option instead of reordering argv, and ":" makes a missing
  // value return ':' rather than '?'. The loop takes each such word as positional and calls getopt
  // again, so options may also follow the command.
  std::string shortOptions = "+:";
  for (const OptionEntry& entry : kOptions) {
    // Their long forms are answered before parsing (RunK470Ctl).
    if (entry.id != OPT_HELP && entry.id != OPT_VERSION) {
      longOptions.push_back({entry.name, entry.hasArg, nullptr, entry.id});
    }
    if (entry.id < 0x100) {
      shortOptions += static_cast<char>(entry.id);
      if (entry.hasArg == required_argument) shortOptions += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt keeps its place between calls; 0 starts it afresh.
  optind = 0;
  // Errors are reported through the problem text, not by getopt on standard error.
  opterr = 0;
  bool endOfOptions = false;
  // optind is 0 before the first call, hence the second test.
  while (optind < argc || optind == 0) {
    if (endOfOptions) {
      // After "--" every remaining word is positional, even one that starts with "-".
      options.positional.push_back(argv[optind++]);
      continue;
    }
    const int id = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    // -1 means the end of argv, a non-option word at optind, or a "--" getopt has just stepped
    // over.
    if (id == -1) {
      if (optind >= argc) break;
      // When getopt has stepped over "--", that word sits just before optind, and nothing after it
      // is parsed as an option.
      if (std::string(argv[optind - 1]) == "--") endOfOptions = true;
      if (optind < argc) options.positional.push_back(argv[optind++]);
      continue;
    }
    // The word getopt last looked at, for the error message.
    const char* bad = argv[optind - 1];
    switch (id) {
      case OPT_PORT:
        // Every --port is kept in order; port holds the last one for a single-port run.
        options.ports.push_back(optarg);
        options.port = optarg;
        break;
      case OPT_PORTS_FROM:
        options.portsFrom = optarg;
        break;
      case OPT_JSON:
        options.json = true;
        break;
      case OPT_TRACE:
        options.trace = true;
        break;
      case OPT_YES:
        options.yes = true;
        break;
      case OPT_RETRY: {
        unsigned long n = 0;
        if (!ParseNumber(optarg, 1000, n)) {
          problem = std::string("--retry: \"") + optarg + "\" is not a number from 0 to 1000";
          return false;
        }
        options.retries = static_cast<unsigned>(n);
        break;
      }
      case OPT_DRY_RUN:
        options.dryRun = true;
        options.given |= SCOPE_DRY_RUN;
        break;
      case OPT_FORCE:
        options.force = true;
        options.given |= SCOPE_FORCE;
        break;
      case OPT_COUNT: {
        unsigned long n = 0;
        // ULONG_MAX / 2 only caps the value; 0 is refused.
        if (!ParseNumber(optarg, ULONG_MAX / 2, n) || n == 0) {
          problem = std::string("--count: \"") + optarg + "\" is not a number above 0";
          return false;
        }
        options.count = n;
        options.given |= SCOPE_WATCH;
        break;
      }
      case OPT_CSV:
        options.csv = true;
        options.given |= SCOPE_WATCH;
        break;
      case OPT_INTERVAL: {
        unsigned long n = 0;
        if (!ParseNumber(optarg, 60, n) || n == 0) {
          problem = std::string("--interval: \"") + optarg + "\" is not a number of seconds from 1 to 60";
          return false;
        }
        options.interval = static_cast<unsigned>(n);
        options.given |= SCOPE_WATCH;
        break;
      }
      case OPT_MARKER_FIFO:
        options.markerFifo = optarg;
        options.given |= SCOPE_WATCH;
        break;
      case OPT_PLOT:
        options.plot = optarg;
        options.given |= SCOPE_WATCH;
        break;
      case OPT_LOG:
        options.log = optarg;
        options.given |= SCOPE_PROVISION;
        break;
      case OPT_PIN:
        options.pin = optarg;
        options.given |= SCOPE_REGISTER;
        break;
      case OPT_SLOT: {
        unsigned long n = 0;
        if (!ParseNumber(optarg, 255, n)) {
          problem = std::string("--slot: \"") + optarg + "\" is not a slot number from 0 to 255";
          return false;
        }
        options.slot = static_cast<int>(n);
        options.given |= SCOPE_REGISTER;
        break;
      }
      case OPT_PARTNER:
        options.partner = true;
        options.given |= SCOPE_PARTNER;
        break;
      case OPT_HELP:
        options.help = true;
        break;
      case OPT_VERSION:
        options.version = true;
        break;
      // A missing value, reported as ':' because of the leading ':' in the option string.
      case ':':
        problem = std::string(bad) + " needs a value";
        return false;
      // getopt's '?' for an unknown option, which includes the long --help and --version here.
      default:
        problem = std::string("unknown option ") + bad;
        return false;
    }
  }
  return true;
}

// info, snapshot, set, restore and watch on several ports at once. What
// can be checked without a port is checked once, before any port is
// opened: a typing error is one message, not one a port.
bool RunsOnManyPorts(const std::string& name) {
  // Only these five commands accept more than one port.
  return name == "info" || name == "snapshot" || name == "set" || name == "restore" || name == "watch";
}

// Checks once what needs no port, then hands RunOnPorts a function that makes one CtlRun per port
// with that port's environment.
int RunManyPorts(const CommandSpec& command, const Options& options, const std::vector<std::string>& ports,
                 CtlEnvironment& environment) {
  const std::string name = command.name;
  FanOut fanOut;
  fanOut.command = name;
  fanOut.ports = ports;
  fanOut.json = options.json;
  std::string snapshotText;
  // The settings are parsed here only to refuse a typing error once; each port run parses them
  // again.
  if (name == "set") {
    std::vector<SettingRequest> requests;
    std::string problem;
    if (!ParseSettings(options.positional, requests, problem)) {
      environment.err << "k470ctl: " << problem << "\n";
      return kExitUsage;
    }
  }
  if (name == "restore") {
    // A run with no port, used only for its messages and for ReadSnapshotText.
    CtlRun reader(environment, options);
    const std::string& file = options.positional.front();
    std::string problem;
    // Read once here, since standard input can be read only once; every port gets the same text
    // through its environment.
    if (const int status = ReadSnapshotText(reader, file, snapshotText, problem); status != kExitSuccess) {
      if (problem.empty()) {
        // The signal is recorded in the environment as a run's signal watch would record it.
        environment.signalTaken = status - kExitSignal;
        reader.Note("restore: ended by a signal while reading the snapshot; no port was opened");
        return status;
      }
      return reader.Usage(problem);
    }
    Snapshot snapshot;
    // Parsed only to refuse a bad file once; each port parses the text again in RunRestore.
    if (!ParseSnapshot(snapshotText, snapshot, problem)) {
      return reader.Usage((file == "-" ? std::string("standard input") : file) + ": " + problem);
    }
  }
  if (name == "snapshot") {
    // One file a port, in a directory (made when it is not there).
    if (options.positional.empty() || options.positional.front() == "-") {
      environment.err << "k470ctl: snapshot on several ports writes one file a port: snapshot DIRECTORY\n";
      return kExitUsage;
    }
    const std::string& directory = options.positional.front();
    // Made with mode 0777 as the umask narrows it; an existing path is accepted only if stat shows
    // a directory.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
      environment.err << "k470ctl: " << directory << ": cannot be made: " << ErrnoText(errno) << "\n";
      return kExitUsage;
    }
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      environment.err << "k470ctl: " << directory << ": not a directory\n";
      return kExitUsage;
    }
    // One name per port, in port order, so files[i] belongs to ports[i].
    for (const std::string& file : SnapshotFileNames(ports)) fanOut.files.push_back(directory + "/" + file);
  }
  return RunOnPorts(fanOut, environment, [&](size_t i, CtlEnvironment& portEnvironment) {
    // Each port run gets its own copy of the options, limited to its port.
    Options one = options;
    one.port = ports[i];
    one.ports = {ports[i]};
    one.portsFrom.reset();
    // The document of each port is made into its line (or the table's).
    if (name != "watch") one.json = true;
    if (name == "snapshot") one.positional = {fanOut.files[i]};
    // The pointer stays valid: snapshotText lives until RunOnPorts returns.
    if (name == "restore") portEnvironment.snapshotText = &snapshotText;
    CtlRun run(portEnvironment, std::move(one));
    const int status = command.run(run);
    run.Explain(status);
    return status;
  });
}

}  // namespace

// Answers the standard options, parses the line, answers help and version, looks the command up,
// checks its scopes and argument count, gathers the ports from --port and --ports-from, and
// dispatches to provision, to several ports or to a single run. Every return is one of the exit
// statuses the help lists.
int RunK470Ctl(const std::vector<std::string>& arguments, CtlEnvironment& environment) {
  // --help and --version come before everything else, and only as whole
  // arguments (getopt would take "--vers" too); -h and -V are ordinary
  // options.
  const StandardOption standard = FindStandardOption(arguments);
  if (standard == StandardOption::kVersion) {
    environment.out << VersionBanner("k470ctl");
    return kExitSuccess;
  }
  std::vector<std::string> rest = arguments;
  if (standard == StandardOption::kHelp) {
    // Only the --help words before "--" are removed; after it they are arguments.
    const auto end = std::find(rest.begin(), rest.end(), "--");
    rest.erase(std::remove(rest.begin(), end, "--help"), end);
  }
  Options options;
  std::string problem;
  // Parsed even for help, to find which command it names.
  const bool parsed = ParseCommandLine(rest, options, problem);
  if (standard == StandardOption::kHelp) {
    // The command's own text when the rest names one; whatever else is wrong
    // with the line, help is what was asked for.
    const CommandSpec* command =
        parsed && !options.positional.empty() ? FindCommand(options.positional.front()) : nullptr;
    environment.out << (command != nullptr ? CommandHelp(*command) : HelpText());
    return kExitSuccess;
  }
  if (!parsed) {
    environment.err << "k470ctl: " << problem << "\nk470ctl --help tells more.\n";
    return kExitUsage;
  }
  if (options.version) {
    environment.out << VersionBanner("k470ctl");
    return kExitSuccess;
  }
  // No command: with -h the help goes to standard output with success; otherwise it goes to
  // standard error with a usage status.
  if (options.positional.empty()) {
    if (options.help) {
      environment.out << HelpText();
      return kExitSuccess;
    }
    environment.err << HelpText();
    return kExitUsage;
  }
  const std::string name = options.positional.front();
  const CommandSpec* command = FindCommand(name);
  if (command == nullptr) {
    environment.err << "k470ctl: \"" << name << "\" is not a command\nk470ctl --help tells more.\n";
    return kExitUsage;
  }
  if (options.help) {
    environment.out << CommandHelp(*command);
    return kExitSuccess;
  }
  // From here on positional holds only the command's arguments.
  options.positional.erase(options.positional.begin());
  // Example: "info --csv" sets the watch bit, which info's scopes lack, so the line is refused
  // with info's help.
  if ((options.given & ~command->scopes) != 0) {
    environment.err << "k470ctl: an option given is not one of " << name << "'s\n" << CommandHelp(*command);
    return kExitUsage;
  }
  // Example: restore takes exactly one argument, so "restore a b" is refused.
  if (options.positional.size() < command->minArguments || options.positional.size() > command->maxArguments) {
    environment.err << "k470ctl: " << name << " takes " << (*command->arguments ? command->arguments : "no arguments")
                    << "\n";
    return kExitUsage;
  }
  // The ports to run on: every --port, then the list of --ports-from.
  std::vector<std::string> ports = options.ports;
  if (options.portsFrom) {
    const std::string& file = *options.portsFrom;
    // Both would read standard input, which can be read only once.
    if (file == "-" && name == "restore" && options.positional.front() == "-") {
      environment.err << "k470ctl: --ports-from - and restore - cannot both read standard input\n";
      return kExitUsage;
    }
    std::string text;
    std::string problem;
    int signal = 0;
    // ReadPortList reports a signal through signal, which is then recorded as the run's.
    if (const int status = ReadPortList(file, environment, text, problem, signal); status != kExitSuccess) {
      if (signal != 0) {
        environment.signalTaken = signal;
        environment.err << "k470ctl: ended by a signal while reading the port list; no port was opened\n";
        return status;
      }
      environment.err << "k470ctl: --ports-from " << problem << "\n";
      return kExitUsage;
    }
    const std::string shown = file == "-" ? std::string("standard input") : file;
    std::vector<std::string> listed;
    if (!ParsePortList(text, listed, problem)) {
      environment.err << "k470ctl: --ports-from " << shown << ": " << problem << "\n";
      return kExitUsage;
    }
    if (listed.empty()) {
      // Not the search over every candidate port, which nobody asked for.
      environment.err << "k470ctl: --ports-from " << shown << ": names no port\n";
      return kExitUsage;
    }
    ports.insert(ports.end(), listed.begin(), listed.end());
  }
  // Duplicates are refused wherever they came from. Example: --port A together with A in the file
  // fails on A's second entry.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (std::find(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(i), ports[i]) !=
        ports.begin() + static_cast<std::ptrdiff_t>(i)) {
      environment.err << "k470ctl: the port " << ports[i] << " is given twice\n";
      return kExitUsage;
    }
  }
  if (ports.size() > 1 && name == "watch" && (options.csv || options.plot)) {
    // One table has one header, one plot one history: the rows of several
    // ports would need a column of their own and an order between them.
    environment.err << "k470ctl: watch --csv and --plot work on one port at a time; run one watch a port\n";
    return kExitUsage;
  }
  if (name == "provision") {
    // Every port given is watched; none: the candidate ports.
    options.ports = ports;
    // provision runs once with every port; with none given, its station watches the candidate
    // ports.
    CtlRun run(environment, std::move(options));
    const int status = command->run(run);
    run.Explain(status);
    return status;
  }
  // ports lists the candidate ports itself, so several ports never fan it out.
  if (ports.size() > 1 && name != "ports") {
    if (!RunsOnManyPorts(name)) {
      environment.err << "k470ctl: " << name << " works on one port at a time; info, snapshot, set, restore and "
                      << "watch take several\n";
      return kExitUsage;
    }
    return RunManyPorts(*command, options, ports, environment);
  }
  // A single port, from --port or from the file, becomes the port to use; with none, the port
  // stays empty and Connect searches.
  if (ports.size() == 1) options.port = ports.front();
  CtlRun run(environment, std::move(options));
  const int status = command->run(run);
  // Explain prints the reason for any status but success before the status is returned.
  run.Explain(status);
  return status;
}

}  // namespace k470
