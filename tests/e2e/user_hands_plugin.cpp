// A person's hands on the real K470prop, for end-to-end tests: a Qt
// generic plugin that the test loads into the program
// (QT_QPA_GENERIC_PLUGINS=k470userhands, QT_PLUGIN_PATH at this build
// directory) and that works through the steps in K470_E2E_HANDS, one after
// the other, as a user would: it waits for what the window shows, clicks a
// tab, picks an entry of a list, types into a field and presses a button.
// The program itself knows nothing of it; the release build neither ships
// nor loads it.
//
// Steps, separated by ';':
//   wait ID=TEXT      until the control with that id shows the text (a
//                     list: holds a line with that text)
//   message TEXT      until a message box is open whose text holds TEXT
//   tab TEXT          click the tab with that caption
//   choose ID=TEXT    pick that entry of the drop-down list with that id
//   select ID=TEXT    click the line with that text in the list with that id
//   type ID=TEXT      replace the text of the field with that id, key by key
//   press TEXT        click the enabled button with that caption - in the
//                     message box or dialog on top, if one is open, as a
//                     user cannot reach the window behind it
//   close             the main window's close box
//   await PATH        until the file exists (the test says "now")
//   snapshot PATH     the program writes what its pages show to PATH.txt
//                     (and a picture to PATH), as it does for
//                     K470_SCREENSHOT
// Captions are compared without their '&'. Each step is tried every 100 ms
// until it can be done, for a minute at most. Standard error gets a line
// for each step done ("k470 hands: did step N (STEP)") and the outcome:
// "k470 hands: done" or "k470 hands: gave up at step N (STEP)", followed by
// what the window showed then.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>

namespace {

QString Plain(QString caption) { return caption.remove(QLatin1Char('&')); }

QWidget* Control(int id) {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->isVisible() && widget->property("k470ControlId").toInt() == id) return widget;
  }
  return nullptr;
}

// What the control shows: a field's or a label's text, a drop-down list's
// current entry, every line of a list.
QStringList Shown(const QWidget* control) {
  if (const auto* combo = qobject_cast<const QComboBox*>(control)) return {combo->currentText()};
  if (const auto* list = qobject_cast<const QListWidget*>(control)) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
  if (const auto* tree = qobject_cast<const QTreeWidget*>(control)) {
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) lines << tree->topLevelItem(i)->text(0);
    return lines;
  }
  return {control->property("text").toString()};
}

void Click(QWidget* target, QPoint at) {
  const QPointF local(at);
  const QPointF global = target->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The window a user's clicks reach: the modal dialog or message box on
// top, else every window.
QList<QWidget*> Reachable() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    QList<QWidget*> widgets = modal->findChildren<QWidget*>();
    widgets << modal;
    return widgets;
  }
  return QApplication::allWidgets();
}

// The program's own window: the one with the page tabs.
QWidget* MainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->findChild<QTabBar*>() != nullptr) return window;
  }
  return nullptr;
}

QMessageBox* OpenMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// What the window shows, for the report of a step that could not be done.
QString Showing() {
  QStringList parts;
  if (QMessageBox* box = OpenMessageBox()) parts << QStringLiteral("message \"%1\"").arg(box->text());
  for (QWidget* widget : QApplication::allWidgets()) {
    const int id = widget->property("k470ControlId").toInt();
    if (id <= 0 || id == 0xFFFF || !widget->isVisible()) continue;
    const QStringList shown = Shown(widget);
    if (shown.join(QString()).isEmpty()) continue;
    parts << QStringLiteral("%1%2=%3").arg(id).arg(widget->isEnabled() ? QString() : QStringLiteral("(grey)"),
                                           shown.join(QLatin1Char('|')));
  }
  return parts.join(QStringLiteral("; "));
}

bool Wait(int id, const QString& text) {
  QWidget* control = Control(id);
  return control != nullptr && Shown(control).contains(text);
}

bool Choose(int id, const QString& text) {
  auto* list = qobject_cast<QComboBox*>(Control(id));
  if (list == nullptr || !list->isEnabled()) return false;
  const int index = list->findText(text);
  if (index < 0) return false;
  list->setCurrentIndex(index);
  Q_EMIT list->activated(index);
  return true;
}

bool Select(int id, const QString& text) {
  auto* list = qobject_cast<QListWidget*>(Control(id));
  if (list == nullptr || !list->isEnabled()) return false;
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  // The list reports a change of its line to the page only while it has
  // the focus, as it has under a user's click.
  list->window()->activateWindow();
  list->setFocus(Qt::MouseFocusReason);
  list->scrollToItem(found.front());
  Click(list->viewport(), list->visualItemRect(found.front()).center());
  return list->currentItem() == found.front();
}

bool Type(int id, const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(Control(id));
  if (field == nullptr || !field->isEnabled() || field->isReadOnly()) return false;
  field->setFocus(Qt::MouseFocusReason);
  field->selectAll();
  if (text.isEmpty()) {
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(field, &erase);
  }
  for (const QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &key);
  }
  return field->text() == text;
}

bool Tab(const QString& caption) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* bar = qobject_cast<QTabBar*>(widget);
    if (bar == nullptr || !bar->isVisible()) continue;
    for (int i = 0; i < bar->count(); ++i) {
      if (Plain(bar->tabText(i)) != caption) continue;
      Click(bar, bar->tabRect(i).center());
      return bar->currentIndex() == i;
    }
  }
  return false;
}

bool Press(const QString& caption) {
  for (QWidget* widget : Reachable()) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button != nullptr && button->isVisible() && button->isEnabled() && Plain(button->text()) == caption) {
      button->click();
      return true;
    }
  }
  return false;
}

bool CloseBox() {
  QWidget* window = MainWindow();
  if (window == nullptr) return false;
  // What the window manager sends for the close box; the program decides
  // whether and when its window goes.
  QCloseEvent close;
  QApplication::sendEvent(window, &close);
  return true;
}

bool Snapshot(const QString& path) {
  QWidget* window = MainWindow();
  QObject* writer = window != nullptr ? window->findChild<QObject*>(QStringLiteral("k470SheetSnapshot")) : nullptr;
  if (writer == nullptr) return false;
  // Taken away first: only a change of the property asks.
  writer->setProperty("writeTo", QVariant());
  writer->setProperty("writeTo", path);
  return writer->property("written").toBool();
}

bool Do(const QString& step) {
  const QString verb = step.section(QLatin1Char(' '), 0, 0);
  const QString rest = step.section(QLatin1Char(' '), 1);
  const int id = rest.section(QLatin1Char('='), 0, 0).toInt();
  const QString text = rest.section(QLatin1Char('='), 1);
  if (verb == QLatin1String("wait")) return Wait(id, text);
  if (verb == QLatin1String("message")) {
    const QMessageBox* box = OpenMessageBox();
    return box != nullptr && box->text().contains(rest);
  }
  if (verb == QLatin1String("tab")) return Tab(rest);
  if (verb == QLatin1String("choose")) return Choose(id, text);
  if (verb == QLatin1String("select")) return Select(id, text);
  if (verb == QLatin1String("type")) return Type(id, text);
  if (verb == QLatin1String("press")) return Press(rest);
  if (verb == QLatin1String("close")) return CloseBox();
  if (verb == QLatin1String("await")) return QFile::exists(rest);
  if (verb == QLatin1String("snapshot")) return Snapshot(rest);
  return false;
}

class UserHands : public QObject {
 public:
  UserHands() {
    steps_ = qEnvironmentVariable("K470_E2E_HANDS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!steps_.isEmpty()) TickLater();
  }

 private:
  // A timer of its own for every tick: Qt does not fire a timer again
  // while its last timeout is still being handled, and a step that opens a
  // dialog or a message box is handled until that has gone - the steps for
  // the dialog come from the next tick meanwhile.
  void TickLater() { QTimer::singleShot(100, this, [this] { Tick(); }); }

  void Tick() {
    if (next_ >= steps_.size() || gaveUp_) return;
    TickLater();
    // Counted as done before it is done, for the same reason.
    const qsizetype current = next_++;
    const QString step = steps_[current].trimmed();
    if (Do(step)) {
      tries_ = 0;
      std::fprintf(stderr, "k470 hands: did step %lld (%s)\n", static_cast<long long>(current + 1), qPrintable(step));
      if (current + 1 == steps_.size()) std::fprintf(stderr, "k470 hands: done\n");
      return;
    }
    // Not done, so nothing was opened and no later step has run.
    next_ = current;
    if (++tries_ > 600) {  // a minute
      gaveUp_ = true;
      std::fprintf(stderr, "k470 hands: gave up at step %lld (%s)\nk470 hands: showing %s\n",
                   static_cast<long long>(current + 1), qPrintable(step), qPrintable(Showing()));
    }
  }

  QStringList steps_;
  qsizetype next_ = 0;
  int tries_ = 0;
  bool gaveUp_ = false;
};

}  // namespace

class UserHandsPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "user_hands.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("k470userhands"), Qt::CaseInsensitive) != 0) return nullptr;
    // Without a parent: the application deletes what its plugins made.
    return new UserHands;
  }
};

#include "user_hands_plugin.moc"
