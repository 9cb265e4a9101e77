// The radio procedures: registration window of a base, registration of a
// handset, deregistration, PIN change, each with its result words and its
// time, and the cancel by a bare CR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_harness.h"

namespace k470::sim::testing {
namespace {

// Durations shared by both fixtures; the tests advance the clock to one millisecond before these
// values and then exactly to them, so changing one of them moves the boundaries the tests check.
RadioTiming ShortTiming() {
  RadioTiming t;
  t.linkUpMs = 1000;
  t.registrationWindowMs = 20000;
  t.registerMs = 2500;
  t.autoRegisterMs = 2000;
  t.deregisterMs = 1200;
  t.pinChangeMs = 800;
  t.windowOpenMs = 300;
  t.baseFullMs = 300;
  t.cancelMs = 150;
  return t;
}

// The local adapter is a base with a handset waiting to register.
class BaseProcedureTest : public ::testing::Test {
 protected:
  // ShortTiming is set first so that every procedure runs with it; the base has PIN 1234 and two
  // slots, which two foreign entries fill.
  void SetUp() override {
    h.GetWorld().Timing() = ShortTiming();
    h.GetWorld().AddStation({.id = "Lokal", .type = StationType::Base, .pin = "1234", .slots = 2});
    h.GetWorld().AddStation({.id = "Mobil", .type = StationType::Handset});
    h.Attach("Lokal");
    h.Open();
  }
  Harness h;
};

// Asking with 299 ms stops one millisecond short of windowOpenMs 300, so only the echo is back and
// the window is still closed; the next millisecond brings the OK and opens the window.
TEST_F(BaseProcedureTest, RegistrationWindowAnswersOkOnceOpenAndHandsetsRegisterInItLater) {
  ASSERT_TRUE(h.GetWorld().SetWaitingHandset("Mobil", "1234"));
  EXPECT_EQ(h.Ask("^KENB", 299), "AT+KDV24^KENB\r");
  EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal"));
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), Framed("AT+KDV24^KENB\r", {}, "OK"));
  EXPECT_TRUE(h.GetWorld().WindowOpen("Lokal"));
  // The program leaves the configuration state; the window stays open and
  // the handset registers by its own procedure.
  EXPECT_EQ(h.Ask("O"), Framed("AT+KDV24O\r", {}, "OK"));
  // The waiting handset registers within autoRegisterMs 2000, which also closes the window and
  // puts the handset in slot 0.
  h.Clock().Advance(2000);
  EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal"));
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Entry(0)->stationId, "Mobil");
}

// With nobody waiting, the window opens with OK at 300 ms and stays open for registrationWindowMs
// 20000. It is still open 19999 ms later, closes on the next millisecond and leaves both slots
// empty.
TEST_F(BaseProcedureTest, RegistrationWindowWithNobodyWaitingIsStillOkAndClosesAfterItsTime) {
  EXPECT_EQ(h.Ask("^KENB", 300), Framed("AT+KDV24^KENB\r", {}, "OK"));
  h.Clock().Advance(19999);
  EXPECT_TRUE(h.GetWorld().WindowOpen("Lokal"));
  h.Clock().Advance(1);
  EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal"));
  EXPECT_EQ(h.Ask("#R0"), Framed("AT+KDV24#R0\r", {"0=", "1="}, "OK"));
}

// With the window-waits fault the OK is held back until a handset registers, here 2000 ms after
// the request returns; the partner link then comes up after linkUpMs 1000.
TEST_F(BaseProcedureTest, WaitingWindowEndsOkWhenAHandsetRegisters) {
  ASSERT_TRUE(h.Adapter().Apply("fault window-waits on"));
  ASSERT_TRUE(h.GetWorld().SetWaitingHandset("Mobil", "1234"));
  EXPECT_EQ(h.Ask("^KENB"), "AT+KDV24^KENB\r");
  EXPECT_TRUE(h.GetWorld().WindowOpen("Lokal"));
  h.Clock().Advance(1999);
  EXPECT_EQ(h.Received(), "AT+KDV24^KENB\r");
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), Framed("AT+KDV24^KENB\r", {}, "OK"));
  EXPECT_EQ(h.Ask("#R0"), Framed("AT+KDV24#R0\r", {"0=Mobil", "1="}, "OK"));
  // The new handset is the partner: the link follows.
  h.Clock().Advance(1000);
  EXPECT_EQ(h.Ask("#C"), Framed("AT+KDV24#C\r", {"1"}, "OK"));
}

// Nobody registers, so the held answer becomes FAILURE exactly at 20000 ms and the window closes.
TEST_F(BaseProcedureTest, WaitingWindowEndsWithFailureWhenNobodyRegisters) {
  ASSERT_TRUE(h.Adapter().Apply("fault window-waits on"));
  EXPECT_EQ(h.Ask("^KENB", 19999), "AT+KDV24^KENB\r");
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), Framed("AT+KDV24^KENB\r", {}, "FAILURE"));
  EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal"));
}

// Both slots are taken, so in either window mode BASE_FULL comes at baseFullMs 300 and no window
// opens.
TEST_F(BaseProcedureTest, AFullBaseAnswersBaseFullWhetherTheWindowWaitsOrNot) {
  h.GetWorld().AddForeignEntry("Lokal", 0, "A");
  h.GetWorld().AddForeignEntry("Lokal", 1, "B");
  for (bool waits : {false, true}) {
    h.Adapter().GetFaults().windowWaits = waits;
    EXPECT_EQ(h.Ask("^KENB", 299), "AT+KDV24^KENB\r") << waits;
    h.Clock().Advance(1);
    EXPECT_EQ(h.Received(), Framed("AT+KDV24^KENB\r", {}, "BASE_FULL")) << waits;
    EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal")) << waits;
  }
}

// The wrong PIN keeps the handset from registering, so even after autoRegisterMs the waiting
// window stays open and gives no answer.
TEST_F(BaseProcedureTest, WrongPinAtTheWaitingWindowKeepsItOpen) {
  h.Adapter().GetFaults().windowWaits = true;
  ASSERT_TRUE(h.GetWorld().SetWaitingHandset("Mobil", "9999"));
  h.Ask("^KENB", 2000);
  EXPECT_TRUE(h.GetWorld().WindowOpen("Lokal"));
  EXPECT_EQ(h.Received(), "AT+KDV24^KENB\r");
}

// The bare CR closes the window at once, but its FAILURE waits cancelMs 150, so 149 ms gives only
// the echoed CR. The following 5000 ms pass the time in which the handset would otherwise
// register.
TEST_F(BaseProcedureTest, BareCrCancelsTheWaitingWindowAndAnswersFailureSoonAfter) {
  h.Adapter().GetFaults().windowWaits = true;
  ASSERT_TRUE(h.GetWorld().SetWaitingHandset("Mobil", "1234"));
  h.Ask("^KENB", 1000);
  EXPECT_EQ(h.Talk("\r", 149), "\r");
  EXPECT_FALSE(h.GetWorld().WindowOpen("Lokal"));
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), "\r\r\nFAILURE\r\n");
  // Nothing half done: the handset never registered.
  h.Clock().Advance(5000);
  EXPECT_EQ(h.Ask("#R0"), Framed("AT+KDV24#R0\r", {"0=", "1="}, "OK"));
}

// A wrong old PIN gives INVALID_PIN; the right one gives OK exactly at pinChangeMs 800 and stores
// the new PIN.
TEST_F(BaseProcedureTest, PinChangeOfABase) {
  EXPECT_EQ(h.Ask("^CHGPIN0000,4321", 800), Framed("AT+KDV24^CHGPIN0000,4321\r", {}, "INVALID_PIN"));
  EXPECT_EQ(h.Ask("^CHGPIN1234,4321", 799), "AT+KDV24^CHGPIN1234,4321\r");
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), Framed("AT+KDV24^CHGPIN1234,4321\r", {}, "OK"));
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Pin(), "4321");
}

// Cancelling at 400 ms, before pinChangeMs 800, answers FAILURE after cancelMs 150 and keeps PIN
// 1234 long after the change would have ended.
TEST_F(BaseProcedureTest, CancelledPinChangeLeavesThePin) {
  h.Ask("^CHGPIN1234,4321", 400);
  EXPECT_EQ(h.Talk("\r", 150), "\r\r\nFAILURE\r\n");
  h.Clock().Advance(2000);
  EXPECT_EQ(h.GetWorld().Find("Lokal")->Pin(), "1234");
}

// ^KOAC registers a handset, so a base rejects it with ERROR.
TEST_F(BaseProcedureTest, ARegistrationCommandOnABaseIsAnError) {
  EXPECT_EQ(h.Ask("^KOAC1234,0"), Framed("AT+KDV24^KOAC1234,0\r", {}, "ERROR"));
}

// The local adapter is a handset; the base is simulated.
class HandsetProcedureTest : public ::testing::Test {
 protected:
  // The handset has four slots and the base has PIN 0815 and two slots; the base's window stays
  // closed until a test presses its registration button.
  void SetUp() override {
    h.GetWorld().Timing() = ShortTiming();
    h.GetWorld().AddStation({.id = "Lokal", .type = StationType::Handset, .slots = 4});
    h.GetWorld().AddStation({.id = "Basis", .type = StationType::Base, .pin = "0815", .slots = 2});
    h.Attach("Lokal");
    h.Open();
  }
  // Sends ^KOAC with its PIN,slot arguments and waits registerMs 2500, by which time the answer is
  // complete.
  std::string Register(const std::string& args) { return h.Ask("^KOAC" + args, 2500); }
  Harness h;
};

TEST_F(HandsetProcedureTest, RegistrationAnswersByTheStateOfTheBase) {
  struct Case {
    const char* name;
    bool windowOpen;
    int foreignEntries;
    const char* args;
    const char* word;
  };
  const std::vector<Case> cases = {
      {"window closed", false, 0, "0815,1", "FAILURE"},
      {"wrong PIN", true, 0, "4693,1", "INVALID_PIN"},
      {"base full", true, 2, "0815,1", "BASE_FULL"},
      {"registered", true, 0, "0815,1", "OK"},
  };
  // Each case builds its own Harness so that foreign entries and an open window do not carry over;
  // the word is checked at 2499 plus 1 ms, that is, at registerMs.
  for (const auto& c : cases) {
    Harness fresh;
    fresh.GetWorld().Timing() = ShortTiming();
    fresh.GetWorld().AddStation({.id = "Lokal", .type = StationType::Handset, .slots = 4});
    fresh.GetWorld().AddStation({.id = "Basis", .type = StationType::Base, .pin = "0815", .slots = 2});
    // Fills slots 0 and 1, which are both of the base's slots, for the base-full case.
    for (int i = 0; i < c.foreignEntries; ++i) fresh.GetWorld().AddForeignEntry("Basis", i, "X" + std::to_string(i));
    fresh.Attach("Lokal");
    fresh.Open();
    if (c.windowOpen) fresh.GetWorld().PressRegistrationButton("Basis");
    std::string line = std::string("AT+KDV24^KOAC") + c.args + "\r";
    EXPECT_EQ(fresh.Talk(line, 2499), line) << c.name;
    fresh.Clock().Advance(1);
    EXPECT_EQ(fresh.Received(), Framed(line, {}, c.word)) << c.name;
  }
}

// Registering into slot 2 closes the base's window and fills local slot 2 and the base's slot 0;
// &V then ends with #D2.
TEST_F(HandsetProcedureTest, RegistrationFillsBothTablesAndMakesTheBaseThePartner) {
  h.GetWorld().PressRegistrationButton("Basis");
  ASSERT_EQ(Register("0815,2"), Framed("AT+KDV24^KOAC0815,2\r", {}, "OK"));
  EXPECT_FALSE(h.GetWorld().WindowOpen("Basis"));
  EXPECT_EQ(h.Ask("#R0"), Framed("AT+KDV24#R0\r", {"0=", "1=", "2=Basis", "3="}, "OK"));
  EXPECT_EQ(h.Ask("&V"), Framed("AT+KDV24&V\r", {"B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D2"}, "OK"));
  // #R1 and #S are read after linkUpMs 1000, once the link to the new partner is up.
  h.Clock().Advance(1000);
  EXPECT_EQ(h.Ask("#R1"), Framed("AT+KDV24#R1\r", {"0=Lokal", "1="}, "OK"));
  EXPECT_EQ(h.Ask("#S"), Framed("AT+KDV24#S\r", {"0"}, "OK"));
}

// The third and fourth arguments of Register are the local slot and the base slot. Registering
// again moves the local entry from slot 0 to slot 3, while the base keeps its slot 1 entry and
// adds none.
TEST_F(HandsetProcedureTest, RegisteringAgainReplacesTheOlderEntry) {
  ASSERT_TRUE(h.GetWorld().Register("Lokal", "Basis", 0, 1));
  h.GetWorld().PressRegistrationButton("Basis");
  ASSERT_EQ(Register("0815,3"), Framed("AT+KDV24^KOAC0815,3\r", {}, "OK"));
  EXPECT_EQ(h.Ask("#R0"), Framed("AT+KDV24#R0\r", {"0=", "1=", "2=", "3=Basis"}, "OK"));
  EXPECT_EQ(h.GetWorld().Find("Basis")->Table()[1]->stationId, "Lokal");
  EXPECT_FALSE(h.GetWorld().Find("Basis")->Table()[0].has_value());
}

// Cancelled 1000 ms in, before registerMs 2500, so there is no local entry and the base's window
// is still open.
TEST_F(HandsetProcedureTest, CancelledRegistrationRegistersNothing) {
  h.GetWorld().PressRegistrationButton("Basis");
  h.Ask("^KOAC0815,0", 1000);
  EXPECT_EQ(h.Talk("\r", 150), "\r\r\nFAILURE\r\n");
  h.Clock().Advance(5000);
  EXPECT_FALSE(h.GetWorld().Find("Lokal")->Table()[0].has_value());
  EXPECT_TRUE(h.GetWorld().WindowOpen("Basis"));
}

// ^KATC1 removes local slot 1; with the base in range, OK comes at deregisterMs 1200 and the
// base's slot 0 entry is removed as well.
TEST_F(HandsetProcedureTest, DeregistrationDeletesOnBothSidesWhenThePartnerIsReachable) {
  ASSERT_TRUE(h.GetWorld().Register("Lokal", "Basis", 1, 0));
  EXPECT_EQ(h.Ask("^KATC1", 1199), "AT+KDV24^KATC1\r");
  h.Clock().Advance(1);
  EXPECT_EQ(h.Received(), Framed("AT+KDV24^KATC1\r", {}, "OK"));
  EXPECT_FALSE(h.GetWorld().Find("Lokal")->Table()[1].has_value());
  EXPECT_FALSE(h.GetWorld().Find("Basis")->Table()[0].has_value());
}

// With the base out of range only the local side is deleted, and the answer is FAILURE.
TEST_F(HandsetProcedureTest, DeregistrationOutOfReachIsLocalOnlyAndAnswersFailure) {
  ASSERT_TRUE(h.GetWorld().Register("Lokal", "Basis", 1, 0));
  h.GetWorld().SetInRange("Basis", false);
  EXPECT_EQ(h.Ask("^KATC1", 1200), Framed("AT+KDV24^KATC1\r", {}, "FAILURE"));
  EXPECT_FALSE(h.GetWorld().Find("Lokal")->Table()[1].has_value());
  EXPECT_EQ(h.GetWorld().Find("Basis")->Table()[0]->stationId, "Lokal");
  // A foreign station is never reachable.
  h.GetWorld().AddForeignEntry("Lokal", 3, "Fremd");
  EXPECT_EQ(h.Ask("^KATC3", 1200), Framed("AT+KDV24^KATC3\r", {}, "FAILURE"));
  EXPECT_FALSE(h.GetWorld().Find("Lokal")->Table()[3].has_value());
}

// Without a registration there is no linked base, so the change answers FAILURE; after registering
// and waiting linkUpMs 1000, the same command changes the base's PIN.
TEST_F(HandsetProcedureTest, HandsetChangesThePinOfItsLinkedBase) {
  EXPECT_EQ(h.Ask("^CHGPIN0815,1111", 800), Framed("AT+KDV24^CHGPIN0815,1111\r", {}, "FAILURE"));
  ASSERT_TRUE(h.GetWorld().Register("Lokal", "Basis"));
  h.Clock().Advance(1000);
  EXPECT_EQ(h.Ask("^CHGPIN0815,1111", 800), Framed("AT+KDV24^CHGPIN0815,1111\r", {}, "OK"));
  EXPECT_EQ(h.GetWorld().Find("Basis")->Pin(), "1111");
}

TEST_F(HandsetProcedureTest, AnyLineDuringAProcedureEndsIt) {
  h.GetWorld().PressRegistrationButton("Basis");
  h.Ask("^KOAC0815,0", 100);
  // A whole command instead of a bare CR: it cancels and is not executed.
  EXPECT_EQ(h.Talk("AT+KDV24#T\r", 150), "AT+KDV24#T\r\r\nFAILURE\r\n");
  // The adapter takes commands again after the cancel.
  EXPECT_EQ(h.Ask("#T"), Framed("AT+KDV24#T\r", {"1"}, "OK"));
}

}  // namespace
}  // namespace k470::sim::testing
