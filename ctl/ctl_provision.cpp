#include "ctl/ctl_provision.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#ifdef K470_HAVE_LIBUDEV
#include <libudev.h>
#endif

#include "configtool/platform/headless_host.h"
#include "configtool/platform/shared_poll.h"
#include "configtool/serial/port_names.h"
#include "configtool/serial/port_status.h"
#include "ctl/ctl_report.h"

namespace k470 {
namespace {

using json = nlohmann::ordered_json;

// How often the candidate ports are looked at.
constexpr int kLookMs = 1000;
// How often a provisioned network port is asked whether its adapter is
// still there.
constexpr uint64_t kNetworkRecheckMs = 15000;
// A port where nothing answers is asked again after 1 s, then after twice
// as long each time, up to this: each probe holds the port 2.2 s and
// toggles its lines, which a station watching every port of a machine
// must not do every second for ever.
constexpr uint64_t kSilentRetryMaxMs = 16000;

uint64_t MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The device behind a local port now (links followed), or empty when it
// is not there. A network port is always "there": only asking tells.
bool PortPresent(const std::string& port, std::string& device) {
  device.clear();
  if (IsNetworkPortName(port)) return true;
  const std::string path = PortDevicePath(port);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::error_code error;
  device = std::filesystem::canonical(path, error).string();
  if (error) device = path;
  // The same path can be a new device: a number given again by the kernel.
  device += "#" + std::to_string(st.st_rdev) + ":" + std::to_string(st.st_ino);
  return true;
}

// The device manager's reports of tty devices that come and go, where
// there is one; only a reason to look at once.
class DeviceMonitor {
 public:
  DeviceMonitor() {
#ifdef K470_HAVE_LIBUDEV
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      return;
    }
    fd_ = udev_monitor_get_fd(monitor_);
#endif
  }
  ~DeviceMonitor() {
#ifdef K470_HAVE_LIBUDEV
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
#endif
  }
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  // -1 without a device manager.
  int Fd() const { return fd_; }
  // Takes what was reported.
  void Drain() {
#ifdef K470_HAVE_LIBUDEV
    if (monitor_ == nullptr) return;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) udev_device_unref(device);
#endif
  }

 private:
#ifdef K470_HAVE_LIBUDEV
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
#endif
  int fd_ = -1;
};

struct PortEntry {
  enum class State { Idle, Busy, Provisioned, Silent } state = State::Idle;
  std::string device;  // what was behind the port when it was last looked at
  std::string key;     // the provisioned adapter's identity key
  uint64_t sinceMs = 0;
  unsigned silentTries = 0;  // probes in a row that found nothing
};

// One adapter in hand: its host on the shared poll, its streams and the
// signals handed to it.
struct InHand {
  std::string port;
  std::unique_ptr<HeadlessHost> host;
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<CtlEnvironment> environment;
  int relayFd = -1;
  std::vector<int> signals;
  size_t signalsTaken = 0;
  ~InHand() {
    if (relayFd >= 0) ::close(relayFd);
  }
};

}  // namespace

std::string IdentityKey(const json& identity) {
  if (!identity.is_object()) return std::string();
  json key = identity;
  key.erase("name");
  return key.dump();
}

std::string ProvisionOutcome(const ProvisionAttempt& attempt) {
  if (attempt.signal != 0) return "interrupted";
  return attempt.status == kExitSuccess ? "ok" : "failed";
}

std::string ProvisionLogLine(const ProvisionRecord& record) {
  const ProvisionAttempt& a = record.attempt;
  auto orNull = [](const std::string& text) { return text.empty() ? json(nullptr) : json(text); };
  json line;
  line["format"] = "k470ctl.provision";
  line["version"] = kJsonFormatVersion;
  line["time"] = IsoTimeUtc(record.unixMs);
  line["port"] = record.port;
  line["stable_name"] = orNull(record.stableName);
  line["usb_serial"] = orNull(record.usbSerial);
  line["identity"] = a.identity;
  line["profile"] = record.profile;
  line["outcome"] = ProvisionOutcome(a);
  line["status"] = a.status;
  line["error"] = a.status != kExitSuccess ? orNull(a.error) : json(nullptr);
  line["notes"] = a.notes;
  line["changes"] = a.commands;
  return DumpJson(line, true);
}

std::string ProvisionTextLine(const ProvisionRecord& record) {
  const ProvisionAttempt& a = record.attempt;
  std::string text = IsoTimeUtc(record.unixMs) + "  " + record.port + "  " + ProvisionOutcome(a);
  auto field = [&](const char* key) {
    const auto it = a.identity.is_object() ? a.identity.find(key) : a.identity.end();
    return a.identity.is_object() && it != a.identity.end() && it->is_string() ? it->get<std::string>()
                                                                               : std::string();
  };
  if (const std::string product = field("product"); !product.empty()) text += "  " + product;
  if (const std::string name = field("name"); !name.empty()) text += " \"" + name + "\"";
  if (!record.usbSerial.empty()) text += " (serial " + record.usbSerial + ")";
  std::string changes;
  size_t failed = 0;
  for (const json& command : a.commands) {
    if (command.value("result", "") != "ok") ++failed;
    changes += (changes.empty() ? "" : ", ") + command.value("change", std::string());
  }
  text += a.commands.empty() ? std::string(": nothing to change") : ": " + changes;
  if (failed > 0) text += " (" + std::to_string(failed) + " not ok)";
  if (a.status != kExitSuccess && !a.error.empty()) text += "; " + a.error;
  return text;
}

bool AppendWhole(int fd, const std::string& text) {
  // Termination signals arrive through the signal descriptor, so nothing
  // interrupts the write; a short one (a full disk) is an error, and is
  // not completed by a second write another writer could come between.
  const ssize_t n = ::write(fd, text.data(), text.size());
  return n == static_cast<ssize_t>(text.size());
}

int RunProvisionStation(const ProvisionStation& station, CtlEnvironment& environment, const ProvisionOne& provision) {
  int logFd = -1;
  if (!station.logFile.empty()) {
    logFd = ::open(station.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    struct stat st {};
    if (logFd < 0 || ::fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const std::string reason = logFd < 0 ? std::strerror(errno) : std::string("not a regular file");
      if (logFd >= 0) ::close(logFd);
      environment.err << "k470ctl: --log " << station.logFile << ": cannot be written: " << reason << "\n";
      return kExitUsage;
    }
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } logCloser{logFd};
  if (environment.host.Clock() != nullptr) {
    environment.err << "k470ctl: provision runs on the real clock only\n";
    return kExitUsage;
  }

  SharedPoll poll;
  DeviceMonitor monitor;
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Closer wakeCloser{wakeFd};
  std::map<std::string, PortEntry> ports;
  std::vector<InHand*> inHand;
  bool stopping = false;
  size_t handled = 0;

  environment.err << "k470ctl: provisioning with " << station.profile << " until Ctrl+C or SIGTERM; watching "
                  << (station.ports.empty() ? std::string("the candidate ports") : std::to_string(station.ports.size()) +
                                                                                       (station.ports.size() == 1
                                                                                            ? " port"
                                                                                            : " ports"))
                  << (monitor.Fd() >= 0 ? " (with the device manager)" : "") << "\n"
                  << std::flush;

  auto record = [&](const std::string& port, const ProvisionAttempt& attempt) {
    ProvisionRecord r;
    r.unixMs = WallMs();
    r.port = port;
    r.profile = station.profile;
    r.attempt = attempt;
    if (!IsNetworkPortName(port)) {
      if (environment.portSystem != nullptr) {
        const PortStatus status = InspectPort(*environment.portSystem, port);
        r.stableName = status.stableName;
        if (status.usb) r.usbSerial = status.usb->serial;
      } else {
        r.stableName = FindStablePortName(port);
      }
      // A port named by its by-id link (K470_PORTS=/dev/serial/by-id/*) is
      // its own stable name.
      if (r.stableName.empty() && std::filesystem::path(PortDevicePath(port)).parent_path() == "/dev/serial/by-id") {
        r.stableName = PortDevicePath(port);
      }
    }
    const std::string line = ProvisionLogLine(r);
    if (logFd >= 0 && !AppendWhole(logFd, line + "\n")) {
      environment.err << "k470ctl: --log " << station.logFile << ": the line of " << port
                      << " could not be written: " << std::strerror(errno) << "\n";
    }
    environment.out << (station.json ? line : ProvisionTextLine(r)) << "\n" << std::flush;
    if (ProvisionOutcome(attempt) == "failed") {
      // The bell, for whoever stands at the station.
      environment.err << "\a" << std::flush;
    }
    ++handled;
  };

  auto handle = [&](const std::string& port) {
    InHand hand;
    hand.port = port;
    hand.host = std::make_unique<HeadlessHost>(environment.host.Arguments());
    hand.host->SetSharedPoll(&poll);
    hand.environment = std::make_unique<CtlEnvironment>(CtlEnvironment{
        *hand.host, environment.serialSystem, environment.portSystem, hand.out, hand.err, -1, {}, -1, 0});
    hand.relayFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    hand.environment->signalFd = hand.relayFd;
    hand.environment->takeSignal = [&hand](int fd) {
      uint64_t one = 0;
      if (::read(fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) return 0;
      return hand.signalsTaken < hand.signals.size() ? hand.signals[hand.signalsTaken++] : 0;
    };
    inHand.push_back(&hand);
    const std::string key = ports[port].key;
    ProvisionAttempt attempt = provision(port, *hand.environment, [&key](const json& identity) {
      return !key.empty() && IdentityKey(identity) == key;
    });
    std::erase(inHand, &hand);
    if (attempt.signal == 0) attempt.signal = hand.environment->signalTaken;
    // restore's document, and why it failed: the last thing it said.
    const json document = json::parse(hand.out.str(), nullptr, false);
    if (document.is_object()) {
      if (document.contains("commands")) attempt.commands = document["commands"];
      if (document.contains("notes")) attempt.notes = document["notes"];
    }
    // What the session said, without the program's name in front.
    std::vector<std::string> said;
    {
      std::istringstream err(hand.err.str());
      static const std::string kLead = "k470ctl: ";
      for (std::string line; std::getline(err, line);) {
        if (line.rfind(kLead, 0) == 0) {
          line.erase(0, kLead.size());
          attempt.error = line;  // the last one says why it failed
        }
        said.push_back(line);
      }
    }

    PortEntry& entry = ports[port];
    entry.sinceMs = MonotonicMs();
    if (attempt.identity.is_null()) {
      // Nothing answers (yet): asked again at a later look.
      entry.state = PortEntry::State::Silent;
      entry.key.clear();
      ++entry.silentTries;
      return;
    }
    entry.silentTries = 0;
    entry.state = PortEntry::State::Provisioned;
    if (attempt.known) return;
    entry.key = IdentityKey(attempt.identity);
    // What the session said, with the port in front.
    for (const std::string& line : said) environment.err << "k470ctl: " << port << ": " << line << "\n";
    record(port, attempt);
  };

  auto look = [&] {
    const std::vector<std::string> names =
        station.ports.empty() ? environment.serialSystem.EnumeratePorts() : station.ports;
    const uint64_t now = MonotonicMs();
    // A port that is no longer listed (a pattern no longer matches it) is
    // gone.
    for (auto it = ports.begin(); it != ports.end();) {
      const bool listed = std::find(names.begin(), names.end(), it->first) != names.end();
      it = !listed && it->second.state != PortEntry::State::Busy ? ports.erase(it) : std::next(it);
    }
    for (const std::string& name : names) {
      std::string device;
      const bool present = PortPresent(name, device);
      auto it = ports.find(name);
      if (!present) {
        // Gone: whatever comes next on it is a new adapter.
        if (it != ports.end() && it->second.state != PortEntry::State::Busy) ports.erase(it);
        continue;
      }
      // One device under two names (/dev/ttyUSB0 and its by-id link, both
      // listed): the name that has it already keeps it.
      const bool heldElsewhere = !device.empty() && std::any_of(ports.begin(), ports.end(), [&](const auto& other) {
        return other.first != name && other.second.device == device &&
               (other.second.state == PortEntry::State::Busy ||
                other.second.state == PortEntry::State::Provisioned);
      });
      if (heldElsewhere) continue;
      if (it == ports.end()) it = ports.emplace(name, PortEntry{}).first;
      PortEntry& entry = it->second;
      if (entry.state == PortEntry::State::Busy) continue;
      if (entry.state == PortEntry::State::Silent) {
        const uint64_t wait = std::min<uint64_t>(uint64_t{kLookMs} << std::min(entry.silentTries - 1, 8u),
                                                 kSilentRetryMaxMs);
        if (now - entry.sinceMs < wait && entry.device == device) continue;
      }
      if (entry.state == PortEntry::State::Provisioned) {
        if (IsNetworkPortName(name)) {
          if (now - entry.sinceMs < kNetworkRecheckMs) continue;
        } else if (entry.device == device) {
          continue;
        } else {
          entry.key.clear();  // another device behind the same name
        }
      }
      entry.device = device;
      entry.state = PortEntry::State::Busy;
      poll.Spawn([&handle, name] { handle(name); });
    }
  };

  int signal = 0;
  int signalWatch = 0;
  if (environment.signalFd >= 0 && environment.takeSignal) {
    signalWatch = poll.Watch(environment.signalFd, [&] {
      const int taken = environment.takeSignal(environment.signalFd);
      if (taken <= 0) return;
      if (signal == 0) signal = environment.signalTaken = taken;
      stopping = true;
      // Every adapter in hand ends its course and is left with "O".
      for (InHand* hand : inHand) {
        hand->signals.push_back(taken);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(hand->relayFd, &one, sizeof one);
      }
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    });
  }

  poll.Run({[&] {
    while (!stopping) {
      look();
      pollfd fds[2] = {{wakeFd, POLLIN, 0}, {monitor.Fd(), POLLIN, 0}};
      poll.Poll(fds, monitor.Fd() >= 0 ? 2 : 1, kLookMs);
      if ((fds[0].revents & POLLIN) != 0) {
        uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
      }
      if (monitor.Fd() >= 0 && (fds[1].revents & POLLIN) != 0) monitor.Drain();
    }
  }});
  if (signalWatch != 0) poll.Unwatch(signalWatch);

  environment.err << "k470ctl: provisioning ended" << (signal != 0 ? " by a signal" : "") << "; " << handled
                  << (handled == 1 ? " adapter" : " adapters") << " handled\n"
                  << std::flush;
  return signal != 0 ? kExitSignal + signal : kExitSuccess;
}

}  // namespace k470
