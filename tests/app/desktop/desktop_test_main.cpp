// The document opener's tests run against a desktop of their own: the XDG
// directories point into a temporary tree with two file types, one with an
// application that records what it was asked to open and one that no
// application handles. GIO reads these variables once, at its first use,
// so they are set here before anything else runs; nothing of the machine's
// own associations can answer, and no real viewer is started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_world.h"

namespace k470::test {
std::string g_desktopRoot;
}

namespace {

void Write(const std::string& path, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

void MakeDesktop(const std::string& root) {
  Write(root + "/share/mime/globs2",
        "50:application/x-k470-viewed:*.viewed\n"
        "50:application/x-k470-unhandled:*.unhandled\n");
  Write(root + "/viewer", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + root + "/opened.part'\nmv '" + root +
                              "/opened.part' '" + root + "/opened'\n",
        true);
  Write(root + "/share/applications/k470-test-viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=K470 test viewer\nNoDisplay=true\n"
        "Exec=" + root + "/viewer %f\nMimeType=application/x-k470-viewed;\n");
  // The index update-desktop-database keeps; GIO finds applications by it.
  Write(root + "/share/applications/mimeinfo.cache",
        "[MIME Cache]\napplication/x-k470-viewed=k470-test-viewer.desktop;\n");
  for (const char* dir : {"/home-share", "/config", "/config-dirs", "/run"}) {
    std::filesystem::create_directories(root + dir);
  }
  ::chmod((root + "/run").c_str(), 0700);
  setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home-share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/config-dirs").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  // No session bus and no display to start one for.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/k470-desktop-tests-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  k470::test::g_desktopRoot = dir;
  MakeDesktop(dir);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return result;
}
