// setup: hands the installation script that lies beside it to the
// installer and ends at once, without waiting for the installation.
//
// The script is the first "*.inf" of the directory (names matched without
// regard to case, the first in byte order); the command line is not read.
// The exit code follows the Unix convention.
#pragma once

#include <functional>
#include <string>

#include "configtool/platform/shell_launch.h"

namespace k470 {

enum SetupExitCode : int {
  SETUP_STARTED = 0,      // the installer was started with the script
  SETUP_NO_SCRIPT = 1,    // the directory holds no "*.inf"
  SETUP_NOT_STARTED = 2,  // no installer is named, or it could not be started
};

// Shows one of the two error texts (caption, text).
using SetupErrorReporter = std::function<void(const std::string& caption, const std::string& text)>;

// Finds the script in directory (empty: the current directory, and the
// script is handed over by its bare name), launches it with the verb
// "install", and reports a failure. Returns the exit code.
int RunSetup(const std::string& directory, IShellLauncher& launcher, const SetupErrorReporter& report);

}  // namespace k470
