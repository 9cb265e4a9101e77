// The polls refresh the connection page every few seconds and mostly find
// everything as it was. Such a refresh must not repaint anything: the
// program would cost more than the engine it shows for no visible change. A
// change repaints the control that shows it (and what lies beneath it) and
// nothing else; of a signal bar, only the stretch around the ends of its
// filled part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QProgressBar>
#include <QRect>
#include <QWidget>
#include <map>
#include <string>

#include "configtool/res/dialogs.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

// The paint events every widget of a window receives.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* window) {
    window->installEventFilter(this);
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  std::map<QObject*, int> paints;
  std::string Painted() const {
    std::string names;
    for (const auto& [object, count] : paints) {
      names += std::string(object->metaObject()->className()) + " " + object->objectName().toStdString() + " x" +
               std::to_string(count) + "; ";
    }
    return names;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints[object];
      painted[object] |= static_cast<QPaintEvent*>(event)->rect();
    }
    return false;
  }

 public:
  // What each paint event asked for, joined.
  std::map<QObject*, QRect> painted;
};

class QuietRefreshTest : public PagesTest {
 public:
  ScriptedAdapter& Adapter() {
    ScriptedAdapter& adapter = AttachLinkedStation();
    adapter.SetInfo("#I0", "42");
    adapter.SetInfo("#I1", "77");
    return adapter;
  }
  // Runs the polls for ms, letting the window paint after each second, as
  // it would between the answers.
  void Poll(uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 500) {
      host.RunFor(500);
      QApplication::processEvents();
    }
  }
};

TEST_F(QuietRefreshTest, PollsThatFindNothingChangedPaintNothing) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(10000);
  PaintLog log(sheet->Widget());
  const size_t commands = adapter.Commands().size();
  Poll(30000);
  // The polls went on: status and quality, several times.
  ASSERT_GT(adapter.Commands().size(), commands + 10);
  EXPECT_EQ(log.Painted(), "");
}

TEST_F(QuietRefreshTest, AChangedQualityRepaintsItsBarAndWhatLiesBeneathItOnly) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(10000);
  auto* quality = General().GetDlgItemAs<QProgressBar>(IDC_GEN_QUALITY_BAR);
  PaintLog log(sheet->Widget());
  adapter.SetInfo("#I1", "60");
  Poll(10000);
  EXPECT_EQ(quality->value(), 60);
  EXPECT_EQ(log.paints[quality], 1) << log.Painted();
  // Of the bar, the stretch between the old and the new end of its filled
  // part: 60 and 77 of 100 leave the first half and the last fifth alone.
  const QRect stretch = log.painted[quality];
  const int width = quality->width();
  EXPECT_GT(stretch.left(), width / 2) << stretch.left() << " of " << width;
  EXPECT_LT(stretch.right(), width * 4 / 5) << stretch.right() << " of " << width;
  EXPECT_EQ(stretch.height(), quality->height());
  // Beneath it: the bar is not opaque (its corners are round).
  auto area = [](QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
  for (const auto& [object, count] : log.paints) {
    auto* widget = qobject_cast<QWidget*>(object);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget == quality || area(widget).contains(area(quality))) << log.Painted();
  }
}

}  // namespace
}  // namespace k470::test
