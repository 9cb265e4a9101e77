/*
 * Paints the quality plot's primitives with QPainter, shows them in a widget that builds the plot
 * again from a callback at each size, and runs the non-modal quality window beside the sheet. The
 * window builds its widgets lazily in Build, redraws its figures and plot in Refresh only when the
 * history's counters have moved, switches the session's quality poll period for placement mode,
 * sets markers and exports the history as CSV and the plot as PNG or SVG. It keeps plain pointers
 * to its child widgets; OnDestroy sets them to null, so every method that uses one checks
 * HasWindow or the pointer first.
 */
#include "configtool/app/quality_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>

#include "configtool/app/program_icons.h"
#include "configtool/app/radyn_base_sheet.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/quality_csv.h"
#include "configtool/protocol/station_data.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

// QColor::fromRgb with a QRgb ignores the alpha byte, so every plot colour is opaque.
QColor ColourOf(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// The plot's pixel size for the fonts, as the SVG has it.
QFont PlotFont(const PlotStyle& style) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // A fractional size is cut, not rounded: 11.5 becomes 11.
  font.setPixelSize(static_cast<int>(style.fontPx));
  font.setBold(style.bold);
  return font;
}

QPen PenOf(const PlotStyle& style) {
  QPen pen(ColourOf(style.stroke));
  pen.setWidthF(style.lineWidth);
  pen.setJoinStyle(Qt::RoundJoin);
  if (style.dashed) {
    // As the SVG's dash array (4 3) in pixels; Qt counts in pen widths.
    pen.setDashPattern({4 / style.lineWidth, 3 / style.lineWidth});
  }
  return pen;
}

// The wall clock in milliseconds since the epoch; used only against the host's clock to find the
// offset between them.
int64_t WallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void PaintQualityPlot(QPainter& painter, const QualityPlot& plot) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const PlotPrimitive& p : plot.primitives) {
    const PlotStyle& style = StyleOf(p.role);
    // A role without a stroke colour draws no outline at all.
    painter.setPen(style.stroke == PlotStyle::kNoColour ? QPen(Qt::NoPen) : PenOf(style));
    switch (p.kind) {
      case PlotPrimitive::Kind::Rect:
        painter.setBrush(style.fill == PlotStyle::kNoColour ? QBrush(Qt::NoBrush) : QBrush(ColourOf(style.fill)));
        // The two points are opposite corners of the rectangle.
        painter.drawRect(QRectF(QPointF(p.points[0].x, p.points[0].y), QPointF(p.points[1].x, p.points[1].y)));
        break;
      case PlotPrimitive::Kind::Line:
        painter.drawLine(QPointF(p.points[0].x, p.points[0].y), QPointF(p.points[1].x, p.points[1].y));
        break;
      case PlotPrimitive::Kind::Polyline: {
        QPolygonF line;
        line.reserve(static_cast<int>(p.points.size()));
        for (const PlotPoint& point : p.points) line << QPointF(point.x, point.y);
        // A polyline is never filled, whatever the brush was from the previous primitive.
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        break;
      }
      case PlotPrimitive::Kind::Text: {
        const QFont font = PlotFont(style);
        const QString text = QStr(p.text);
        double x = p.points[0].x;
        // The width is measured in the same font the text is drawn in, so Middle and End place it
        // exactly; Start leaves x as given.
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        if (p.anchor == PlotAnchor::Middle) x -= width / 2;
        if (p.anchor == PlotAnchor::End) x -= width;
        painter.setFont(font);
        // Text takes the role's fill colour, not its stroke; the y coordinate is the baseline.
        painter.setPen(ColourOf(style.fill));
        painter.drawText(QPointF(x, p.points[0].y), text);
        break;
      }
    }
  }
  // The caller's painter comes back unchanged, whether it paints a widget or an image.
  painter.restore();
}

// ---- the plot on screen -----------------------------------------------------------------

CQualityPlotView::CQualityPlotView(Source source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
  setMinimumSize(480, 240);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Everything is painted; nothing behind needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CQualityPlotView::Rebuild() {
  // The plot is built in the widget's own pixels, so its geometry matches what is painted.
  plot_ = source_(width(), height());
  update();
}

void CQualityPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintQualityPlot(painter, plot_);
}

void CQualityPlotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No update() here: a resize brings a repaint of its own.
  plot_ = source_(width(), height());
}

// ---- the window ------------------------------------------------------------------------------

CQualityWindow::CQualityWindow(IHost& host, CRadynBaseSheet& sheet)
    : CWindow(host), sheet_(sheet), wallOffsetMs_(WallNowMs() - static_cast<int64_t>(host.NowMs())) {
  // Tests can replace this with SetFileChooser; the default asks with a save dialog.
  chooseFile_ = [this](const std::string& filter, const std::string& suffix) {
    const QString name = QFileDialog::getSaveFileName(Widget(), QStr(GetWindowText()),
                                                      QStr("funkqualitaet." + suffix), QStr(filter));
    std::string path = StdStr(name);
    // The suffix is added only when the name after the last slash has no dot: "/tmp/run" becomes
    // "/tmp/run.csv", "/tmp/run.v2" stays. Without a slash the search starts at 0 and covers the
    // whole name.
    if (!path.empty() && path.find('.', path.find_last_of('/') + 1) == std::string::npos) path += "." + suffix;
    return path;
  };
}

CQualityWindow::~CQualityWindow() {
  if (HasWindow()) DestroyWindow();
}

void CQualityWindow::Open() {
  // Built on first use; a second Open only brings the existing window forward.
  if (!HasWindow()) Build();
  QWidget* window = Widget();
  window->show();
  window->raise();
  window->activateWindow();
}

void CQualityWindow::Build() {
  QWidget* owner = sheet_.Widget();
  // A top-level window owned by the sheet's widget, with its own frame buttons; it does not block
  // the sheet.
  auto* window = new DialogWindow(this, owner,
                                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  window->setWindowIcon(ProgramIcon());
  window->setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(window);
  // The figures, to be read from a few metres away, in the colours of
  // their lines.
  auto* figures = new QHBoxLayout;
  // Each figure is 36-pixel bold text in the colour of its own line in the plot.
  auto bigLabel = [window](PlotRole role) {
    auto* label = new QLabel(window);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ColourOf(StyleOf(role).stroke));
    label->setPalette(palette);
    return label;
  };
  fieldLabel_ = bigLabel(PlotRole::FieldStrength);
  qualityLabel_ = bigLabel(PlotRole::Quality);
  figures->addWidget(fieldLabel_);
  figures->addSpacing(40);
  figures->addWidget(qualityLabel_);
  figures->addStretch(1);
  layout->addLayout(figures);

  // The view asks MakePlot each time, so every rebuild uses the history and wall offset as they
  // are then.
  view_ = new CQualityPlotView([this](double w, double h) { return MakePlot(w, h); }, window);
  view_->setAccessibleName(QStr(LoadString(IDS_QUALITY_PLOT_NAME)));
  layout->addWidget(view_, 1);

  auto* controls = new QHBoxLayout;
  placementBox_ = new QCheckBox(QStr(LoadString(IDS_QUALITY_PLACEMENT)), window);
  QObject::connect(placementBox_, &QCheckBox::toggled, window, [this](bool on) { SetPlacementMode(on); });
  auto* markerButton = new QPushButton(QStr(LoadString(IDS_QUALITY_SET_MARKER)), window);
  QObject::connect(markerButton, &QPushButton::clicked, window, [this] { SetMarker(); });
  markerLabel_ = new QLabel(window);
  // Room for the longest, without waiting for the layout to be asked again.
  markerLabel_->setMinimumWidth(markerLabel_->fontMetrics().horizontalAdvance(
      QStr(Format(LoadString(IDS_QUALITY_LAST_MARKER).c_str(), "Position 999"))));
  controls->addWidget(placementBox_);
  controls->addWidget(markerButton);
  controls->addWidget(markerLabel_);
  controls->addStretch(1);
  struct Export {
    uint32_t text, filter;
    const char* suffix;
    bool (CQualityWindow::*write)(const std::string&);
  };
  // Each export button carries its caption, its file filter, its suffix and the member function
  // that writes the file.
  const Export exports[] = {{IDS_QUALITY_EXPORT_CSV, IDS_QUALITY_FILTER_CSV, "csv", &CQualityWindow::ExportCsv},
                            {IDS_QUALITY_EXPORT_PNG, IDS_QUALITY_FILTER_PNG, "png", &CQualityWindow::ExportPng},
                            {IDS_QUALITY_EXPORT_SVG, IDS_QUALITY_FILTER_SVG, "svg", &CQualityWindow::ExportSvg}};
  for (const Export& e : exports) {
    auto* button = new QPushButton(QStr(LoadString(e.text)), window);
    // Not auto-default, so Enter in the window does not start an export.
    button->setAutoDefault(false);
    // The buttons and the box get object names (csv, png, svg, marker, placement) by which they
    // can be found.
    button->setObjectName(QString::fromLatin1(e.suffix));
    QObject::connect(button, &QPushButton::clicked, window,
                     [this, e] { ExportWith(LoadString(e.filter), e.suffix, e.write); });
    controls->addWidget(button);
  }
  markerButton->setAutoDefault(false);
  markerButton->setObjectName(QStringLiteral("marker"));
  placementBox_->setObjectName(QStringLiteral("placement"));
  layout->addLayout(controls);

  window->resize(900, 520);
  AttachWidget(window);
  InitTitle();
  // Beside the sheet, on the right where the screen has room, else on the left.
  if (owner != nullptr) {
    const QRect sheet = owner->frameGeometry();
    QRect area = owner->screen() != nullptr ? owner->screen()->availableGeometry() : QRect();
    int x = sheet.right() + 8;
    // Without room on the right it goes left of the sheet, but not past the screen's left edge:
    // sheet at 100 and a 900-wide window give -808, so area.left() is used.
    if (area.isValid() && x + window->width() > area.right()) x = std::max(area.left(), sheet.left() - 8 - window->width());
    window->move(x, sheet.top());
  }
  // Forces the first Refresh after a build to draw, even when the counters equal those of a window
  // closed before.
  seenAdded_ = UINT64_MAX;
  Refresh();
}

void CQualityWindow::SetWallOffsetMs(int64_t offsetMs) {
  wallOffsetMs_ = offsetMs;
  // Without a window there is no view to rebuild; the next Build uses the new offset.
  if (view_ != nullptr) view_->Rebuild();
}

void CQualityWindow::InitTitle() {
  SetWindowText(Format(LoadString(IDS_QUALITY_CAPTION).c_str(), sheet_.GetSession().GetProductName(true).c_str()));
}

QualityPlot CQualityWindow::MakePlot(double width, double height) const {
  QualityPlotOptions options;
  options.width = width;
  options.height = height;
  options.wallOffsetMs = wallOffsetMs_;
  // The plot is built from the whole history on each call; nothing is cached here.
  return BuildQualityPlot(sheet_.GetSession().GetQualityHistory(), options);
}

void CQualityWindow::Refresh() {
  if (!HasWindow()) return;
  const CQualityHistory& history = sheet_.GetSession().GetQualityHistory();
  // Only the counters are compared, not the samples, which keeps a refresh with nothing new cheap.
  if (history.Added() == seenAdded_ && history.Markers().size() == seenMarkers_) return;
  seenAdded_ = history.Added();
  seenMarkers_ = history.Markers().size();
  // Counts each real redraw for Redraws().
  ++redraws_;
  ShowFigures();
  view_->Rebuild();
}

void CQualityWindow::ShowFigures() {
  const auto& samples = sheet_.GetSession().GetQualityHistory().Samples();
  // With no samples, or when the latest sample is not linked, the first figure says so and the
  // second is empty.
  if (samples.empty() || samples.back().radioState != RADIO_LINKED) {
    fieldLabel_->setText(QStr(LoadString(IDS_QUALITY_NO_LINK)));
    qualityLabel_->clear();
    return;
  }
  const QualitySample& latest = samples.back();
  const std::string format = LoadString(IDS_QUALITY_VALUE);
  fieldLabel_->setText(QStr(Format(format.c_str(), LoadString(IDS_PLOT_FIELD_STRENGTH).c_str(),
                                   static_cast<int>(latest.fieldStrength))));
  qualityLabel_->setText(
      QStr(Format(format.c_str(), LoadString(IDS_PLOT_QUALITY).c_str(), static_cast<int>(latest.quality))));
}

void CQualityWindow::SetPlacementMode(bool on) {
  // Only while the window is open; closing it ends the mode.
  if (on && !HasWindow()) return;
  if (placementBox_ != nullptr && placementBox_->isChecked() != on) {
    // Comes back here through the box's signal.
    placementBox_->setChecked(on);
    return;
  }
  // A repeated request changes nothing, so the session's period is set only on a real change.
  if (on == placement_) return;
  placement_ = on;
  // Placement polls every 1000 ms; otherwise the usual period.
  sheet_.GetSession().SetQualityPeriod(on ? kPlacementQualityPeriodMs : kQualityPeriodMs);
}

std::string CQualityWindow::SetMarker() {
  // The marker is stamped with the host's clock, the clock of the history itself.
  const std::string label = sheet_.GetSession().QualityHistory().SetMarker(Host().NowMs());
  if (markerLabel_ != nullptr) markerLabel_->setText(QStr(Format(LoadString(IDS_QUALITY_LAST_MARKER).c_str(), label.c_str())));
  // The marker count has changed, so Refresh redraws the plot with the new marker.
  Refresh();
  return label;
}

bool CQualityWindow::Written(bool ok, const std::string& path) {
  // A failure is reported to the user with a warning box; the result is passed through.
  if (!ok) sheet_.ShowMessage(Format(LoadString(IDS_QUALITY_SAVE_FAILED).c_str(), path.c_str()), MB_OK | MB_ICONWARNING);
  return ok;
}

bool CQualityWindow::ExportCsv(const std::string& path) {
  // The CSV rows are given the wall offset, so their times are on the wall clock.
  return Written(WriteFileAtomically(path, QualityHistoryCsv(sheet_.GetSession().GetQualityHistory(), wallOffsetMs_)),
                 path);
}

bool CQualityWindow::ExportSvg(const std::string& path) {
  // The export has the size shown on screen; without a view it is 960 by 420.
  const QualityPlot plot = view_ != nullptr ? MakePlot(view_->width(), view_->height()) : MakePlot(960, 420);
  return Written(WriteFileAtomically(path, QualityPlotSvg(plot)), path);
}

bool CQualityWindow::ExportPng(const std::string& path) {
  const QualityPlot plot = view_ != nullptr ? MakePlot(view_->width(), view_->height()) : MakePlot(960, 420);
  // A fractional plot size is cut to whole pixels; without alpha, the white fill is the picture's
  // background.
  QImage image(static_cast<int>(plot.width), static_cast<int>(plot.height), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PaintQualityPlot(painter, plot);
  }
  // Through a file beside it, as every other file of ours is written.
  const std::string part = path + ".part";
  bool ok = image.save(QStr(part), "PNG");
  // Renamed only when the save worked; after any failure the part file is removed.
  ok = ok && std::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(part.c_str());
  return Written(ok, path);
}

void CQualityWindow::ExportWith(const std::string& filter, const std::string& suffix,
                                bool (CQualityWindow::*write)(const std::string&)) {
  const std::string path = chooseFile_ ? chooseFile_(filter, suffix) : std::string();
  // An empty path means the choice was cancelled: nothing is written and no message is shown.
  if (!path.empty()) (this->*write)(path);
}

bool CQualityWindow::OnWidgetEvent(QEvent* event) {
  if (event->type() == QEvent::Close) {
    // The close box closes this window only; the sheet goes on.
    event->ignore();
    DestroyWindow();
    return true;
  }
  return false;
}

// A reject (such as Escape) also destroys the window rather than hiding it.
void CQualityWindow::OnWidgetReject() { DestroyWindow(); }

void CQualityWindow::OnDestroy() {
  // Closed: the usual cadence again.
  if (placement_) {
    placement_ = false;
    sheet_.GetSession().SetQualityPeriod(kQualityPeriodMs);
  }
  // The widgets are gone with the window; the null pointers tell the other methods so.
  view_ = nullptr;
  fieldLabel_ = qualityLabel_ = markerLabel_ = nullptr;
  placementBox_ = nullptr;
}

}  // namespace k470
