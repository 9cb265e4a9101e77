// The values behind the no-detection check box: what one apply writes, how
// a start reads any combination of them (files written by the number alone
// read as they always did), and a ticked box with no port selected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <functional>

#include "configtool/platform/app_settings.h"
#include "configtool/res/dialogs.h"
#include "pages_fixture.h"
#include "tests/settings/temp_dir.h"

namespace k470::test {
namespace {

TEST(StoredPortValuesTest, OneApplyWritesTheNumberTheNameAndTheFlag) {
  struct Case {
    bool flag;
    const char* name;
    uint32_t number;
    const char* storedName;
  };
  const Case cases[] = {
      {true, "COM4", 4, "COM4"},         {true, "COM12", 0, "COM12"}, {true, "/dev/pts/3", 0, "/dev/pts/3"},
      {false, "COM4", 0, ""},            {false, "/dev/pts/3", 0, ""}, {true, "", 0, ""},
  };
  for (const Case& c : cases) {
    const std::vector<RegUpdate> values = StoredPortValues(c.flag, c.name);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "ComPort");
    EXPECT_EQ(values[0].value, RegValue::Dword(c.number)) << c.name;
    EXPECT_EQ(values[1].name, "ComPortName");
    EXPECT_EQ(values[1].value, RegValue::String(c.storedName)) << c.name;
    EXPECT_EQ(values[2].name, "NoDetection");
    EXPECT_EQ(values[2].value, RegValue::Dword(c.flag ? 1 : 0)) << c.name;
  }
}

TEST_F(PagesTest, AStartReadsEitherValueAsNoDetection) {
  struct Case {
    const char* lines;
    bool noDetection;
    const char* hint;
  };
  const Case cases[] = {
      {"", false, ""},
      {"\"ComPort\"=dword:00000003\n", true, "COM3"},
      {"\"ComPort\"=dword:00000000\n", false, ""},
      {"\"ComPortName\"=\"COM12\"\n", true, "COM12"},
      {"\"ComPort\"=dword:00000003\n\"ComPortName\"=\"/dev/pts/3\"\n", true, "/dev/pts/3"},
      {"\"ComPort\"=dword:00000000\n\"ComPortName\"=\"\"\n", false, ""},
      // A name of another type is no name.
      {"\"ComPortName\"=dword:00000001\n", false, ""},
      {"\"ComPortName\"=hex(2):43,00,4f,00,4d,00,33,00,00,00\n", false, ""},
      // The box ticked while no port was selected.
      {"\"ComPort\"=dword:00000000\n\"ComPortName\"=\"\"\n\"NoDetection\"=dword:00000001\n", true, ""},
      {"\"NoDetection\"=dword:00000000\n", false, ""},
      {"\"NoDetection\"=\"1\"\n", false, ""},
  };
  for (const Case& c : cases) {
    WriteSettings(c.lines);
    SettingsStore store(settingsPath);
    const DefaultNames names = CAppSettings(store).LoadDefaultNames();
    EXPECT_EQ(names.port.noDetection, c.noDetection) << c.lines;
    EXPECT_EQ(names.port.portName, c.hint) << c.lines;
    // The number alone still reads by its own rule.
    EXPECT_EQ(CAppSettings(store).LoadStoredPort().noDetection, std::string(c.lines).find("dword:00000003") !=
                                                                    std::string::npos)
        << c.lines;
  }
}

TEST_F(PagesTest, TheBoxTickedWithoutAPortSurvivesARestart) {
  // The search at start finds nothing, so no port is selected.
  AddPort("COM1");
  Start();
  host.RunFor(30000);
  ASSERT_EQ(General().SelectedPortName(), "");
  General().GetDlgItemAs<QAbstractButton>(IDC_GEN_NO_DETECTION)->click();
  sheet->PressApply();

  Stop();
  system.attempts.clear();
  host.ClearMessageBoxes();
  Start();
  host.RunFor(30000);
  EXPECT_TRUE(General().IsDlgButtonChecked(IDC_GEN_NO_DETECTION));
  EXPECT_TRUE(system.attempts.empty());
  EXPECT_TRUE(host.MessageBoxes().empty());
}

struct SettingsFault {
  const char* name;
  // Done to the settings file while the program runs.
  std::function<void(PagesTest&)> spoil;
  // What the file holds after the apply: the values (true) or what the
  // fault left there untouched (false).
  bool written;
};

class SettingsFaultTest : public PagesTest, public ::testing::WithParamInterface<SettingsFault> {};

TEST_P(SettingsFaultTest, ApplyNeitherFailsNorTearsTheFile) {
  const SettingsFault& c = GetParam();
  WriteSettings("\"ComPort\"=dword:00000000\n\"ExtraPorts\"=\"rfcomm0\"\n");
  AttachScripted(AddPort("COM2"));
  Start();
  ASSERT_TRUE(RunUntilConnected());
  c.spoil(*this);
  std::error_code error;
  const std::string before =
      std::filesystem::is_regular_file(settingsPath, error) ? testing_support::ReadFile(settingsPath) : "";
  General().GetDlgItemAs<QAbstractButton>(IDC_GEN_NO_DETECTION)->click();
  sheet->PressApply();
  host.RunFor(5000);
  // The program goes on as if nothing happened: no box, the adapter in use.
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_CONFIG);
  if (c.written) {
    ASSERT_TRUE(Setting("ComPortName").has_value());
    EXPECT_EQ(Setting("ComPortName")->text, "COM2");
    EXPECT_EQ(Setting("NoDetection")->number, 1u);
  } else if (std::filesystem::is_regular_file(settingsPath, error)) {
    EXPECT_EQ(testing_support::ReadFile(settingsPath), before);
  }
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(settingsDir, error)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name, "Lumora.reg");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFaultTest,
    ::testing::Values(
        SettingsFault{"Deleted", [](PagesTest& t) { std::filesystem::remove(t.settingsPath); }, true},
        // Not a registry export any more: it is not ours to overwrite.
        SettingsFault{"Corrupt",
                      [](PagesTest& t) { testing_support::WriteFile(t.settingsPath, "\x01\x02 not a settings file\n"); },
                      false},
        // Cannot be written at all (its place is a directory now; that stops
        // root too).
        SettingsFault{"Unwritable",
                      [](PagesTest& t) {
                        std::filesystem::remove(t.settingsPath);
                        std::filesystem::create_directories(t.settingsPath + "/locked");
                      },
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k470::test
