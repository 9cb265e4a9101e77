// k470_manual MARKDOWN MODEL PDF: writes the user manual for one adapter
// model (a build step; runs without a display).
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "tools/manual/manual_pdf.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MARKDOWN MODEL PDF\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  QString error;
  const int pages = k470::WriteManualPdf({QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[2]),
                                          QString::fromLocal8Bit(argv[3])},
                                         &error);
  if (pages == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error));
    return 1;
  }
  std::printf("%s: %d pages\n", argv[3], pages);
  return 0;
}
