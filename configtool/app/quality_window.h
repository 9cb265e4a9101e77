// CQualityWindow: the link quality over time, in a window of its own beside
// the sheet, for placing antennas. It is not modal: the sheet stays usable
// while it is open, and it goes with the sheet.
//
// It shows the session's quality history (CQualityHistory) as the plot of
// configtool/protocol/quality_plot.h, painted with QPainter from the same
// primitives that k470ctl watch --plot and the SVG export write, and the
// latest field strength and quality in a large font. The sheet tells it of
// each refresh; it looks at the history's counters and redraws only when a
// sample, an event or a marker has come.
//
// Placement mode: while the window is open and the mode is on, the quality
// is polled every second; off or closed, at the usual cadence again.
// "Position setzen" sets a marker ("Position 1", ...). Exports: the history
// as CSV (the rows of k470ctl watch --csv), the plot as PNG and as SVG.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "configtool/protocol/quality_plot.h"
#include "configtool/widgets/window.h"

class QCheckBox;
class QLabel;
class QPainter;

namespace k470 {

class CRadynBaseSheet;

// The quality poll's period in placement mode.
constexpr uint32_t kPlacementQualityPeriodMs = 1000;

// Paints the plot's primitives, each in the look StyleOf gives its role.
void PaintQualityPlot(QPainter& painter, const QualityPlot& plot);

// The plot on screen: built again at each size and on request.
class CQualityPlotView : public QWidget {
 public:
  using Source = std::function<QualityPlot(double width, double height)>;
  CQualityPlotView(Source source, QWidget* parent);
  // The history has changed: build the plot again and repaint.
  void Rebuild();
  const QualityPlot& Plot() const { return plot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Source source_;
  QualityPlot plot_;
};

class CQualityWindow : public CWindow {
 public:
  CQualityWindow(IHost& host, CRadynBaseSheet& sheet);
  ~CQualityWindow() override;

  // Opens the window beside the sheet, or brings it to the front.
  void Open();
  // After a refresh of the sheet: shows what came since the last look;
  // nothing when nothing came.
  void Refresh();
  // The caption, with the local station's product name as it is now.
  void InitTitle();

  void SetPlacementMode(bool on);
  bool IsPlacementMode() const { return placement_; }
  // Sets the next marker now; returns its label.
  std::string SetMarker();

  // The exports; false when the file could not be written (the user has
  // been told).
  bool ExportCsv(const std::string& path);
  bool ExportPng(const std::string& path);
  bool ExportSvg(const std::string& path);
  // Asks for the file to save to ("" for none): a file dialog unless
  // replaced (tests). filter as the file dialog takes it, suffix without dot.
  using FileChooser = std::function<std::string(const std::string& filter, const std::string& suffix)>;
  void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  // How often the figures and the plot were drawn anew.
  int Redraws() const { return redraws_; }
  CQualityPlotView* PlotView() const { return view_; }
  // The history's clock on the wall clock: milliseconds to add. Set from
  // the clocks when the window object is made; pictures for the manual set
  // it, so their time axis does not change from run to run.
  int64_t WallOffsetMs() const { return wallOffsetMs_; }
  void SetWallOffsetMs(int64_t offsetMs);

 protected:
  bool OnWidgetEvent(QEvent* event) override;
  void OnWidgetReject() override;
  void OnDestroy() override;

 private:
  void Build();
  QualityPlot MakePlot(double width, double height) const;
  void ShowFigures();
  void ExportWith(const std::string& filter, const std::string& suffix,
                  bool (CQualityWindow::*write)(const std::string&));
  bool Written(bool ok, const std::string& path);

  CRadynBaseSheet& sheet_;
  int64_t wallOffsetMs_;
  bool placement_ = false;
  // The history as last drawn.
  uint64_t seenAdded_ = UINT64_MAX;
  size_t seenMarkers_ = 0;
  int redraws_ = 0;
  FileChooser chooseFile_;
  CQualityPlotView* view_ = nullptr;
  QLabel* fieldLabel_ = nullptr;
  QLabel* qualityLabel_ = nullptr;
  QLabel* markerLabel_ = nullptr;
  QCheckBox* placementBox_ = nullptr;
};

}  // namespace k470
