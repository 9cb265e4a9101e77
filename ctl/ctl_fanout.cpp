/*
 * Runs one k470ctl command on several ports at once and gathers what each port prints. RunOnPorts
 * gives each port a PortRun with its own host, two LineBuffer streams and an environment. The
 * output buffer either collects the port's JSON document or forwards watch lines tagged with the
 * port. The error buffer forwards notes with the port in front and keeps the last one. With a
 * virtual clock the ports run in turn; otherwise each becomes a task on one SharedPoll, and a
 * signal read from the caller's descriptor is relayed to every port through an eventfd, while
 * finishPort turns each status and document into a table row or a JSON envelope and folds the
 * status into the worst.
 */
#include "ctl/ctl_fanout.h"

#include "configtool/res/translation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <streambuf>

#include "configtool/platform/headless_host.h"
#include "configtool/platform/shared_poll.h"
#include "ctl/ctl_report.h"

namespace k470 {
namespace {

using json = nlohmann::ordered_json;

// The maxBytes that ReadPortList hands to ReadToEnd, 1048576 bytes.
constexpr size_t kPortListMaxBytes = 1u << 20;

// '\n' is not blank here because lines are split on it before trimming; '\r' is, so a list with
// CRLF line ends loses its carriage returns.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// ---- streams that hand on whole lines ---------------------------------------------

class LineBuffer final : public std::streambuf {
 public:
  // No put area is ever set, so every character written reaches overflow or xsputn at once; onLine
  // gets each line without its '\n'.
  explicit LineBuffer(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  // What is left without its line end.
  void Finish() {
    // Hands on a last line that had no '\n' (pending "done" becomes onLine("done")); clearing
    // makes a second call do nothing.
    if (!pending_.empty()) onLine_(pending_);
    pending_.clear();
  }

 protected:
  int_type overflow(int_type c) override {
    // An EOF argument appends nothing; returning not_eof reports success to the stream.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  // Example: pending "ab", then "c\nd\ne" is written: onLine("abc"), onLine("d"), and "e" stays
  // pending for the next write or Finish.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      onLine_(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
    return n;
  }

 private:
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
};

// ---- one port's run --------------------------------------------------------------------

struct PortRun {
  std::string port;
  std::string file;
  std::unique_ptr<HeadlessHost> host;
  // out and err hold raw pointers to these buffers; declared after them, they are destroyed first.
  std::unique_ptr<LineBuffer> outBuffer;
  std::unique_ptr<LineBuffer> errBuffer;
  std::unique_ptr<std::ostream> out;
  std::unique_ptr<std::ostream> err;
  // Refers to host, out and err by reference, so it must not outlive them.
  std::unique_ptr<CtlEnvironment> environment;
  // The signals handed to this port, and the descriptor that tells of them.
  int relayFd = -1;
  std::vector<int> signals;
  // Index of the next entry in signals that takeSignal returns; signals only grows.
  size_t signalsTaken = 0;
  std::string captured;   // standard output (the JSON document)
  std::string lastNote;   // the last "k470ctl: ..." line: why it failed
  unsigned long lines = 0;  // watch lines
  int status = 0;
  std::string outcome;    // the table's last column
};

// Null for a non-object, a missing key or a JSON null alike, so lookups can be chained without
// type checks.
const json* Find(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// "" for a missing value and for anything but a string.
std::string Text(const json* value) { return value != nullptr && value->is_string() ? value->get<std::string>() : ""; }

// The table's word for what a port's document says.
std::string Summary(const std::string& command, const json& document, const PortRun& run) {
  if (command == "info") {
    std::string text;
    if (const json* local = Find(document, "local")) {
      text = Text(Find(*local, "product"));
      if (const std::string name = Text(Find(*local, "name")); !name.empty()) text += " \"" + name + "\"";
    }
    if (const json* radio = Find(document, "radio")) {
      const std::string state = Text(Find(*radio, "state_text"));
      // The document holds the German text; the table is read by a person.
      if (!state.empty()) text += (text.empty() ? "" : ", ") + Tr(state);
    }
    return text;
  }
  // Example: three commands, two with result "ok", give "3 commands, 1 not ok"; an empty array
  // gives "nothing to change".
  if (command == "set" || command == "restore") {
    const json* commands = Find(document, "commands");
    if (commands == nullptr || !commands->is_array()) return "";
    if (commands->empty()) return "nothing to change";
    const bool dryRun = Find(document, "dry_run") != nullptr && document["dry_run"].get<bool>();
    size_t ok = 0;
    for (const json& c : *commands) ok += Text(Find(c, "result")) == "ok" ? 1 : 0;
    const std::string count = std::to_string(commands->size()) + (commands->size() == 1 ? " command" : " commands");
    if (dryRun) return count + " to send (dry run)";
    return count + (ok == commands->size() ? ", all ok" : ", " + std::to_string(commands->size() - ok) + " not ok");
  }
  // Only on success; a failure's reason is appended by finishPort from lastNote.
  if (command == "snapshot") return run.status == kExitSuccess ? "written to " + run.file : "";
  if (command == "watch") return std::to_string(run.lines) + (run.lines == 1 ? " line" : " lines");
  return "";
}

}  // namespace

// ---- the port list ------------------------------------------------------------------------

bool ParsePortList(const std::string& text, std::vector<std::string>& ports, std::string& problem) {
  // Cleared first, so after false it holds the ports of the lines before the faulty one.
  ports.clear();
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without '\n' is still read, since end falls back to the text's size.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // A "#" anywhere cuts the rest of the line, so no port name can hold one.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    size_t last = line.size();
    while (last > first && IsBlank(line[last - 1])) --last;
    line = line.substr(first, last - first);
    // Blank and comment-only lines still count in lineNumber, so a problem names the line as the
    // file numbers it.
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    for (char c : line) {
      if (IsBlank(c)) {
        problem = where + "\"" + line + "\" is more than one port; give one port a line";
        return false;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        problem = where + "a control character is no part of a port's name";
        return false;
      }
    }
    ports.push_back(line);
  }
  return true;
}

int ReadPortList(const std::string& file, const CtlEnvironment& environment, std::string& text, std::string& problem,
                 int& signal) {
  signal = 0;
  text.clear();
  // For "-" the descriptor is environment.inFd and owned stays -1, so it is not closed here.
  int fd = environment.inFd;
  int owned = -1;
  const std::string name = file == "-" ? std::string("standard input") : file;
  if (file != "-") {
    // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting.
    owned = fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      problem = file + ": cannot be read: " + std::strerror(errno);
      return kExitUsage;
    }
    struct stat st {};
    // Only regular files and pipes are read; a directory, a device or a socket gives kExitUsage.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
      ::close(owned);
      problem = file + ": cannot be read: " + (S_ISDIR(st.st_mode) ? "a directory" : "neither a file nor a pipe");
      return kExitUsage;
    }
  }
  // Closes the opened descriptor on the way out of ReadToEnd, whatever it returns.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{owned};
  return ReadToEnd(fd, name, environment, kPortListMaxBytes, "a port list", text, problem, signal);
}

// ---- snapshot files ----------------------------------------------------------------------

std::vector<std::string> SnapshotFileNames(const std::vector<std::string>& ports) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const std::string& port : ports) {
    std::string base = port;
    // "/dev/ttyUSB0" becomes "ttyUSB0"; any other absolute path loses only its first "/".
    if (base.rfind("/dev/", 0) == 0) {
      base.erase(0, 5);
    } else if (!base.empty() && base.front() == '/') {
      base.erase(0, 1);
    }
    // Works byte by byte, so each byte of a multi-byte UTF-8 character becomes its own "_".
    for (char& c : base) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
      if (!keep) c = '_';
    }
    // No hidden file, no "." or "..".
    while (!base.empty() && base.front() == '.') base.front() = '_';
    // An empty port name, or one that was only "/dev/", becomes "port".
    if (base.empty()) base = "port";
    std::string name = base;
    // Skips names already taken, suffixed ones too: ports "a_b-2", "a:b", "a?b" give a_b-2.json,
    // a_b.json and a_b-3.json.
    for (int n = 2; used.count(name) != 0; ++n) name = base + "-" + std::to_string(n);
    used.insert(name);
    names.push_back(name + ".json");
  }
  return names;
}

// ---- the exit status -----------------------------------------------------------------------

int WorseExit(int a, int b) {
  // A higher rank is worse.
  auto rank = [](int status) {
    // Every status above 128 ranks the same, so of two different signal statuses the first is
    // kept.
    if (status > kExitSignal) return 100;
    switch (status) {
      case kExitSuccess:
        return 0;
      case kExitDeclined:
        return 1;
      case kExitNotAllowed:
        return 2;
      case kExitRefused:
        return 3;
      case kExitPortRefused:
        return 4;
      case kExitNoAdapter:
        return 5;
      case kExitUsage:
        return 6;
      default:
        return 7;  // none of ours: taken as it is, above every known one but a signal
    }
  };
  // On equal rank a is kept; WorseExit(1, 3) ranks 3 against 5 and returns 3.
  return rank(b) > rank(a) ? b : a;
}

// ---- the run --------------------------------------------------------------------------------

int RunOnPorts(const FanOut& fanOut, CtlEnvironment& environment,
               const std::function<int(size_t, CtlEnvironment&)>& runOne) {
  HeadlessHost& mainHost = environment.host;
  VirtualClock* const clock = mainHost.Clock();
  const bool watch = fanOut.command == "watch";
  // At least 4 wide, so the "PORT" heading fits the column.
  size_t width = 4;
  for (const std::string& port : fanOut.ports) width = std::max(width, port.size());
  auto padded = [width](std::string text) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
  };

  // Each port keeps a few descriptors (its host's two, the port's, the
  // reader's, a lock, the signal relay): take what the system allows.
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::vector<std::unique_ptr<PortRun>> runs;
  for (size_t i = 0; i < fanOut.ports.size(); ++i) {
    auto run = std::make_unique<PortRun>();
    PortRun& r = *run;
    r.port = fanOut.ports[i];
    if (i < fanOut.files.size()) r.file = fanOut.files[i];
    // Every port's host gets the main host's arguments and the same clock pointer, which may be
    // null.
    r.host = std::make_unique<HeadlessHost>(mainHost.Arguments(), clock);
    // The callbacks capture r by reference; r lives in the heap-held PortRun, so moving the
    // unique_ptr into runs keeps it valid.
    r.outBuffer = std::make_unique<LineBuffer>([&environment, &r, &fanOut, watch, padded](const std::string& line) {
      if (!watch) {
        r.captured += line + "\n";
        return;
      }
      // A watch line goes out as it comes, with its port.
      ++r.lines;
      if (fanOut.json) {
        // Parsed without exceptions; a line that is not a JSON object leaves tagged null.
        const json parsed = json::parse(line, nullptr, false);
        json tagged;
        if (parsed.is_object()) {
          // ordered_json keeps insertion order: {"format":"f","version":1,"t":5} comes out as
          // format, version, port, t.
          for (const char* key : {"format", "version"}) {
            if (parsed.contains(key)) tagged[key] = parsed[key];
          }
          tagged["port"] = r.port;
          for (const auto& [key, value] : parsed.items()) {
            if (key != "format" && key != "version") tagged[key] = value;
          }
        }
        environment.out << DumpJson(tagged, true) << "\n" << std::flush;
      } else {
        environment.out << padded(r.port) << "  " << line << "\n" << std::flush;
      }
    });
    r.errBuffer = std::make_unique<LineBuffer>([&environment, &r](const std::string& line) {
      static const std::string kLead = "k470ctl: ";
      // "k470ctl: /dev/ttyUSB0: busy" keeps lastNote "/dev/ttyUSB0: busy" and prints it as it was;
      // "k470ctl: busy" is printed as "k470ctl: /dev/ttyUSB0: busy".
      if (line.rfind(kLead, 0) == 0) {
        r.lastNote = line.substr(kLead.size());
        // A note that names its port already needs it only once.
        const bool named = r.lastNote.rfind(r.port + ":", 0) == 0;
        environment.err << kLead << (named ? "" : r.port + ": ") << r.lastNote << "\n" << std::flush;
      } else {
        environment.err << r.port << ": " << line << "\n" << std::flush;
      }
    });
    r.out = std::make_unique<std::ostream>(r.outBuffer.get());
    r.err = std::make_unique<std::ostream>(r.errBuffer.get());
    r.environment = std::make_unique<CtlEnvironment>(CtlEnvironment{
        *r.host, environment.serialSystem, environment.portSystem, *r.out, *r.err, -1, {}, environment.inFd, 0});
    // On the virtual clock the ports run one at a time, so each can read the caller's descriptor
    // itself.
    if (clock != nullptr) {
      // One after the other on the same virtual clock: the caller's signals.
      r.environment->signalFd = environment.signalFd;
      r.environment->takeSignal = environment.takeSignal;
    } else if (environment.signalFd >= 0 && environment.takeSignal) {
      // EFD_SEMAPHORE makes each read take one from the counter, so two signals written give two
      // reads.
      r.relayFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
      r.environment->signalFd = r.relayFd;
      r.environment->takeSignal = [&r](int fd) {
        uint64_t one = 0;
        // A read that fails, as on a zero counter of this non-blocking eventfd, yields 0: no
        // signal.
        if (::read(fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) return 0;
        return r.signalsTaken < r.signals.size() ? r.signals[r.signalsTaken++] : 0;
      };
    }
    runs.push_back(std::move(run));
  }

  int worst = kExitSuccess;
  // Flushes and finishes both buffers first, so a last line without '\n' is in captured or
  // lastNote before the status is judged.
  auto finishPort = [&](size_t i, int status) {
    PortRun& r = *runs[i];
    r.out->flush();
    r.err->flush();
    r.outBuffer->Finish();
    r.errBuffer->Finish();
    r.status = status;
    worst = WorseExit(worst, status);
    // An unparsable document becomes a discarded value, not an object, so Summary finds nothing
    // and the envelope's document is null.
    const json document = r.captured.empty() ? json() : json::parse(r.captured, nullptr, false);
    std::string outcome = Summary(fanOut.command, document, r);
    // Example: a failed set may read "2 commands, 1 not ok; " followed by the port's last note.
    if (status != kExitSuccess && !r.lastNote.empty()) outcome += (outcome.empty() ? "" : "; ") + r.lastNote;
    r.outcome = outcome;
    if (!fanOut.json) return;
    // The port's own document, as a run on that port alone prints it, in
    // an envelope that names the port.
    json line;
    line["format"] = "k470ctl.port";
    line["version"] = kJsonFormatVersion;
    line["command"] = fanOut.command;
    line["port"] = r.port;
    line["status"] = status;
    line["error"] = status != kExitSuccess && !r.lastNote.empty() ? json(r.lastNote) : json(nullptr);
    line["file"] = r.file.empty() ? json(nullptr) : json(r.file);
    // Watch lines were printed as they came, so a watch envelope carries no document.
    line["document"] = document.is_object() && !watch ? document : json(nullptr);
    environment.out << DumpJson(line, true) << "\n" << std::flush;
  };

  if (clock != nullptr) {
    for (size_t i = 0; i < runs.size(); ++i) {
      const int status = runOne(i, *runs[i]->environment);
      // Only the first port that took a signal sets the caller's signalTaken.
      if (runs[i]->environment->signalTaken != 0 && environment.signalTaken == 0) {
        environment.signalTaken = runs[i]->environment->signalTaken;
      }
      finishPort(i, status);
    }
  } else {
    SharedPoll poll;
    int watchHandle = 0;
    if (environment.signalFd >= 0 && environment.takeSignal) {
      // One signal reaches every port: each ends its course and leaves its
      // adapter with "O" as a run on one port does.
      watchHandle = poll.Watch(environment.signalFd, [&] {
        const int signal = environment.takeSignal(environment.signalFd);
        if (signal <= 0) return;
        if (environment.signalTaken == 0) environment.signalTaken = signal;
        for (const auto& r : runs) {
          if (r->relayFd < 0) continue;
          r->signals.push_back(signal);
          const uint64_t one = 1;
          [[maybe_unused]] ssize_t n = ::write(r->relayFd, &one, sizeof one);
        }
      });
    }
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < runs.size(); ++i) {
      runs[i]->host->SetSharedPoll(&poll);
      // i is captured by value; each task records its port's outcome as soon as runOne returns.
      tasks.push_back([&, i] { finishPort(i, runOne(i, *runs[i]->environment)); });
    }
    poll.Run(std::move(tasks));
    // Unwatched only after poll.Run has returned.
    if (watchHandle != 0) poll.Unwatch(watchHandle);
  }

  if (!fanOut.json) {
    environment.out << padded("PORT") << "  STATUS  OUTCOME\n";
    for (const auto& r : runs) {
      std::string status = std::to_string(r->status);
      // Padded to the width of "STATUS".
      status.resize(std::max<size_t>(status.size(), 6), ' ');
      environment.out << padded(r->port) << "  " << status << "  " << r->outcome << "\n";
    }
    environment.out << std::flush;
  }
  for (const auto& r : runs) {
    // Done after all ports have ended, as every takeSignal that reads these descriptors ran inside
    // runOne.
    if (r->relayFd >= 0) ::close(r->relayFd);
  }
  return worst;
}

}  // namespace k470
