#include "configtool/widgets/template_builder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcutEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "configtool/widgets/accessibility.h"

namespace k470 {
namespace {

int MulDiv(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QString FromUtf8(const char* text) { return QString::fromUtf8(text); }

// A group box that keeps its frame and title as a picture. A control inside
// it that repaints - a signal bar at every poll - has the box repaint the
// region beneath it, and the style lays out and shapes the title and loads
// its frame picture anew each time; the cached picture is drawn instead,
// until anything that goes into it changes.
class CachedGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    const Look look{option.rect.size(),  option.text,       option.state,           option.subControls,
                    option.activeSubControls, option.features, option.textAlignment, option.textColor.rgba(),
                    palette().cacheKey(), font(),      style(),                ratio};
    if (picture_.isNull() || !(look == look_)) {
      picture_ = QPixmap(option.rect.size() * ratio);
      picture_.setDevicePixelRatio(ratio);
      picture_.fill(Qt::transparent);
      // As a painter on the box itself starts: its font and colours.
      QPainter painter(&picture_);
      painter.setFont(font());
      painter.setPen(palette().color(foregroundRole()));
      painter.setBrush(palette().brush(backgroundRole()));
      style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
      look_ = look;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
  }

 private:
  struct Look {
    QSize size;
    QString text;
    QStyle::State state;
    QStyle::SubControls subControls;
    QStyle::SubControls activeSubControls;
    QStyleOptionFrame::FrameFeatures features;
    Qt::Alignment textAlignment;
    QRgb textColor = 0;
    qint64 palette = 0;
    QFont font;
    const QStyle* style = nullptr;
    qreal ratio = 1;
    bool operator==(const Look&) const = default;
  };
  Look look_;
  QPixmap picture_;
};

// A check box or radio button drawn whole inside the template's rectangle.
// The templates give such controls the height of one line of text (8
// dialog units, the font's height), which is as high as the indicator of the
// window system they were drawn for but lower than some styles' indicator:
// the indicator then shrinks to fit, so it is never cut off, and the focus
// frame around the text stays inside the control. With leftText the text
// is on the left and the indicator at the right edge.
template <class Button>
class TemplateIndicatorButton : public Button {
 public:
  TemplateIndicatorButton(const QString& text, bool leftText, QWidget* parent)
      : Button(text, parent), leftText_(leftText) {}

 protected:
  static constexpr bool kRadio = std::is_same_v<Button, QRadioButton>;

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    this->initStyleOption(&option);
    QStyle* style = this->style();
    int boxWidth = style->pixelMetric(kRadio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                      &option, this);
    int boxHeight = style->pixelMetric(kRadio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight,
                                       &option, this);
    const int height = this->height(), width = this->width();
    if (boxHeight > height && boxHeight > 0) {
      boxWidth = boxWidth * height / boxHeight;
      boxHeight = height;
    }
    const int spacing = leftText_ ? kLeftTextSpacing
                                  : style->pixelMetric(kRadio ? QStyle::PM_RadioButtonLabelSpacing
                                                              : QStyle::PM_CheckBoxLabelSpacing,
                                                       &option, this);
    QStyleOptionButton box = option;
    QStyleOptionButton label = option;
    const int boxTop = (height - boxHeight) / 2;
    if (leftText_) {
      box.rect = QRect(width - boxWidth, boxTop, boxWidth, boxHeight);
      label.rect = QRect(0, 0, width - boxWidth - spacing, height);
    } else {
      box.rect = QRect(0, boxTop, boxWidth, boxHeight);
      label.rect = QRect(boxWidth + spacing, 0, width - boxWidth - spacing, height);
    }
    painter.drawPrimitive(kRadio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, box);
    painter.drawControl(kRadio ? QStyle::CE_RadioButtonLabel : QStyle::CE_CheckBoxLabel, label);
    if (this->hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      const QRect text = QFontMetrics(this->font())
                             .boundingRect(label.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                           option.text);
      focus.rect = text.adjusted(-1, 0, 1, 0).intersected(this->rect());
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
  // The whole control is the button, text included.
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

 private:
  // Between a left text and the indicator at the right edge.
  static constexpr int kLeftTextSpacing = 4;
  bool leftText_;
};

// Mnemonics shared by several controls of one window behave as on the
// window system the templates come from: each press moves the focus to the
// next of those controls after the focus, in tab order, and presses none of
// them. (A mnemonic of one control alone presses a button or moves the focus
// to a label's buddy, as Qt does by itself.) Qt sends such a press to one of
// the controls as an ambiguous shortcut; whichever gets it hands it here.
class SharedMnemonics : public QObject {
 public:
  SharedMnemonics(QObject* parent, std::vector<QPointer<QWidget>> controls)
      : QObject(parent), controls_(std::move(controls)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return false;
    auto* shortcut = static_cast<QShortcutEvent*>(event);
    if (!shortcut->isAmbiguous()) return false;
    MoveFocus(shortcut->key());
    return true;
  }

 private:
  // Where the focus goes for a control's mnemonic: a label's buddy, or the
  // control itself. Null when the control does not answer to key.
  QWidget* TargetFor(QWidget* control, const QKeySequence& key) const {
    if (control == nullptr || !control->isVisible() || !control->isEnabled()) return nullptr;
    QString text;
    QWidget* target = control;
    if (auto* label = qobject_cast<QLabel*>(control)) {
      text = label->text();
      target = label->buddy();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      text = button->text();
    }
    if (target == nullptr || !target->isVisible() || !target->isEnabled()) return nullptr;
    return !text.isEmpty() && QKeySequence::mnemonic(text) == key ? target : nullptr;
  }

  int IndexOf(const QWidget* widget) const {
    for (size_t i = 0; i < controls_.size() && widget != nullptr; ++i) {
      const QWidget* control = controls_[i];
      if (control != nullptr && (control == widget || control->isAncestorOf(widget))) return static_cast<int>(i);
    }
    return -1;
  }

  void MoveFocus(const QKeySequence& key) {
    std::vector<std::pair<int, QWidget*>> targets;
    for (const QPointer<QWidget>& control : controls_) {
      if (QWidget* target = TargetFor(control, key)) targets.emplace_back(IndexOf(target), target);
    }
    if (targets.empty()) return;
    std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int focus = IndexOf(QApplication::focusWidget());
    auto next = std::find_if(targets.begin(), targets.end(), [focus](const auto& t) { return t.first > focus; });
    QWidget* target = (next != targets.end() ? next : targets.begin())->second;
    target->setFocus(Qt::ShortcutFocusReason);
  }

  std::vector<QPointer<QWidget>> controls_;
};

bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::GroupBox:
    case ControlKind::Static:
    case ControlKind::Icon:
    case ControlKind::Bitmap:
    case ControlKind::ProgressBar:
      return false;
    default:
      return true;
  }
}

QWidget* MakeStandardControl(const ControlTemplate& c, QWidget* parent, const DialogUnits& units) {
  const QString text = FromUtf8(c.text);
  switch (c.kind) {
    case ControlKind::GroupBox: {
      auto* box = new CachedGroupBox(text, parent);
      box->setFocusPolicy(Qt::NoFocus);
      return box;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      // Plain text always: statics show station names that come from the
      // adapter, which must never be taken for markup.
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap((c.style & CTL_NOWRAP) == 0);
      return label;
    }
    case ControlKind::Icon:
    case ControlKind::Bitmap: {
      // The owner puts the picture in.
      auto* label = new QLabel(parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(text, parent);
      if (c.kind == ControlKind::DefPushButton) button->setDefault(true);
      return button;
    }
    case ControlKind::CheckBox:
      return new TemplateIndicatorButton<QCheckBox>(text, (c.style & CTL_LEFTTEXT) != 0, parent);
    case ControlKind::RadioButton:
      return new TemplateIndicatorButton<QRadioButton>(text, (c.style & CTL_LEFTTEXT) != 0, parent);
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(false);
      return combo;
    }
    case ControlKind::Edit: {
      if ((c.style & CTL_MULTILINE) != 0) {
        auto* edit = new QPlainTextEdit(parent);
        if ((c.style & CTL_BORDER) == 0) edit->setFrameShape(QFrame::NoFrame);
        return edit;
      }
      auto* edit = new QLineEdit(parent);
      edit->setFrame((c.style & CTL_BORDER) != 0);
      if ((c.style & CTL_NUMBER) != 0) {
        // As the window system's number style: keys other than digits are
        // refused.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      }
      if ((c.style & CTL_PASSWORD) != 0) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      return list;
    }
    case ControlKind::ListView: {
      auto* view = new QTreeWidget(parent);
      view->setRootIsDecorated(false);
      view->setUniformRowHeights(true);
      view->setItemsExpandable(false);
      view->setSelectionMode((c.style & CTL_SINGLESEL) != 0 ? QAbstractItemView::SingleSelection
                                                             : QAbstractItemView::ExtendedSelection);
      view->header()->setSectionsClickable((c.style & CTL_NOSORTHDR) == 0);
      view->header()->setSectionsMovable(false);
      view->setColumnCount(1);
      view->setHeaderLabels({QString()});
      return view;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
  }
  (void)units;
  return new QWidget(parent);
}

void PlaceControl(QWidget* widget, const ControlTemplate& c, const DialogUnits& units) {
  QRect rect = units.Rect(c.x, c.y, c.w, c.h);
  switch (c.kind) {
    case ControlKind::ComboBox: {
      // The template gives the height of the opened list; the closed box
      // is as high as its font needs.
      auto* combo = static_cast<QComboBox*>(widget);
      int closed = std::max(combo->sizeHint().height(), units.Y(12));
      int itemHeight = std::max(1, QFontMetrics(combo->font()).height() + 2);
      combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
      rect.setHeight(closed);
      break;
    }
    case ControlKind::Icon: {
      // An icon static takes the size of its icon.
      rect.setSize(QSize(kIconPixels, kIconPixels));
      break;
    }
    default:
      break;
  }
  widget->setGeometry(rect);
}

}  // namespace

int DialogUnits::X(int dlu) const { return MulDiv(dlu, baseX, 4); }
int DialogUnits::Y(int dlu) const { return MulDiv(dlu, baseY, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
  // Edges are converted, not sizes, so that neighbouring controls stay
  // neighbours after rounding.
  int left = X(x), top = Y(y);
  return QRect(left, top, X(x + w) - left, Y(y + h) - top);
}

const char* MapTemplateFontFamily(const char* face) {
  if (face == nullptr || std::strcmp(face, "MS Sans Serif") == 0 || std::strcmp(face, "MS Shell Dlg") == 0) {
    return "DejaVu Sans";
  }
  if (std::strcmp(face, "Courier New") == 0) return "DejaVu Sans Mono";
  return face;
}

QFont TemplateFont(const char* face, int points) {
  QFont font(QString::fromUtf8(MapTemplateFontFamily(face)));
  // Pinned to 96 dots per inch: a point size gives the same pixel height,
  // hence the same dialog units, on every screen; Qt scales the whole
  // window on high-density screens.
  font.setPixelSize(MulDiv(points, 96, 72));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units;
  units.baseX = (width / 26 + 1) / 2;
  units.baseY = metrics.height();
  return units;
}

QSize TemplatePixelSize(const DialogTemplate& dialog) {
  DialogUnits units = BaseUnitsOf(TemplateFont(dialog.fontFace, dialog.fontPoints));
  return QSize(units.X(dialog.w), units.Y(dialog.h));
}

QSize BuildTemplate(const DialogTemplate& dialog, QWidget* parent, ControlMap& controls,
                    const ControlFactory& factory) {
  InstallAccessibleInterfaces();
  const QFont font = TemplateFont(dialog.fontFace, dialog.fontPoints);
  parent->setFont(font);
  const DialogUnits units = BaseUnitsOf(font);

  std::vector<std::pair<const ControlTemplate*, QWidget*>> built;
  for (const ControlTemplate& c : dialog.controls) {
    QWidget* widget = factory ? factory(c, parent) : nullptr;
    if (widget == nullptr) widget = MakeStandardControl(c, parent, units);
    widget->setParent(parent);
    PlaceControl(widget, c, units);
    if ((c.style & CTL_DISABLED) != 0) widget->setEnabled(false);
    if ((c.style & CTL_HIDDEN) != 0) widget->setVisible(false);
    widget->setProperty("k470ControlId", c.id);
    controls[c.id] = widget;
    built.emplace_back(&c, widget);
  }

  for (size_t i = 0; i < built.size(); ++i) {
    const ControlTemplate& c = *built[i].first;
    if (c.kind != ControlKind::Static || (c.style & CTL_NOPREFIX) != 0) continue;
    if (std::strchr(c.text, '&') == nullptr) continue;
    auto* label = qobject_cast<QLabel*>(built[i].second);
    if (label == nullptr) continue;
    for (size_t j = i + 1; j < built.size(); ++j) {
      if (TakesFocus(built[j].first->kind)) {
        label->setBuddy(built[j].second);
        break;
      }
    }
  }

  NameByLabels(dialog, controls);

  std::vector<QPointer<QWidget>> order;
  for (const auto& [control, widget] : built) order.emplace_back(widget);
  auto* mnemonics = new SharedMnemonics(parent, std::move(order));
  for (const auto& [control, widget] : built) {
    if (qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QAbstractButton*>(widget) != nullptr) {
      widget->installEventFilter(mnemonics);
    }
  }
  return QSize(units.X(dialog.w), units.Y(dialog.h));
}

}  // namespace k470
