// The polls refresh the connection page every few seconds and mostly find
// everything as it was. Such a refresh must not repaint anything: the
// program would cost more than the engine it shows for no visible change. A
// change repaints the control that shows it (and what lies beneath it) and
// nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleOptionTabWidgetFrame>
#include <QProgressBar>
#include <QRect>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/page_frame.h"
#include "configtool/widgets/signal_bar.h"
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
    if (event->type() == QEvent::Paint) ++paints[object];
    return false;
  }
};

class QuietRefreshTest : public PagesTest {
 public:
  ScriptedAdapter& Adapter() {
    ScriptedAdapter& adapter = AttachScripted(AddPort("COM1"));
    adapter.SetInfo("#T", "1");
    adapter.SetInfo("#R0", "0=Alpha\r\n1=Beta");
    adapter.SetInfo("&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0");
    adapter.SetInfo("#C", "1");
    adapter.SetInfo("#W0", "0=0\r\n1=0");
    adapter.SetInfo("#W1", "0=0\r\n1=0");
    adapter.SetInfo("#R1", "0=Fremd\r\n1=Werkstatt");
    adapter.SetInfo("#S", "1");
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

TEST_F(QuietRefreshTest, AChangedQualityRepaintsItsBarOnly) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(10000);
  auto* quality = dynamic_cast<CSignalBar*>(General().GetDlgItem(IDC_GEN_QUALITY_BAR));
  ASSERT_NE(quality, nullptr);
  // The first change takes the picture of what lies beneath the bar.
  adapter.SetInfo("#I1", "60");
  Poll(10000);
  ASSERT_TRUE(quality->PaintsGround());
  PaintLog log(sheet->Widget());
  adapter.SetInfo("#I1", "64");
  Poll(10000);
  EXPECT_EQ(quality->value(), 64);
  EXPECT_EQ(log.paints[quality], 1) << log.Painted();
  EXPECT_EQ(log.paints.size(), 1u) << log.Painted();
}

// The bars paint what lies beneath them from a picture; the window must look
// as it does when the widgets beneath are painted.
TEST_F(QuietRefreshTest, ABarPaintedOnItsGroundLooksAsOnTheWidgetsBeneath) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(10000);
  QWidget* window = sheet->Widget();
  auto onScreen = [window] { return window->screen()->grabWindow(window->winId()).toImage(); };
  CSignalBar* bars[] = {dynamic_cast<CSignalBar*>(General().GetDlgItem(IDC_GEN_FIELD_BAR)),
                        dynamic_cast<CSignalBar*>(General().GetDlgItem(IDC_GEN_QUALITY_BAR))};
  for (const char* value : {"60", "61", "20", "100", "0", "55"}) {
    adapter.SetInfo("#I0", value);
    adapter.SetInfo("#I1", value);
    Poll(10000);
    const QImage changed = onScreen();
    for (CSignalBar* bar : bars) {
      ASSERT_NE(bar, nullptr);
      EXPECT_TRUE(bar->PaintsGround()) << value;
      // A paint for something else than the value has the bar painted
      // again on the widgets beneath.
      bar->update();
    }
    QApplication::processEvents();
    QApplication::processEvents();
    for (CSignalBar* bar : bars) EXPECT_FALSE(bar->PaintsGround()) << value;
    EXPECT_TRUE(changed == onScreen()) << value;
  }
}

// The frame beneath the pages keeps its picture; it must show what the
// style draws, for every selected tab.
TEST_F(QuietRefreshTest, ThePageFrameShowsWhatTheStyleDraws) {
  Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  CPageFrame* frame = nullptr;
  for (QWidget* widget : sheet->Widget()->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<CPageFrame*>(widget)) frame = found;
  }
  ASSERT_NE(frame, nullptr);
  auto shown = [frame] {
    QPixmap pixmap(frame->size());
    frame->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return pixmap.toImage();
  };
  auto drawn = [frame] {
    QPixmap pixmap(frame->size());
    QPainter painter(&pixmap);
    painter.fillRect(frame->rect(), frame->palette().brush(frame->backgroundRole()));
    painter.setFont(frame->font());
    painter.setPen(frame->palette().color(frame->foregroundRole()));
    painter.setBrush(frame->palette().brush(frame->backgroundRole()));
    const QStyleOptionTabWidgetFrame option = frame->StyleOption();
    frame->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, frame);
    painter.end();
    return pixmap.toImage();
  };
  for (int page : {0, 2, 1, 0}) {
    ASSERT_TRUE(sheet->SetActivePage(page));
    QApplication::processEvents();
    EXPECT_EQ(shown(), drawn()) << "page " << page;
  }
  // Kept while nothing that goes into it changes.
  const int paints = frame->StylePaints();
  frame->repaint();
  EXPECT_EQ(frame->StylePaints(), paints);
}

// The events a widget receives, by type.
class EventLog : public QObject {
 public:
  explicit EventLog(QWidget* widget) { widget->installEventFilter(this); }
  std::map<QEvent::Type, int> events;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    ++events[event->type()];
    return false;
  }
};

TEST_F(QuietRefreshTest, PollsThatFindNothingChangedSetNoTooltipOrSelectionAgain) {
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(10000);
  auto* ports = General().GetDlgItemAs<QComboBox>(IDC_GEN_PORT_LIST);
  auto* partners = General().GetDlgItemAs<QComboBox>(IDC_GEN_PARTNER_LIST);
  EventLog portEvents(ports), partnerEvents(partners);
  int selections = 0;
  for (QComboBox* combo : {ports, partners}) {
    QObject::connect(combo, &QComboBox::currentIndexChanged, [&selections] { ++selections; });
  }
  const size_t commands = adapter.Commands().size();
  Poll(30000);
  ASSERT_GT(adapter.Commands().size(), commands + 10);
  EXPECT_EQ(portEvents.events[QEvent::ToolTipChange], 0);
  EXPECT_EQ(partnerEvents.events[QEvent::ToolTipChange], 0);
  EXPECT_EQ(selections, 0);
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), "COM1");
}

// What the refreshes keep of the lists must follow the lists: the partner's
// entry is found anew after the registrations changed.
TEST_F(QuietRefreshTest, ThePartnersEntryFollowsChangedRegistrations) {
  struct Step {
    const char* registrations;
    std::vector<std::string> entries;
    const char* selected;
  };
  const Step steps[] = {
      {"0=Gamma\r\n1=Beta", {"Gamma", "Beta"}, "Gamma"},  // the partner's slot renamed
      {"0=Beta\r\n1=Gamma", {"Beta", "Gamma"}, "Beta"},   // the names swapped
      {"0=\r\n1=Beta", {"Beta"}, ""},                     // the partner's slot emptied
      {"0=Alpha\r\n1=Beta", {"Alpha", "Beta"}, "Alpha"},  // back as it was
  };
  ScriptedAdapter& adapter = Adapter();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  Poll(5000);
  ASSERT_EQ(SelectedText(General(), IDC_GEN_PARTNER_LIST), "Alpha");
  for (const Step& step : steps) {
    adapter.SetInfo("#R0", step.registrations);
    Poll(5000);
    EXPECT_EQ(ListTexts(General(), IDC_GEN_PARTNER_LIST), step.entries) << step.registrations;
    EXPECT_EQ(SelectedText(General(), IDC_GEN_PARTNER_LIST), step.selected) << step.registrations;
  }
}

}  // namespace
}  // namespace k470::test
