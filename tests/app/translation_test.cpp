// The dialogs in both languages: every control's text, and each text the
// program puts into a control later, fits the control's rectangle with the
// pinned font; within each dialog the mnemonics are unique.
#include <gtest/gtest.h>

#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "configtool/platform/text.h"
#include "configtool/protocol/station_data.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/res/translation.h"
#include "configtool/widgets/template_builder.h"
#include "tests/app/gui_support.h"
#include "tests/settings/english_catalog.h"

namespace k470::test {
namespace {

// Every dialog template that both the fit test and the mnemonic test walk; kPages below lists the
// subset that sit in the property sheet, so the mnemonic test also counts the sheet's own buttons
// for them.
constexpr uint32_t kAllTemplates[] = {IDD_GENERAL_PAGE, IDD_MODE_PAGE, IDD_ADAPTER_PAGE, IDD_ABOUT,
                                     IDD_PIN,          IDD_CHANGE_PIN, IDD_WAIT,         IDD_REGISTRATION};
constexpr uint32_t kPages[] = {IDD_GENERAL_PAGE, IDD_MODE_PAGE, IDD_ADAPTER_PAGE};

// The longest names the texts put in for their %s: the USB model's device
// name, and a station name of the most characters an adapter keeps.
constexpr const char* kDevice = "Lumora K475 Data";
// Twenty characters, put in by the format string of IDS_GEN_DATA_HELD_BY, so that the data-state
// control is checked against its widest text.
constexpr const char* kStationName = "Partnerstation 12345";

// Parameterised over the two languages; German is the program's default, so SetUp only switches
// for English, and the assert stops the test, printing the catalog path, when that catalog cannot
// be loaded.
class Languages : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    if (GetParam() == Language::English) {
      ASSERT_TRUE(testing_support::UseEnglish()) << testing_support::EnglishCatalogPath();
    }
  }
  // Restores German after every case, so that a test that runs later starts from the default
  // whatever order the parameters run in.
  void TearDown() override { UseLanguage(Language::German, nullptr); }

  // Only used to label failure messages with the language under test.
  const char* Name() const { return GetParam() == Language::English ? "English" : "German"; }
};

// A dialog built once for measuring: the parent widget exists from construction so BuildTemplate
// has somewhere to put the controls, controls maps control ids to the built widgets, and dialog is
// the template they came from.
struct Built {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  ControlMap controls;
  const DialogTemplate* dialog = nullptr;
};

// The id must name an existing template, since the result of FindDialogTemplate is dereferenced
// without a check.
Built Build(uint32_t id) {
  Built built;
  built.dialog = FindDialogTemplate(id);
  BuildTemplate(*built.dialog, built.window.get(), built.controls);
  return built;
}

TEST_P(Languages, EveryTemplateTextFitsItsControl) {
  for (uint32_t id : kAllTemplates) {
    // TextsCutOff lists the texts that do not fit, so comparing with an empty vector passes on
    // none and prints every offending text on failure.
    EXPECT_EQ(TextsCutOff(*FindDialogTemplate(id)), std::vector<std::string>{}) << Name() << ": dialog " << id;
  }
}

// The texts the program puts into controls while it runs.
struct Placed {
  // Dialog and control ids locate the rectangle; text is already loaded and formatted in the
  // current language.
  uint32_t dialog;
  uint32_t control;
  std::string text;
};

// Strings are loaded when this runs, so it must be called after SetUp has switched the language;
// with() puts one argument into a format string's %s.
std::vector<Placed> PlacedTexts() {
  auto text = [](uint32_t id) { return LoadString(id); };
  auto with = [](uint32_t id, const std::string& argument) { return Format(LoadString(id).c_str(), argument.c_str()); };
  std::vector<Placed> placed;
  for (uint32_t id : {IDS_GEN_INIT, IDS_GEN_UNKNOWN, IDS_GEN_PORT_NO_PORT, IDS_GEN_PORT_NO_STATION,
                      IDS_GEN_PORT_NO_ANSWER, IDS_GEN_PORT_CONFIG, IDS_GEN_PORT_AWAITING_RETURN}) {
    placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_PORT_STATE, text(id)});
  }
  for (uint32_t id : {IDS_GEN_INIT, IDS_GEN_UNKNOWN, IDS_GEN_RADIO_UNREGISTERED, IDS_GEN_RADIO_NO_LINK,
                      IDS_GEN_CONNECTED}) {
    placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_RADIO_STATE, text(id)});
  }
  placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_DATA_STATE, text(IDS_GEN_DATA_AVAILABLE)});
  placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_DATA_STATE, with(IDS_GEN_DATA_HELD_BY, kStationName)});
  placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_DATA_BUTTON, text(IDS_GEN_BUTTON_OCCUPY)});
  placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_DATA_BUTTON, text(IDS_GEN_BUTTON_RELEASE)});
  placed.push_back({IDD_GENERAL_PAGE, IDC_GEN_PORT_GROUP, with(IDS_SHEET_PORT_GROUP, kDevice)});
  placed.push_back({IDD_MODE_PAGE, IDC_MODE_EXPLANATION, with(IDS_MODE_EXPLAIN_CHOOSE, kDevice)});
  // Each operating mode appears once as a list entry and once inside each of the two explanation
  // texts, which name the chosen mode.
  for (int row = 0; row < static_cast<int>(OperatingModeTable.GetSize()); ++row) {
    placed.push_back({IDD_MODE_PAGE, IDC_MODE_MODE_LIST, OperatingModeTable.GetText(row)});
    for (uint32_t id : {IDS_MODE_EXPLAIN_MANUAL, IDS_MODE_EXPLAIN_AUTOMATIC}) {
      placed.push_back({IDD_MODE_PAGE, IDC_MODE_EXPLANATION, with(id, OperatingModeTable.GetText(row))});
    }
  }
  for (int row = 0; row < static_cast<int>(ParityTable.GetSize()); ++row) {
    placed.push_back({IDD_MODE_PAGE, IDC_MODE_PARITY_LIST, ParityTable.GetText(row)});
  }
  for (int row = 0; row < static_cast<int>(FlowControlTable.GetSize()); ++row) {
    placed.push_back({IDD_MODE_PAGE, IDC_MODE_PROTOCOL_LIST, FlowControlTable.GetText(row)});
  }
  // The group caption is formatted with each group name in turn, so the widest combination is
  // among these four.
  for (uint32_t id : {IDS_ADP_GROUP_HANDSETS, IDS_ADP_GROUP_BASES, IDS_ADP_GROUP_PARTNERS, IDS_ADP_GROUP_TERMINALS}) {
    placed.push_back({IDD_ADAPTER_PAGE, IDC_ADP_LIST_GROUP, with(IDS_ADP_GROUP_CAPTION, text(id))});
  }
  for (uint32_t id : {IDS_ADP_TYPE_BASE, IDS_ADP_TYPE_HANDSET, IDS_ADP_TYPE_UNKNOWN}) {
    placed.push_back({IDD_ADAPTER_PAGE, IDC_ADP_TYPE, text(id)});
  }
  placed.push_back({IDD_ADAPTER_PAGE, IDC_ADP_REGISTER, text(IDS_BUTTON_REGISTER)});
  placed.push_back({IDD_ADAPTER_PAGE, IDC_ADP_REGISTER, text(IDS_BUTTON_REGISTER_BASE)});
  for (uint32_t id : {IDS_WAITTEXT_REGISTER, IDS_WAITTEXT_DEREGISTER, IDS_WAITTEXT_CHANGE_PIN, IDS_WAITTEXT_CHANGE_TYPE,
                      IDS_WAITTEXT_CHECK_TYPE, IDS_WAITTEXT_FACTORY_RESET}) {
    placed.push_back({IDD_WAIT, IDC_WAIT_TEXT, text(id)});
  }
  placed.push_back({IDD_ABOUT, IDC_ABOUT_DESCRIPTION, with(IDS_ABOUT_DESCRIPTION, kDevice)});
  // The sheet's buttons are as wide as a dialog's OK.
  for (uint32_t id : {IDS_SHEET_OK, IDS_SHEET_CANCEL, IDS_SHEET_APPLY, IDS_SHEET_HELP}) {
    // IDD_PIN is used only because it has an IDC_OK whose rectangle gives that width.
    placed.push_back({IDD_PIN, IDC_OK, text(id)});
  }
  return placed;
}

TEST_P(Languages, EveryTextPlacedWhileRunningFitsItsControl) {
  std::map<uint32_t, Built> dialogs;
  for (const Placed& p : PlacedTexts()) {
    // Each dialog is built only the first time one of its texts comes up and then reused; the
    // window is held by unique_ptr, so moving Built into the map leaves the widget where it was.
    if (!dialogs.count(p.dialog)) dialogs.emplace(p.dialog, Build(p.dialog));
    const Built& built = dialogs.at(p.dialog);
    const ControlTemplate* c = built.dialog->Find(p.control);
    // A listed control missing from its template ends the test here rather than dereferencing
    // null.
    ASSERT_NE(c, nullptr);
    // TextCutOff returns an empty string when the text fits the built control with the template's
    // rectangle.
    EXPECT_EQ(TextCutOff(built.controls.at(p.control), *c, p.text), "") << Name() << ": dialog " << p.dialog;
  }
}

// The mnemonic of a text, lower case, or 0.
QChar Mnemonic(const std::string& text) {
  // "&&" is an escaped ampersand and is skipped as a pair; the loop stops one before the end, so a
  // trailing '&' yields nothing. Example: "A&&B &Name" skips the pair at 1, finds '&' at 5 and
  // returns 'n'.
  const QString q = QString::fromStdString(text);
  for (qsizetype i = 0; i + 1 < q.size(); ++i) {
    if (q[i] != '&') continue;
    if (q[i + 1] == '&') {
      ++i;
      continue;
    }
    return q[i + 1].toLower();
  }
  return QChar();
}

TEST_P(Languages, MnemonicsAreUniqueWithinEachDialog) {
  for (uint32_t id : kAllTemplates) {
    const DialogTemplate* dialog = FindDialogTemplate(id);
    std::vector<std::string> texts;
    for (const ControlTemplate& c : dialog->controls) {
      // Static controls with CTL_NOPREFIX show '&' literally, so their texts have no mnemonic and
      // are left out.
      if (c.kind == ControlKind::Static && (c.style & CTL_NOPREFIX) != 0) continue;
      texts.push_back(c.text);
    }
    // A page shares its window with the sheet's buttons.
    if (std::find(std::begin(kPages), std::end(kPages), id) != std::end(kPages)) {
      for (uint32_t text : {IDS_SHEET_OK, IDS_SHEET_CANCEL, IDS_SHEET_APPLY, IDS_SHEET_HELP}) {
        texts.push_back(LoadString(text));
      }
    }
    // Texts are grouped by lower-cased key, so '&N' and '&n' collide; texts without a mnemonic are
    // not counted.
    std::map<QChar, std::vector<std::string>> byKey;
    for (const std::string& text : texts) {
      if (QChar key = Mnemonic(text); !key.isNull()) byKey[key].push_back(text);
    }
    for (const auto& [key, users] : byKey) {
      // The German adapter page shares N between "&Name:" and "A&nmelden",
      // as the program always had it; its mnemonics move the focus in turn.
      const bool sharedOfOld = GetParam() == Language::German && id == IDD_ADAPTER_PAGE && key == QChar('n');
      if (sharedOfOld) continue;
      // On failure the message names the first and the last text that use the key.
      EXPECT_EQ(users.size(), 1u) << Name() << ": dialog " << id << ": '" << QString(key).toStdString()
                                  << "' in \"" << users.front() << "\" and \"" << users.back() << "\"";
    }
  }
}

// The lambda gives each instantiated test the suffix German or English instead of an index.
INSTANTIATE_TEST_SUITE_P(BothLanguages, Languages, ::testing::Values(Language::German, Language::English),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(info.param == Language::English ? "English" : "German");
                         });

}  // namespace
}  // namespace k470::test
