// What can be told about a candidate port without opening it: whether it
// is free, held by another program (and which), the kernel console, or one
// we may not open (and which group gives access); its stable name; and, for
// a USB adapter, what its USB descriptors say. Opening a port to find out
// would raise its DTR and RTS under the program that holds it, so nothing
// here opens a device.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "configtool/serial/port_names.h"
#include "configtool/serial/posix_serial.h"

namespace k470 {

enum class PortState {
  Free,          // nothing we can see holds it
  InUse,         // a live lock file, or another process has it open
  Console,       // the active kernel console: never opened
  NoPermission,  // we may not read and write it
  Missing,       // no such device
  Network,       // an rfc2217:// port: nothing is told without connecting to it
  NotTerminal,   // something other than a terminal: a FIFO, a file, /dev/null
};

struct UsbDescription {
  std::string vendorId;   // four hex digits, "0403"
  std::string productId;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;
};

struct PortStatus {
  std::string name;    // the list name ("COM1", "/dev/ttyUSB0")
  std::string device;  // the device path behind it
  PortState state = PortState::Free;
  // InUse: the holder, when it can be seen (0 otherwise), its program name
  // and how it holds the port ("lock file", "flock" or "open").
  pid_t holderPid = 0;
  std::string holderProgram;
  std::string heldBy;
  // NoPermission: the group that owns the device.
  std::string group;
  // The /dev/serial/by-id link, if any.
  std::string stableName;
  std::optional<UsbDescription> usb;
  // Network: where the port is served.
  std::optional<NetworkPortAddress> network;
  // NotTerminal: what it is instead ("a FIFO", "a regular file",
  // "a character device that is no terminal").
  std::string kind;
};

// Looks at one port of the list. procRoot: where the processes are listed
// (tests point it at a fake tree).
PortStatus InspectPort(const PosixSerialSystem& system, const std::string& name, const std::string& procRoot = "/proc");

}  // namespace k470
