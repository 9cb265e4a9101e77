// Screenshots of both adapter pages with a simulated base and handsets
// linked, written as artefacts for people to look at (the PIN dialogs' own
// tests take theirs).
#include <gtest/gtest.h>

#include <utility>

#include "pages_fixture.h"

namespace k470::test {
namespace {

class AdapterScreensTest : public PagesTest {
 public:
  // The default world (handset "Werkstatt" at base "Büro") with a second
  // handset "Lager" that holds the base's data connection, released after
  // 90 s, and an entry of a station that is not simulated.
  void BuildWorld() {
    World().AddStation({.id = "Mobil", .type = sim::StationType::Handset, .name = "Lager"});
    World().Register("Mobil", "Basis");
    World().AddForeignEntry("Basis", 3, "Altes Gerät");
    sim::Station* base = World().Find("Basis");
    (*base->MutableTable()[1]).releaseSeconds = 90;
    (*base->MutableTable()[0]).releaseSeconds = 0;
    (*World().Find("Lokal")->MutableTable()[0]).releaseSeconds = 0;
  }
  // Each adapter page in its turn, as the user opens it.
  void SaveBothPages(const std::string& localName, const std::string& partnerName) {
    for (const auto& [tab, name] : {std::pair{kTabLocal, localName}, std::pair{kTabPartner, partnerName}}) {
      sheet->SetActivePage(tab);
      host.RunPending();
      EXPECT_FALSE(SaveScreenshot(sheet->Widget(), name).isNull()) << name;
    }
  }
};

TEST_F(AdapterScreensTest, BothAdapterPagesWithALocalHandsetLinkedToItsBase) {
  BuildWorld();
  AttachSimulator(AddPort("COM1"));
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(3000);
  ASSERT_EQ(World().OccupyData("Mobil"), sim::Result::Ok);
  host.RunFor(7000);

  SaveBothPages("pages_local_handset.png", "pages_partner_base.png");
}

TEST_F(AdapterScreensTest, BothAdapterPagesWithALocalBaseLinkedToAHandset) {
  BuildWorld();
  AttachSimulator(AddPort("COM1"), "Basis");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(10000);

  SaveBothPages("pages_local_base.png", "pages_partner_handset.png");
}

}  // namespace
}  // namespace k470::test
