// Texts in the language in use. German is the source: every text is written
// in German where the program uses it, and a catalog per further language
// (a gettext .mo file made from po/<language>.po) maps the German text, with
// an optional context, to its translation. Without a catalog, or for a text
// the catalog lacks, the German text is shown, byte for byte.
//
// The catalog is read by our own reader, not by libintl: gettext() only
// translates once setlocale() has succeeded for a locale other than C, so a
// machine without generated locales (containers, test machines, a fresh
// minimal install) would show German to a user who asked for English, and
// the settings file's choice could not override the locale at all.
//
// The language is chosen once, at the start of a program and before any
// thread runs (ChooseProgramLanguage in configtool/platform/language.h);
// from then on the catalog never changes, so lookups need no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace k470 {

enum class Language {
  German,   // the source texts
  English,
};

// "de" / "en": the catalog's folder name and the settings file's value.
const char* LanguageCode(Language language);

// The messages of one .mo file (GNU gettext's binary catalog: a header of
// 32-bit words in either byte order, then two tables of length and offset
// pairs for the originals and the translations). A context is stored before
// its text, separated by '\x04', as msgfmt writes it. Plural forms are not
// used by our programs; of such an entry the first form is kept.
class MessageCatalog {
 public:
  // Nothing when the bytes are not a well-formed catalog: wrong magic
  // number, an unknown major revision, or a table or string that reaches
  // past the end.
  static std::optional<MessageCatalog> Parse(std::string_view bytes);
  // Nothing when the file cannot be read or does not parse.
  static std::optional<MessageCatalog> Load(const std::string& path);

  // The translation, or null when the catalog has none (an empty msgstr
  // counts as none). The pointer lives as long as the catalog.
  const char* Find(std::string_view context, std::string_view source) const;
  size_t Size() const { return messages_.size(); }

 private:
  std::unordered_map<std::string, std::string> messages_;  // key: [context '\x04'] source
};

// Puts the catalog in use for the language (German takes no catalog; a null
// catalog shows the German texts). Meant for the start of a program and for
// tests; the catalogs put in use are kept until the process ends, since
// texts already handed out point into them.
void UseLanguage(Language language, std::unique_ptr<MessageCatalog> catalog);
// The language whose texts are shown: English only while an English
// catalog is in use.
Language CurrentLanguage();
// Counts the calls of UseLanguage, so that what is made from the texts of
// one catalog (translated dialog templates) can tell when it is stale.
uint64_t LanguageGeneration();

// The text in the language in use: the translation, or source itself.
const char* Tr(const char* source);
// The same for a source text that needs a context to tell its uses apart.
const char* TrContext(const char* context, const char* source);
std::string Tr(const std::string& source);

// While one lives, lookups give the German source texts: for what is an
// interface rather than text to read (k470ctl's JSON). Meant for the one
// thread that looks texts up; scopes nest.
class SourceTextScope {
 public:
  SourceTextScope();
  ~SourceTextScope();
  SourceTextScope(const SourceTextScope&) = delete;
  SourceTextScope& operator=(const SourceTextScope&) = delete;
};

// Marks a German text for the catalog's extraction where it is not looked
// up at once (tables of texts); the lookup happens where it is shown.
#define N_(text) text

}  // namespace k470
