// The user manual as the build made it: a PDF per adapter model and
// language, with the pages the manual lays out to, its text, its model and
// its pictures. The PDFs are read with poppler's command-line tools.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "../../settings/temp_dir.h"
#include "tools/manual/manual_pdf.h"

namespace k470::test {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// The German and the English manual: their sources and the PDFs' names.
struct Edition {
  const char* language;
  const char* source;
  const char* suffix;  // "Lumora-<model>-<suffix>.pdf"
};
constexpr Edition kEditions[] = {{"de", K470_MANUAL_SOURCE, "Handbuch"}, {"en", K470_MANUAL_SOURCE_EN, "Manual"}};

std::string Manual(const char* model, const Edition& edition = kEditions[0]) {
  return std::string(K470_MANUAL_DIR) + "/Lumora-" + model + "-" + edition.suffix + ".pdf";
}

// Standard output of a command (poppler's tools).
std::string RunCommand(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
  return output;
}

int PdfPages(const std::string& pdf) {
  std::smatch match;
  const std::string info = RunCommand(std::string(K470_PDFINFO) + " '" + pdf + "' 2>&1");
  return std::regex_search(info, match, std::regex("Pages:\\s+([0-9]+)")) ? std::stoi(match[1]) : -1;
}

// The PDF's text without any white space: lines break anywhere, even
// inside a path.
std::string Squeezed(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }), text.end());
  return text;
}

std::string PdfText(const std::string& pdf) {
  return Squeezed(RunCommand(std::string(K470_PDFTOTEXT) + " -enc UTF-8 '" + pdf + "' - 2>&1"));
}

class ManualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(K470_PDFINFO).empty() || std::string(K470_PDFTOTEXT).empty()) {
      FAIL() << "poppler-utils are missing: run scripts/install-deps.sh";
    }
  }
};

TEST_F(ManualTest, EachModelHasAPdfWithThePagesTheManualLaysOutTo) {
  for (const Edition& edition : kEditions) {
    for (const char* model : {"K471", "K475"}) {
      const std::string pdf = Manual(model, edition);
      ASSERT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-") << pdf;
      // The same manual written again now: the built one is complete and up
      // to date.
      TempDir dir;
      QString error;
      const int pages = WriteManualPdf({edition.source, QString("Lumora %1 Data").arg(model),
                                        QString::fromStdString(dir / "again.pdf"), edition.language},
                                       &error);
      ASSERT_GT(pages, 0) << error.toStdString();
      EXPECT_EQ(PdfPages(pdf), pages) << pdf;
      EXPECT_EQ(PdfPages(dir / "again.pdf"), pages) << pdf;
      EXPECT_GE(pages, 8) << pdf;
      EXPECT_LE(pages, 40) << pdf;
    }
  }
}

TEST_F(ManualTest, TheTextNamesItsModelAndCoversTheProgram) {
  const std::string k471 = PdfText(Manual("K471"));
  const std::string k475 = PdfText(Manual("K475"));
  EXPECT_NE(k471.find(Squeezed("Konfigurationsprogramm für das Lumora K471 Data")), std::string::npos);
  EXPECT_NE(k475.find(Squeezed("Konfigurationsprogramm für das Lumora K475 Data")), std::string::npos);
  const int pages = PdfPages(Manual("K471"));
  for (const std::string& text : {
           std::string("Den Adapter finden"),
           std::string("Zugriff auf die serielle Schnittstelle"),
           std::string("sudo usermod -aG dialout $USER"),
           std::string("Die Seite „Betriebsart“"),
           std::string("Stationen anmelden, abmelden und verwalten"),
           std::string("Die eingegebene PIN ist falsch."),
           std::string("Die Anmeldebereitschaft der Basis konnte nicht hergestellt werden."),
           std::string("Der V.24-Trace"),
           std::string("### V 2 4 - T R A C E (alle an der V.24 eingehenden Zeichen)"),
           std::string("Antennen platzieren"),
           std::string("Platzierungsmodus"),
           std::string("k470sim --link /tmp/k470"),
           std::string("share/doc/k470-tools"),
           std::string("Seite 1 von " + std::to_string(pages)),
           std::string("Seite " + std::to_string(pages) + " von " + std::to_string(pages)),
       }) {
    EXPECT_NE(k471.find(Squeezed(text)), std::string::npos) << text;
  }
  EXPECT_EQ(k471.find("{{MODELL}}"), std::string::npos);
}

// The English manual: the same chapters, the controls and messages named as
// the English program shows them, its page numbers English.
TEST_F(ManualTest, TheEnglishTextNamesItsModelAndCoversTheProgram) {
  const Edition& english = kEditions[1];
  const std::string k471 = PdfText(Manual("K471", english));
  const std::string k475 = PdfText(Manual("K475", english));
  EXPECT_NE(k471.find(Squeezed("Configuration program for the Lumora K471 Data")), std::string::npos);
  EXPECT_NE(k475.find(Squeezed("Configuration program for the Lumora K475 Data")), std::string::npos);
  const int pages = PdfPages(Manual("K471", english));
  for (const std::string& text : {
           std::string("Finding the adapter"),
           std::string("Access to the serial port"),
           std::string("sudo usermod -aG dialout $USER"),
           std::string("The page “Operating Mode”"),
           std::string("Registering, deregistering and managing stations"),
           std::string("The PIN entered is wrong."),
           std::string("The base could not be made ready for registration."),
           std::string("No automatic detection at program start"),
           std::string("Take data connection"),
           std::string("The V.24 trace"),
           std::string("### V 2 4 - T R A C E (alle an der V.24 eingehenden Zeichen)"),
           std::string("Placing the antennas"),
           std::string("Placement mode"),
           std::string("k470sim --link /tmp/k470"),
           std::string("share/doc/k470-tools"),
           std::string("Lumora-K471-Manual.pdf"),
           std::string("Page 1 of " + std::to_string(pages)),
           std::string("Page " + std::to_string(pages) + " of " + std::to_string(pages)),
       }) {
    EXPECT_NE(k471.find(Squeezed(text)), std::string::npos) << text;
  }
  EXPECT_EQ(k471.find(Squeezed("Seite 1 von")), std::string::npos);
  EXPECT_EQ(k471.find("{{MODELL}}"), std::string::npos);
}

TEST_F(ManualTest, EveryPictureTheManualShowsIsInThePdf) {
  for (const Edition& edition : kEditions) {
    const std::string markdown = ReadFile(edition.source);
    const std::regex picture("!\\[");
    const auto pictures =
        std::distance(std::sregex_iterator(markdown.begin(), markdown.end(), picture), std::sregex_iterator());
    ASSERT_GE(pictures, 5);
    const std::string list =
        RunCommand(std::string(K470_PDFIMAGES) + " -list '" + Manual("K471", edition) + "' 2>&1");
    // Two header lines, then one line per image (a picture with transparency
    // brings its mask as a second one).
    const auto lines = std::count(list.begin(), list.end(), '\n') - 2;
    EXPECT_GE(lines, pictures) << edition.language << "\n" << list;
  }
}

// How far down each page of the PDF the text or a picture reaches, as a
// share of the page's height (the page number below the text left out).
std::vector<double> PageFilling(const std::string& pdf) {
  TempDir dir;
  RunCommand(std::string(K470_PDFTOPPM) + " -r 30 -gray '" + pdf + "' '" + (dir / "page") + "' 2>&1");
  std::vector<double> filling;
  for (int page = 1;; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%02d.pgm", page);
    const std::string image = ReadFile(dir / name);
    if (image.empty()) break;
    // "P5\n<w> <h>\n255\n" and the grey bytes.
    std::smatch header;
    if (!std::regex_search(image, header, std::regex("^P5\\s+([0-9]+)\\s+([0-9]+)\\s+255\\s"))) break;
    const size_t width = std::stoul(header[1]), height = std::stoul(header[2]);
    const size_t start = static_cast<size_t>(header.length(0));
    // The page number sits in the bottom margin, below the text's 272 mm.
    const size_t textEnd = height * 272 / 297;
    size_t last = 0;
    for (size_t y = 0; y < textEnd && start + (y + 1) * width <= image.size(); ++y) {
      const auto row = image.begin() + static_cast<std::ptrdiff_t>(start + y * width);
      const bool ink = std::any_of(row, row + static_cast<std::ptrdiff_t>(width),
                                   [](char grey) { return static_cast<unsigned char>(grey) < 200; });
      if (ink) last = y;
    }
    filling.push_back(static_cast<double>(last) / static_cast<double>(height));
  }
  return filling;
}

TEST_F(ManualTest, NoPageButTheLastIsLeftHalfEmpty) {
  // A picture too tall for the rest of its page moves to the next one and
  // leaves a gap behind; the pictures' size keeps every gap small.
  if (std::string(K470_PDFTOPPM).empty()) FAIL() << "poppler-utils are missing: run scripts/install-deps.sh";
  for (const Edition& edition : kEditions) {
    for (const char* model : {"K471", "K475"}) {
      const std::string pdf = Manual(model, edition);
      const std::vector<double> filling = PageFilling(pdf);
      ASSERT_EQ(static_cast<int>(filling.size()), PdfPages(pdf)) << pdf;
      for (size_t page = 0; page + 1 < filling.size(); ++page) {
        EXPECT_GE(filling[page], 0.70) << pdf << ", page " << page + 1;
      }
    }
  }
}

TEST_F(ManualTest, AMissingPictureStopsTheBuildWithItsName) {
  TempDir dir;
  std::ofstream(dir / "handbuch.md") << "# Handbuch\n\n![Bild](fehlt.png)\n";
  QString error;
  EXPECT_EQ(WriteManualPdf({QString::fromStdString(dir / "handbuch.md"), "Lumora K471 Data",
                            QString::fromStdString(dir / "handbuch.pdf")},
                           &error),
            0);
  EXPECT_NE(error.toStdString().find(dir / "fehlt.png"), std::string::npos) << error.toStdString();
}

}  // namespace
}  // namespace k470::test

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
