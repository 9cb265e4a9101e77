#include "tests/app/gui_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/template_builder.h"

namespace k470::test {

void ProcessDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::string ArtefactPath(const std::string& name) {
  const char* env = std::getenv("K470_BUILD_DIR");
  QString dir = QString::fromUtf8(env != nullptr && *env != '\0' ? env : K470_DEFAULT_BUILD_DIR) + "/artefacts";
  QDir().mkpath(dir);
  return (dir + "/" + QString::fromStdString(name)).toStdString();
}

QImage SaveScreenshot(QWidget* widget, const std::string& name) {
  QImage image = widget->window()->grab().toImage();
  image.save(QString::fromStdString(ArtefactPath(name)), "PNG");
  return image;
}

void InspectAndCloseNextModal(std::function<void(QWidget* window)> inspect) {
  QTimer::singleShot(0, [inspect = std::move(inspect)] {
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr) << "no modal window came up";
    inspect(window);
    for (QPushButton* button : window->findChildren<QPushButton*>()) button->click();
  });
}

QLabel* LabelOf(QWidget* window, uint32_t controlId) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->property("k470ControlId").toUInt() == controlId) return label;
  }
  return nullptr;
}

int ExpectIndicatorsDrawnWhole(const DialogTemplate& dialog) {
  QWidget window;
  ControlMap controls;
  window.resize(BuildTemplate(dialog, &window, controls));
  window.show();
  int looked = 0;
  for (const ControlTemplate& c : dialog.controls) {
    if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton) continue;
    auto* button = qobject_cast<QAbstractButton*>(controls.at(c.id));
    const bool radio = c.kind == ControlKind::RadioButton;
    QStyle* style = button->style();
    // The indicator as wide as the style makes it, shrunk with its height
    // to fit the control.
    int width = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int height = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
    if (height > button->height()) width = width * button->height() / height;
    const int x = (c.style & CTL_LEFTTEXT) != 0 ? button->width() - width / 2 - 1 : width / 2;
    for (bool focus : {false, true}) {
      button->setChecked(true);
      if (focus) button->setFocus(Qt::TabFocusReason);
      QImage image(button->size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      int top = -1, bottom = -1;
      for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      EXPECT_GE(top, 0) << dialog.id << "/" << c.id;
      if (top < 0) continue;
      // Room above and below shows it all; an indicator that fills the
      // control's height must close with the colour it began with.
      const bool room = top > 0 && bottom < image.height() - 1;
      EXPECT_TRUE(room || image.pixel(x, top) == image.pixel(x, bottom))
          << dialog.id << "/" << c.id << " top " << top << " bottom " << bottom;
      ++looked;
    }
  }
  return looked;
}

}  // namespace k470::test
