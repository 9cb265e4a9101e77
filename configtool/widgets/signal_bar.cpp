#include "configtool/widgets/signal_bar.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>

namespace k470 {

namespace {
// Stretches kept per look: all values of the bars' range (0 to 100).
constexpr qsizetype kKeptStretches = 256;
}  // namespace

CSignalBar::CSignalBar(QWidget* parent) : QProgressBar(parent) {
  // Emitted before the bar asks for its paint.
  QObject::connect(this, &QProgressBar::valueChanged, this, [this] { TakeGround(); });
}

bool CSignalBar::PaintsGround() const { return testAttribute(Qt::WA_OpaquePaintEvent); }

void CSignalBar::TakeGround() {
  if (takingGround_ || !isVisible()) return;
  if (ground_.isNull()) {
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio)) return;
    QWidget* top = window();
    QPixmap ground(size() * ratio);
    ground.setDevicePixelRatio(ratio);
    ground.fill(Qt::transparent);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The window as it is there, without the bar.
    takingGround_ = true;
    top->render(&ground, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    takingGround_ = false;
    ground_ = ground;
  }
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void CSignalBar::initStyleOption(QStyleOptionProgressBar* option) const {
  if (option == nullptr) return;
  if (isTextVisible()) {
    QProgressBar::initStyleOption(option);
    return;
  }
  option->initFrom(this);
  if (orientation() == Qt::Horizontal) option->state |= QStyle::State_Horizontal;
  option->minimum = minimum();
  option->maximum = maximum();
  option->progress = value();
  option->textAlignment = alignment();
  option->textVisible = false;
  option->text.clear();
  option->invertedAppearance = invertedAppearance();
  option->bottomToTop = textDirection() == QProgressBar::BottomToTop;
}

CSignalBar::Look CSignalBar::LookOf(const QStyleOptionProgressBar& option) const {
  return Look{option.rect.size(),
              devicePixelRatioF(),
              style(),
              palette().cacheKey(),
              font(),
              option.state,
              option.direction,
              orientation(),
              option.invertedAppearance,
              option.textVisible,
              // The text follows the value, but is only drawn when visible.
              option.textVisible ? option.text : QString(),
              option.textAlignment,
              option.minimum,
              option.maximum};
}

void CSignalBar::Render(QPixmap& target, const QStyleOptionProgressBar& option, const QRect& clip) const {
  if (!clip.isNull()) {
    // Drawn on a picture of the stretch alone: a style sets clips of its
    // own, which would replace one of ours.
    const QPixmap stretch = RenderStretch(option, clip);
    QPainter onto(&target);
    onto.setCompositionMode(QPainter::CompositionMode_Source);
    onto.drawPixmap(clip.topLeft(), stretch);
    return;
  }
  QPainter painter(&target);
  Draw(painter, option);
}

QPixmap CSignalBar::RenderStretch(const QStyleOptionProgressBar& option, const QRect& clip) const {
  const qreal ratio = devicePixelRatioF();
  QPixmap stretch(clip.size() * ratio);
  stretch.setDevicePixelRatio(ratio);
  stretch.fill(Qt::transparent);
  QPainter painter(&stretch);
  painter.translate(-clip.topLeft());
  Draw(painter, option);
  return stretch;
}

void CSignalBar::Compose(const QStyleOptionProgressBar& option, int first, int last) {
  const int value = option.progress;
  const double end = EndOf(option, value);
  // The value's stretch, which lies inside the columns of any change to it.
  const int from = std::max(0, static_cast<int>(std::floor(end)) - reach_);
  const int to = std::min(width(), static_cast<int>(std::ceil(end)) + reach_);
  // Away from the end the bar is as full or as empty as it can be.
  const bool fromRight = (option.direction == Qt::RightToLeft) != option.invertedAppearance;
  const QPixmap* before = from > first ? Showing(option, !fromRight, first, from) : &picture_;
  const QPixmap* after = last > to ? Showing(option, fromRight, to, last) : &picture_;
  const auto kept = stretches_.constFind(value);
  const qreal ratio = picture_.devicePixelRatio();
  QPainter painter(&picture_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (kept == stretches_.constEnd() || before == nullptr || after == nullptr) {
    const QPixmap drawn = RenderStretch(option, QRect(first, 0, last - first, height()));
    painter.drawPixmap(first, 0, drawn);
    // A wide range is not kept whole.
    if (stretches_.size() >= kKeptStretches) stretches_.clear();
    stretches_.insert(value, drawn.copy(QRect(QPoint((from - first) * ratio, 0), QSize((to - from) * ratio, drawn.height()))));
    return;
  }
  auto copy = [&](const QPixmap& source, int sourceLeft, int left, int right) {
    if (right <= left) return;
    painter.drawPixmap(QPointF(left, 0), source,
                       QRectF((left - sourceLeft) * ratio, 0, (right - left) * ratio, source.height()));
  };
  copy(*before, 0, first, from);
  copy(*kept, from, from, to);
  copy(*after, 0, to, last);
}

const QPixmap* CSignalBar::Showing(const QStyleOptionProgressBar& option, bool full, int left, int right) const {
  const bool fromRight = (option.direction == Qt::RightToLeft) != option.invertedAppearance;
  for (int i = 0; i < 2; ++i) {
    const double end = EndOf(option, measuredValue_[i]);
    const int from = static_cast<int>(std::floor(end)) - reach_;
    const int to = static_cast<int>(std::ceil(end)) + reach_;
    // Left of the picture's stretch it is full where the chunk starts at
    // the left, and empty where it starts at the right.
    const bool leftFull = !fromRight;
    if (full == leftFull ? right <= from : left >= to) return &measured_[i];
  }
  return nullptr;
}

void CSignalBar::Draw(QPainter& painter, const QStyleOptionProgressBar& option) const {
  // As a painter on the bar itself starts: its font, colours and direction.
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.setBrush(palette().brush(backgroundRole()));
  painter.setLayoutDirection(layoutDirection());
  style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

double CSignalBar::EndOf(const QStyleOptionProgressBar& option, int value) const {
  const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
  const double share = std::clamp(static_cast<double>(value - option.minimum) / (option.maximum - option.minimum), 0.0,
                                  1.0);
  const bool fromRight = (option.direction == Qt::RightToLeft) != option.invertedAppearance;
  return fromRight ? contents.left() + contents.width() * (1 - share) : contents.left() + contents.width() * share;
}

int CSignalBar::MeasureReach(const QStyleOptionProgressBar& option) {
  const qreal ratio = devicePixelRatioF();
  // Between device pixels a clip would be blended, and a clipped stretch
  // would not match the whole picture.
  if (orientation() != Qt::Horizontal || option.maximum - option.minimum < 4 || ratio != std::floor(ratio)) return -1;
  // Values with their ends as far from the bar's ends as the reach may
  // be at most.
  const int low = option.minimum + (option.maximum - option.minimum) / 8;
  const int high = option.maximum - (option.maximum - option.minimum) / 8;
  QImage pictures[2];
  for (int i = 0; i < 2; ++i) {
    QStyleOptionProgressBar at = option;
    at.progress = i == 0 ? low : high;
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    Render(pixmap, at, QRect());
    pictures[i] = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    measured_[i] = pixmap;
    measuredValue_[i] = at.progress;
  }
  int first = -1, last = -1;
  for (int y = 0; y < pictures[0].height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(pictures[0].constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(pictures[1].constScanLine(y));
    for (int x = 0; x < pictures[0].width(); ++x) {
      if (a[x] == b[x]) continue;
      first = first < 0 ? x : std::min(first, x);
      last = std::max(last, x);
    }
  }
  // A difference up to the edge may reach further than the picture shows.
  if (first <= 0 || last >= pictures[0].width() - 1) return -1;
  const double lowEnd = EndOf(option, low), highEnd = EndOf(option, high);
  const double left = std::min(lowEnd, highEnd) - first / ratio;
  const double right = (last + 1) / ratio - std::max(lowEnd, highEnd);
  // One pixel more for the rounding of the chunk's length.
  const int reach = static_cast<int>(std::ceil(std::max({left, right, 0.0}))) + 1;
  // Measured an eighth of the bar from its ends: a reach of more than half
  // that could be a change of everything up to the ends.
  return reach * 16 > width() ? -1 : reach;
}

std::pair<int, int> CSignalBar::ChangedColumns(int from, int to) {
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  const Look look = LookOf(option);
  if (!(look == look_)) {
    // The picture was of another look: the next paint draws it whole.
    look_ = look;
    picture_ = QPixmap();
    reachKnown_ = false;
  }
  if (!reachKnown_) {
    measured_[0] = measured_[1] = QPixmap();
    reach_ = MeasureReach(option);
    reachKnown_ = true;
    stretches_.clear();
  }
  if (reach_ < 0) return {0, width()};
  const double a = EndOf(option, from), b = EndOf(option, to);
  const int first = std::max(0, static_cast<int>(std::floor(std::min(a, b))) - reach_);
  const int last = std::min(width(), static_cast<int>(std::ceil(std::max(a, b))) + reach_);
  return {first, last};
}

QImage CSignalBar::RenderWhole() {
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  const qreal ratio = devicePixelRatioF();
  QPixmap pixmap(size() * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  Render(pixmap, option, QRect());
  return pixmap.toImage();
}

QImage CSignalBar::Picture() const { return picture_.toImage(); }

void CSignalBar::paintEvent(QPaintEvent*) {
  if (takingGround_) return;
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  const Look look = LookOf(option);
  const bool onlyValue = !picture_.isNull() && look == look_ && pictureValue_ != option.progress;
  if (onlyValue) {
    const auto [first, last] = ChangedColumns(pictureValue_, option.progress);
    if (reach_ < 0) {
      Render(picture_, option, QRect(first, 0, last - first, height()));
    } else {
      Compose(option, first, last);
    }
  } else {
    if (!(look == look_)) reachKnown_ = false;
    look_ = look;
    const qreal ratio = look.ratio;
    picture_ = QPixmap(size() * ratio);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    Render(picture_, option, QRect());
    ++wholePaints_;
  }
  pictureValue_ = option.progress;
  QPainter painter(this);
  const bool ground = PaintsGround();
  if (ground) painter.drawPixmap(0, 0, ground_);
  painter.drawPixmap(0, 0, picture_);
  if (ground && !onlyValue) {
    // Painted for something else than its value, which may have changed
    // what lies beneath it: painted again on the widgets beneath, and the
    // picture of them taken anew at the next change of value.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    ground_ = QPixmap();
    update();
  }
}

}  // namespace k470
