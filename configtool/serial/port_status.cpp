#include "configtool/serial/port_status.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "configtool/platform/text.h"
#include "configtool/serial/port_names.h"
#include "configtool/serial/posix_lock_file.h"

namespace k470 {
namespace {

namespace fs = std::filesystem;

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  return TrimRight(line);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return error ? path : real.string();
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A process other than us that has the device open, as far as /proc shows
// (other users' processes only to root). 0 when none is seen.
pid_t FindOpener(const std::string& realDevice, const std::string& procRoot) {
  struct stat device {};
  if (::stat(realDevice.c_str(), &device) != 0) return 0;
  std::error_code error;
  for (fs::directory_iterator proc(procRoot, error), end; !error && proc != end; proc.increment(error)) {
    const std::string pidText = proc->path().filename().string();
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
    if (pid == ::getpid()) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (linkError) continue;
      if (target == realDevice) return pid;
      // A device node reached by another path (a symbolic link, a copy of
      // the node) is the same device when its number is.
      struct stat st {};
      if (target.is_absolute() && ::stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && S_ISCHR(device.st_mode) &&
          st.st_rdev == device.st_rdev) {
        return pid;
      }
    }
  }
  return 0;
}

// The process holding an flock lock on the device, as <procRoot>/locks lists
// it; 0 when none.
pid_t FlockHolderOf(const std::string& device, const std::string& procRoot) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return 0;
  return FlockHolder(procRoot, st.st_dev, st.st_ino);
}

// The USB device a tty belongs to: the nearest directory above its sysfs
// device that carries USB descriptors.
std::optional<UsbDescription> FindUsb(const std::string& sysfsRoot, const std::string& ttyName) {
  std::error_code error;
  fs::path dir = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / ttyName / "device", error);
  if (error) return std::nullopt;
  for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", error)) continue;
    UsbDescription usb;
    usb.vendorId = ReadFirstLine(dir / "idVendor");
    usb.productId = ReadFirstLine(dir / "idProduct");
    usb.manufacturer = ReadFirstLine(dir / "manufacturer");
    usb.product = ReadFirstLine(dir / "product");
    usb.serial = ReadFirstLine(dir / "serial");
    return usb;
  }
  return std::nullopt;
}

// Whether <procRoot>/tty/drivers, the kernel's list of terminal drivers
// with their device numbers, has one for this major and minor number.
// Unknown (no list to read) counts as a terminal: the opening decides then.
bool IsTerminalDevice(dev_t device, const std::string& procRoot) {
  std::ifstream drivers(fs::path(procRoot) / "tty" / "drivers");
  if (!drivers) return true;
  const unsigned long major = ::major(device);
  const unsigned long minor = ::minor(device);
  // "serial  /dev/ttyS  4 64-111 serial": name, node, major, minors, type.
  for (std::string line; std::getline(drivers, line);) {
    std::istringstream fields(line);
    std::string name, node, minors;
    unsigned long driverMajor = 0;
    if (!(fields >> name >> node >> driverMajor >> minors) || driverMajor != major) continue;
    const size_t dash = minors.find('-');
    const unsigned long first = std::strtoul(minors.c_str(), nullptr, 10);
    const unsigned long last = dash == std::string::npos ? first : std::strtoul(minors.c_str() + dash + 1, nullptr, 10);
    if (minor >= first && minor <= last) return true;
  }
  return false;
}

// What the node is when it is no terminal the adapter could be behind, as
// the opening would find out; empty for a terminal. A node of the device
// directory with the name of a terminal the kernel lists is taken as one.
std::string NotTerminalKind(const std::string& real, const PosixSerialOptions& options, const std::string& procRoot) {
  const fs::path path(real);
  std::error_code error;
  if (path.parent_path() == fs::path(Canonical(options.devRoot)) &&
      fs::exists(fs::path(options.sysfsRoot) / "class" / "tty" / path.filename(), error)) {
    return std::string();
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::string();
  if (S_ISCHR(st.st_mode)) {
    return IsTerminalDevice(st.st_rdev, procRoot) ? std::string() : "a character device that is no terminal";
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "no device";
}

}  // namespace

PortStatus InspectPort(const PosixSerialSystem& system, const std::string& name, const std::string& procRoot) {
  const PosixSerialOptions& options = system.Options();
  PortStatus status;
  status.name = name;
  if (IsNetworkPortName(name)) {
    // Finding out would mean connecting, and a server may serve only one
    // client at a time.
    status.state = PortState::Network;
    status.device = name;
    status.network = ParseNetworkPortName(name);
    return status;
  }
  status.device = PortDevicePath(name, options.devRoot);
  status.stableName = FindStablePortName(name, options.devRoot);
  const std::string real = Canonical(status.device);
  status.usb = FindUsb(options.sysfsRoot, fs::path(real).filename().string());

  std::error_code error;
  if (!fs::exists(status.device, error)) {
    status.state = PortState::Missing;
    return status;
  }
  if (system.IsConsole(real)) {
    status.state = PortState::Console;
    return status;
  }
  // Before anything that looks for holders: whoever holds a FIFO or
  // /dev/null, it is no port.
  status.kind = NotTerminalKind(real, options, procRoot);
  if (!status.kind.empty()) {
    status.state = PortState::NotTerminal;
    return status;
  }

  // Whoever holds the port counts before our own rights: a port in use is
  // in use for anybody.
  const std::string lockName = UucpLock::DeviceName(real, Canonical(options.devRoot));
  const pid_t locker = UucpLock::ParsePid(ReadWhole(fs::path(options.lockDir) / ("LCK.." + lockName)));
  if (locker != ::getpid() && ProcessAlive(locker)) {
    status.state = PortState::InUse;
    status.holderPid = locker;
    status.heldBy = "lock file";
  } else if (const pid_t flocker = FlockHolderOf(real, procRoot); flocker != 0 && flocker != ::getpid()) {
    // A terminal program's way (picocom, tio): K470prop would be refused too.
    status.state = PortState::InUse;
    status.holderPid = flocker;
    status.heldBy = "flock";
  } else if (const pid_t opener = FindOpener(real, procRoot); opener != 0) {
    status.state = PortState::InUse;
    status.holderPid = opener;
    status.heldBy = "open";
  }
  if (status.state == PortState::InUse) {
    status.holderProgram = ProcessName(procRoot, status.holderPid);
    return status;
  }

  if (::access(status.device.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
    status.state = PortState::NoPermission;
    status.group = DeviceGroup(status.device);
  }
  return status;
}

}  // namespace k470
