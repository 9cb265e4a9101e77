// The main sheet as a screen reader reads it: the real K470prop on an X
// server of the test's own (Xvfb, Qt's xcb plugin), its accessibility
// switched on, against k470sim, on a private session bus with the
// accessibility bus of Debian's at-spi2-core. read_sheet.py (python3-pyatspi)
// walks every page, selected through its tab's action, checks every
// control's name and role and the signal bars' values, and ends the program
// with Abbrechen - which takes the adapter out of its configuration state.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/simulator/sim_log.h"

namespace k470::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kDbusRunSession = "/usr/bin/dbus-run-session";
constexpr const char* kDbusSend = "/usr/bin/dbus-send";
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
// Debian's python with Debian's modules (not one of a version manager).
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPyatspi = "/usr/lib/python3/dist-packages/pyatspi/__init__.py";

class ScreenReaderTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    for (const char* tool : {kXvfb, kDbusRunSession, kDbusSend, kBusLauncher, kPython, kPyatspi}) {
      if (!fs::exists(tool)) GTEST_SKIP() << "missing " << tool << " (Xvfb, dbus, at-spi2-core, python3-pyatspi)";
    }
    // An X server of our own on a free display; it tells us which.
    int displayPipe[2];
    ASSERT_EQ(pipe(displayPipe), 0);
    ASSERT_TRUE(server_.Spawn({kXvfb, "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp", "-screen",
                               "0", "1024x768x24"},
                              Environment({}), -1, dir + "/xvfb.out"));
    close(displayPipe[1]);
    char c;
    while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display_ += c;
    close(displayPipe[0]);
    ASSERT_FALSE(display_.empty()) << ReadFile(dir + "/xvfb.out.err");
  }

  void TearDown() override {
    reader_.Kill();
    server_.Kill();
    EndToEndTest::TearDown();
  }

  Child server_;
  Child reader_;
  std::string display_;
};

TEST_F(ScreenReaderTest, EveryPageIsReadOverTheAccessibilityBusAndAbbrechenEndsTheProgram) {
  const std::string terminal = StartSimulator({});
  ASSERT_TRUE(reader_.Spawn({kDbusRunSession, "--", kPython, READ_SHEET_PATH, "de", K470PROP_PATH},
                            Environment({{"QT_QPA_PLATFORM", "xcb"},
                                         {"DISPLAY", ":" + display_},
                                         // The private bus's, not one of the desktop.
                                         {"AT_SPI_BUS_ADDRESS", ""},
                                         {"K470_PORTS", Link()},
                                         {"K470_SETTINGS", dir + "/Lumora.reg"},
                                         {"K470_LOCK_DIR", Locks()},
                                         {"XDG_RUNTIME_DIR", dir}}),
                            -1, dir + "/reader.out"));
  const bool ended = reader_.WaitFor(std::chrono::seconds(90));
  const std::string read = ReadFile(dir + "/reader.out") + ReadFile(dir + "/reader.out.err");
  ASSERT_TRUE(ended) << read;
  EXPECT_TRUE(WIFEXITED(reader_.Status()) && WEXITSTATUS(reader_.Status()) == 0) << read;
  // What a screen reader heard of the first page.
  EXPECT_NE(read.find("combo box 'COM-Anschluß'"), std::string::npos) << read;
  EXPECT_NE(read.find("'Feldstärke' = "), std::string::npos) << read;
  EXPECT_NE(read.find("ended with 0"), std::string::npos) << read;
  StopSimulator();
  const std::string log = ReadFile(SimLog());
  EXPECT_TRUE(LeftConfiguration(log)) << log;
  EXPECT_EQ(sim::testing::LastAdapterState(log), "operating state") << log;
  EXPECT_FALSE(LockLeftBehind(terminal));
}

}  // namespace
}  // namespace k470::e2e
