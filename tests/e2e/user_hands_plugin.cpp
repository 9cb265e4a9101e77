// A person's hands on the real K470prop, for end-to-end tests: a Qt
// generic plugin that the test loads into the program
// (QT_QPA_GENERIC_PLUGINS=k470userhands, QT_PLUGIN_PATH at this build
// directory) and that works through the steps in K470_E2E_HANDS, one after
// the other, as a user would: it waits for what the window shows, clicks a
// tab, picks an entry of a list and presses a button. The program itself
// knows nothing of it.
//
// Steps, separated by ';':
//   wait ID=TEXT      until the control with that id shows the text
//   tab TEXT          click the tab with that caption
//   choose ID=TEXT    pick that entry of the list with that id
//   press TEXT        click the enabled button with that caption
// Captions are compared without their '&'. Each step is tried every 100 ms
// until it can be done. The outcome goes to standard error as one line:
// "k470 hands: done" or "k470 hands: gave up at step N (STEP)".
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGenericPlugin>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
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

class UserHands : public QObject {
 public:
  UserHands() {
    steps_ = qEnvironmentVariable("K470_E2E_HANDS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    if (!steps_.isEmpty()) timer_.start();
  }

 private:
  void Tick() {
    if (next_ >= steps_.size()) return;
    if (Do(steps_[next_].trimmed())) {
      tries_ = 0;
      if (++next_ == steps_.size()) {
        timer_.stop();
        std::fprintf(stderr, "k470 hands: done\n");
      }
    } else if (++tries_ > 600) {  // a minute
      timer_.stop();
      std::fprintf(stderr, "k470 hands: gave up at step %lld (%s)\n", static_cast<long long>(next_ + 1),
                   qPrintable(steps_[next_]));
    }
  }

  static bool Do(const QString& step) {
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString rest = step.section(QLatin1Char(' '), 1);
    const int id = rest.section(QLatin1Char('='), 0, 0).toInt();
    const QString text = rest.section(QLatin1Char('='), 1);
    if (verb == QLatin1String("wait")) {
      QWidget* control = Control(id);
      return control != nullptr && control->property("text").toString() == text;
    }
    if (verb == QLatin1String("choose")) {
      auto* list = qobject_cast<QComboBox*>(Control(id));
      if (list == nullptr || !list->isEnabled()) return false;
      const int index = list->findText(text);
      if (index < 0) return false;
      list->setCurrentIndex(index);
      Q_EMIT list->activated(index);
      return true;
    }
    if (verb == QLatin1String("tab")) {
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* bar = qobject_cast<QTabBar*>(widget);
        if (bar == nullptr || !bar->isVisible()) continue;
        for (int i = 0; i < bar->count(); ++i) {
          if (Plain(bar->tabText(i)) != rest) continue;
          const QPointF at = bar->tabRect(i).center();
          const QPointF global = bar->mapToGlobal(at);
          QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
          QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(bar, &press);
          QApplication::sendEvent(bar, &release);
          return bar->currentIndex() == i;
        }
      }
      return false;
    }
    if (verb == QLatin1String("press")) {
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button != nullptr && button->isVisible() && button->isEnabled() && Plain(button->text()) == rest) {
          button->click();
          return true;
        }
      }
      return false;
    }
    return false;
  }

  QStringList steps_;
  qsizetype next_ = 0;
  int tries_ = 0;
  QTimer timer_;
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
