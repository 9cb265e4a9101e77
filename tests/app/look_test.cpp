// The four pages on a light and on a dark palette (and, in the scale-2 run,
// at two device pixels to a pixel): every label and button text reads
// against what it is drawn on, and each page is written as a screenshot
// (look-<page>.png, look-<page>-dark.png) for the documentation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "app_fixture.h"
#include "configtool/widgets/property_page.h"

namespace k470::test {
namespace {

struct Look {
  const char* name;  // "" or "-dark", for the screenshots
  bool dark;
};

class PageLookTest : public SimulatedSheetTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    if (GetParam().dark) QApplication::setPalette(DarkPalette());
    SimulatedSheetTest::SetUp();
  }
  void TearDown() override {
    SimulatedSheetTest::TearDown();
    QApplication::setPalette(saved_);
  }

 private:
  QPalette saved_;
};

TEST_P(PageLookTest, EveryTextOnEveryPageReadsAgainstItsBackground) {
  Show();
  ASSERT_TRUE(Connect());
  VisitAllPages();
  const char* pages[] = {"connection", "mode", "local", "partner"};
  for (int index = 0; index < sheet->GetPageCount(); ++index) {
    sheet->SetActivePage(index);
    host.RunPending();
    QWidget* page = sheet->GetPage(index)->Widget();
    ASSERT_NE(page, nullptr);
    const QImage image =
        SaveScreenshot(sheet->Widget(), std::string("look-") + pages[index] + GetParam().name + ".png");
    const qreal ratio = image.devicePixelRatio();
    int looked = 0;
    for (QWidget* control : page->findChildren<QWidget*>()) {
      auto* label = qobject_cast<QLabel*>(control);
      auto* button = qobject_cast<QPushButton*>(control);
      if (!control->isVisible() || (label == nullptr && button == nullptr)) continue;
      const QString text = label != nullptr ? label->text() : button->text();
      if (text.trimmed().isEmpty()) continue;
      // Where the text is drawn: the label's own background is the
      // window's, a button's its face.
      const QPalette& palette = control->palette();
      const QColor background = palette.color(label != nullptr ? QPalette::Window : QPalette::Button);
      QRect rect(control->mapTo(sheet->Widget(), QPoint(0, 0)), control->size());
      if (button != nullptr) rect.adjust(4, 4, -4, -4);  // inside the frame
      rect = QRect((QPointF(rect.topLeft()) * ratio).toPoint(), rect.size() * ratio);
      const double ink = InkContrast(image, rect, background);
      // Disabled texts are dimmer by design: on the dark palette they still
      // read; Fusion's own light palette has them at 1.6:1.
      EXPECT_GT(ink, control->isEnabled() ? 4.5 : GetParam().dark ? 2.5 : 1.5)
          << pages[index] << " \"" << text.toStdString() << "\"" << (control->isEnabled() ? "" : " (disabled)");
      ++looked;
    }
    EXPECT_GT(looked, 2) << pages[index];
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, PageLookTest, ::testing::Values(Look{"", false}, Look{"-dark", true}),
                         [](const auto& info) { return std::string(info.param.dark ? "Dark" : "Light"); });

}  // namespace
}  // namespace k470::test
