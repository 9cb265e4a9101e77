/*
 * Answers --help and --version before a program parses its own switches. FindStandardOption picks
 * the first whole-argument match, VersionBanner formats the About-box version followed by the
 * four-part file version, and AnswerStandardOption writes the chosen text to stdout and turns the
 * outcome into an exit status.
 */
#include "configtool/platform/standard_options.h"

#include <cstdio>

namespace k470 {

StandardOption FindStandardOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    // Arguments after "--" are never options: {"--", "--help"} gives kNone.
    if (argument == "--") break;
    if (argument == "--help") return StandardOption::kHelp;
    if (argument == "--version") return StandardOption::kVersion;
  }
  return StandardOption::kNone;
}

std::string VersionBanner(std::string_view program, const FileVersion& version) {
  uint32_t ms = 0;
  char letter = ' ';
  VersionFields(version, ms, letter);
  std::string banner = FormatAboutVersion(std::string(program), ms, letter);
  // A blank letter would leave a trailing blank before the parenthesis.
  if (banner.ends_with(' ')) banner.pop_back();
  return banner + " (" + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build) + "." + std::to_string(version.revision) + ")\n";
}

std::string VersionBanner(std::string_view program) { return VersionBanner(program, ProgramFileVersion()); }

std::optional<int> AnswerStandardOption(int argc, char** argv, std::string_view program, std::string_view helpText) {
  // argv[0] is the program's name and is skipped; with argc 0 the list is empty.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string text;
  switch (FindStandardOption(arguments)) {
    case StandardOption::kNone:
      return std::nullopt;
    case StandardOption::kHelp:
      text = helpText;
      break;
    case StandardOption::kVersion:
      text = VersionBanner(program);
      break;
  }
  // "--help > /dev/full" must not report success.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace k470
