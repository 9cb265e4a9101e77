// Which language a program speaks, decided once at its start: the settings
// file's "Language" ("de" or "en") when it holds one of those, else the
// user's locale, by the precedence gettext gives it: the first entry of
// LANGUAGE, then LC_ALL, LC_MESSAGES, LANG (an empty variable counts as
// unset). A locale of English ("en", "en_GB.UTF-8", "en@...") means
// English; every other language, C, POSIX and no setting at all mean
// German, the program's own language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/settings_store.h"
#include "configtool/res/translation.h"

namespace k470 {

// The catalogs' name under share/locale/<language>/LC_MESSAGES/.
inline constexpr std::string_view kCatalogDomain = "k470-tools";

// The language a locale name stands for ("en_US.UTF-8", "de", "C").
Language LanguageOfLocale(std::string_view locale);
// The language the environment asks for.
Language LanguageFromEnvironment(const EnvLookup& env);
// The settings file's choice: nothing when "Language" is missing, not a
// string, or neither "de" nor "en" (in any case).
std::optional<Language> LanguageFromSettings(const SettingsStore& settings);
// The settings' choice, else the environment's.
Language ChooseLanguage(const EnvLookup& env, const SettingsStore& settings);

// Where the catalog of a language may lie, nearest first: share/locale
// below the program's directory and below each of its three parents. The
// installed programs (<prefix>/bin, <prefix>/libexec/k470-tools/medium)
// find <prefix>/share/locale that way, the programs of a build tree, one or
// two levels below its top, the catalogs the build puts there, and a
// medium's programs a share/locale beside them.
std::vector<std::string> CatalogCandidates(const std::string& programDir, Language language);

// Chooses the language and puts its catalog in use (UseLanguage). A
// language whose catalog is missing or unreadable leaves the German texts.
// Returns the language in use. Call it once, before any thread starts.
Language ChooseProgramLanguage(const std::string& programDir, const EnvLookup& env, const SettingsStore& settings);
// The same for a program's main: its directory from the arguments, the
// process environment and the settings file at its default place.
Language ChooseProgramLanguage(int argc, char** argv);

}  // namespace k470
