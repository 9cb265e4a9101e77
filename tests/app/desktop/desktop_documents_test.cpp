// The Qt host opens documents with the application the desktop associates
// with their type, and reports what went wrong in the shell's numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../settings/temp_dir.h"
#include "configtool/platform/qt/desktop_documents.h"
#include "configtool/platform/qt/qt_host.h"
#include "configtool/platform/shell_results.h"
#include "desktop_world.h"

namespace k470::test {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// What the test viewer was asked to open, waiting for it in real time.
std::string OpenedByViewer() {
  // The viewer writes its answer to a side file and renames it into place, so once this path
  // exists the answer is complete; 500 polls of 10 ms wait about five seconds for it.
  const std::string opened = g_desktopRoot + "/opened";
  for (int i = 0; i < 500 && !std::filesystem::exists(opened); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string text = ReadFile(opened);
  // Removing the answer means the next test waits for a fresh one instead of reading this one.
  std::filesystem::remove(opened);
  // The viewer ends the path with a newline from printf; dropping that one newline leaves exactly
  // the path it was given.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(DesktopDocumentsTest, TheAssociatedApplicationGetsTheFileUnderItsRealName) {
  TempDir dir;
  // The path has a space and a subdirectory, so the viewer must receive the whole name as one
  // argument, unchanged.
  const std::string manual = dir / "Docs/Handbuch K471.viewed";
  std::filesystem::create_directories(dir / "Docs");
  std::ofstream(manual) << "manual";
  QtHost host({"K470prop"});
  EXPECT_EQ(host.OpenDocument(manual), SE_STARTED);
  EXPECT_EQ(OpenedByViewer(), manual);
}

TEST(DesktopDocumentsTest, FailuresAreReportedInTheShellsNumbers) {
  TempDir dir;
  std::ofstream(dir / "manual.unhandled") << "manual";
  struct Case {
    const char* name;
    std::string path;
    int result;
  };
  // manual.unhandled is the regular file written above, so a path that goes through it counts as a
  // missing directory, not a missing file.
  const Case cases[] = {
      {"no application for the type", dir / "manual.unhandled", SE_ERR_NOASSOC},
      {"file missing", dir / "gone.viewed", SE_ERR_FNF},
      {"directory missing", dir / "gone/manual.viewed", SE_ERR_PNF},
      {"a file where a directory should be", dir / "manual.unhandled/x.viewed", SE_ERR_PNF},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenWithDesktopHandler(c.path), c.result) << c.name;
  // None of the failures may have started the viewer, so it must not have left an answer file.
  EXPECT_FALSE(std::filesystem::exists(g_desktopRoot + "/opened")) << "nothing was started";
}

TEST(DesktopDocumentsTest, AFileThatMayNotBeReadIsDeniedAccess) {
  // Root ignores file permissions, so mode 0 would not deny it the read.
  if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
  TempDir dir;
  const std::string manual = dir / "manual.viewed";
  std::ofstream(manual) << "manual";
  ::chmod(manual.c_str(), 0);
  EXPECT_EQ(OpenWithDesktopHandler(manual), SE_ERR_ACCESSDENIED);
}

}  // namespace
}  // namespace k470::test
