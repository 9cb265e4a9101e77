/*
 * Decides the program's language at start and puts its catalog in use. ChooseLanguage asks the
 * settings file first and falls back to the environment, which LanguageOfLocale reads.
 * ChooseProgramLanguage needs no catalog for German. For English it tries the paths from
 * CatalogCandidates, nearest first, and installs the first catalog that loads. If none loads, it
 * falls back to German.
 */
#include "configtool/platform/language.h"

#include <filesystem>
#include <memory>

#include "configtool/platform/program_directory.h"
#include "configtool/platform/text.h"
#include "configtool/res/string_table.h"

namespace k470 {

Language LanguageOfLocale(std::string_view locale) {
  // "en" alone or followed by a territory, code set or modifier; "eo"
  // (Esperanto) or a made-up "english" are not English locales.
  if (locale.size() < 2 || !EqualsIgnoreCase(locale.substr(0, 2), "en")) return Language::German;
  // The compare ignores case, so "EN" and "En" count as English too.
  if (locale.size() == 2) return Language::English;
  const char next = locale[2];
  return next == '_' || next == '.' || next == '@' || next == '-' ? Language::English : Language::German;
}

Language LanguageFromEnvironment(const EnvLookup& env) {
  // If LANGUAGE is unset or empty, the LC_ variables below decide.
  if (std::optional<std::string> list = env("LANGUAGE"); list && !list->empty()) {
    // A list of languages by preference; the first one decides, so that
    // "de:en" stays German. Empty entries (":en") are skipped.
    std::string_view rest = *list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // The first non-empty entry decides even when it is not English: "fr:en" gives German. For
      // ":en", the first entry is empty, so "en" decides and the result is English.
      if (!entry.empty()) return LanguageOfLocale(entry);
      // A list of colons only ends here and falls through to the LC_ variables.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The first variable that is set and non-empty wins, so LC_ALL=C with LANG=en_US gives German.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (std::optional<std::string> value = env(name); value && !value->empty()) return LanguageOfLocale(*value);
  }
  return Language::German;
}

std::optional<Language> LanguageFromSettings(const SettingsStore& settings) {
  const std::optional<RegValue> value = settings.Query(LoadString(IDS_REG_KEY), LoadString(IDS_REG_LANGUAGE));
  // Any other value type, or any other text, returns nothing, so the environment decides.
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  if (EqualsIgnoreCase(value->text, "de")) return Language::German;
  if (EqualsIgnoreCase(value->text, "en")) return Language::English;
  return std::nullopt;
}

Language ChooseLanguage(const EnvLookup& env, const SettingsStore& settings) {
  if (std::optional<Language> chosen = LanguageFromSettings(settings)) return *chosen;
  return LanguageFromEnvironment(env);
}

std::vector<std::string> CatalogCandidates(const std::string& programDir, Language language) {
  const std::filesystem::path file = std::filesystem::path("share") / "locale" / LanguageCode(language) /
                                     "LC_MESSAGES" / (std::string(kCatalogDomain) + ".mo");
  std::vector<std::string> candidates;
  // An empty program directory means the current directory.
  std::filesystem::path dir(programDir.empty() ? "." : programDir);
  for (int level = 0; level < 4; ++level) {
    std::string candidate = (dir / file).lexically_normal().string();
    // Near the root the parents coincide ("/.." is "/").
    if (candidates.empty() || candidates.back() != candidate) candidates.push_back(std::move(candidate));
    // For "/opt/k/bin" the candidates lie below /opt/k/bin, /opt/k, /opt and /. Further up, "/.."
    // normalizes to "/", and the duplicate is dropped above.
    dir = (dir / "..").lexically_normal();
  }
  return candidates;
}

Language ChooseProgramLanguage(const std::string& programDir, const EnvLookup& env, const SettingsStore& settings) {
  const Language wanted = ChooseLanguage(env, settings);
  if (wanted == Language::German) {
    UseLanguage(Language::German, nullptr);
    return Language::German;
  }
  for (const std::string& path : CatalogCandidates(programDir, wanted)) {
    if (std::optional<MessageCatalog> catalog = MessageCatalog::Load(path)) {
      UseLanguage(wanted, std::make_unique<MessageCatalog>(std::move(*catalog)));
      // Returns the language UseLanguage reports as current, not simply the one that was wanted.
      return CurrentLanguage();
    }
  }
  // No candidate loaded, so the German built-in texts stay in use.
  UseLanguage(Language::German, nullptr);
  return Language::German;
}

Language ChooseProgramLanguage(int argc, char** argv) {
  const SettingsStore settings = SettingsStore::AtDefaultPath();
  // The program directory comes from the argv range; the environment is the process's own, and the
  // settings file is read from its default path.
  return ChooseProgramLanguage(RunningProgramDirectory({argv, argv + argc}), ProcessEnvironment, settings);
}

}  // namespace k470
