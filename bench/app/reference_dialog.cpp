// The yardstick for the start-up figures: a plain Qt Widgets program of
// about the configuration program's size - a tabbed dialog of four pages
// with the usual controls - started the same way (offscreen) and ended
// right after its window was first painted.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Watches the dialog for its first paint event and then ends the event loop, so the program exits
// once its window has been drawn.
class ExitWhenPainted : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // armed_ makes the exit be scheduled only once, although paint events keep arriving until the
    // loop stops.
    if (event->type() == QEvent::Paint && !armed_) {
      armed_ = true;
      // The zero-delay timer runs the exit from the event loop after the current paint has
      // finished, not from inside the filter.
      QTimer::singleShot(0, [] { QApplication::exit(0); });
    }
    // Returning false passes every event, the paint included, on to the dialog.
    return false;
  }

 private:
  bool armed_ = false;
};

// Each page holds a group of rows label-and-combo pairs, with eight entries per combo, and then
// one of each other control; the layouts hand every widget to the page, and addTab hands the page
// to the tabs.
QWidget* Page(int rows) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox("Gruppe");
  auto* inner = new QVBoxLayout(group);
  for (int i = 0; i < rows; ++i) {
    inner->addWidget(new QLabel(QString("Beschriftung %1").arg(i)));
    auto* combo = new QComboBox;
    for (int k = 0; k < 8; ++k) combo->addItem(QString("Eintrag %1").arg(k));
    inner->addWidget(combo);
  }
  layout->addWidget(group);
  layout->addWidget(new QCheckBox("Ankreuzfeld"));
  layout->addWidget(new QRadioButton("Auswahl"));
  layout->addWidget(new QLineEdit("Text"));
  auto* list = new QListWidget;
  for (int k = 0; k < 6; ++k) list->addItem(QString("Zeile %1").arg(k));
  layout->addWidget(list);
  auto* bar = new QProgressBar;
  bar->setValue(40);
  layout->addWidget(bar);
  layout->addWidget(new QPushButton("Knopf"));
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* tabs = new QTabWidget;
  for (const char* title : {"Verbindung", "Betriebsart", "Lokale Station", "Partnerstation"}) {
    tabs->addTab(Page(4), title);
  }
  layout->addWidget(tabs);
  layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply |
                                         QDialogButtonBox::Help));
  // The watcher lives on main's stack until exec returns, and it is installed before show so that
  // the first paint is seen.
  ExitWhenPainted watcher;
  dialog.installEventFilter(&watcher);
  dialog.show();
  return QApplication::exec();
}
