/*
 * Gives assistive tools fuller interfaces for combo boxes, progress bars and the sheet's tab bar,
 * and names template controls after their labels. InstallAccessibleInterfaces registers Factory
 * once. Qt then asks Factory for an interface when a tool queries a widget, and it returns a
 * NamedComboBox, a SignalBar or, for a TabBarWidget, a SheetTabs that makes one SheetTab per tab
 * on demand. NameByLabels picks each control's label and copies the label's cleaned text into the
 * control's accessible name. It also records the control in a LabelledControls child of the label,
 * which LabelTextChanged later reads to rename those controls.
 */
#include "configtool/widgets/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWindow>
#include <cstring>
#include <vector>

#include "configtool/platform/text.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/tab_ctrl.h"
#include "configtool/widgets/window.h"

namespace k470 {
namespace {

// The controls a label names; a child of the label.
class LabelledControls : public QObject {
 public:
  using QObject::QObject;
  // Guarded pointers: a control deleted before its label reads as null here and LabelTextChanged
  // skips it.
  std::vector<QPointer<QWidget>> controls;
};

// Only a QLabel or QGroupBox gives label text; any other widget yields an empty string, so its
// controls get an empty name.
QString LabelText(const QWidget* label) {
  if (auto* text = qobject_cast<const QLabel*>(label)) return text->text();
  if (auto* group = qobject_cast<const QGroupBox*>(label)) return group->title();
  return QString();
}

// A combo box: its name is what its label says, its value the entry shown.
class NamedComboBox : public QAccessibleWidget {
 public:
  explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QComboBox* Combo() const { return static_cast<QComboBox*>(object()); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        // An accessible name set on the widget, as NameByLabels sets it, wins; without one, the
        // entry shown serves as the name.
        return widget()->accessibleName().isEmpty() ? Combo()->currentText() : widget()->accessibleName();
      case QAccessible::Value:
        return Combo()->currentText();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  // The list that drops down.
  int childCount() const override { return Combo()->view() != nullptr ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    // The drop-down view is the only child, at index 0; any other index gives null.
    return index == 0 && Combo()->view() != nullptr ? QAccessible::queryAccessibleInterface(Combo()->view())
                                                    : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // The inverse of child(): 0 for the view's interface, -1 for anything else, null included.
    return child != nullptr && Combo()->view() != nullptr && child->object() == Combo()->view() ? 0 : -1;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // Always expandable, and expanded exactly while the drop-down view is visible.
    s.expanded = Combo()->view() != nullptr && Combo()->view()->isVisible();
    return s;
  }

  QStringList actionNames() const override {
    // Both of its own actions come first and both open the list; the inherited actions follow.
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      Combo()->showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }
};

// A signal bar: a value in its range, "73 %" as text.
class SignalBar : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SignalBar(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  QProgressBar* Bar() const { return static_cast<QProgressBar*>(object()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Lets tools read the bar through QAccessibleValueInterface; every other interface type gets
    // the base class's answer.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    const QString value = BarValueText(Bar()->value(), Bar()->minimum(), Bar()->maximum());
    switch (t) {
      case QAccessible::Value:
        return value;
      case QAccessible::Description:
        // Tools that read no value text of a bar still hear it.
        if (!widget()->accessibleDescription().isEmpty()) return widget()->accessibleDescription();
        // With no description set, this gives the name and value joined by a space, or the value
        // alone when the bar has no name.
        return widget()->accessibleName().isEmpty() ? value : widget()->accessibleName() + QLatin1Char(' ') + value;
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Read-only, which is why setCurrentValue ignores what it is given.
    s.readOnly = true;
    return s;
  }

  QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 1; }
};

class SheetTabs;

// One tab of the sheet's tab control.
class SheetTab : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds the bar by QPointer and the tab by index, so it reports itself invalid once the bar is
  // gone or has too few tabs.
  SheetTab(TabBarWidget* bar, int index) : bar_(bar), index_(index) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  bool isValid() const override { return bar_ != nullptr && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ != nullptr ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    // For a tab "&Port", the name is "Port"; QKeySequence::mnemonic turns the marked letter into
    // the accelerator's key sequence.
    if (t == QAccessible::Name) return AccessibleNameOfLabel(bar_->tabText(index_));
    if (t == QAccessible::Accelerator) {
      const QKeySequence key = QKeySequence::mnemonic(bar_->tabText(index_));
      return key.toString(QKeySequence::NativeText);
    }
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect tab = bar_->tabRect(index_);
    // tabRect is in bar coordinates, while tools expect screen coordinates, so the corner is
    // mapped to global.
    return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    // A tab counts as enabled only when the bar is enabled and its handler enables that item; a
    // disabled tab is neither selectable nor focusable.
    const bool enabled = bar_->Handler()->IsItemEnabled(index_) && bar_->isEnabled();
    s.disabled = !enabled;
    s.selectable = enabled;
    s.selected = bar_->currentIndex() == index_;
    s.focusable = enabled;
    // Only the current tab shows focus, and only while the bar holds it.
    s.focused = s.selected && bar_->hasFocus();
    s.invisible = !bar_->isVisible();
    return s;
  }

  QStringList actionNames() const override { return QStringList{pressAction()}; }
  void doAction(const QString& action) override {
    // A press selects through the bar's PressTab; an invalid tab ignores it.
    if (isValid() && action == pressAction()) bar_->PressTab(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return QStringList(); }

 private:
  QPointer<TabBarWidget> bar_;
  int index_;
};

// The sheet's tab control: its tabs, selected as a click selects them.
class SheetTabs : public QAccessibleWidget {
 public:
  explicit SheetTabs(TabBarWidget* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~SheetTabs() override {
    // The tab interfaces that child() registered with Qt are deleted here by their ids, together
    // with this bar interface.
    for (QAccessible::Id id : std::as_const(tabs_)) QAccessible::deleteAccessibleInterface(id);
  }

  TabBarWidget* Bar() const { return static_cast<TabBarWidget*>(object()); }

  int childCount() const override { return Bar()->count(); }
  // Made lazily and cached by index: the first request registers a SheetTab and stores its id, and
  // later requests return that same interface. An out-of-range index gives null and creates
  // nothing.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= Bar()->count()) return nullptr;
    auto found = tabs_.constFind(index);
    if (found != tabs_.constEnd()) return QAccessible::accessibleInterface(*found);
    auto* tab = new SheetTab(Bar(), index);
    tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = tabs_.constBegin(); it != tabs_.constEnd(); ++it) {
      // Only tabs already handed out are searched; a tab whose interface was never made cannot be
      // found.
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    }
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    // The current tab is reported as focused only while the bar itself has the focus.
    return Bar()->hasFocus() && Bar()->currentIndex() >= 0 ? child(Bar()->currentIndex()) : nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point arrives in screen coordinates, and tabAt needs the bar's own.
    const int index = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(x, y)));
    return index >= 0 ? child(index) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      // With no name set, the bar is named after its current tab ("&Port" gives "Port"); with no
      // current tab, the name is empty.
      return Bar()->currentIndex() >= 0 ? AccessibleNameOfLabel(Bar()->tabText(Bar()->currentIndex())) : QString();
    }
    return QAccessibleWidget::text(t);
  }

 private:
  // Mutable because the const child() fills it; maps a tab index to the Id Qt gave that tab's
  // registered interface.
  mutable QHash<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // Returning null leaves the object to Qt's other factories and built-in interfaces; only widgets
  // are handled here.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("QTabBar")) {
    // Only the program's TabBarWidget gets the sheet interface; any other QTabBar gets null.
    if (auto* bar = dynamic_cast<TabBarWidget*>(object)) return new SheetTabs(bar);
    return nullptr;
  }
  if (className == QLatin1String("QComboBox")) return new NamedComboBox(static_cast<QComboBox*>(object));
  if (className == QLatin1String("QProgressBar")) return new SignalBar(static_cast<QProgressBar*>(object));
  return nullptr;
}

// The control kinds that take their name from a label; every other kind keeps whatever name it
// already has.
bool NamedByLabel(ControlKind kind) {
  switch (kind) {
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::ListView:
    case ControlKind::ProgressBar:
      return true;
    default:
      return false;
  }
}

void SetLabelledName(QWidget* control, QWidget* label) {
  const QString name = AccessibleNameOfLabel(LabelText(label));
  // Sets the name only when it differs, so refreshes that repeat a label's text set nothing again.
  if (control->accessibleName() != name) control->setAccessibleName(name);
}

}  // namespace

void InstallAccessibleInterfaces() {
  // A function-local static initialised by a lambda runs its initialiser once, so repeated
  // template builds install the factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

QString AccessibleNameOfLabel(const QString& text) {
  QString name;
  name.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A single & is a mnemonic mark and is dropped, while && stands for a literal &: "Save &&
    // &Load:" becomes "Save & Load". A trailing lone & is dropped too.
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        name += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    name += text[i];
  }
  // Trimmed both before and after the colon is cut, so "Port :" also ends as "Port".
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

void NameByLabels(const DialogTemplate& dialog, const ControlMap& controls) {
  // Maps a template id to its built widget; an id with no widget gives null, and that control is
  // skipped.
  auto widgetOf = [&controls](uint32_t id) -> QWidget* {
    auto found = controls.find(id);
    return found != controls.end() ? found->second : nullptr;
  };
  const std::vector<ControlTemplate>& all = dialog.controls;
  for (size_t i = 0; i < all.size(); ++i) {
    const ControlTemplate& c = all[i];
    if (!NamedByLabel(c.kind)) continue;
    QWidget* control = widgetOf(c.id);
    if (control == nullptr) continue;
    // The static just before it, as a label stands before its control in
    // tab order; else the group box around it.
    const ControlTemplate* label = nullptr;
    // Only a static with text counts; an empty static leaves the group-box search to decide.
    if (i > 0 && all[i - 1].kind == ControlKind::Static && std::strlen(all[i - 1].text) > 0) label = &all[i - 1];
    // Walks back from i-1 to 0 and takes the nearest earlier group box whose rectangle holds the
    // control's whole rectangle, edges included; the loop stops once a label is found.
    for (size_t j = i; label == nullptr && j-- > 0;) {
      const ControlTemplate& g = all[j];
      if (g.kind == ControlKind::GroupBox && g.x <= c.x && g.y <= c.y && c.x + c.w <= g.x + g.w &&
          c.y + c.h <= g.y + g.h) {
        label = &g;
      }
    }
    QWidget* labelWidget = label != nullptr ? widgetOf(label->id) : nullptr;
    if (labelWidget == nullptr) continue;
    SetLabelledName(control, labelWidget);
    // One LabelledControls per label, made on first use as a direct child of the label so it is
    // deleted with the label; further controls named by the same label are appended to it.
    auto* named = labelWidget->findChild<LabelledControls*>(QString(), Qt::FindDirectChildrenOnly);
    if (named == nullptr) named = new LabelledControls(labelWidget);
    named->controls.emplace_back(control);
  }
}

void LabelTextChanged(QWidget* label) {
  if (label == nullptr) return;
  // Only labels that NameByLabels gave a LabelledControls child have controls to rename.
  auto* named = label->findChild<LabelledControls*>(QString(), Qt::FindDirectChildrenOnly);
  if (named == nullptr) return;
  for (const QPointer<QWidget>& control : named->controls) {
    if (control != nullptr) SetLabelledName(control, label);
  }
}

QString BarValueText(int value, int minimum, int maximum) {
  const int span = maximum - minimum;
  // Rounds to the nearest whole percent in 64-bit arithmetic. For example, value 50 in 0..200
  // gives (5000 + 100) / 200 = 25. An empty or inverted range gives 0.
  const int percent = span > 0 ? static_cast<int>((static_cast<long long>(value - minimum) * 100 + span / 2) / span) : 0;
  return QStr(Format(LoadString(IDS_PLOT_PERCENT).c_str(), percent));
}

}  // namespace k470
