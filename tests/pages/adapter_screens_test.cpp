// Screenshots of both adapter pages with a simulated base and handsets
// linked, and of the three PIN dialogs, written as artefacts for people to
// look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include "configtool/pages/station_list_ctrl.h"
#include "configtool/res/dialogs.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

void Save(QWidget* widget, const std::string& name) {
  ASSERT_TRUE(widget->grab().save(QString::fromStdString(ArtefactPath(name)), "PNG")) << name;
}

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
};

TEST_F(AdapterScreensTest, BothAdapterPagesWithALocalHandsetLinkedToItsBase) {
  BuildWorld();
  AttachSimulator(AddPort("COM1"));
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(3000);
  ASSERT_EQ(World().OccupyData("Mobil"), sim::Result::Ok);
  host.RunFor(7000);

  sheet->SetActivePage(kTabLocal);
  host.RunPending();
  Save(sheet->Widget(), "pages_local_handset.png");
  sheet->SetActivePage(kTabPartner);
  host.RunPending();
  Save(sheet->Widget(), "pages_partner_base.png");
}

TEST_F(AdapterScreensTest, BothAdapterPagesWithALocalBaseLinkedToAHandset) {
  BuildWorld();
  AttachSimulator(AddPort("COM1"), "Basis");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(10000);

  sheet->SetActivePage(kTabLocal);
  host.RunPending();
  Save(sheet->Widget(), "pages_local_base.png");
  sheet->SetActivePage(kTabPartner);
  host.RunPending();
  Save(sheet->Widget(), "pages_partner_handset.png");
}

}  // namespace
}  // namespace k470::test
