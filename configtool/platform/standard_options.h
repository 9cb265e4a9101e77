// --help and --version, which every program of the project answers. They
// are looked for before a program reads anything else of its command line,
// and only as whole arguments: a program's own switches keep their rules
// (K470prop's are substrings of the whole text, so "v24trace--help" is the
// trace switch and asks for no help; k470ctl does not take "--vers" for
// "--version").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/version.h"

namespace k470 {

enum class StandardOption { kNone, kHelp, kVersion };

// The first of "--help" and "--version" among the arguments (without the
// program's name); a "--" ends the search, so a file may have either name.
StandardOption FindStandardOption(const std::vector<std::string>& arguments);

// The answer to --version: the program's name and version as its About box
// shows them, then the release they belong to, e.g.
// "K470prop, Version 1.023b (1.23.0.2)\n".
std::string VersionBanner(std::string_view program, const FileVersion& version);
std::string VersionBanner(std::string_view program);

// For main(): when argv asks for help or the version, writes helpText or
// the version banner to standard output and returns the exit status (0, or
// 1 when the text could not be written); otherwise nothing.
std::optional<int> AnswerStandardOption(int argc, char** argv, std::string_view program, std::string_view helpText);

}  // namespace k470
