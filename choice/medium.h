// The installation medium as the setup chooser sees it: the folders below
// the program's own folder, one per language and purpose, and the old
// configuration tool's uninstall entry in the settings.
//
//   config/<language>/*.inf   one installation script per language; the
//                             German one also names the brand
//   update/german/*.exe       the firmware-update program (German), which
//                             also carries the old firmware's version
//   update/english/*.exe      the firmware-update program (other languages)
//   reader/<language>/*.exe   the PDF reader's installer
//
// <language> is english, german, french or italian. Folder and file names
// are matched without regard to case, and the first match in byte order is
// taken (see configtool/platform/file_search.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/settings_store.h"

namespace k470 {

enum Language : int {
  LANG_ENGLISH = 0,
  LANG_GERMAN = 1,
  LANG_FRENCH = 2,
  LANG_ITALIAN = 3,
};
constexpr int kLanguageCount = 4;

// "config/<language>", "reader/<language>"; "update/german" for German and
// "update/english" for every other language.
std::string ConfigFolder(int language);
std::string UpdateFolder(int language);
std::string ReaderFolder(int language);

// root joined with folder, each part of folder spelled as on the medium
// where it exists there, else as written.
std::string MediumFolderPath(const std::string& root, std::string_view folder);
// The full path of the first file in folder (below root) whose name
// matches pattern; nothing when the folder is missing or holds none.
std::optional<std::string> FindOnMedium(const std::string& root, std::string_view folder, std::string_view pattern);

// The old tool's uninstall command: the uninstall string split at its first
// blank into the program and the text of its parameters, which are split
// into words as the program would split them (SplitCommandWords).
struct UninstallCommand {
  std::string program;
  std::vector<std::string> parameters;
};
// Nothing when the string holds no blank: such a string starts nothing.
std::optional<UninstallCommand> SplitUninstallString(std::string_view text);

// The string value "UninstallString" of the old tool's uninstall key in the
// settings; nothing when the key or the value is missing or not a string.
std::optional<std::string> ReadUninstallString(const SettingsStore& settings);

}  // namespace k470
