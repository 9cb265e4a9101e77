// Port names on Linux and the candidate list.
//
// The program keeps the names its users know: COM1 to COM15 are the first
// fifteen 8250-style ports (/dev/ttyS0 to /dev/ttyS14). After them come the
// kernel's other serial devices (USB adapters, ACM modems, SoC UARTs,
// Bluetooth RFCOMM) as /dev paths, then the names the user adds in the
// settings file. The environment variable K470_PORTS replaces the whole list;
// its names may be glob patterns (/dev/ttyUSB*, /dev/serial/by-id/*), which
// are expanded each time the list is made.
// A name rfc2217://HOST:PORT is a port on another machine, served over the
// network (Telnet with the COM-PORT-OPTION); such names always come after
// the local ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/settings_store.h"

namespace k470 {

// 1..15 for "COM1".."COM15" exactly as written (upper case, no leading
// zero); nothing for any other name.
std::optional<int> ComPortNumber(std::string_view name);

// The device behind a list name: "COMn" is <devRoot>/ttyS(n-1), a name that
// starts with '/' is a path, any other name is <devRoot>/<name>.
std::string PortDevicePath(std::string_view name, std::string_view devRoot = "/dev");

// The stable name of the device behind a port, from the links the kernel's
// device manager keeps in <devRoot>/serial/by-id (a USB adapter's maker,
// model and serial number). Empty when there is none, when the port is
// named by such a link already, for a network port, or when the device
// cannot be looked at.
std::string FindStablePortName(const std::string& portName, const std::string& devRoot = "/dev");

// ---- network ports --------------------------------------------------------

// The scheme of a network port's name, compared ignoring case.
inline constexpr std::string_view kNetworkPortScheme = "rfc2217://";

// A network port's name taken apart:
//   rfc2217://HOST:PORT[?lines=ignore]
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is
// 1..65535. "lines=ignore" counts DSR and CTS as on whatever the server
// reports, for servers that report no modem lines (ser2net in front of a
// pseudo-terminal, a three-wire cable).
struct NetworkPortAddress {
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
  bool ignoreLines = false;

  // "HOST:PORT", an IPv6 address in brackets: for messages and the list.
  std::string Endpoint() const;
};

bool IsNetworkPortName(std::string_view name);

// The address, or nothing with problem saying (in English, for the detail
// of the open failure) what is wrong with the name.
std::optional<NetworkPortAddress> ParseNetworkPortName(std::string_view name, std::string* problem = nullptr);

// ---- the list ---------------------------------------------------------------

// Appends name unless the list holds exactly that text already (so "com3"
// and "COM3" are both kept). Empty names are not appended.
void AppendPortName(std::vector<std::string>& names, const std::string& name);

// "a, b,,c" -> "a", "b", "c": items trimmed, empty items dropped.
std::vector<std::string> SplitPortList(std::string_view list);

// Natural order: digit runs compare by their value, so ttyUSB2 comes
// before ttyUSB10.
bool NaturalLess(std::string_view a, std::string_view b);

// A name of K470_PORTS with a glob character ("*", "?", "[") is a pattern,
// unless it is a network port's name, which is never one.
bool IsPortPattern(std::string_view name);

// The paths a pattern matches now (glob(3); a name without a leading "/"
// is looked for under devRoot, as PortDevicePath has it), folders left out,
// in natural order; none when nothing matches.
std::vector<std::string> ExpandPortPattern(const std::string& pattern, const std::string& devRoot = "/dev");

// Where the candidate list is looked for. The defaults are the running
// system's; tests point them at a fake tree.
struct PortScanOptions {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  EnvLookup env = ProcessEnvironment;
  // The user's extra names (the settings value "ExtraPorts",
  // comma-separated). Unset: read from the settings file at the path the
  // environment gives.
  std::function<std::string()> extraPorts;
};

// The candidate list, in order, duplicates removed:
//   K470_PORTS set: exactly its names (set but empty: no ports), each
//   pattern among them replaced by the paths it matches at this call;
//   else COMn for each /dev/ttyS(n-1) that exists and has a driver behind it
//   (its sysfs entry has a device link and, for 8250-style ports, a type
//   other than 0), without opening it; then the other tty devices with a
//   driver, as /dev/<name> in natural order; then "ExtraPorts".
// Either way network ports come last, in their own order: the search tries
// every local port before it waits on a network.
std::vector<std::string> EnumeratePortNames(const PortScanOptions& options);

}  // namespace k470
