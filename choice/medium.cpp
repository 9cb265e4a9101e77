/*
 * Maps languages to the medium's folders, finds files there with case ignored, and reads and
 * splits the old tool's uninstall command from the settings store.
 */
#include "choice/medium.h"

#include "choice/res/choice_strings.h"
#include "configtool/platform/file_search.h"
#include "configtool/platform/shell_launch.h"

namespace k470 {
namespace {

const char* const kLanguageFolders[kLanguageCount] = {"english", "german", "french", "italian"};

const char* LanguageFolder(int language) {
  // Any out-of-range language falls back to German, so 7 gives "german".
  return (language >= 0 && language < kLanguageCount) ? kLanguageFolders[language] : kLanguageFolders[LANG_GERMAN];
}

}  // namespace

std::string ConfigFolder(int language) { return std::string("config/") + LanguageFolder(language); }

std::string UpdateFolder(int language) {
  // Only German has its own update folder; French maps to "update/english".
  return std::string("update/") + LanguageFolder(language == LANG_GERMAN ? LANG_GERMAN : LANG_ENGLISH);
}

std::string ReaderFolder(int language) { return std::string("reader/") + LanguageFolder(language); }

std::string MediumFolderPath(const std::string& root, std::string_view folder) {
  // Without an existing case-insensitive match, root and folder are joined plainly, adding '/'
  // only after a non-empty root without one: "/media" gives "/media/config/german", and "" gives
  // "config/german".
  if (auto resolved = ResolveIgnoringCase(root, folder)) return *resolved;
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  path += folder;
  return path;
}

std::optional<std::string> FindOnMedium(const std::string& root, std::string_view folder,
                                        std::string_view pattern) {
  auto dir = ResolveIgnoringCase(root, folder);
  if (!dir) return std::nullopt;
  auto name = FindFirstMatch(*dir, pattern);
  if (!name) return std::nullopt;
  return *dir + "/" + *name;
}

std::optional<UninstallCommand> SplitUninstallString(std::string_view text) {
  // This splits at the first blank, so "/opt/t/uninst -q x" gives the program "/opt/t/uninst" and
  // the words of "-q x".
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return UninstallCommand{std::string(text.substr(0, blank)), SplitCommandWords(text.substr(blank + 1))};
}

std::optional<std::string> ReadUninstallString(const SettingsStore& settings) {
  auto value = settings.Query(LoadChoiceString(IDS_CHOICE_UNINSTALL_KEY), LoadChoiceString(IDS_CHOICE_UNINSTALL_VALUE));
  // Only REG_SZ and REG_EXPAND_SZ values count as strings.
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  return value->text;
}

}  // namespace k470
