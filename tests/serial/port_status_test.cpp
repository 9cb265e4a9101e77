// What the port list says about each port without opening it: free, the
// console, missing, held by a live lock, an flock lock or a process that has it open,
// a stale lock, no permission; stable names and USB descriptors.
#include "configtool/serial/port_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/serial/fake_tree.h"

namespace k470 {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTree;
using testing_support::WriteFile;

// A process id that is certainly not running: a child that has ended.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class PortStatusTest : public ::testing::Test {
 protected:
  PortStatus Inspect(const std::string& name) {
    PosixSerialSystem system(tree.Options());
    return InspectPort(system, name, tree / "proc");
  }
  std::string Device(const std::string& name) { return tree.dev() + "/" + name; }

  FakeTree tree;
};

TEST_F(PortStatusTest, EachStateFromWhatTheSystemShows) {
  tree.AddTty("ttyS0", true, 4, true);
  tree.AddTty("ttyUSB0", true, std::nullopt, true);
  tree.AddTty("ttyUSB1", true, std::nullopt, true);
  tree.AddTty("ttyUSB2", true, std::nullopt, true);
  tree.AddTty("ttyUSB3", true, std::nullopt, true);
  tree.AddTty("ttyACM0", true, std::nullopt, true);
  tree.SetConsole("ttyS0");
  fs::create_directories(tree / "proc");
  // A live lock (our parent is alive), a stale one, and a process that has
  // the device open.
  WriteFile(tree.locks() + "/LCK..ttyUSB0", UucpLock::Content(::getppid()));
  WriteFile(tree.locks() + "/LCK..ttyUSB1", UucpLock::Content(GonePid()));
  fs::create_directories(tree / "proc/4242/fd");
  fs::create_symlink(fs::canonical(Device("ttyACM0")), tree / "proc/4242/fd/3");
  WriteFile(tree / "proc/4242/comm", "picocom\n");
  // A terminal program's flock, as the kernel lists it (a waiter too).
  struct stat st {};
  ASSERT_EQ(::stat(Device("ttyUSB3").c_str(), &st), 0);
  char where[64];
  std::snprintf(where, sizeof where, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  WriteFile(tree / "proc/locks", std::string("1: FLOCK  ADVISORY  WRITE 4343 ") + where + " 0 EOF\n" +
                                     "1: -> FLOCK  ADVISORY  WRITE 4444 " + where + " 0 EOF\n");
  fs::create_directories(tree / "proc/4343");
  WriteFile(tree / "proc/4343/comm", "tio\n");

  struct Case {
    std::string name;
    PortState state;
    pid_t holder;
    std::string program;
    std::string how;
  };
  const Case cases[] = {
      {"COM1", PortState::Console, 0, "", ""},
      {Device("ttyUSB0"), PortState::InUse, ::getppid(), "", "lock file"},
      {Device("ttyUSB1"), PortState::Free, 0, "", ""},
      {Device("ttyUSB2"), PortState::Free, 0, "", ""},
      {Device("ttyUSB3"), PortState::InUse, 4343, "tio", "flock"},
      {Device("ttyACM0"), PortState::InUse, 4242, "picocom", "open"},
      {Device("ttyUSB9"), PortState::Missing, 0, "", ""},
  };
  for (const Case& c : cases) {
    const PortStatus status = Inspect(c.name);
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(status.holderPid, c.holder) << c.name;
    EXPECT_EQ(status.heldBy, c.how) << c.name;
    if (!c.program.empty()) {
      EXPECT_EQ(status.holderProgram, c.program) << c.name;
    }
  }
  EXPECT_EQ(Inspect("COM1").device, Device("ttyS0"));
}

// Any name can be a candidate port: what is no terminal is said to be so,
// whoever holds it (every shell holds /dev/null). A name may lead out of
// the device directory.
TEST_F(PortStatusTest, WhatIsNoTerminalIsNamedAsWhatItIs) {
  fs::create_directories(tree / "proc/tty");
  WriteFile(tree / "proc/tty/drivers",
            "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
            "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
            "serial               /dev/ttyS       4 64-111 serial\n");
  fs::create_directories(tree / "proc/4242/fd");
  fs::create_symlink("/dev/null", tree / "proc/4242/fd/0");
  WriteFile(tree / "proc/4242/comm", "bash\n");
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  WriteFile(tree / "passwd", "root:x:0:0::/root:/bin/sh\n");
  fs::create_symlink("/dev/null", Device("null-link"));
  // A terminal all the same: a pseudo-terminal's far end.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);

  struct Case {
    std::string name;
    PortState state;
    std::string kind;
  };
  const Case cases[] = {
      {tree / "fifo", PortState::NotTerminal, "a FIFO"},
      {"../passwd", PortState::NotTerminal, "a regular file"},
      {"null-link", PortState::NotTerminal, "a character device that is no terminal"},
      {tree / "proc", PortState::NotTerminal, "a directory"},
      {terminal, PortState::Free, ""},
  };
  for (const Case& c : cases) {
    const PortStatus status = Inspect(c.name);
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(status.kind, c.kind) << c.name;
    EXPECT_EQ(status.holderPid, 0) << c.name;
  }
  ::close(master);
}

TEST_F(PortStatusTest, AUsbAdapterShowsItsDescriptorsAndItsStableName) {
  const std::string usbDevice = tree.sys() + "/devices/pci0000:00/usb1/1-2";
  const std::string tty = usbDevice + "/1-2:1.0/ttyUSB0";
  fs::create_directories(tty);
  WriteFile(usbDevice + "/idVendor", "0403\n");
  WriteFile(usbDevice + "/idProduct", "6001\n");
  WriteFile(usbDevice + "/manufacturer", "FTDI\n");
  WriteFile(usbDevice + "/product", "FT232R USB UART\n");
  WriteFile(usbDevice + "/serial", "A10K470\n");
  fs::create_directories(tree.sys() + "/class/tty/ttyUSB0");
  fs::create_directory_symlink(tty, tree.sys() + "/class/tty/ttyUSB0/device");
  WriteFile(Device("ttyUSB0"), "");
  fs::create_directories(tree.dev() + "/serial/by-id");
  fs::create_symlink("../../ttyUSB0", tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K470-if00-port0");

  const PortStatus status = Inspect(Device("ttyUSB0"));
  ASSERT_TRUE(status.usb.has_value());
  EXPECT_EQ(status.usb->vendorId, "0403");
  EXPECT_EQ(status.usb->productId, "6001");
  EXPECT_EQ(status.usb->manufacturer, "FTDI");
  EXPECT_EQ(status.usb->product, "FT232R USB UART");
  EXPECT_EQ(status.usb->serial, "A10K470");
  EXPECT_EQ(status.stableName, tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K470-if00-port0");

  tree.AddTty("ttyS1", true, 4, true);
  EXPECT_FALSE(Inspect("COM2").usb.has_value());
}

TEST_F(PortStatusTest, APortWeMayNotOpenNamesTheGroupThatGivesAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open every device";
  tree.AddTty("ttyUSB0", true, std::nullopt, true);
  fs::permissions(Device("ttyUSB0"), fs::perms::none);
  const PortStatus status = Inspect(Device("ttyUSB0"));
  EXPECT_EQ(status.state, PortState::NoPermission);
  EXPECT_FALSE(status.group.empty());
}

}  // namespace
}  // namespace k470
