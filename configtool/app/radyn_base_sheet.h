// CRadynBaseSheet: the part of the main window that owns the long-lived
// objects and runs the program's rules around them.
//
// - Ownership: the serial port, the command channel and the station session,
//   made in that order when the sheet is constructed and deleted in reverse.
//   The channel gets a reference to the sheet's window handle, which exists
//   only once the window does.
// - The busy slot: one user operation at a time; a second one is refused
//   with the default beep.
// - ShowMessage: every message box of the program, captioned with the
//   sheet's title; the session sends nothing while it is open.
// - Shutdown: OK, Cancel, the close box and the termination signals all
//   take one path. A running operation is abandoned (its procedure
//   cancelled, its wait dialog closed) and the queue dropped - OK keeps the
//   settings it applies, and a command already on the line is answered
//   first. Whenever the port is open past the probe the adapter is asked to
//   leave its configuration state ("O"), and the run ends on its answer or
//   its time-out (WM_OPERATION_DONE). The program's own ends (a base ready
//   for registration, an adapter configured from the far end or with a
//   command set we cannot use) take the same path once their message has
//   been read (EndSheet), so the run never ends before "O" was answered. A
//   watchdog (timer 20) is the last resort: armed for 2000 ms, and each
//   time a line of the close goes out for longer than that line's reply
//   time-out, it ends the process with exit code 0 once the close stops
//   making progress. It is held while a message box of the close is open:
//   the user's answer decides, not the clock.
// - Every end of the process (the watchdog, Exit, exit() from inside the
//   window system's library) first sends "O" when the adapter may be in
//   its configuration state: the sheet's exit hook (LeaveWithoutEventLoop).
// - A termination signal closes the message boxes that are open as their
//   Cancel or No button would, shows no new ones and does not ask whether
//   to quit; losing the display takes the adapter out of its
//   configuration state without an event loop (LeaveWithoutEventLoop).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "configtool/pages/page_sheet.h"
#include "configtool/platform/messages.h"
#include "configtool/protocol/at_channel.h"
#include "configtool/protocol/station_session.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/serial_line.h"
#include "configtool/widgets/property_sheet.h"

namespace k470 {

class CWaitDialog;

// The window-menu command of the About box.
constexpr uint32_t IDM_ABOUTBOX = 0x10;
// The close watchdog.
constexpr uint32_t kWatchdogTimerId = 20;
constexpr uint32_t kWatchdogMs = 2000;
// The watchdog's time after a line of the close went out: its reply
// time-out, and then the watchdog's own time.
constexpr uint32_t kWatchdogAfterLineMs = kResponsePeriodMs + kWatchdogMs;
// The sheet posts itself this once the boxes a termination signal closed
// have returned.
constexpr uint32_t WM_SHEET_TERMINATE = WM_APP + 0x71;
// EndSheet's close (wParam: the modal result), once the reply handler that
// asked for it has returned.
constexpr uint32_t WM_SHEET_END_PROGRAM = WM_APP + 0x72;
// How long Cancel and the close box wait after dropping the queued commands.
constexpr uint32_t kCancelSettleMs = 1000;

class CRadynBaseSheet : public CPropertySheet, public IPageSheet {
 public:
  // captionId: the caption text, with %s for the product name.
  CRadynBaseSheet(IHost& host, ISerialSystem& serialSystem, uint32_t captionId, CWindow* parent, int firstPage);
  ~CRadynBaseSheet() override;

  CComPort& GetPort() { return *port_; }
  CAtChannel& GetChannel() { return *channel_; }
  CStationSession& GetSession() { return *session_; }
  CWaitDialog* GetWaitDialog() const { return waitDialog_; }
  uint32_t CaptionId() const { return captionId_; }

  // ---- ISessionSheet ----
  TargetId GetSheetWindow() const override { return GetSafeHwnd(); }
  OperationCode GetOperation() const override { return operation_; }
  bool BeginOperation(OperationCode code) override;
  void EndOperation() override;
  int ShowMessage(const std::string& text, unsigned flags) override;
  void ShowWaitDialog(bool show) override;
  void EnableWaitCancel(bool enable) override;
  void SetModeTabEnabled(bool enable) override;
  void SetReportOccupied(int flag) override;
  void AppendTraceChar(char c) override;
  void HideApplication() override;
  // The program ends after a message the user has read: through the close
  // path, which waits for "O" (without asking anything if it fails).
  void EndSheet(int result) override;
  void OnLineWritten(uint32_t commandId) override;

  int ShowMessageId(uint32_t stringId, unsigned flags);
  // True when the shutdown has to wait for the station to leave its
  // configuration state (the request is then on its way).
  virtual bool LeaveConfigIfNeeded();

  // The reader's notice, passed on by the application: data are waiting.
  void OnSerialReceived();

  // SIGTERM, SIGINT, SIGHUP: open boxes end as Cancel or No, and the close
  // box's path runs once their loops have returned; no box is shown and no
  // question asked any more.
  void RequestTermination();
  bool IsTerminating() const { return terminating_; }
  // The display went away and the process is ending: no event will be
  // dispatched again. Waits (in real time, at most one reply time-out each)
  // for the answer on the line and then for the answer to "O", sent when
  // the port is open past the probe, and closes the port, releasing its
  // locks.
  void LeaveWithoutEventLoop();
  // Receives the Help command (Hilfe, F1).
  void SetHelpHandler(std::function<void()> handler) { helpHandler_ = std::move(handler); }

 protected:
  virtual void InitTitles() = 0;
  bool OnInitDialog() override;
  // The close box and the window manager's close request.
  void OnClose() override;
  void OnSysCommand(uint32_t id) override;
  void OnHelp() override;
  void OnActivate() override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  virtual intptr_t OnRefreshViews(uintptr_t flags, intptr_t lParam);
  intptr_t OnOperationDone(uintptr_t wParam, intptr_t lParam);
  void OnDestroy() override;

  // Arms the close watchdog (again: it starts afresh). While a box holds it,
  // the time is kept for when the box has gone.
  void ArmWatchdog(uint32_t ms = kWatchdogMs);
  // Around a message box during the close: the time the box is open does
  // not count (boxes nest; the outermost one resumes).
  void HoldWatchdog();
  void ResumeWatchdog();
  // The way out of OK, Cancel and the close box (see the class comment).
  enum class CloseKind { Ok, Cancel, CloseBox };
  void BeginClose(CloseKind kind);
  // Before the pages are asked: false when the user would rather stay (the
  // close is called off as when a page refuses).
  virtual bool AgreeToClose(CloseKind kind) {
    (void)kind;
    return true;
  }
  // The common end of every close: "O" is asked for (or already on its
  // way) and the run ends on its outcome, or ends now when the adapter is
  // not in its configuration state.
  void LeaveAndEnd();
  // EndSheet's close, from the loop.
  void EndProgram(int result);
  // Ends the shutdown that waited for the station: the port is closed with
  // reset and the modal run ends with the remembered result.
  void FinishClose();
  // Opens the wait dialog of an operation (owned by the sheet, frees itself).
  void OpenWaitDialog(uint32_t textId, bool cancelEnabled);

  // The result the modal run ends with once the station has left its
  // configuration state.
  int closeResult_ = 0;
  bool terminating_ = false;
  bool watchdogArmed_ = false;
  // A failed "O" asks whether to quit anyway (not when the program ends on
  // its own after a message).
  bool askIfLeaveFails_ = true;
  // Boxes holding the watchdog, and the time it had left.
  int watchdogHolds_ = 0;
  uint64_t watchdogDueAt_ = 0;
  uint32_t watchdogLeftMs_ = 0;
  bool watchdogHeld_ = false;

 private:
  void CreateMembers(ISerialSystem& serialSystem);

  uint32_t captionId_;
  OperationCode operation_ = OP_IDLE;
  CWaitDialog* waitDialog_ = nullptr;
  std::unique_ptr<CComPort> port_;
  std::unique_ptr<CAtChannel> channel_;
  std::unique_ptr<CStationSession> session_;
  std::function<void()> helpHandler_;
  int exitHook_ = 0;
};

}  // namespace k470
