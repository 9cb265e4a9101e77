// The medium's programs run from a folder whose name is not UTF-8 - a
// medium written on another system, here a folder named in Latin-1. They
// run as the user starts them: the real programs, copied into that folder,
// offscreen, with the user's hands (tests/e2e/user_hands_plugin.cpp)
// clicking through their windows. Everything they start records its
// arguments, so what they found beside them shows in what arrives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/medium/medium_fixture.h"

extern char** environ;

namespace k470 {
namespace {

using test::MediumTree;
using testing_support::ReadFile;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

// "Médien-Été" in Latin-1: no UTF-8 sequence.
const std::string kLatin1Folder = "M\xE9" "dien-\xC9t\xE9";

// A program of ours, started by its own id and ended by it.
class Program {
 public:
  ~Program() { Kill(); }
  bool Start(const std::string& path, const std::vector<std::string>& env, const std::string& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
  }
  // Waits for the end; its exit code, or -1 when it did not end in time
  // (or by a signal).
  int Wait(std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t result = waitpid(pid_, &status, WNOHANG);
      if (result == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// Waits for a file another process writes; its content, or empty.
std::string AwaitFile(const std::string& path, std::chrono::seconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (Clock::now() > until) return std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ReadFile(path);
}

// A script that writes its arguments, one a line, to out (complete once
// out exists).
std::string Recorder(const std::string& out) {
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part' && mv '" + out + ".part' '" +
         out + "'\n";
}

class MediumFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root / kLatin1Folder;
    std::filesystem::create_directories(folder);
  }
  // The program, copied into the folder as it lies on a medium.
  std::string CopyProgram(const std::string& built) {
    const std::string copy = folder + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, copy);
    ::chmod(copy.c_str(), 0755);
    return copy;
  }
  // Offscreen, with the hands, settings and installer of the test only.
  std::vector<std::string> Environment(const std::string& hands) const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + root.path(),
            "K470_SETTINGS=" + root / "none.reg",
            "K470_INSTALLER=" + root / "install",
            "K470_PORTS=",
            "QT_QPA_PLATFORM=offscreen",
            std::string("QT_PLUGIN_PATH=") + K470_PLUGIN_DIR,
            "QT_QPA_GENERIC_PLUGINS=k470userhands",
            "K470_E2E_HANDS=" + hands};
  }

  MediumTree root;
  std::string folder;
};

TEST_F(MediumFolderTest, ChoiceFindsTheWholeMediumAndStartsItsPrograms) {
  const std::string program = CopyProgram(CHOICE_PATH);
  const std::string medium = kLatin1Folder + "/";
  root.Add(medium + "config/german/k470.inf", "[Version]\r\n");
  root.Add(medium + "config/english/k470.inf", "[Version]\r\n");
  root.Add(medium + "update/german/update.exe", Recorder(root / "update.args"), true);
  root.Add(medium + "reader/german/AcroRd32.exe", "MZ");
  root.Add("install", Recorder(root / "install.args"), true);

  // The language group is there only when the English script was found;
  // Install ends the program.
  Program choice;
  ASSERT_TRUE(choice.Start(program,
                           Environment("wait 1000=&English; press Firmware Update; await " + root / "update.args" +
                                       "; press Install"),
                           root / "choice.err"));
  EXPECT_EQ(choice.Wait(std::chrono::seconds(30)), 0) << ReadFile(root / "choice.err");
  EXPECT_EQ(ReadFile(root / "update.args"), "noconfig\n");
  EXPECT_EQ(AwaitFile(root / "install.args", std::chrono::seconds(10)), folder + "/config/german/k470.inf\n");
}

TEST_F(MediumFolderTest, HelpOpensTheManualBesideTheProgram) {
  const std::string program = CopyProgram(K470PROP_PATH);
  root.Add(kLatin1Folder + "/handbuch.pdf", "%PDF-1.4\n");
  // A desktop of the test's own, whose viewer for PDF files records what
  // it is asked to open.
  const std::string desktop = root / "desktop";
  root.Add("desktop/share/mime/globs2", "50:application/pdf:*.pdf\n");
  root.Add("desktop/viewer", Recorder(desktop + "/opened"), true);
  root.Add("desktop/share/applications/k470-test-viewer.desktop",
           "[Desktop Entry]\nType=Application\nName=K470 test viewer\nNoDisplay=true\n"
           "Exec=" + desktop + "/viewer %f\nMimeType=application/pdf;\n");
  root.Add("desktop/share/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=k470-test-viewer.desktop;\n");
  for (const char* dir : {"desktop/home-share", "desktop/config", "desktop/config-dirs"}) root.AddFolder(dir);
  // Without a port the program says so first.
  std::vector<std::string> env = Environment("message kein COM-Anschlu\xC3\x9F; press OK; press Hilfe");
  for (const std::string& variable :
       {"XDG_DATA_DIRS=" + desktop + "/share", "XDG_DATA_HOME=" + desktop + "/home-share",
        "XDG_CONFIG_HOME=" + desktop + "/config", "XDG_CONFIG_DIRS=" + desktop + "/config-dirs"}) {
    env.push_back(variable);
  }

  Program prop;
  ASSERT_TRUE(prop.Start(program, env, root / "prop.err"));
  EXPECT_EQ(AwaitFile(desktop + "/opened", std::chrono::seconds(20)), folder + "/handbuch.pdf\n")
      << ReadFile(root / "prop.err");
}

}  // namespace
}  // namespace k470
