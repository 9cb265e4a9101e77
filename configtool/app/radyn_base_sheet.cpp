#include "configtool/app/radyn_base_sheet.h"

#include <QApplication>
#include <QWidget>

#include "configtool/app/about_dialog.h"
#include "configtool/app/program_icons.h"
#include "configtool/app/wait_dialog.h"
#include "configtool/platform/exit_hooks.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/res/string_table.h"

namespace k470 {

CRadynBaseSheet::CRadynBaseSheet(IHost& host, ISerialSystem& serialSystem, uint32_t captionId, CWindow* parent,
                                 int firstPage)
    : CPropertySheet(host, LoadString(captionId), parent, firstPage), captionId_(captionId) {
  CreateMembers(serialSystem);
}

void CRadynBaseSheet::CreateMembers(ISerialSystem& serialSystem) {
  operation_ = OP_IDLE;
  waitDialog_ = nullptr;
  port_ = std::make_unique<CComPort>(Host(), serialSystem);
  channel_ = std::make_unique<CAtChannel>(Host(), HwndRef(), port_.get());
  session_ = std::make_unique<CStationSession>(Host(), *this, *channel_, *port_);
  // However the process ends from here on (the watchdog, a signal's exit,
  // the window system's exit()), the adapter is not left in its
  // configuration state.
  exitHook_ = AddExitHook([this] { LeaveWithoutEventLoop(); });
}

CRadynBaseSheet::~CRadynBaseSheet() {
  RemoveExitHook(exitHook_);
  // The window first: the session's timers live on it, and the pages'
  // windows must go while the session still exists.
  if (HasWindow()) DestroyWindow();
  session_.reset();
  channel_.reset();
  port_.reset();
}

bool CRadynBaseSheet::OnInitDialog() {
  const bool result = CPropertySheet::OnInitDialog();
  const std::string aboutItem = LoadString(IDS_SHEET_ABOUT_ITEM);
  if (!aboutItem.empty()) AppendSystemMenuItem(IDM_ABOUTBOX, aboutItem, QKeySequence(Qt::CTRL | Qt::Key_I));
  if (QWidget* window = Widget()) window->setWindowIcon(ProgramIcon());
  InitTitles();
  return result;
}

// ---- the busy slot --------------------------------------------------------------

bool CRadynBaseSheet::BeginOperation(OperationCode code) {
  if (operation_ != OP_IDLE) {
    Host().Beep(BEEP_DEFAULT);
    return false;
  }
  operation_ = code;
  return true;
}

void CRadynBaseSheet::EndOperation() {
  operation_ = OP_IDLE;
  if (waitDialog_ != nullptr) {
    // Forget it first: it may stay for its minimum time and then frees itself.
    CWaitDialog* dialog = waitDialog_;
    waitDialog_ = nullptr;
    dialog->DestroyWindow();
  }
}

void CRadynBaseSheet::OpenWaitDialog(uint32_t textId, bool cancelEnabled) {
  if (waitDialog_ != nullptr) {
    CWaitDialog* old = waitDialog_;
    waitDialog_ = nullptr;
    old->CWindow::DestroyWindow();
  }
  waitDialog_ = new CWaitDialog(Host(), this, textId, 3000);
  if (!cancelEnabled) waitDialog_->EnableCancel(false);
}

void CRadynBaseSheet::ShowWaitDialog(bool show) {
  if (waitDialog_ != nullptr) waitDialog_->ShowWindow(show);
}

void CRadynBaseSheet::EnableWaitCancel(bool enable) {
  if (waitDialog_ != nullptr) waitDialog_->EnableCancel(enable);
}

// ---- messages ---------------------------------------------------------------------

int CRadynBaseSheet::ShowMessage(const std::string& text, unsigned flags) {
  // On the way out after a termination signal nobody is there to answer.
  if (terminating_) return EscapeAnswer(flags);
  const std::string caption = GetTitle();
  HoldWatchdog();
  session_->SuspendQueue(false);
  const int answer = Host().MessageBox(GetSafeHwnd(), text, caption, flags);
  // Before the queue goes on: a line it sends re-arms the watchdog for
  // that line.
  ResumeWatchdog();
  session_->ResumeQueue();
  return answer;
}

int CRadynBaseSheet::ShowMessageId(uint32_t stringId, unsigned flags) {
  return ShowMessage(LoadString(stringId), flags);
}

void CRadynBaseSheet::SetModeTabEnabled(bool) {}
void CRadynBaseSheet::SetReportOccupied(int) {}
// The trace pane is not part of the base sheet.
void CRadynBaseSheet::AppendTraceChar(char) {}

void CRadynBaseSheet::HideApplication() {
  QWidget* window = Widget();
  if (window == nullptr) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->parentWidget() == window) top->hide();
  }
  window->hide();
}

void CRadynBaseSheet::OnSerialReceived() { port_->DeliverReceived(); }

// ---- shutdown ----------------------------------------------------------------------

void CRadynBaseSheet::ArmWatchdog(uint32_t ms) {
  IHost& host = Host();
  const TargetId window = GetSafeHwnd();
  watchdogArmed_ = true;
  if (watchdogHolds_ > 0) {
    watchdogHeld_ = true;
    watchdogLeftMs_ = ms;
    return;
  }
  watchdogDueAt_ = host.NowMs() + ms;
  // Exit runs the exit hooks: "O" goes out first if it is still due.
  host.SetTimer(window, kWatchdogTimerId, ms, [&host, window](uint32_t id) {
    host.KillTimer(window, id);
    host.Exit(0);
  });
}

void CRadynBaseSheet::HoldWatchdog() {
  if (watchdogHolds_++ > 0 || !watchdogArmed_) return;
  // A question of the close (a refused setting's Wiederholen/Abbrechen, a
  // failed "O") waits for the user; what is left of the watchdog's time
  // counts once it has been answered.
  const uint64_t now = Host().NowMs();
  watchdogLeftMs_ = watchdogDueAt_ > now ? static_cast<uint32_t>(watchdogDueAt_ - now) : 1;
  watchdogHeld_ = Host().KillTimer(GetSafeHwnd(), kWatchdogTimerId);
}

void CRadynBaseSheet::ResumeWatchdog() {
  if (watchdogHolds_ > 0) --watchdogHolds_;
  if (watchdogHolds_ > 0 || !watchdogHeld_) return;
  watchdogHeld_ = false;
  // The window may have gone meanwhile; its timers went with it.
  if (HasWindow() && watchdogArmed_) ArmWatchdog(watchdogLeftMs_);
}

void CRadynBaseSheet::OnLineWritten(uint32_t) {
  // The close goes on: the watchdog waits for this line's answer.
  if (operation_ == OP_CLOSE && watchdogArmed_ && session_->IsClosing()) ArmWatchdog(kWatchdogAfterLineMs);
}

bool CRadynBaseSheet::LeaveConfigIfNeeded() {
  // Past the probe the adapter is in its configuration state, whether or
  // not its identification has got far enough to say so - unless it has
  // answered "O" since.
  const LinkState state = port_->GetState();
  if (!port_->IsOpen() || (state != LINK_CONFIG && state != LINK_OPEN)) return false;
  if (session_->HasLeftConfiguration()) return false;
  session_->LeaveConfiguration(GetSafeHwnd());
  return true;
}

void CRadynBaseSheet::BeginClose(CloseKind kind) {
  if (operation_ == OP_CLOSE) {
    // A close is under way already; its watchdog keeps the time it has.
    Host().Beep(BEEP_DEFAULT);
    return;
  }
  ArmWatchdog();
  // A running operation is abandoned: its wait dialog goes now, and the
  // session cancels its procedure when it prepares the close.
  if (operation_ != OP_IDLE) EndOperation();
  BeginOperation(OP_CLOSE);
  const bool agreed = AgreeToClose(kind) && (kind == CloseKind::Ok       ? ApplyPages()
                                             : kind == CloseKind::Cancel ? QueryCancelPages()
                                                                         : true);
  if (!agreed) {
    // A page said why it cannot go (its own message), or the user chose to
    // stay; the watchdog must not end the program then.
    EndOperation();
    Host().KillTimer(GetSafeHwnd(), kWatchdogTimerId);
    watchdogArmed_ = false;
    return;
  }
  session_->PrepareClose(kind == CloseKind::Ok);
  // Cancel and the close box give the adapter a moment after the queue was
  // dropped.
  if (kind != CloseKind::Ok) Host().Sleep(kCancelSettleMs);
  closeResult_ = kind == CloseKind::Ok ? IDOK : IDCANCEL;
  askIfLeaveFails_ = true;
  LeaveAndEnd();
}

void CRadynBaseSheet::LeaveAndEnd() {
  if (session_->IsLeavingFor(GetSafeHwnd()) || LeaveConfigIfNeeded()) {
    // Also when "O" waits behind a line still on the wire, or behind the
    // settings OK applied: each line of the close re-arms the watchdog.
    if (session_->IsAwaitingAnswer()) ArmWatchdog(kWatchdogAfterLineMs);
    return;
  }
  // "O" was answered before the close began (while the message of a
  // program that ends by itself was read): the port goes as after it.
  if (session_->HasLeftConfiguration()) port_->Close(true);
  EndDialog(closeResult_);
  EndOperation();
}

void CRadynBaseSheet::EndSheet(int result) {
  // Called from inside a reply handler: the close goes on once the handler
  // has returned and the session has settled.
  PostMessage(WM_SHEET_END_PROGRAM, static_cast<uintptr_t>(result));
}

void CRadynBaseSheet::EndProgram(int result) {
  // A close under way (a signal came first) ends the run itself.
  if (operation_ == OP_CLOSE || IsModalEnded()) return;
  ArmWatchdog();
  if (operation_ != OP_IDLE) EndOperation();
  BeginOperation(OP_CLOSE);
  session_->PrepareClose(false);
  closeResult_ = result;
  // The user has been told that the program ends.
  askIfLeaveFails_ = false;
  LeaveAndEnd();
}

void CRadynBaseSheet::OnClose() { BeginClose(CloseKind::CloseBox); }

void CRadynBaseSheet::RequestTermination() {
  if (!HasWindow() || IsModalEnded()) return;
  terminating_ = true;
  // A box the user was reading is answered as Cancel or No; the close
  // runs once those answers have been acted on.
  Host().CloseMessageBoxes();
  PostMessage(WM_SHEET_TERMINATE);
}

void CRadynBaseSheet::FinishClose() {
  port_->Close(true);
  EndDialog(closeResult_);
}

intptr_t CRadynBaseSheet::OnOperationDone(uintptr_t wParam, intptr_t) {
  if (operation_ != OP_CLOSE) return 1;
  if (wParam != 0 || terminating_ || !askIfLeaveFails_) {
    // A termination signal does not wait for an answer to a question, and
    // a program that has said it ends does not ask.
    FinishClose();
  } else {
    const std::string text =
        Format(LoadString(IDS_SHEET_LEAVE_FAILED).c_str(), session_->GetProductName(true).c_str(),
               port_->GetCurrentPort().c_str()) +
        " " + LoadString(IDS_SHEET_QUIT_ANYWAY);
    // A signal that arrives while the question is open answers it too.
    if (ShowMessage(text, MB_YESNO | MB_ICONWARNING) == IDYES || terminating_) {
      FinishClose();
    } else {
      session_->CancelClose();
      session_->StartDetection();
    }
  }
  EndOperation();
  return 1;
}

void CRadynBaseSheet::LeaveWithoutEventLoop() {
  terminating_ = true;
  const LinkState state = port_->GetState();
  if (port_->IsOpen() && (state == LINK_CONFIG || state == LINK_OPEN) && !session_->HasLeftConfiguration()) {
    // The program's own channel and session may be stopped half way
    // through a reply (a box was open when the display went): a channel of
    // our own takes the port over.
    struct Answer final : IAtSession {
      void OnCommandOk(const std::string&) override { done = ok = true; }
      void OnCommandError(uint32_t) override { done = true; }
      void StartDetection() override {}
      void ResetSession() override {}
      void OnDeviceLost() override { done = true; }
      void OnTraceChar(char) override {}
      bool done = false;
      bool ok = false;
    } answer;
    static const TargetId kNobody = kNoTarget;
    CAtChannel channel(Host(), kNobody, port_.get());
    auto awaitAnswer = [&] {
      const uint64_t until = Host().NowMs() + kResponsePeriodMs;
      while (!answer.done && Host().NowMs() < until && port_->IsOpen()) {
        port_->DeliverReceived();
        if (!answer.done) Host().Sleep(5);
      }
    };
    // The line is free once the command on it has been answered; a radio
    // procedure is ended first (the adapter would take "O" for that).
    const bool procedure = session_->IsRunningProcedure();
    // The close's own "O" may be the line on the wire (the watchdog came
    // while it was answered late); once it is answered OK a second one
    // would go to the radio.
    const bool leaveOnLine =
        session_->IsAwaitingAnswer() && session_->GetQueue().front().id == IDS_CMD_LEAVE_CONFIG;
    bool left = false;
    if (channel.TakeOverFrom(*channel_, &answer)) {
      if (procedure) channel.Interrupt(&answer);
      awaitAnswer();
      left = leaveOnLine && answer.ok;
    }
    answer.done = false;
    const std::string line = BuildCommandLine(session_->GetPrefix(), IDS_CMD_LEAVE_CONFIG, std::string());
    if (!left && channel.SendLine(&answer, line) == CAtChannel::SendStatus::Written) awaitAnswer();
    port_->SetListener(nullptr);
  }
  port_->Close(true);
}

intptr_t CRadynBaseSheet::OnRefreshViews(uintptr_t, intptr_t) { return 1; }

intptr_t CRadynBaseSheet::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_REFRESH_VIEWS:
      return OnRefreshViews(wParam, lParam);
    case WM_OPERATION_DONE:
      return OnOperationDone(wParam, lParam);
    case WM_OPERATION_CANCEL:
      session_->CancelOperation();
      return 0;
    case WM_SHEET_TERMINATE:
      OnClose();
      return 0;
    case WM_SHEET_END_PROGRAM:
      EndProgram(static_cast<int>(wParam));
      return 0;
    default:
      return CPropertySheet::WindowProc(message, wParam, lParam);
  }
}

// ---- window --------------------------------------------------------------------------

void CRadynBaseSheet::OnSysCommand(uint32_t id) {
  if (id == IDM_ABOUTBOX) {
    CAboutDialog about(Host(), this, session_->GetProductName(true));
    about.DoModal();
    return;
  }
  CPropertySheet::OnSysCommand(id);
}

void CRadynBaseSheet::OnHelp() {
  if (helpHandler_) helpHandler_();
}

void CRadynBaseSheet::OnActivate() {
  // While an operation shows its wait dialog, that dialog keeps the focus;
  // the user is told so by the beep. A hidden one (behind a failure
  // message) is left alone.
  if (waitDialog_ != nullptr && waitDialog_->IsWindowVisible()) {
    QWidget* dialog = waitDialog_->Widget();
    dialog->raise();
    dialog->activateWindow();
    Host().Beep(BEEP_DEFAULT);
  }
}

void CRadynBaseSheet::OnDestroy() {
  if (waitDialog_ != nullptr) {
    // Owned pop-ups go with their owner, minimum time or not.
    CWaitDialog* dialog = waitDialog_;
    waitDialog_ = nullptr;
    dialog->CWindow::DestroyWindow();
  }
  CPropertySheet::OnDestroy();
}

}  // namespace k470
