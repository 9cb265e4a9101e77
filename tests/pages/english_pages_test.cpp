// The main sheet in English: the pages, their lists and a message box speak
// English, and a person can look at the screenshots.
#include <gtest/gtest.h>

#include <memory>

#include "adapter_fixture.h"
#include "configtool/res/translation.h"
#include "tests/settings/english_catalog.h"

namespace k470::test {
namespace {

// English is switched on before the base SetUp, so everything the fixture builds speaks English; a
// failure prints the catalog path.
class EnglishPagesTest : public AdapterTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(testing_support::UseEnglish()) << testing_support::EnglishCatalogPath();
    AdapterTest::SetUp();
  }
  void TearDown() override {
    AdapterTest::TearDown();
    // German is restored after the base teardown, so later tests in the same process see German
    // texts again.
    UseLanguage(Language::German, nullptr);
  }
};

TEST_F(EnglishPagesTest, TheSheetAndItsPagesSpeakEnglish) {
  World().AddStation({.id = "Mobil", .type = sim::StationType::Handset, .name = "Lager"});
  World().Register("Mobil", "Basis");
  (*World().Find("Basis")->MutableTable()[1]).releaseSeconds = 655;
  Connect();
  ASSERT_EQ(World().OccupyData("Mobil"), sim::Result::Ok);
  host.RunFor(4000);

  EXPECT_EQ(sheet->Widget()->windowTitle().toStdString(), "Properties of the Lumora K471 Data");
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), "Configuration state");
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_RADIO_STATE), "Link established");
  CAdapterPage& local = Local();
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_TYPE), "Handset");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_LIST_GROUP), "Registered bases");
  EXPECT_EQ(local.GetDlgItemText(IDC_ADP_REGISTER), "Re&gister");
  CAdapterPage& partner = Partner();
  EXPECT_EQ(partner.GetDlgItemText(IDC_ADP_TYPE), "Base");
  EXPECT_EQ(partner.GetDlgItemText(IDC_ADP_LIST_GROUP), "Registered handsets");
  // The list finds its columns by their English headers as well.
  CStationListCtrl& list = *partner.PartnerList();
  ASSERT_EQ(list.GetColumnCount(), 3);
  EXPECT_EQ(list.GetColumnText(1), "Release");
  EXPECT_EQ(list.FindColumn("Data connection"), 2);
  EXPECT_EQ(list.GetItemText(0, 1), "by hand");
  EXPECT_EQ(list.GetItemText(1, 1), "after 10:55 min");
  EXPECT_EQ(list.GetItemText(1, 2), "X");

  // Each page is activated and its pending work run before its screenshot is saved; a null image
  // fails the test.
  for (int tab : {0, 1, kTabLocal, kTabPartner}) {
    sheet->SetActivePage(tab);
    host.RunPending();
    EXPECT_FALSE(SaveScreenshot(sheet->Widget(), "english_page_" + std::to_string(tab) + ".png").isNull());
  }
}

// Without any port, the search ends in the English form of the no-port message.
TEST_F(EnglishPagesTest, AMessageBoxIsEnglish) {
  Start();
  host.RunFor(30000);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().front(),
            "No COM port is available. If another program uses the port the Lumora Data is connected to, quit that "
            "program.");
}

}  // namespace
}  // namespace k470::test
