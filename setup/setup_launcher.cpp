/*
 * Finds the first "*.inf" in the directory and hands it to the launcher with the install verb.
 * Each outcome maps to an exit code: a missing script and a failed launch are each reported
 * through report, under one fixed caption, before their code is returned.
 */
#include "setup/setup_launcher.h"

#include "configtool/platform/file_search.h"

namespace k470 {
namespace {

constexpr const char* kCaption = "Setup.exe";
constexpr const char* kNoScriptText = "Installation failed\nNo install.inf scriptfile found";
constexpr const char* kUsageText = "Installation failed\nusage: setup [install.inf]";
constexpr const char* kScriptPattern = "*.inf";

}  // namespace

int RunSetup(const std::string& directory, IShellLauncher& launcher, const SetupErrorReporter& report) {
  auto script = FindFirstMatch(directory, kScriptPattern);
  if (!script) {
    report(kCaption, kNoScriptText);
    return SETUP_NO_SCRIPT;
  }
  const std::string file = directory.empty() ? *script : directory + "/" + *script;
  if (!ShellSucceeded(launcher.ShellExecute(kVerbInstall, file, {}))) {
    report(kCaption, kUsageText);
    return SETUP_NOT_STARTED;
  }
  return SETUP_STARTED;
}

}  // namespace k470
