// The hardware and firmware versions on the local page after every reading
// of the adapter from scratch: at start, after the restart of a type change
// or a delivery-state reset, and after a partner choice. Their answers come
// after the rest of the station has been read, and without a radio link no
// later reading of the station follows that would show them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "adapter_fixture.h"

namespace k470::test {
namespace {

constexpr const char* kHardware = "HW 3.4";
constexpr const char* kFirmware = "03.07";

struct VersionCase {
  const char* name;
  // What the user does once the adapter has been found (nothing: the page
  // had its window before the detection ended).
  std::function<void(AdapterTest&)> operation;
};
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class VersionsTest : public AdapterTest, public ::testing::WithParamInterface<VersionCase> {
 public:
  // A handset registered at two bases that are both out of range: no radio
  // link ever comes up.
  void SetUp() override {
    AdapterTest::SetUp();
    World().AddStation({.id = "Solo", .type = sim::StationType::Handset, .name = "Solo", .hardware = kHardware,
                        .firmware = kFirmware});
    World().AddStation({.id = "Fern1", .type = sim::StationType::Base, .name = "Fern eins"});
    World().AddStation({.id = "Fern2", .type = sim::StationType::Base, .name = "Fern zwei"});
    World().Register("Solo", "Fern1");
    World().Register("Solo", "Fern2", -1, -1, false);
    World().SetInRange("Fern1", false);
    World().SetInRange("Fern2", false);
  }
  void ExpectVersions() {
    EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_HARDWARE), kHardware);
    EXPECT_EQ(Local().GetDlgItemText(IDC_ADP_FIRMWARE), kFirmware);
  }
};

TEST_P(VersionsTest, TheVersionsAreShownOnceTheAdapterHasBeenReadAgain) {
  const VersionCase& c = GetParam();
  if (!c.operation) {
    adapter = &AttachSimulator(AddPort("COM1"), "Solo");
    // Answers that take a moment, as on a real line, so the pages are
    // opened while the detection runs.
    adapter->SetFaults({.replyDelayMs = 100});
    Start();
    Local();
    Partner();
    // The page has its window before the adapter has been read.
    ASSERT_NE(sheet->GetPort().GetState(), LINK_CONFIG);
    ASSERT_TRUE(RunUntilConnected());
    host.RunFor(8000);
    ExpectVersions();
    return;
  }
  Connect("Solo");
  ExpectVersions();
  c.operation(*this);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(RunUntilConnected());
  host.RunFor(8000);
  ExpectVersions();
}

INSTANTIATE_TEST_SUITE_P(
    Readings, VersionsTest,
    ::testing::Values(VersionCase{"AtStart", {}},
                      VersionCase{"AfterATypeChange",
                                  [](AdapterTest& t) {
                                    t.host.ScriptMessageBox(IDYES);
                                    t.Click(t.Local(), IDC_ADP_CHANGE_TYPE);
                                  }},
                      VersionCase{"AfterADeliveryStateReset",
                                  [](AdapterTest& t) {
                                    t.host.ScriptMessageBox(IDOK);
                                    t.Click(t.Local(), IDC_ADP_RESET);
                                  }},
                      VersionCase{"AfterAPartnerChoice",
                                  [](AdapterTest& t) {
                                    t.SelectLine(1);
                                    t.Click(t.Local(), IDC_ADP_CONNECT);
                                    t.host.RunFor(8000);
                                    ASSERT_EQ(t.sheet->GetSession().GetPartnerIndex(), 1);
                                  }}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k470::test
