#include "tests/app/gui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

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

}  // namespace k470::test
