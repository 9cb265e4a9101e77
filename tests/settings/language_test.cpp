// The language in use: the choice from the environment and the settings
// file, the catalog reader, where the catalog is found and what a lookup
// gives in each language.
#include "configtool/platform/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "tests/settings/english_catalog.h"
#include "tests/settings/temp_dir.h"

namespace k470 {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Builds an EnvLookup over a fixed map. A missing name gives nullopt, while an entry with the
// value "" is passed on as "", so the cases can show that an empty variable counts as unset.
EnvLookup Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(LanguageChoiceTest, TheEnvironmentDecidesByGettextsPrecedence) {
  const Language de = Language::German;
  const Language en = Language::English;
  struct Case {
    std::map<std::string, std::string> env;
    Language expected;
  };
  // The precedence checked runs LANGUAGE, then LC_ALL, LC_MESSAGES and LANG. The first non-empty
  // entry of LANGUAGE decides even when it is not English: "fr:en" gives German. ":en" gives
  // English, and "" or "::" fall through to the other variables. When no variable names English
  // the result is German.
  const Case cases[] = {
      {{}, de},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "en"}}, en},
      {{{"LANG", "en_GB"}}, en},
      {{{"LANG", "en@shaw"}}, en},
      {{{"LANG", "EN_us.utf8"}}, en},
      {{{"LANG", "de_DE.UTF-8"}}, de},
      {{{"LANG", "fr_FR.UTF-8"}}, de},
      {{{"LANG", "C"}}, de},
      {{{"LANG", "C.UTF-8"}}, de},
      {{{"LANG", "POSIX"}}, de},
      {{{"LANG", ""}}, de},
      // Not English, though they start with "en".
      {{{"LANG", "eo"}}, de},
      {{{"LANG", "english"}}, de},
      {{{"LANG", "e"}}, de},
      // LC_MESSAGES before LANG, LC_ALL before both.
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, en},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, de},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}}, de},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, en},
      // An empty variable counts as unset.
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"}}, en},
      // LANGUAGE comes first, and its first entry decides.
      {{{"LANGUAGE", "en"}, {"LC_ALL", "de_DE.UTF-8"}}, en},
      {{{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}, de},
      {{{"LANGUAGE", "en_GB:de"}, {"LANG", "de_DE.UTF-8"}}, en},
      {{{"LANGUAGE", "fr:en"}, {"LANG", "en_US.UTF-8"}}, de},
      {{{"LANGUAGE", ":en"}}, en},
      {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, en},
      {{{"LANGUAGE", "::"}, {"LANG", "en_US.UTF-8"}}, en},
  };
  for (const Case& c : cases) {
    std::string described;
    // Names the environment of a failing case, for example "LANG=en_US.UTF-8 ".
    for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
    EXPECT_EQ(LanguageFromEnvironment(Env(c.env)), c.expected) << described;
  }
}

class LanguageSettingTest : public ::testing::Test {
 protected:
  // Writes a registry export with one value line under the key that the store reads.
  void Store(const std::string& valueLine) {
    WriteFile(store.Path(),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\Lumora]\n" + valueLine +
                  "\n");
  }

  TempDir dir;
  SettingsStore store{dir / "Lumora.reg"};
};

TEST_F(LanguageSettingTest, TheSettingOverridesTheLocale) {
  const EnvLookup english = Env({{"LANG", "en_US.UTF-8"}});
  const EnvLookup german = Env({{"LANG", "de_DE.UTF-8"}});
  struct Case {
    const char* line;  // nullptr: no file
    Language withEnglishLocale;
    Language withGermanLocale;
  };
  // Each case runs under an English and a German locale. A value that selects a language, in any
  // letter case, wins under both locales. Anything else gives the locale's choice.
  const Case cases[] = {
      {nullptr, Language::English, Language::German},
      {"\"Language\"=\"en\"", Language::English, Language::English},
      {"\"Language\"=\"de\"", Language::German, Language::German},
      {"\"Language\"=\"EN\"", Language::English, Language::English},
      // Values that choose nothing leave it to the locale.
      {"\"Language\"=\"fr\"", Language::English, Language::German},
      {"\"Language\"=\"\"", Language::English, Language::German},
      {"\"Language\"=\"en_US\"", Language::English, Language::German},
      {"\"Language\"=dword:00000001", Language::English, Language::German},
      {"\"Language\"=\"de", Language::English, Language::German},
  };
  for (const Case& c : cases) {
    // Removed first, so each case starts without a file and a case with no line really has none.
    std::filesystem::remove(store.Path());
    if (c.line != nullptr) Store(c.line);
    const std::string described = c.line != nullptr ? c.line : "no file";
    EXPECT_EQ(ChooseLanguage(english, store), c.withEnglishLocale) << described;
    EXPECT_EQ(ChooseLanguage(german, store), c.withGermanLocale) << described;
  }
}

// ---- the catalog reader ----

void PutWord(std::string& bytes, size_t at, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xff);
  }
}

// A catalog as msgfmt lays it out (without the optional hash table).
std::string MakeCatalog(const std::vector<std::pair<std::string, std::string>>& messages, bool bigEndian = false) {
  // Header of 28 bytes, then the table of originals, the table of translations with 8 bytes
  // (length, offset) per entry each, then the strings. With six messages the originals' table is
  // at 28, the translations' at 76 and the strings start at 124. Word 4, the revision, and word
  // 20, the hash table's size, stay 0.
  const size_t count = messages.size();
  const size_t originals = 28;
  const size_t translations = originals + 8 * count;
  std::string bytes(translations + 8 * count, '\0');
  PutWord(bytes, 0, 0x950412de, bigEndian);
  PutWord(bytes, 8, static_cast<uint32_t>(count), bigEndian);
  PutWord(bytes, 12, static_cast<uint32_t>(originals), bigEndian);
  PutWord(bytes, 16, static_cast<uint32_t>(translations), bigEndian);
  // The hash offset is set to the end of the tables, where the strings begin.
  PutWord(bytes, 24, static_cast<uint32_t>(bytes.size()), bigEndian);
  for (size_t i = 0; i < count; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::string& text = side == 0 ? messages[i].first : messages[i].second;
      const size_t table = side == 0 ? originals : translations;
      PutWord(bytes, table + 8 * i, static_cast<uint32_t>(text.size()), bigEndian);
      // Each offset is the size before appending, and the length leaves out the NUL that follows.
      // Each original is followed by its translation, so the strings of the two tables interleave.
      PutWord(bytes, table + 8 * i + 4, static_cast<uint32_t>(bytes.size()), bigEndian);
      bytes += text;
      bytes.push_back('\0');
    }
  }
  return bytes;
}

// Holds a header entry with an empty original, a context entry with \x04 between context and text,
// a plural with NUL between its forms, and an entry whose translation is empty.
const std::vector<std::pair<std::string, std::string>> kMessages = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Abbrechen", "Cancel"},
    {std::string("Angemeldete %s\x04Teilnehmer"), "handsets"},
    {"Teilnehmer", "Handset"},
    {std::string("Datei\0Dateien", 13), std::string("file\0files", 10)},
    {"Unübersetzt", ""},
};

TEST(MessageCatalogTest, ReadsMessagesContextsAndBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    std::optional<MessageCatalog> catalog = MessageCatalog::Parse(MakeCatalog(kMessages, bigEndian));
    ASSERT_TRUE(catalog) << bigEndian;
    EXPECT_STREQ(catalog->Find("", "Abbrechen"), "Cancel");
    EXPECT_STREQ(catalog->Find("Angemeldete %s", "Teilnehmer"), "handsets");
    EXPECT_STREQ(catalog->Find("", "Teilnehmer"), "Handset");
    EXPECT_EQ(catalog->Find("andere", "Teilnehmer"), nullptr);
    EXPECT_EQ(catalog->Find("", "Angemeldete %s"), nullptr);
    // The first form of a plural entry; the header and empty texts are no messages.
    EXPECT_STREQ(catalog->Find("", "Datei"), "file");
    EXPECT_EQ(catalog->Find("", ""), nullptr);
    EXPECT_EQ(catalog->Find("", "Unübersetzt"), nullptr);
    // Of the six entries, the header and the empty translation are not counted.
    EXPECT_EQ(catalog->Size(), 4u);
  }
}

TEST(MessageCatalogTest, RefusesWhatIsNoCatalog) {
  // One message: 28 header bytes and 16 table bytes end at 44, "Abbrechen" and its NUL run from 44
  // to 54, and "Cancel" and its NUL from 54 to 61.
  const std::string good = MakeCatalog({{"Abbrechen", "Cancel"}});
  ASSERT_TRUE(MessageCatalog::Parse(good));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", ""});
  // 19 bytes do not cover the 28-byte header.
  cases.push_back({"short header", good.substr(0, 19)});
  // Cuts into "Cancel" and its NUL.
  cases.push_back({"cut in the strings", good.substr(0, good.size() - 4)});
  std::string magic = good;
  magic[0] = 'x';
  cases.push_back({"wrong magic", magic});
  std::string revision = good;
  // The major revision is the upper 16 bits: 2 << 16 is 0x20000.
  PutWord(revision, 4, 2u << 16, false);
  cases.push_back({"major revision 2", revision});
  std::string count = good;
  // 1000 entries would need tables reaching far past the 61 bytes.
  PutWord(count, 8, 1000, false);
  cases.push_back({"more entries than the tables hold", count});
  std::string offset = good;
  // Word 32 is the offset of the first original string, word 28 its length, and word 16 the
  // translations' table offset.
  PutWord(offset, 28 + 4, 0xfffffff0u, false);
  cases.push_back({"a string past the end", offset});
  std::string length = good;
  PutWord(length, 28, 0xffffffffu, false);
  cases.push_back({"a length past the end", length});
  std::string table = good;
  PutWord(table, 16, 0xfffffffcu, false);
  cases.push_back({"the translations' table past the end", table});
  for (const Case& c : cases) EXPECT_FALSE(MessageCatalog::Parse(c.bytes)) << c.what;
  // A minor revision is compatible.
  std::string minor = good;
  // Revision 1 sets only the lower 16 bits, the minor revision.
  PutWord(minor, 4, 1, false);
  EXPECT_TRUE(MessageCatalog::Parse(minor));
}

// ---- where the catalog is found, and what the lookups give ----

class LanguageInUseTest : public ::testing::Test {
 protected:
  // Puts German back without a catalog, so no English from one test carries over into the next.
  ~LanguageInUseTest() override { UseLanguage(Language::German, nullptr); }

  // A program directory two levels below a tree with the build's catalog.
  std::string ProgramBelowCatalog() {
    // Puts a copy of the build's catalog under dir/share/locale and returns dir/lib/k470, two
    // levels below dir, so that the search has to climb to find it.
    const std::string locale = dir / "share/locale/en/LC_MESSAGES";
    std::filesystem::create_directories(locale);
    std::filesystem::copy_file(testing_support::EnglishCatalogPath(), locale + "/k470-tools.mo");
    std::filesystem::create_directories(dir / "lib/k470");
    return dir / "lib/k470";
  }

  TempDir dir;
  SettingsStore settings{dir / "Lumora.reg"};
};

TEST_F(LanguageInUseTest, CandidatesRunUpFromTheProgramsDirectory) {
  // One candidate per directory from the program's own up to the root, each with
  // share/locale/<language>/LC_MESSAGES appended. For the deeper program the list is expected to
  // end at /usr, not at the root.
  EXPECT_EQ(CatalogCandidates("/usr/bin", Language::English),
            (std::vector<std::string>{"/usr/bin/share/locale/en/LC_MESSAGES/k470-tools.mo",
                                      "/usr/share/locale/en/LC_MESSAGES/k470-tools.mo",
                                      "/share/locale/en/LC_MESSAGES/k470-tools.mo"}));
  EXPECT_EQ(CatalogCandidates("/usr/libexec/k470-tools/medium", Language::English).back(),
            "/usr/share/locale/en/LC_MESSAGES/k470-tools.mo");
}

TEST_F(LanguageInUseTest, EnglishComesFromTheCatalogAndGermanStaysAsWritten) {
  // Read before any switch, so it is the German text as written.
  const std::string german = LoadString(IDS_MB_CANCEL);
  ASSERT_EQ(german, "Abbrechen");
  const std::string program = ProgramBelowCatalog();

  // ChooseProgramLanguage both chooses the language and puts it in use, which the following lines
  // check.
  EXPECT_EQ(ChooseProgramLanguage(program, Env({{"LANG", "en_US.UTF-8"}}), settings), Language::English);
  EXPECT_EQ(CurrentLanguage(), Language::English);
  EXPECT_EQ(LoadString(IDS_MB_CANCEL), "Cancel");
  EXPECT_EQ(LoadString(IDS_PAGE_PARTNER), "Partner Station");
  // The same German text, told apart by its context.
  EXPECT_EQ(LoadString(IDS_ADP_TYPE_HANDSET), "Handset");
  EXPECT_EQ(LoadString(IDS_ADP_GROUP_HANDSETS), "handsets");
  // Data stays as it is, and so does every text under a source scope.
  EXPECT_EQ(LoadString(IDS_REG_COM_PORT), "ComPort");
  EXPECT_EQ(LoadString(IDS_TRACE_TITLE), "### V 2 4 - T R A C E (alle an der V.24 eingehenden Zeichen)");
  EXPECT_EQ(LoadString(IDS_OPT_RATE_19200), "19200");
  EXPECT_EQ(LoadSourceString(IDS_MB_CANCEL), "Abbrechen");
  {
    const SourceTextScope source;
    EXPECT_EQ(LoadString(IDS_MB_CANCEL), "Abbrechen");
  }
  EXPECT_EQ(LoadString(IDS_MB_CANCEL), "Cancel");

  // LANG=C switches back to German, and lookups give the same text as before.
  EXPECT_EQ(ChooseProgramLanguage(program, Env({{"LANG", "C"}}), settings), Language::German);
  EXPECT_EQ(LoadString(IDS_MB_CANCEL), german);
}

TEST_F(LanguageInUseTest, NoCatalogMeansGerman) {
  std::filesystem::create_directories(dir / "bin");
  // With English asked for but no catalog found, German stays in use.
  EXPECT_EQ(ChooseProgramLanguage(dir / "bin", Env({{"LANG", "en_US.UTF-8"}}), settings), Language::German);
  EXPECT_EQ(LoadString(IDS_MB_CANCEL), "Abbrechen");
  // Nor does a file that is no catalog.
  std::filesystem::create_directories(dir / "share/locale/en/LC_MESSAGES");
  // A file that fails to parse counts as no catalog.
  WriteFile(dir / "share/locale/en/LC_MESSAGES/k470-tools.mo", "not a catalog");
  EXPECT_EQ(ChooseProgramLanguage(dir / "bin", Env({{"LANG", "en_US.UTF-8"}}), settings), Language::German);
  EXPECT_EQ(LoadString(IDS_MB_CANCEL), "Abbrechen");
}


// ---- the English catalog against the texts of the programs ----

// The printf directives of a text, in order ("%%" is none).
std::vector<std::string> Directives(const std::string& text) {
  // Flags, width or *, precision, length modifier and conversion. "%%" matches too and is then
  // dropped, so "100 %%" adds nothing.
  static const std::regex directive(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp%])");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), directive); it != std::sregex_iterator(); ++it) {
    if (it->str() != "%%") found.push_back(it->str());
  }
  return found;
}

class EnglishCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog = MessageCatalog::Load(testing_support::EnglishCatalogPath());
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
    // catalog.
    ASSERT_TRUE(catalog) << testing_support::EnglishCatalogPath();
  }

  // Every text with its context, as the programs look it up.
  struct Source {
    std::string where;
    const char* context;
    std::string text;
  };
  // Collects translated, non-empty strings with their contexts, and dialog captions and control
  // texts with no context. Empty texts are skipped because the catalog has no entry for "".
  static std::vector<Source> AllSources() {
    std::vector<Source> sources;
    for (const auto& [id, text] : AllStrings()) {
      if (IsTranslatedString(id) && *text != '\0') {
        sources.push_back({"string " + std::to_string(id), StringContext(id), text});
      }
    }
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
      const std::string where = "dialog " + std::to_string(dialog.id);
      if (*dialog.caption != '\0') sources.push_back({where, nullptr, dialog.caption});
      for (const ControlTemplate& control : dialog.controls) {
        if (*control.text != '\0') sources.push_back({where + "/" + std::to_string(control.id), nullptr, control.text});
      }
    }
    return sources;
  }

  std::optional<MessageCatalog> catalog;
};

TEST_F(EnglishCatalogTest, EveryTextHasAnEnglishTextWithTheSameDirectives) {
  const std::vector<Source> sources = AllSources();
  ASSERT_GT(sources.size(), 150u);
  for (const Source& source : sources) {
    // A missing context is looked up as the empty context.
    const char* english = catalog->Find(source.context != nullptr ? source.context : "", source.text);
    ASSERT_NE(english, nullptr) << source.where << ": \"" << source.text << "\" has no English text";
    // Compared in order, so a swapped, added or dropped directive fails the case.
    EXPECT_EQ(Directives(english), Directives(source.text)) << source.where << ": " << english;
  }
}

TEST_F(EnglishCatalogTest, TheDirectiveCheckSeesOrderAndNumber) {
  EXPECT_EQ(Directives("nach %.2d:%.2d min, 100 %% von %s"), (std::vector<std::string>{"%.2d", "%.2d", "%s"}));
  EXPECT_NE(Directives("Gerät %s, Prozeß %d"), Directives("process %d, device %s"));
  EXPECT_NE(Directives("%s und %s"), Directives("%s"));
}

TEST_F(EnglishCatalogTest, DialogTemplatesAreTranslatedInOnePlace) {
  // The language in use gets its own copy of the fixture's catalog.
  UseLanguage(Language::English, std::make_unique<MessageCatalog>(*catalog));
  const DialogTemplate* english = FindDialogTemplate(IDD_PIN);
  const DialogTemplate* german = FindSourceDialogTemplate(IDD_PIN);
  // The English template is a separate object; the German source template is left unchanged.
  ASSERT_NE(english, german);
  EXPECT_STREQ(english->caption, "Register");
  EXPECT_STREQ(english->Find(IDC_CANCEL)->text, "Cancel");
  EXPECT_STREQ(german->Find(IDC_CANCEL)->text, "Abbrechen");
  // Places, kinds and the rest stay those of the template.
  ASSERT_EQ(english->controls.size(), german->controls.size());
  for (size_t i = 0; i < german->controls.size(); ++i) {
    EXPECT_EQ(english->controls[i].id, german->controls[i].id);
    EXPECT_EQ(english->controls[i].w, german->controls[i].w);
  }
  // InLanguageInUse maps the German template to the same English object that FindDialogTemplate
  // returned.
  EXPECT_EQ(&InLanguageInUse(*german), english);
  UseLanguage(Language::German, nullptr);
  // Back in German, FindDialogTemplate returns the source template itself.
  EXPECT_EQ(FindDialogTemplate(IDD_PIN), german);
}

}  // namespace
}  // namespace k470
