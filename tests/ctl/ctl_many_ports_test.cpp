// k470ctl on several ports: the port list, the snapshot file names, the
// order of the exit statuses, and a run over several ports in-process (on
// the virtual clock, where the ports run one after the other), with its
// JSON lines and its table.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ctl/ctl_fanout.h"
#include "tests/ctl/ctl_rig.h"

namespace k470 {
namespace {

using testing_support::Contains;
using testing_support::CtlRig;

// ParsePortList takes one port per line and skips blank lines and "#" comments; anything else on a
// line is refused, together with its line number.
TEST(CtlPortListTest, OnePortALineWithCommentsAndBlankLines) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> ports;
    // A null problem means the text must be accepted.
    const char* problem;  // null: accepted
  } cases[] = {
      {"empty", "", {}, nullptr},
      {"only comments", "# a\n   # b\n\n", {}, nullptr},
      {"plain", "/dev/pts/7\n/dev/pts/8\n", {"/dev/pts/7", "/dev/pts/8"}, nullptr},
      {"no last line end", "/dev/pts/7", {"/dev/pts/7"}, nullptr},
      {"blanks and CRLF", "  /dev/a\t\r\n\r\n/dev/b \r\n", {"/dev/a", "/dev/b"}, nullptr},
      {"comment after a name", "/dev/a # the left one\n", {"/dev/a"}, nullptr},
      {"network ports", "rfc2217://10.0.0.5:2001\nrfc2217://gw:2002?lines=ignore\n",
       {"rfc2217://10.0.0.5:2001", "rfc2217://gw:2002?lines=ignore"}, nullptr},
      {"two on a line", "/dev/a\n/dev/b /dev/c\n", {}, "line 2: \"/dev/b /dev/c\" is more than one port"},
      {"control character", "/dev/a\x01\n", {}, "line 1: a control character"},
  };
  for (const Case& c : cases) {
    // The list starts non-empty, so on success the result must replace it rather than append to
    // it. For example, "empty" must come back as {}.
    std::vector<std::string> ports{"left over"};
    std::string problem;
    const bool parsed = ParsePortList(c.text, ports, problem);
    // The return value alone tells success from failure; problem is only printed to help diagnose.
    EXPECT_EQ(parsed, c.problem == nullptr) << c.what << ": " << problem;
    if (c.problem != nullptr) {
      // The problem is matched as a substring, so the "line N:" prefix and the quoted line are
      // part of what is checked.
      EXPECT_TRUE(Contains(problem, c.problem)) << c.what << ": " << problem;
    } else {
      // The ports are compared only on success; after a refusal their contents are not checked.
      EXPECT_EQ(ports, c.ports) << c.what;
    }
  }
}

// Ports are turned into names for snapshot files.
TEST(CtlPortListTest, SnapshotFilesAreSafeAndDistinct) {
  const std::vector<std::string> names = SnapshotFileNames(
      {"/dev/pts/7", "/dev/serial/by-id/usb-FTDI_K475-if00-port0", "rfc2217://10.0.0.5:2001?lines=ignore", "COM3",
       "/tmp/k/../a", "/dev/a/b", "/dev/a_b", "./x", "/dev/.."});
  // Names follow input order. The leading "/dev/" and "/" go, and separators become underscores.
  // "/dev/a/b" and "/dev/a_b" both come to a_b, so the second becomes a_b-2. "./x" and "/dev/.."
  // get an underscore where they would begin with a dot.
  const std::vector<std::string> expected{"pts_7.json",
                                          "serial_by-id_usb-FTDI_K475-if00-port0.json",
                                          "rfc2217___10.0.0.5_2001_lines_ignore.json",
                                          "COM3.json",
                                          "tmp_k_.._a.json",
                                          "a_b.json",
                                          "a_b-2.json",
                                          "__x.json",
                                          "_..json"};
  EXPECT_EQ(names, expected);
}

// WorseExit must pick the worse of two statuses, whichever order they are given in.
TEST(CtlPortListTest, TheWorstStatusWins) {
  // From worst to best.
  const int order[] = {kExitSignal + 15, kExitUsage,      kExitNoAdapter, kExitPortRefused,
                       kExitRefused,     kExitNotAllowed, kExitDeclined,  kExitSuccess};
  for (size_t i = 0; i < std::size(order); ++i) {
    for (size_t j = 0; j < std::size(order); ++j) {
      // A lower index is worse, so the expected status is the one at the smaller index. Every pair
      // is checked, including a status against itself.
      const int worse = order[std::min(i, j)];
      EXPECT_EQ(WorseExit(order[i], order[j]), worse) << order[i] << " " << order[j];
    }
  }
}

// Two ports: the handset "Eins" on COM1 and the base "Zwei" on COM2, registered with each other.
class CtlManyPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.World().AddStation({.id = "Eins", .type = sim::StationType::Handset, .name = "Eins"});
    rig.World().AddStation({.id = "Zwei", .type = sim::StationType::Base, .name = "Zwei"});
    rig.World().Register("Eins", "Zwei");
    one = &rig.Attach("COM1", "Eins");
    two = &rig.Attach("COM2", "Zwei");
  }
  // Splits the output into one JSON value per line. A line that does not parse becomes a discarded
  // value, which fails the field checks instead of throwing.
  std::vector<nlohmann::json> JsonLines() const {
    std::vector<nlohmann::json> lines;
    std::istringstream in(rig.out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
  }

  CtlRig rig;
  sim::SimulatedAdapter* one = nullptr;
  sim::SimulatedAdapter* two = nullptr;
};

TEST_F(CtlManyPortsTest, EachPortHasItsLineAndAPortThatFailsLeavesTheOthers) {
  // COM7 has no adapter. The run's status is the worst of its ports, kExitNoAdapter, while the
  // other two ports still succeed.
  EXPECT_EQ(rig.Run({"--json", "-p", "COM1", "-p", "COM7", "-p", "COM2", "set", "name=Neu"}), kExitNoAdapter)
      << rig.err.str();
  const std::vector<nlohmann::json> lines = JsonLines();
  // One line per port, the failed one included.
  ASSERT_EQ(lines.size(), 3u) << rig.out.str();
  std::map<std::string, nlohmann::json> byPort;
  for (const nlohmann::json& line : lines) {
    EXPECT_EQ(line["format"], "k470ctl.port");
    EXPECT_EQ(line["command"], "set");
    // Lines are keyed by port, so their order is not asserted.
    byPort[line["port"].get<std::string>()] = line;
  }
  EXPECT_EQ(byPort["COM1"]["status"], kExitSuccess);
  EXPECT_EQ(byPort["COM1"]["document"]["commands"][0]["result"], "ok");
  EXPECT_EQ(byPort["COM2"]["status"], kExitSuccess);
  EXPECT_EQ(byPort["COM7"]["status"], kExitNoAdapter);
  // A port that failed has no document but does have an error.
  EXPECT_TRUE(byPort["COM7"]["document"].is_null());
  EXPECT_FALSE(byPort["COM7"]["error"].is_null());
  // Both adapters took the name and were left with "O".
  for (const sim::SimulatedAdapter* adapter : {one, two}) {
    // On each adapter the first setting line is the name command and the last is "O".
    const std::vector<std::string> settings = CtlRig::SettingLines(*adapter);
    ASSERT_GE(settings.size(), 2u);
    EXPECT_EQ(settings.front(), "AT+KDV24NNeu,0");
    EXPECT_EQ(settings.back(), "AT+KDV24O");
  }
  // What a port says on standard error names the port.
  EXPECT_TRUE(Contains(rig.err.str(), "k470ctl: COM7: ")) << rig.err.str();
}

TEST_F(CtlManyPortsTest, TheTableHasALineAPortWithItsOutcome) {
  // Without --json, several ports give a table with one line per port. The outcome keeps the
  // German state text because this fixture does not switch the language.
  EXPECT_EQ(rig.Run({"-p", "COM1", "-p", "COM2", "info"}), kExitSuccess) << rig.err.str();
  const std::string table = rig.out.str();
  EXPECT_TRUE(Contains(table, "PORT  STATUS  OUTCOME\n")) << table;
  EXPECT_TRUE(Contains(table, "COM1  0       Lumora K471 Data \"Eins\", Verbindung hergestellt\n")) << table;
  EXPECT_TRUE(Contains(table, "COM2  0       Lumora K471 Data \"Zwei\", Verbindung hergestellt\n")) << table;
}

// Every one of these mistakes is a usage error, reported once, before any port is touched.
TEST_F(CtlManyPortsTest, WhatCannotBeRightIsRefusedOnceBeforeAnyPortIsOpened) {
  const std::string list = rig.dir.path() + "/ports";
  struct Case {
    const char* what;
    std::string listText;  // written to list first (empty: no file)
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {"unreadable list", "", {"--ports-from", rig.dir.path() + "/none", "info"}, "none: cannot be read: No such"},
      {"a directory", "", {"--ports-from", rig.dir.path(), "info"}, "cannot be read: a directory"},
      {"no port in the list", "# nothing\n", {"--ports-from", list, "info"}, "names no port"},
      {"bad line", "COM1\nCOM2 COM3\n", {"--ports-from", list, "info"}, "line 2: "},
      {"a port twice", "COM1\n", {"--ports-from", list, "-p", "COM1", "info"}, "the port COM1 is given twice"},
      {"an operation", "", {"-p", "COM1", "-p", "COM2", "type"}, "type works on one port at a time"},
      {"a bad setting", "", {"-p", "COM1", "-p", "COM2", "set", "parity=X"}, "parity"},
      {"snapshot to one file", "", {"-p", "COM1", "-p", "COM2", "snapshot"}, "snapshot DIRECTORY"},
      {"stdin twice", "", {"--ports-from", "-", "-p", "COM1", "restore", "-"}, "cannot both read standard input"},
  };
  for (const Case& c : cases) {
    // Only cases with list text write the file; the others either use no list or name a path other
    // than list.
    if (!c.listText.empty()) std::ofstream(list) << c.listText;
    EXPECT_EQ(rig.Run(c.arguments), kExitUsage) << c.what;
    EXPECT_TRUE(Contains(rig.err.str(), c.message)) << c.what << ": " << rig.err.str();
    // A refusal writes nothing to standard output.
    EXPECT_EQ(rig.out.str(), "") << c.what;
  }
  // Checked after all the cases: neither adapter ever took a line, so no case opened a port.
  EXPECT_TRUE(CtlRig::LinesTakenIn(*one).empty());
  EXPECT_TRUE(CtlRig::LinesTakenIn(*two).empty());
}

}  // namespace
}  // namespace k470
