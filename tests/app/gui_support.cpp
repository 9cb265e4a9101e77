#include "tests/app/gui_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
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

}  // namespace k470::test
