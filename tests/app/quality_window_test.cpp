// The quality window beside the sheet, on the virtual host with the
// in-process simulator: how it opens (context menu, "quality" and "placement"
// switches), the placement mode's cadence on the line, markers, redraws only
// on news, the exports read back, a screenshot, and the sheet's close with it open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QXmlStreamReader>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>

#include "app_fixture.h"
#include "configtool/app/quality_window.h"
#include "configtool/res/string_table.h"
#include "tests/settings/temp_dir.h"

namespace k470::test {
namespace {

using testing_support::CountOf;
using testing_support::TempDir;

class QualityWindowTest : public SimulatedSheetTest {
 protected:
  // Connected, linked, the window open.
  void OpenLinked() {
    Show();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(host.RunUntil([&] { return sheet->GetSession().GetQualityHistory().Added() > 0; }, 20000));
    sheet->OpenQualityWindow();
    window = sheet->GetQualityWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->HasWindow());
  }
  // Quality polls ("#I1") the adapter took in during ms of virtual time.
  size_t QualityPollsDuring(uint64_t ms) {
    adapter->ClearTrace();
    host.RunFor(ms);
    std::string taken;
    for (const auto& entry : adapter->TraceLog()) {
      if (entry.direction == '>') taken += entry.bytes;
    }
    return CountOf(taken, "AT+KDV24#I1\r");
  }
  QPushButton* Button(const char* name) { return window->Widget()->findChild<QPushButton*>(name); }
  QCheckBox* PlacementBox() { return window->Widget()->findChild<QCheckBox*>("placement"); }

  CQualityWindow* window = nullptr;
};

TEST_F(QualityWindowTest, OpensFromTheMenuEntryBesideAboutAsAWindowThatLeavesTheSheetUsable) {
  Show();
  const auto& items = sheet->SystemMenuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, IDM_ABOUTBOX);
  EXPECT_EQ(items[1].id, IDM_QUALITY);
  EXPECT_EQ(items[1].text, "&Funkqualität ...");
  EXPECT_EQ(items[1].shortcut, QKeySequence(Qt::CTRL | Qt::Key_F));
  std::unique_ptr<QMenu> menu(sheet->BuildContextMenu());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(sheet->GetQualityWindow(), nullptr);
  menu->actions()[1]->trigger();

  CQualityWindow* opened = sheet->GetQualityWindow();
  ASSERT_NE(opened, nullptr);
  QWidget* widget = opened->Widget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_TRUE(widget->isWindow());
  EXPECT_FALSE(widget->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(widget->windowTitle().toStdString(), "Funkqualität des Lumora Data");
  // The sheet goes on: its pages switch, its timers run.
  EXPECT_TRUE(sheet->Widget()->isEnabled());
  ASSERT_TRUE(sheet->SetActivePage(kTabMode));
  EXPECT_FALSE(sheet->IsModalEnded());

  // Asked again: the same window, to the front.
  menu->actions()[1]->trigger();
  EXPECT_EQ(sheet->GetQualityWindow(), opened);
  EXPECT_EQ(opened->Widget(), widget);
  // Its close box closes it alone.
  widget->close();
  EXPECT_FALSE(opened->HasWindow());
  EXPECT_FALSE(sheet->IsModalEnded());
  ProcessDeferredDeletes();
  sheet->SendSysCommand(IDM_QUALITY);
  EXPECT_TRUE(opened->HasWindow());
}

TEST(QualitySwitchTest, QualityAndPlacementAreCaseSensitiveSubstringsThatOpenTheWindowOnceTheSheetIsShown) {
  struct Case {
    const char* commandLine;
    bool open;
    bool placement;
  };
  const Case cases[] = {{"", false, false},
                        {"quality", true, false},
                        {"-v24trace -quality", true, false},
                        {"noconfig quality com3", true, false},
                        {"Quality", false, false},
                        {"qualit", false, false},
                        {"placement", true, true},
                        {"quality placement", true, true},
                        {"Placement", false, false}};
  for (const Case& c : cases) {
    RecordingHost host;
    VirtualSerialSystem ports(&host.Clock());
    host.SetCommandLine(c.commandLine);
    {
      CConfigApp app(host, ports);
      CRadynPropSheet& sheet = app.CreateMainSheet();
      sheet.Create();
      host.RunPending();
      const bool open = sheet.GetQualityWindow() != nullptr && sheet.GetQualityWindow()->HasWindow();
      EXPECT_EQ(open, c.open) << c.commandLine;
      if (open) {
        EXPECT_TRUE(sheet.GetQualityWindow()->Widget()->isVisible()) << c.commandLine;
        EXPECT_EQ(sheet.GetQualityWindow()->IsPlacementMode(), c.placement) << c.commandLine;
      }
    }
    ProcessDeferredDeletes();
  }
}

TEST_F(QualityWindowTest, PlacementModePollsTheQualityEverySecondWhileOnAndOpen) {
  OpenLinked();
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 5000u);
  // The first stretch after each switch may hold one poll of the old
  // cadence still due; the counts leave room for it.
  const size_t usual = QualityPollsDuring(30000);
  EXPECT_GE(usual, 5u);
  EXPECT_LE(usual, 7u);

  PlacementBox()->click();
  EXPECT_TRUE(window->IsPlacementMode());
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 1000u);
  EXPECT_GE(QualityPollsDuring(30000), 20u);

  PlacementBox()->click();
  EXPECT_FALSE(window->IsPlacementMode());
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 5000u);
  EXPECT_LE(QualityPollsDuring(30000), 7u);

  // On again, then the window closed: the usual cadence.
  PlacementBox()->click();
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 1000u);
  window->Widget()->close();
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 5000u);
  EXPECT_LE(QualityPollsDuring(30000), 7u);
  // Opened again, it starts with the mode off.
  sheet->OpenQualityWindow();
  EXPECT_FALSE(window->IsPlacementMode());
  EXPECT_FALSE(PlacementBox()->isChecked());
}

TEST_F(QualityWindowTest, ItRedrawsOnlyWhenASampleOrAMarkerCameAndMarkersShowTheirStretch) {
  OpenLinked();
  const int first = window->Redraws();
  EXPECT_GE(first, 1);
  // Refreshes without news leave it alone.
  for (uint32_t flags : {REFRESH_MODE, REFRESH_LOCAL | REFRESH_PARTNER, REFRESH_CONNECTION}) {
    host.Post(sheet->GetSafeHwnd(), WM_REFRESH_VIEWS, flags);
    host.RunPending();
  }
  EXPECT_EQ(window->Redraws(), first);

  const uint64_t added = sheet->GetSession().GetQualityHistory().Added();
  ASSERT_TRUE(host.RunUntil([&] { return sheet->GetSession().GetQualityHistory().Added() > added; }, 10000));
  host.RunPending();
  EXPECT_EQ(window->Redraws(), first + 1);
  // The large figures are the latest poll's.
  const QualitySample& latest = sheet->GetSession().GetQualityHistory().Samples().back();
  std::vector<std::string> figures;
  for (QLabel* label : window->Widget()->findChildren<QLabel*>()) figures.push_back(label->text().toStdString());
  const std::string field = "Feldstärke: " + std::to_string(static_cast<int>(latest.fieldStrength)) + " %";
  const std::string quality = "Qualität: " + std::to_string(static_cast<int>(latest.quality)) + " %";
  EXPECT_NE(std::find(figures.begin(), figures.end(), field), figures.end()) << field;
  EXPECT_NE(std::find(figures.begin(), figures.end(), quality), figures.end()) << quality;

  // A marker is news at once.
  Button("marker")->click();
  EXPECT_EQ(window->Redraws(), first + 2);
  host.RunFor(12000);
  Button("marker")->click();
  const auto& markers = sheet->GetSession().GetQualityHistory().Markers();
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].label, "Position 1");
  EXPECT_EQ(markers[1].label, "Position 2");
  EXPECT_GE(markers[0].samples, 2u);
  std::vector<std::string> texts;
  size_t lines = 0;
  for (const PlotPrimitive& p : window->PlotView()->Plot().primitives) {
    if (p.role == PlotRole::MarkerText) texts.push_back(p.text);
    if (p.role == PlotRole::Marker) ++lines;
  }
  EXPECT_EQ(lines, 2u);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Position 1");
  EXPECT_EQ(texts[1].rfind("Feldstärke Ø ", 0), 0u) << texts[1];
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Position 2"), texts.end());
  const auto labels = window->Widget()->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* l) { return l->text() == QString::fromUtf8("Zuletzt gesetzt: Position 2"); }));
}

TEST_F(QualityWindowTest, TheExportsWriteFilesThatReadBackAndAFailureIsSaid) {
  OpenLinked();
  PlacementBox()->click();
  host.RunFor(8000);
  Button("marker")->click();
  host.RunFor(6000);
  TempDir dir;
  std::string asked;
  window->SetFileChooser([&](const std::string& filter, const std::string& suffix) {
    asked += filter + ";";
    return dir.path() + "/export." + suffix;
  });
  for (const char* name : {"csv", "png", "svg"}) Button(name)->click();
  EXPECT_EQ(asked, "CSV-Dateien (*.csv);PNG-Bilder (*.png);SVG-Bilder (*.svg);");
  const CQualityHistory& history = sheet->GetSession().GetQualityHistory();

  // CSV: the header of watch --csv and a row a sample, the marker in effect.
  std::istringstream csv(testing_support::ReadFile(dir.path() + "/export.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "time,radio_state,field_strength,quality,partner,marker");
  size_t rows = 0;
  std::string lastMarker;
  while (std::getline(csv, line)) {
    ++rows;
    EXPECT_EQ(CountOf(line, ","), 5u) << line;
    EXPECT_EQ(line.size() > 24 ? line.substr(23, 2) : "", "Z,") << line;
    lastMarker = line.substr(line.rfind(',') + 1);
  }
  EXPECT_EQ(rows, history.Samples().size());
  EXPECT_GE(rows, 10u);
  EXPECT_EQ(lastMarker, "Position 1");

  // SVG: well-formed, with both lines and the marker.
  QFile svgFile(QString::fromStdString(dir.path() + "/export.svg"));
  ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svgFile);
  std::map<std::string, int> polylines;
  std::vector<std::string> texts;
  std::string root;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (root.empty()) root = xml.name().toString().toStdString();
    if (xml.name() == QLatin1String("polyline")) ++polylines[xml.attributes().value("class").toString().toStdString()];
    if (xml.name() == QLatin1String("text")) texts.push_back(xml.readElementText().toStdString());
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(root, "svg");
  EXPECT_EQ(polylines["field-strength"], 1);
  EXPECT_EQ(polylines["quality"], 1);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Position 1"), texts.end());

  // PNG: the plot at the size it has on screen, its lines in their colours.
  QImage png(QString::fromStdString(dir.path() + "/export.png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), window->PlotView()->size());
  int fieldPixels = 0;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) fieldPixels += (png.pixel(x, y) & 0xFFFFFF) == StyleOf(PlotRole::FieldStrength).stroke;
  }
  EXPECT_GT(fieldPixels, 50);
  EXPECT_TRUE(host.MessageBoxes().empty());

  // A file that cannot be written is said, in the sheet's box.
  window->SetFileChooser([](const std::string&, const std::string& suffix) { return "/nonexistent/x." + suffix; });
  Button("csv")->click();
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, "Die Datei \"/nonexistent/x.csv\" konnte nicht geschrieben werden.");
  // Cancelled in the file dialog: nothing.
  window->SetFileChooser([](const std::string&, const std::string&) { return std::string(); });
  Button("png")->click();
  EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

// The picture of the manual (scripts/screenshots.sh): its clock starts at
// 10:15 in the test's time zone, so it stays the same from run to run.
TEST_F(QualityWindowTest, ScreenshotOfTheWindowWhilePlacing) {
  OpenLinked();
  struct tm start {};
  start.tm_year = 2026 - 1900;
  start.tm_mon = 11;
  start.tm_mday = 13;
  start.tm_hour = 10;
  start.tm_min = 15;
  start.tm_isdst = -1;
  window->SetWallOffsetMs(static_cast<int64_t>(std::mktime(&start)) * 1000 -
                          static_cast<int64_t>(sheet->GetSession().GetQualityHistory().Samples().front().startMs));
  PlacementBox()->click();
  host.RunFor(20000);
  Button("marker")->click();
  host.RunFor(15000);
  // The link lost and found again, for the events.
  simulation->GetWorld().SetInRange("Lokal", false);
  host.RunFor(12000);
  simulation->GetWorld().SetInRange("Lokal", true);
  host.RunFor(15000);
  Button("marker")->click();
  host.RunFor(15000);
  host.RunPending();
  const CQualityHistory& history = sheet->GetSession().GetQualityHistory();
  ASSERT_GE(history.Events().size(), 3u);
  QImage image = SaveScreenshot(window->Widget(), "quality-window.png");
  EXPECT_EQ(image.size(), window->Widget()->size() * image.devicePixelRatio());
  // Both lines, the large figures and a link-down mark are on the screen,
  // in their colours.
  std::map<uint32_t, int> seen;
  for (PlotRole role : {PlotRole::FieldStrength, PlotRole::Quality, PlotRole::LinkDown}) seen[StyleOf(role).stroke] = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      auto it = seen.find(image.pixel(x, y) & 0xFFFFFF);
      if (it != seen.end()) ++it->second;
    }
  }
  for (const auto& [colour, count] : seen) EXPECT_GT(count, 20) << std::hex << colour;
}

// The sheet closed with the window open and placing: the one close path,
// "O" on the line, and the window gone with the sheet.
TEST_F(QualityWindowTest, ClosingTheSheetWithTheWindowOpenLeavesTheAdapterWithO) {
  OpenLinked();
  PlacementBox()->click();
  host.RunFor(3000);
  adapter->ClearTrace();
  sheet->PressOk();
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 5000));
  std::string taken;
  for (const auto& entry : adapter->TraceLog()) {
    if (entry.direction == '>') taken += entry.bytes;
  }
  EXPECT_NE(taken.find("AT+KDV24O\r"), std::string::npos) << taken;
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  sheet->DestroyWindow();
  EXPECT_FALSE(window->HasWindow());
  EXPECT_EQ(sheet->GetSession().GetQualityPeriod(), 5000u);
}

}  // namespace
}  // namespace k470::test
