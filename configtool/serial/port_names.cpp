#include "configtool/serial/port_names.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "configtool/platform/app_settings.h"
#include "configtool/platform/text.h"

namespace k470 {
namespace {

constexpr int kComPorts = 15;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Local ports first, then the network ones, each group in its own order.
std::vector<std::string> NetworkPortsLast(std::vector<std::string> names) {
  std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return !IsNetworkPortName(name); });
  return names;
}

// Characters of a host name or address as written in a port name. A comma
// never gets here: it separates the names of a list.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

// A tty the kernel lists has a driver behind it when its sysfs entry links
// to a device. The 8250 driver registers every possible port whether a UART
// answers or not; the ones without hardware report type 0 ("unknown").
bool HasDriver(const std::string& sysfsRoot, const std::string& name) {
  std::string entry = sysfsRoot + "/class/tty/" + name;
  if (!Exists(entry + "/device")) return false;
  std::ifstream type(entry + "/type");
  std::string value;
  if (type && std::getline(type, value) && TrimRight(TrimLeft(value)) == "0") return false;
  return true;
}

bool IsListedDevice(const PortScanOptions& options, const std::string& name) {
  return Exists(options.devRoot + "/" + name) && HasDriver(options.sysfsRoot, name);
}

// The ttyS index of a name "ttyS<k>", if it is one.
std::optional<int> TtySIndex(std::string_view name) {
  if (name.substr(0, 4) != "ttyS" || name.size() == 4 || name.size() > 8) return std::nullopt;
  int index = 0;
  for (char c : name.substr(4)) {
    if (!IsDigit(c)) return std::nullopt;
    index = index * 10 + (c - '0');
  }
  return index;
}

std::vector<std::string> SystemTtys(const PortScanOptions& options) {
  std::vector<std::string> names;
  std::string dir = options.sysfsRoot + "/class/tty";
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // ttyS0..ttyS14 are COM1..COM15 already.
    if (auto index = TtySIndex(name); index && *index < kComPorts) continue;
    if (IsListedDevice(options, name)) names.push_back(name);
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  return names;
}

}  // namespace

std::optional<int> ComPortNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 5 || name.substr(0, 3) != "COM" || name[3] == '0') return std::nullopt;
  int n = 0;
  for (char c : name.substr(3)) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kComPorts) return std::nullopt;
  return n;
}

std::string NetworkPortAddress::Endpoint() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsNetworkPortName(std::string_view name) { return StartsWithIgnoreCase(name, kNetworkPortScheme); }

std::optional<NetworkPortAddress> ParseNetworkPortName(std::string_view name, std::string* problem) {
  auto fail = [problem](std::string why) -> std::optional<NetworkPortAddress> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  if (!IsNetworkPortName(name)) return fail("not an rfc2217:// name");
  std::string_view rest = name.substr(kNetworkPortScheme.size());
  std::string_view query;
  if (size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }

  NetworkPortAddress address;
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail("unclosed '[' in the address");
    address.host = std::string(rest.substr(1, close - 1));
    for (char c : address.host) {
      if (!IsHostChar(c) && c != ':' && c != '%') return fail("invalid character in the IPv6 address");
    }
    if (address.host.find(':') == std::string::npos) return fail("no IPv6 address in brackets");
    rest = rest.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return fail("no :PORT after the address");
    portText = rest.substr(1);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return fail("no :PORT after the host");
    address.host = std::string(rest.substr(0, colon));
    for (char c : address.host) {
      if (!IsHostChar(c)) return fail("invalid character in the host name");
    }
    portText = rest.substr(colon + 1);
  }
  if (address.host.empty()) return fail("no host");

  if (portText.empty() || portText.size() > 5) return fail("the port is not a number from 1 to 65535");
  uint32_t port = 0;
  for (char c : portText) {
    if (!IsDigit(c)) return fail("the port is not a number from 1 to 65535");
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port < 1 || port > 65535) return fail("the port is not a number from 1 to 65535");
  address.port = static_cast<uint16_t>(port);

  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view option = query.substr(0, amp);
    if (option == "lines=ignore") {
      address.ignoreLines = true;
    } else if (option != "lines=report") {
      return fail("unknown option '" + std::string(option) + "' (known: lines=ignore, lines=report)");
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return address;
}

std::string PortDevicePath(std::string_view name, std::string_view devRoot) {
  if (auto n = ComPortNumber(name)) return std::string(devRoot) + "/ttyS" + std::to_string(*n - 1);
  if (!name.empty() && name[0] == '/') return std::string(name);
  return std::string(devRoot) + "/" + std::string(name);
}

void AppendPortName(std::vector<std::string>& names, const std::string& name) {
  if (name.empty()) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::vector<std::string> SplitPortList(std::string_view list) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item = TrimRight(TrimLeft(list.substr(pos, comma - pos)));
    if (!item.empty()) items.push_back(std::move(item));
    pos = comma + 1;
  }
  return items;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Compare by value without converting: strip leading zeros, then the
      // longer run is the larger number, else compare digit by digit.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      std::string_view da = a.substr(si, ei - si), db = b.substr(sj, ej - sj);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      // Equal values: fewer leading zeros first, so the order stays total.
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

bool IsPortPattern(std::string_view name) {
  return !IsNetworkPortName(name) && name.find_first_of("*?[") != std::string_view::npos;
}

std::vector<std::string> ExpandPortPattern(const std::string& pattern, const std::string& devRoot) {
  std::vector<std::string> paths;
  glob_t found{};
  if (::glob(PortDevicePath(pattern, devRoot).c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string path = found.gl_pathv[i];
      // "/dev/serial/*" holds by-id and by-path: folders are no ports.
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      paths.push_back(path);
    }
  }
  ::globfree(&found);
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  return paths;
}

std::vector<std::string> EnumeratePortNames(const PortScanOptions& options) {
  std::vector<std::string> names;
  if (auto only = options.env("K470_PORTS")) {
    for (const auto& name : SplitPortList(*only)) {
      if (!IsPortPattern(name)) {
        AppendPortName(names, name);
        continue;
      }
      // Expanded afresh at every look: an adapter plugged in since the last
      // one is in the list.
      for (const auto& path : ExpandPortPattern(name, options.devRoot)) AppendPortName(names, path);
    }
    return NetworkPortsLast(std::move(names));
  }
  for (int n = 1; n <= kComPorts; ++n) {
    // Listed without opening: a port in use or forbidden to us is still a
    // port, and opening a UART to look at it would toggle its lines.
    if (IsListedDevice(options, "ttyS" + std::to_string(n - 1))) AppendPortName(names, "COM" + std::to_string(n));
  }
  for (const auto& tty : SystemTtys(options)) AppendPortName(names, options.devRoot + "/" + tty);
  std::string extra;
  if (options.extraPorts) {
    extra = options.extraPorts();
  } else {
    SettingsStore store = SettingsStore::AtDefaultPath(options.env);
    extra = CAppSettings(store).LoadExtraPorts();
  }
  for (const auto& name : SplitPortList(extra)) AppendPortName(names, name);
  return NetworkPortsLast(std::move(names));
}

std::string FindStablePortName(const std::string& portName, const std::string& devRoot) {
  namespace fs = std::filesystem;
  if (IsNetworkPortName(portName)) return std::string();
  std::error_code error;
  const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
  const fs::path device = PortDevicePath(portName, devRoot);
  if (device.parent_path() == byId) return std::string();
  const fs::path target = fs::canonical(device, error);
  if (error) return std::string();

  std::vector<std::string> matches;
  for (fs::directory_iterator it(byId, error), end; !error && it != end; it.increment(error)) {
    std::error_code linkError;
    if (fs::canonical(it->path(), linkError) == target && !linkError) matches.push_back(it->path().string());
  }
  if (matches.empty()) return std::string();
  // A device with several interfaces has several links; the list order of
  // the directory is not stable, the sorted order is.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace k470
