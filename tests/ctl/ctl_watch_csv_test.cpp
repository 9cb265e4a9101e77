// watch --csv in-process, on the virtual clock: a row a poll at the cadence
// asked for, markers from a FIFO and from Enter on a terminal, and their
// summary when the watch ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ctl/ctl_rig.h"

namespace k470 {
namespace {

using json = nlohmann::json;
using testing_support::Contains;
using testing_support::CtlRig;

struct Row {
  int64_t unixMs = 0;
  std::vector<std::string> fields;
};

// 2026-12-13T16:47:36.123Z to milliseconds since 1970; -1 for anything else.
int64_t ParseIsoUtc(const std::string& text) {
  struct tm t {};
  int millis = 0;
  char zone = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &millis, &zone, &used) != 8 ||
      zone != 'Z' || static_cast<size_t>(used) != text.size() || text.size() != 24) {
    return -1;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<int64_t>(::timegm(&t)) * 1000 + millis;
}

// One line's fields, with CSV's quotes (no line breaks inside a field here).
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<Row> ParseRows(const std::string& csv, std::string& header) {
  std::istringstream lines(csv);
  std::getline(lines, header);
  std::vector<Row> rows;
  for (std::string line; std::getline(lines, line);) {
    Row row;
    row.fields = SplitCsv(line);
    EXPECT_EQ(row.fields.size(), 6u) << line;
    row.fields.resize(6);
    row.unixMs = row.fields.empty() ? -1 : ParseIsoUtc(row.fields[0]);
    rows.push_back(row);
  }
  return rows;
}

class CtlWatchCsvTest : public testing::Test {
 protected:
  // Written at a virtual time, as another program would: open, write, close.
  void WriteAt(uint64_t ms, const std::string& path, const std::string& text) {
    rig.clock.Schedule(ms, [path, text] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fd, 0) << path;
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    });
  }
  CtlRig rig;
};

TEST_F(CtlWatchCsvTest, ARowAPollAtTheIntervalWithMarkersFromTheFifoAndFromEnter) {
  sim::SimulatedAdapter& adapter = rig.UsualWorld();
  // A terminal on standard input: Enter on it sets a marker.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  rig.inFd = terminal;
  // Made by the watch and removed again.
  const std::string fifo = rig.dir / "marker";
  WriteAt(8000, fifo, "Fenster, oben\n");
  WriteAt(12000, fifo, "\n");
  rig.clock.Schedule(15000, [master] { EXPECT_EQ(::write(master, "\n", 1), 1); });

  const int status = rig.Run({"watch", "--csv", "--interval", "1", "--count", "14", "--marker-fifo", fifo});
  ::close(terminal);
  ::close(master);
  ASSERT_EQ(status, kExitSuccess) << rig.err.str();
  std::string header;
  const std::vector<Row> rows = ParseRows(rig.out.str(), header);
  EXPECT_EQ(header, "time,radio_state,field_strength,quality,partner,marker");
  ASSERT_EQ(rows.size(), 14u) << rig.out.str();
  std::vector<std::string> markers;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_GE(row.unixMs, 0) << row.fields[0];
    EXPECT_EQ(row.fields[1], "linked") << i;
    EXPECT_GT(std::stoi(row.fields[2]), 0) << i;
    EXPECT_GT(std::stoi(row.fields[3]), 0) << i;
    EXPECT_EQ(row.fields[4], "Zentrale") << i;
    // One poll a second; the first row is the poll that was there already.
    if (i >= 2) {
      EXPECT_GE(row.unixMs - rows[i - 1].unixMs, 1000) << i;
      EXPECT_LE(row.unixMs - rows[i - 1].unixMs, 1400) << i;
    }
    if (markers.empty() || markers.back() != row.fields[5]) markers.push_back(row.fields[5]);
  }
  EXPECT_EQ(markers, (std::vector<std::string>{"", "Fenster, oben", "Position 2", "Position 3"})) << rig.out.str();
  // Quoted, as a field with a comma must be.
  EXPECT_TRUE(Contains(rig.out.str(), ",\"Fenster, oben\"\n")) << rig.out.str();
  // The summary, a line a marker.
  const std::string err = rig.err.str();
  for (const char* label : {"\nFenster, oben (from ", "\nPosition 2 (from ", "\nPosition 3 (from "}) {
    EXPECT_TRUE(Contains("\n" + err, label)) << label << "\n" << err;
  }
  EXPECT_TRUE(Contains(err, " polls, field strength mean ")) << err;
  EXPECT_FALSE(std::filesystem::exists(fifo));
  EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O");
}

TEST_F(CtlWatchCsvTest, TheSummaryAsJsonLinesNamesWhatTheSchemaNames) {
  rig.UsualWorld();
  const std::string fifo = rig.dir / "given";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteAt(4000, fifo, "A\nB\n");
  // Ended by Ctrl+C, as a watch is meant to end.
  rig.SignalAfter(20000, SIGINT);
  ASSERT_EQ(rig.Run({"--json", "watch", "--csv", "--marker-fifo", fifo}), kExitSuccess) << rig.err.str();
  // A FIFO that was there stays.
  EXPECT_TRUE(std::filesystem::exists(fifo));
  std::istringstream lines(rig.err.str());
  std::vector<json> summary;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("{", 0) == 0) summary.push_back(json::parse(line));
  }
  ASSERT_EQ(summary.size(), 2u) << rig.err.str();
  // Both set in one moment: the first has no polls of its own.
  EXPECT_EQ(summary[0]["label"], "A");
  EXPECT_EQ(summary[0]["polls"], 0);
  EXPECT_TRUE(summary[0]["quality"]["mean"].is_null());
  EXPECT_EQ(summary[1]["label"], "B");
  EXPECT_GE(summary[1]["polls"].get<int>(), 3);
  EXPECT_GE(summary[1]["quality"]["mean"].get<double>(), summary[1]["quality"]["min"].get<double>());
  EXPECT_GT(summary[1]["field_strength"]["min"].get<int>(), 0);
  EXPECT_GE(ParseIsoUtc(summary[1]["time"]), 0);
  const std::string schema = testing_support::ReadFile(K470CTL_SCHEMA);
  const std::string manual = testing_support::ReadFile(K470CTL_MANUAL_PAGE);
  for (const char* key : {"k470ctl.marker", "label", "time", "polls", "field_strength", "mean", "min"}) {
    EXPECT_TRUE(Contains(schema, std::string("`") + key + "`")) << key;
    EXPECT_TRUE(Contains(manual, key)) << key;
  }
}

// --plot writes the history's plot when the watch ends, however it ends:
// after --count lines of the plain watch (with --interval for the quality
// cadence), or by Ctrl+C during watch --csv. The adapter is left first.
TEST_F(CtlWatchCsvTest, ThePlotIsWrittenWhenTheWatchEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    uint64_t signalAfterMs;  // 0: none
    size_t minimumPoints;
  };
  const std::string plot = rig.dir / "plot.svg";
  const Case cases[] = {
      {"watch --count", {"watch", "--interval", "1", "--count", "4", "--plot", plot}, 0, 6},
      {"watch --csv, Ctrl+C", {"watch", "--csv", "--plot", plot}, 30000, 4},
  };
  for (const Case& c : cases) {
    CtlRig each;
    sim::SimulatedAdapter& adapter = each.UsualWorld();
    std::filesystem::remove(plot);
    if (c.signalAfterMs != 0) each.SignalAfter(c.signalAfterMs, SIGINT);
    ASSERT_EQ(each.Run(c.arguments), kExitSuccess) << c.name << "\n" << each.err.str();
    EXPECT_EQ(CtlRig::LinesTakenIn(adapter).back(), "AT+KDV24O") << c.name;
    const std::string svg = testing_support::ReadFile(plot);
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << c.name;
    const size_t line = svg.find("<polyline class=\"quality\"");
    ASSERT_NE(line, std::string::npos) << c.name << "\n" << svg;
    const size_t points = svg.find("points=\"", line);
    const std::string list = svg.substr(points, svg.find('"', points + 8) - points);
    EXPECT_GE(static_cast<size_t>(std::count(list.begin(), list.end(), ',')), c.minimumPoints) << c.name << list;
    EXPECT_NE(svg.find("<line class=\"link-up\""), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace k470
