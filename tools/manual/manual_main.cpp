// k470_manual MARKDOWN MODEL PDF [de|en]: writes the user manual for one
// adapter model in the Markdown's language, German unless told (a build
// step; runs without a display).
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "tools/manual/manual_pdf.h"

int main(int argc, char** argv) {
  const QString language = argc == 5 ? QString::fromLatin1(argv[4]) : QStringLiteral("de");
  if ((argc != 4 && argc != 5) || (language != QLatin1String("de") && language != QLatin1String("en"))) {
    std::fprintf(stderr, "usage: %s MARKDOWN MODEL PDF [de|en]\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  QString error;
  const int pages = k470::WriteManualPdf({QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[2]),
                                          QString::fromLocal8Bit(argv[3]), language},
                                         &error);
  if (pages == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error));
    return 1;
  }
  std::printf("%s: %d pages\n", argv[3], pages);
  return 0;
}
