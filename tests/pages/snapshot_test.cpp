// The program's snapshot hook (K470_SCREENSHOT) and screenshots of both
// pages with a simulated adapter, written as artefacts for people to look
// at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "configtool/app/program_hooks.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/translation.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

// Reads the whole file as bytes. A missing file leaves the stream empty, so the result is an empty
// string, and the comparison with the description fails instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two adapters are attached: COM1 on the default world, and COM2 on its own base "Zweit", so the
// later port change has an adapter to find. The hook records every description and writes a PNG
// snapshot into the settings directory.
TEST_F(PagesTest, TheHookRunsOnceWhenTheFoundAdapterHasBeenReadAndDescribesThePages) {
  AttachSimulator(AddPort("COM1"));
  World().AddStation({.id = "Zweit", .type = sim::StationType::Base, .name = "Zweitgerät"});
  AttachSimulator(AddPort("COM2"), "Zweit");
  std::vector<std::string> descriptions;
  const std::string png = settingsDir + "/sheet.png";
  // The hook is installed in Start's callback, before the sheet runs, so the very first adapter
  // shown is caught.
  Start("", [&] {
    General().SetAdapterShownHook([&](CRadynPropSheet& shown) {
      descriptions.push_back(DescribeSheet(shown));
      EXPECT_TRUE(WriteSheetSnapshot(shown, png));
    });
  });
  // Waits up to 30 s of the host's clock for the first call. The expected text is one key=value
  // line per field: the general page first, then the local station, then the partner, then the
  // release time.
  ASSERT_TRUE(host.RunUntil([&] { return !descriptions.empty(); }, 30000));
  // Once the first status poll has found the radio link and the partner
  // has been read, both adapter pages are described too.
  EXPECT_EQ(descriptions[0],
            "port=COM1\n"
            "port_state=Konfigurationszustand\n"
            "radio_state=Verbindung hergestellt\n"
            "data_connection=Datenverbindung verfügbar.\n"
            "partner=Büro\n"
            "product=Lumora K471 Data\n"
            "station_name=Werkstatt\n"
            "mode=AT-Befehle ( PC-seitig )\n"
            "title=Eigenschaften des Lumora K471 Data\n"
            "local_name=Werkstatt\n"
            "local_type=Teilnehmer\n"
            "local_hardware=HW 2.1\n"
            "local_firmware=02.14\n"
            "local_slot0=Büro [partner]\n"
            "local_slot1=Freier Anmeldeplatz\n"
            "local_slot2=Freier Anmeldeplatz\n"
            "local_slot3=Freier Anmeldeplatz\n"
            "local_slot4=Freier Anmeldeplatz\n"
            "local_slot5=Freier Anmeldeplatz\n"
            "partner_name=Büro\n"
            "partner_type=Basis\n"
            "partner_hardware=HW 2.1\n"
            "partner_firmware=02.14\n"
            "partner_slot0=Werkstatt [own] [manuell]\n"
            "partner_slot1=Freier Anmeldeplatz\n"
            "partner_slot2=Freier Anmeldeplatz\n"
            "partner_slot3=Freier Anmeldeplatz\n"
            "partner_slot4=Freier Anmeldeplatz\n"
            "partner_slot5=Freier Anmeldeplatz\n"
            "local_release_time=manuell\n");
  // The snapshot writer also leaves the hook's exact description beside the PNG under png +
  // ".txt". The image must have the sheet widget's size, and no ".txt.part" file may remain once
  // writing is done.
  EXPECT_EQ(ReadFile(png + ".txt"), descriptions[0]);
  QImage image(QString::fromStdString(png));
  EXPECT_EQ(image.size(), sheet->Widget()->size());
  EXPECT_FALSE(std::filesystem::exists(png + ".txt.part"));

  // Once per run: a port change finds another adapter without a second
  // snapshot.
  ChoosePort("COM2");
  // Connected on COM2 plus 5 s gives time for a status poll and a read. A single recorded
  // description shows the hook did not fire a second time.
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(5000);
  EXPECT_EQ(sheet->GetPort().GetCurrentPort(), "COM2");
  EXPECT_EQ(descriptions.size(), 1u);
}

TEST_F(PagesTest, TheHookWaitsForAnAdapterThatWasFound) {
  AttachSimulator(AddPort("COM1"));
  int calls = 0;
  // The user opens the port by hand: that is a port change, and counts.
  Start("com0", [&] { General().SetAdapterShownHook([&](CRadynPropSheet&) { ++calls; }); });
  // "com0" names no attached port, so nothing is found for 10 s and the hook must stay silent.
  host.RunFor(10000);
  EXPECT_EQ(calls, 0);
  ChoosePort("COM1");
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(1000);
  // Exactly one call, made after the port opened by hand has connected and been read.
  EXPECT_EQ(calls, 1);
}

TEST_F(PagesTest, WithoutARadioPartnerTheHookRunsAfterTheFirstStatusPoll) {
  // The default simulation is replaced by a fresh one that holds only a lone base with two slots,
  // so the adapter has no radio partner at all.
  sim::Simulation& world = *(simulation = std::make_unique<sim::Simulation>(host.Clock()));
  world.GetWorld().AddStation({.id = "Allein", .type = sim::StationType::Base, .name = "Allein", .slots = 2});
  AttachSimulator(AddPort("COM1"), "Allein");
  std::string description;
  Start("", [&] { General().SetAdapterShownHook([&](CRadynPropSheet& shown) { description = DescribeSheet(shown); }); });
  // Even without a partner the hook fires after the first poll. The partner fields come out empty,
  // with type "unbekannt", and the release time is empty.
  ASSERT_TRUE(host.RunUntil([&] { return !description.empty(); }, 30000));
  EXPECT_NE(description.find("radio_state=Keine Anmeldung\n"), std::string::npos) << description;
  EXPECT_NE(description.find("local_slot1=Freier Anmeldeplatz\npartner_name=\npartner_type=unbekannt\n"),
            std::string::npos)
      << description;
  EXPECT_NE(description.find("local_release_time=\n"), std::string::npos) << description;
}

// Both pages with a simulated handset whose radio link to its base is up.
TEST_F(PagesTest, ScreenshotsOfBothPagesWithASimulatedAdapter) {
  // Sets the local station's line settings before the port is opened. The mode page is later
  // expected to show "Direktverbindung" at 57600.
  World().Find("Lokal")->MutableLine() = {.mode = 0, .bitRate = 9, .format = '3', .flowControl = 2, .localFlow = true};
  AttachSimulator(AddPort("COM1"));
  // A second port with no simulator behind it, so the port list holds more than one entry in the
  // screenshots.
  AddPort("/dev/virtual-usb0");
  Start();
  ASSERT_TRUE(RunUntilConnected());
  // 15 s lets the status polls settle the radio and data states, which the two assertions below
  // require before the first picture.
  host.RunFor(15000);
  ASSERT_EQ(General().GetDlgItemText(IDC_GEN_RADIO_STATE), Tr("Verbindung hergestellt"));
  ASSERT_EQ(General().GetDlgItemText(IDC_GEN_DATA_STATE), Tr("Datenverbindung verfügbar."));

  QImage connection = sheet->Widget()->grab().toImage();
  ASSERT_TRUE(connection.save(QString::fromStdString(ArtefactPath("pages_connection.png")), "PNG"));

  sheet->SetActivePage(kTabMode);
  // Runs the work queued by the page switch so the mode page is fully filled before it is grabbed.
  host.RunPending();
  ASSERT_EQ(SelectedText(sheet->GetModePage(), IDC_MODE_MODE_LIST), Tr("Direktverbindung"));
  ASSERT_EQ(SelectedText(sheet->GetModePage(), IDC_MODE_BIT_RATE_LIST), "57600");
  QImage direct = sheet->Widget()->grab().toImage();
  ASSERT_TRUE(direct.save(QString::fromStdString(ArtefactPath("pages_mode_direct.png")), "PNG"));

  // Selects entry 3 of the mode list so the third picture shows the page in that mode.
  Choose(sheet->GetModePage(), IDC_MODE_MODE_LIST, 3);
  QImage automatic = sheet->Widget()->grab().toImage();
  ASSERT_TRUE(automatic.save(QString::fromStdString(ArtefactPath("pages_mode_automatic.png")), "PNG"));
  // Switching pages must not resize the sheet: the pictures of both pages have the same size.
  EXPECT_EQ(connection.size(), direct.size());
}

}  // namespace
}  // namespace k470::test
