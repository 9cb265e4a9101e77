// An adapter that goes away (unplugged, its terminal closed) is waited for
// on the connection page and opened again by itself when it is back, with
// one notice in the status text and no message box; the user's unapplied
// edits (on the operating-mode and the adapter pages) are kept for the same
// adapter and dropped for another one.
#include <gtest/gtest.h>

#include <algorithm>

#include "configtool/res/dialogs.h"
#include "adapter_fixture.h"

namespace k470::test {
namespace {

constexpr const char* kPort = "/dev/virtual-usb0";
constexpr const char* kAwaiting = "Warte auf Wiederanschluß";

class ReplugTest : public AdapterTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    usb = &AddPort(kPort);
    AttachSimulator(*usb);
    Start();
    ASSERT_TRUE(RunUntilConnected());
    // An edit the user has not applied yet.
    const int index = Combo(Mode(), IDC_MODE_MODE_LIST)->findText("Direktverbindung");
    ASSERT_GE(index, 0);
    Choose(Mode(), IDC_MODE_MODE_LIST, index);
    ASSERT_EQ(Mode().IsModified(), 1);
    edited = Mode().ModeIndex();
    // And one on the local station's page.
    Edit(Local(), IDC_ADP_NAME)->selectAll();
    Type(Local(), IDC_ADP_NAME, "Halle");
    ASSERT_EQ(Local().IsModified(), 1);
  }
  size_t Attempts() const { return static_cast<size_t>(std::count(system.attempts.begin(), system.attempts.end(), kPort)); }
  bool Connected() { return sheet->GetPort().GetState() == LINK_CONFIG && sheet->GetOperation() == OP_IDLE; }

  VirtualPort* usb = nullptr;
  int edited = -1;
};

TEST_F(ReplugTest, TheLostAdapterIsWaitedForAndOpenedAgainWithTheEditsKept) {
  usb->Unplug();
  host.RunFor(500);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  EXPECT_EQ(General().GetDlgItemText(IDC_GEN_PORT_STATE), kAwaiting);
  EXPECT_EQ(SelectedText(General(), IDC_GEN_PORT_LIST), kPort);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Mode().IsModified(), 1);
  EXPECT_EQ(Local().IsModified(), 1);

  // Nothing is tried while it is gone.
  host.RunFor(20000);
  EXPECT_EQ(Attempts(), 1u);
  EXPECT_TRUE(BoxTexts().empty());

  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(Attempts(), 2u);
  EXPECT_EQ(General().PortStateText(), "Konfigurationszustand");
  EXPECT_FALSE(General().AwaitingReturn());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(host.WaitCursorCount(), 0);
  // The same adapter: the edit is still there to be applied.
  EXPECT_EQ(Mode().IsModified(), 1);
  EXPECT_EQ(Mode().ModeIndex(), edited);
  EXPECT_EQ(Local().IsModified(), 1);
  EXPECT_EQ(Edit(Local(), IDC_ADP_NAME)->text().toStdString(), "Halle");

  // Gone a second time, back a second time.
  usb->Unplug();
  host.RunFor(2000);
  EXPECT_EQ(General().PortStateText(), kAwaiting);
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ReplugTest, AnotherAdapterOnThePortDropsTheEditsMadeForTheFirst) {
  World().AddStation({.id = "Fremd", .type = sim::StationType::Base, .name = "Anderes Gerät"});
  usb->Unplug();
  host.RunFor(1000);
  simulation->Attach(*usb, "Fremd");
  usb->Plug();
  ASSERT_TRUE(host.RunUntil([&] { return Connected(); }, 10000));
  host.RunFor(1500);
  EXPECT_EQ(sheet->GetSession().GetStationName(true), "Anderes Gerät");
  EXPECT_EQ(Mode().IsModified(), 0);
  EXPECT_EQ(Mode().ModeIndex(), sheet->GetSession().GetMode());
  EXPECT_EQ(Local().IsModified(), 0);
  EXPECT_EQ(Edit(Local(), IDC_ADP_NAME)->text().toStdString(), "Anderes Gerät");
  EXPECT_FALSE(sheet->IsApplyEnabled());
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ReplugTest, ChoosingAPortEndsTheWait) {
  AddPort("COM2");
  Stop();
  Start();
  ASSERT_TRUE(RunUntilConnected());
  usb->Unplug();
  host.RunFor(1000);
  ASSERT_TRUE(General().AwaitingReturn());
  ChoosePort("COM2");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(General().AwaitingReturn());
  host.ClearMessageBoxes();
  usb->Plug();
  host.RunFor(10000);
  EXPECT_EQ(sheet->GetPort().GetCurrentPort() == kPort, false);
  EXPECT_NE(General().PortStateText(), kAwaiting);
}

}  // namespace
}  // namespace k470::test
