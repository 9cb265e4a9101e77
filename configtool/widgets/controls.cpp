#include "configtool/widgets/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "configtool/platform/messages.h"
#include "configtool/widgets/accessibility.h"
#include "configtool/widgets/window.h"

namespace k470 {
namespace {

// Turns a widget's loss of focus into a callback (EN_KILLFOCUS).
class FocusOutFilter : public QObject {
 public:
  FocusOutFilter(QObject* parent, std::function<void()> onFocusOut)
      : QObject(parent), onFocusOut_(std::move(onFocusOut)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) onFocusOut_();
    return false;
  }

 private:
  std::function<void()> onFocusOut_;
};

// How far either side of the end of a bar's filled part a change of its
// value alters pixels. Fusion ends the filled part with a rounded corner, a
// lighter inner edge two pixels in and two shadow lines just outside, all
// antialiased: three pixels either side; one more to spare.
constexpr int kBarEndReach = 4;

// The part of a bar that a change of its value from one position to another
// alters. Fusion draws the filled part column by column, the same from top
// to bottom (its gradient runs down, not across), so only the columns
// around the two ends change; repainting just those spares the outline's
// antialiased strokes along the rest of the bar and the page beneath it. Any
// other style, and a bar drawn with its text, upright or mirrored, is
// repainted whole.
QRect ChangedPart(const QProgressBar* bar, int from, int to) {
  QStyle* style = bar->style();
  if (bar->isTextVisible() || bar->orientation() != Qt::Horizontal || bar->invertedAppearance() ||
      bar->layoutDirection() != Qt::LeftToRight || style->name() != QLatin1String("fusion") ||
      bar->maximum() <= bar->minimum()) {
    return bar->rect();
  }
  QStyleOptionProgressBar option;
  option.initFrom(bar);
  option.state |= QStyle::State_Horizontal;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.progress = to;
  option.textVisible = false;
  const QRect contents = style->subElementRect(QStyle::SE_ProgressBarContents, &option, bar);
  const qint64 steps = qint64(bar->maximum()) - bar->minimum();
  auto end = [&](int value) {
    return contents.left() + static_cast<int>((qint64(value) - bar->minimum()) * contents.width() / steps);
  };
  const int left = std::min(end(from), end(to)) - kBarEndReach;
  const int right = std::max(end(from), end(to)) + kBarEndReach;
  return QRect(QPoint(left, 0), QPoint(right, bar->height() - 1)).intersected(bar->rect());
}

}  // namespace

void SetControlText(QWidget* control, const std::string& text) {
  const QString value = QStr(text);
  // A label's unchanged text leaves the names it gives its controls as
  // they are; the refreshes of the polls set the same texts again and again.
  if (auto* label = qobject_cast<QLabel*>(control)) {
    if (label->text() == value) return;
    label->setText(value);
    LabelTextChanged(label);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    if (group->title() == value) return;
    group->setTitle(value);
    LabelTextChanged(group);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // Setting the same text again would still move the cursor to the end
    // and drop the selection under the user's hands.
    if (edit->text() != value) edit->setText(value);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    if (plain->toPlainText() != value) plain->setPlainText(value);
  } else if (control != nullptr) {
    control->setWindowTitle(value);
  }
}

std::string GetControlText(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return StdStr(label->text());
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return StdStr(group->title());
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return StdStr(button->text());
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return StdStr(edit->text());
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) return StdStr(plain->toPlainText());
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return StdStr(combo->currentText());
  return control != nullptr ? StdStr(control->windowTitle()) : std::string();
}

void SetControlPosition(QWidget* control, int value) {
  auto* bar = qobject_cast<QProgressBar*>(control);
  if (bar == nullptr) return;
  value = std::clamp(value, bar->minimum(), bar->maximum());
  const int old = bar->value();
  if (old == value) return;
  // QProgressBar paints synchronously on a change; with its updates held
  // the change is only marked, and the paint comes with the next one. The
  // attribute is set directly: setUpdatesEnabled(true) would mark the whole
  // bar.
  const bool held = bar->testAttribute(Qt::WA_UpdatesDisabled);
  bar->setAttribute(Qt::WA_UpdatesDisabled, true);
  bar->setValue(value);
  bar->setAttribute(Qt::WA_UpdatesDisabled, held);
  bar->update(ChangedPart(bar, old, value));
}

bool SetControlItems(QWidget* control, const std::vector<std::string>& items) {
  auto same = [&items](int count, auto text) {
    if (count != static_cast<int>(items.size())) return false;
    for (int i = 0; i < count; ++i) {
      if (text(i) != QStr(items[static_cast<size_t>(i)])) return false;
    }
    return true;
  };
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (same(combo->count(), [combo](int i) { return combo->itemText(i); })) return false;
    combo->clear();
    for (const std::string& item : items) combo->addItem(QStr(item));
    return true;
  }
  if (auto* list = qobject_cast<QListWidget*>(control)) {
    if (same(list->count(), [list](int i) { return list->item(i)->text(); })) return false;
    list->clear();
    for (const std::string& item : items) list->addItem(QStr(item));
    return true;
  }
  return false;
}

void SetControlChecked(QWidget* control, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setChecked(checked);
}

bool IsControlChecked(const QWidget* control) {
  auto* button = qobject_cast<const QAbstractButton*>(control);
  return button != nullptr && button->isChecked();
}

void CNotifySource::WireNotifications(const DialogTemplate& dialog, const ControlMap& controls,
                                      std::function<void(uint32_t id, uint32_t code)> notify) {
  auto send = [this, alive = std::weak_ptr<int>(alive_), notify = std::move(notify)](uint32_t id, uint32_t code) {
    if (!alive.expired() && notifyHold_ == 0) notify(id, code);
  };
  for (const ControlTemplate& c : dialog.controls) {
    auto found = controls.find(c.id);
    if (found == controls.end()) continue;
    QWidget* widget = found->second;
    const uint32_t id = c.id;
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton:
      case ControlKind::CheckBox:
      case ControlKind::RadioButton:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
          QObject::connect(button, &QAbstractButton::clicked, widget, [send, id] { send(id, BN_CLICKED); });
        }
        break;
      case ControlKind::ComboBox:
        // activated: only the user's choices, as the window system reports
        // selection changes of a combo box.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
          QObject::connect(combo, &QComboBox::activated, widget, [send, id] { send(id, CBN_SELCHANGE); });
        }
        break;
      case ControlKind::Edit:
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
          QObject::connect(edit, &QLineEdit::textChanged, widget, [send, id] {
            send(id, EN_UPDATE);
            send(id, EN_CHANGE);
          });
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
          QObject::connect(text, &QPlainTextEdit::textChanged, widget, [send, id] {
            send(id, EN_UPDATE);
            send(id, EN_CHANGE);
          });
        }
        widget->installEventFilter(new FocusOutFilter(widget, [send, id] { send(id, EN_KILLFOCUS); }));
        break;
      case ControlKind::ListBox:
        if ((c.style & CTL_NOTIFY) == 0) break;
        // The program changes the selection only with the notifications
        // held, so every change that reaches here is the user's. The focus
        // is no sign of it: a click right after another window was active
        // (a wait dialog that has just closed) selects before the list has
        // the focus, and the page's buttons must follow it all the same.
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
          QObject::connect(list, &QListWidget::currentRowChanged, widget, [send, id] { send(id, LBN_SELCHANGE); });
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace k470
