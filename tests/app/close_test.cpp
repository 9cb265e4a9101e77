// Every way out of the program returns the adapter to its operating state:
// OK, Abbrechen, the close box and a termination signal, during the
// identification, during an operation with its wait dialog, idle in the
// configuration state and with a message box open - each ends with "O"
// answered on the line before the run ends, and before the watchdog could
// end it. The same when the display goes away and no event loop runs again.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app_fixture.h"
#include "configtool/app/wait_dialog.h"
#include "configtool/pages/mode_page.h"
#include "configtool/pages/adapter_page.h"
#include "configtool/res/string_ids.h"

namespace k470::test {
namespace {

enum class Trigger { Ok, Cancel, CloseBox, Signal, DisplayLost };
enum class Situation { Identification, OperationWithWaitDialog, IdleInConfiguration, BoxOpen };

struct CloseCase {
  Trigger trigger;
  Situation situation;
};

std::string Name(const CloseCase& c) {
  const char* triggers[] = {"Ok", "Cancel", "CloseBox", "Signal", "DisplayLost"};
  const char* situations[] = {"Identification", "OperationWithWaitDialog", "IdleInConfiguration", "BoxOpen"};
  return std::string(triggers[static_cast<int>(c.trigger)]) + "_" + situations[static_cast<int>(c.situation)];
}

// The adapter's answer to "O", as it leaves the wire.
constexpr const char* kLeaveAnswered = "AT+KDV24O\r\r\nOK\r\n";
constexpr uint32_t kPokeTimerId = 77;

class CloseTest : public SimulatedSheetTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  void Pull(Trigger trigger) {
    switch (trigger) {
      case Trigger::Ok:
        sheet->PressOk();
        break;
      case Trigger::Cancel:
        sheet->PressCancel();
        break;
      case Trigger::CloseBox:
        sheet->PressClose();
        break;
      case Trigger::Signal:
        sheet->RequestTermination();
        break;
      case Trigger::DisplayLost:
        sheet->LeaveWithoutEventLoop();
        break;
    }
  }
  // Runs trigger once ms have passed, from the loop (as a signal's notice
  // or the display's loss would come).
  void PullAfter(Trigger trigger, uint32_t ms) {
    host.SetTimer(sheet->GetSafeHwnd(), kPokeTimerId, ms, [this, trigger](uint32_t id) {
      host.KillTimer(sheet->GetSafeHwnd(), id);
      Pull(trigger);
    });
  }
  bool Ended() const { return sheet->IsModalEnded() || !sheet->GetPort().IsOpen() || host.Exited(); }
};

TEST_P(CloseTest, TheAdapterLeavesItsConfigurationStateBeforeTheRunEnds) {
  const CloseCase& c = GetParam();
  Show();
  switch (c.situation) {
    case Situation::Identification:
      // An adapter that answers late; the close comes in the middle of the
      // identification of a port change.
      adapter->GetFaults().replyDelayMs = 800;
      ASSERT_TRUE(sheet->BeginOperation(OP_REOPEN));
      ASSERT_TRUE(sheet->GetPort().Open("COM1"));
      host.RunFor(2300);
      ASSERT_EQ(sheet->GetPort().GetState(), LINK_OPEN);
      Pull(c.trigger);
      break;
    case Situation::OperationWithWaitDialog:
      ASSERT_TRUE(Connect());
      host.RunFor(3000);
      simulation->GetWorld().Timing().pinChangeMs = 60000;
      ASSERT_TRUE(sheet->BeginOperation(OP_CHANGE_PIN));
      ASSERT_NE(sheet->GetWaitDialog(), nullptr);
      sheet->GetSession().ChangePin(kNoTarget, "4693", "1234");
      host.RunFor(500);
      ASSERT_TRUE(adapter->Engine().ProcedureRunning());
      Pull(c.trigger);
      break;
    case Situation::IdleInConfiguration:
      ASSERT_TRUE(Connect());
      host.RunFor(500);
      Pull(c.trigger);
      break;
    case Situation::BoxOpen: {
      ASSERT_TRUE(Connect());
      host.RunFor(500);
      // A question is on screen for ten seconds; the signal comes after one.
      PullAfter(c.trigger, 1000);
      host.ScriptMessageBox(IDYES, 10000);
      const uint64_t opened = host.NowMs();
      const int answer = sheet->ShowMessage("Eine Frage.", MB_YESNO | MB_ICONQUESTION);
      if (c.trigger == Trigger::Signal) {
        EXPECT_EQ(answer, IDNO);
        EXPECT_EQ(host.NowMs(), opened + 1000);
        EXPECT_TRUE(host.MessageBoxes().back().dismissed);
      }
      break;
    }
  }
  const bool ended = host.RunUntil([&] { return Ended(); }, 20000);
  ASSERT_TRUE(ended) << adapter->Sent();
  EXPECT_FALSE(host.Exited());
  EXPECT_NE(adapter->Sent().find(kLeaveAnswered), std::string::npos) << adapter->Sent();
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  if (c.trigger == Trigger::DisplayLost) return;
  EXPECT_TRUE(sheet->IsModalEnded());
  EXPECT_EQ(sheet->ModalResult(), c.trigger == Trigger::Ok ? IDOK : IDCANCEL);
  EXPECT_EQ(sheet->GetOperation(), OP_IDLE);
  EXPECT_EQ(sheet->GetWaitDialog(), nullptr);
  // Nobody was asked anything on the way out.
  for (const auto& box : host.MessageBoxes()) EXPECT_EQ(box.text, "Eine Frage.");
}

std::vector<CloseCase> CloseCases() {
  std::vector<CloseCase> cases;
  for (Trigger trigger : {Trigger::Ok, Trigger::Cancel, Trigger::CloseBox, Trigger::Signal, Trigger::DisplayLost}) {
    for (Situation situation :
         {Situation::Identification, Situation::OperationWithWaitDialog, Situation::IdleInConfiguration}) {
      cases.push_back({trigger, situation});
    }
  }
  // A modal box keeps the user's hands off the sheet: only a signal or the
  // display's end reach the program then.
  cases.push_back({Trigger::Signal, Situation::BoxOpen});
  cases.push_back({Trigger::DisplayLost, Situation::BoxOpen});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TriggerBySituation, CloseTest, ::testing::ValuesIn(CloseCases()),
                         [](const auto& info) { return Name(info.param); });

TEST_F(SimulatedSheetTest, OkSendsTheSettingsItAppliesToASlowAdapterAndThenLeaves) {
  Show();
  ASSERT_TRUE(Connect());
  host.RunFor(500);
  // Every answer takes 500 ms: five settings and "O" take longer than the
  // watchdog's first two seconds.
  adapter->GetFaults().replyDelayMs = 500;
  host.RunFor(3500);
  adapter->ClearTrace();
  VisitAllPages();
  CStationSession& session = sheet->GetSession();
  const TargetId page = sheet->GetModePage().GetSafeHwnd();
  session.SetOperatingMode(page, 0);
  session.SetBitRate(page, 6);
  session.SetCharacterFormat(page, 1, 0, 0);
  session.SetFlowControl(page, 2);
  session.SetLocalFlowControl(page, true);
  sheet->PressOk();
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded() || host.Exited(); }, 20000));
  EXPECT_FALSE(host.Exited());
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  std::string taken;
  for (const auto& entry : adapter->TraceLog()) {
    if (entry.direction == '>') taken += entry.bytes;
  }
  EXPECT_EQ(taken, "AT+KDV24B0\rAT+KDV24\\R6\rAT+KDV24\\F2\rAT+KDV24\\Q2\rAT+KDV24\\P1\rAT+KDV24O\r");
  EXPECT_NE(adapter->Sent().find(kLeaveAnswered), std::string::npos);
  EXPECT_GT(host.NowMs(), 2000u);
}

// OK applies a setting the adapter refuses: the session asks Wiederholen or
// Abbrechen in the middle of the close. The user may read that question as
// long as they like - the watchdog waits for the answer - and whatever it
// is, the run ends with "O" answered and the adapter in its operating state.
struct RefusedSettingCase {
  const char* name;
  const char* fault;  // refuses the next such line once
  std::function<void(CRadynPropSheet&)> edit;
  const char* line;  // the setting as it leaves the program
  const char* message;
  int answer;
};

void PrintTo(const RefusedSettingCase& c, std::ostream* out) { *out << c.name; }

class RefusedSettingTest : public SimulatedSheetTest, public ::testing::WithParamInterface<RefusedSettingCase> {};

TEST_P(RefusedSettingTest, TheQuestionHoldsTheWatchdogAndTheCloseStillLeaves) {
  const RefusedSettingCase& c = GetParam();
  Show();
  ASSERT_TRUE(Connect());
  host.RunFor(3000);
  VisitAllPages();
  ASSERT_TRUE(adapter->Apply(c.fault));
  adapter->ClearTrace();
  c.edit(*sheet);
  host.ScriptMessageBox(c.answer, 10000);
  sheet->PressOk();
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded() || host.Exited(); }, 60000));
  EXPECT_FALSE(host.Exited());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text.rfind(c.message, 0), 0u) << host.MessageBoxes()[0].text;
  EXPECT_EQ(host.MessageBoxes()[0].flags, MB_RETRYCANCEL | MB_ICONSTOP);
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
  std::string taken;
  for (const auto& entry : adapter->TraceLog()) {
    if (entry.direction == '>') taken += entry.bytes;
  }
  const std::string line = std::string("AT+KDV24") + c.line + "\r";
  const std::string expected = c.answer == IDRETRY ? line + line : line;
  EXPECT_EQ(taken, expected + "AT+KDV24O\r");
  EXPECT_NE(adapter->Sent().find(kLeaveAnswered), std::string::npos) << adapter->Sent();
  EXPECT_EQ(adapter->Engine().GetPhase(), sim::AdapterEngine::Phase::Operating);
}

std::vector<RefusedSettingCase> RefusedSettingCases() {
  auto mode = [](CRadynPropSheet& s) { s.GetSession().SetOperatingMode(s.GetModePage().GetSafeHwnd(), 0); };
  auto name = [](CRadynPropSheet& s) { s.GetSession().SetStationName(s.GetLocalPage().GetSafeHwnd(), "Neu", true); };
  auto release = [](CRadynPropSheet& s) { s.GetSession().SetAutoReleaseTime(s.GetLocalPage().GetSafeHwnd(), "1"); };
  const char* modeText = "Die Einstellungen für die Betriebsart konnten nicht vollständig übernommen werden.";
  const char* nameText = "Der Name der lokalen Station konnte nicht geändert werden.";
  const char* releaseText = "Die Zeit für die automatische Freigabe konnte nicht gesetzt werden.";
  return {
      {"ModeRetried", "fault answer B FAILURE 1", mode, "B0", modeText, IDRETRY},
      {"ModeCancelled", "fault answer B FAILURE 1", mode, "B0", modeText, IDCANCEL},
      {"NameRetried", "fault answer N FAILURE 1", name, "NNeu,0", nameText, IDRETRY},
      {"NameCancelled", "fault answer N FAILURE 1", name, "NNeu,0", nameText, IDCANCEL},
      {"ReleaseTimeCancelled", "fault answer #Q FAILURE 1", release, "#Q60", releaseText, IDCANCEL},
  };
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSettingTest, ::testing::ValuesIn(RefusedSettingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedSheetTest, ASecondCloseWhileTheFirstWaitsOnlyBeeps) {
  Show();
  ASSERT_TRUE(Connect());
  adapter->GetFaults().replyDelayMs = 1000;
  sheet->PressOk();
  ASSERT_EQ(sheet->GetOperation(), OP_CLOSE);
  sheet->PressClose();
  EXPECT_EQ(host.Beeps().size(), 1u);
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded(); }, 5000));
  EXPECT_EQ(sheet->ModalResult(), IDOK);
  EXPECT_NE(adapter->Sent().find(kLeaveAnswered), std::string::npos);
}

TEST_F(SimulatedSheetTest, ASignalAnswersTheFailedLeaveQuestionForTheUserAndEnds) {
  Show();
  ASSERT_TRUE(Connect());
  host.RunFor(3000);
  adapter->GetFaults().reply = false;
  sheet->PressOk();
  // "O" gets no answer; the question comes 3 s later and stays open until
  // the signal arrives.
  host.ScriptMessageBox(IDNO, 60000);
  host.SetTimer(sheet->GetSafeHwnd(), kPokeTimerId, 4000, [this](uint32_t id) {
    host.KillTimer(sheet->GetSafeHwnd(), id);
    sheet->RequestTermination();
  });
  ASSERT_TRUE(host.RunUntil([&] { return sheet->IsModalEnded() || host.Exited(); }, 20000));
  EXPECT_FALSE(host.Exited());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_TRUE(host.MessageBoxes()[0].dismissed);
  EXPECT_EQ(host.MessageBoxes()[0].answer, IDNO);
  EXPECT_FALSE(sheet->GetPort().IsOpen());
}

}  // namespace
}  // namespace k470::test
