#include "ctl/ctl_sheet.h"

#include <algorithm>
#include <optional>

#include "configtool/operations/connection_view.h"
#include "configtool/platform/app_settings.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/settings_store.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/line_trace.h"
#include "ctl/ctl_report.h"

namespace k470 {
namespace {

// Posted to the sheet's window: the next step of the automatic search,
// after the handler that asked for it has returned (the page posts a port
// selection to itself for the same reason).
constexpr uint32_t WM_CTL_SEARCH_STEP = WM_APP + 0x90;
// Posted to the sheet's window: the port is opened again after a restart,
// as the connection page selects the same port again.
constexpr uint32_t WM_CTL_REOPEN = WM_APP + 0x91;

// The way out waits this long for the command on the line and the answer
// to "O".
constexpr uint64_t kLeaveLimitMs = 2ull * kResponsePeriodMs + 1500;

// After a further signal, how long the way out still waits for the answer
// to "O" once it is on the line.
constexpr uint64_t kLeaveHurriedMs = 500;

// No course of ours takes this long; it only keeps a lost course from
// holding the program for ever.
constexpr uint64_t kCourseLimitMs = 60ull * 60 * 1000;

ConnectOutcome RefusedOrMissing(const CComPort& port) {
  const OpenError error = port.LastOpenFailure().error;
  return error == OpenError::InUse || error == OpenError::AccessDenied ? ConnectOutcome::PortRefused
                                                                       : ConnectOutcome::NoAdapter;
}

}  // namespace

CCtlSheet::CCtlSheet(HeadlessHost& host, ISerialSystem& serialSystem)
    : host_(host),
      window_(host.RegisterTarget(this)),
      port_(std::make_unique<CComPort>(host, serialSystem)),
      channel_(std::make_unique<CAtChannel>(host, window_, port_.get())),
      session_(std::make_unique<CStationSession>(host, *this, *channel_, *port_)),
      search_(*port_),
      notices_(host),
      operations_(host, *this, *session_, *port_, lastPin_),
      stationNotices_(host, [this](bool success, uint32_t code) { OnStationNotice(success, code); }) {
  // The names the session falls back on, as the connection page loads them.
  SettingsStore store = SettingsStore::AtDefaultPath();
  const DefaultNames names = CAppSettings(store).LoadDefaultNames();
  session_->SetDefaultNames(names.productName, names.vendorName, names.deviceName, names.deviceNameUsb);
  host_.SetThreadMessageHandler([this](uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_SERIAL_RECEIVED) port_->DeliverReceived();
  });
}

CCtlSheet::~CCtlSheet() {
  host_.SetThreadMessageHandler({});
  session_.reset();
  channel_.reset();
  port_.reset();
  host_.UnregisterTarget(window_);
}

bool CCtlSheet::BeginOperation(OperationCode code) {
  if (operation_ != OP_IDLE) return false;
  if (code == OP_BASE_READY) {
    // As the sheet: the base's window is open and the program ends; the way
    // out sends "O".
    ShowMessage(LoadString(IDS_SHEET_BASE_READY), MB_OK);
    return true;
  }
  operation_ = code;
  if (const uint32_t text = OperationWaitTextId(code); text != 0 && progress_) progress_(LoadString(text));
  return true;
}

int CCtlSheet::ShowMessage(const std::string& text, unsigned flags) {
  session_->SuspendQueue(false);
  const int answer = host_.MessageBox(window_, text, host_.ProgramName(), flags);
  session_->ResumeQueue();
  return answer;
}

void CCtlSheet::EndSheet(int) { ended_ = true; }

void CCtlSheet::Interrupt() { ++interrupts_; }

bool CCtlSheet::LinkAlive() const { return port_->IsOpen() && port_->GetState() == LINK_CONFIG; }

intptr_t CCtlSheet::OnMessage(uint32_t message, uintptr_t, intptr_t) {
  switch (message) {
    case WM_REFRESH_VIEWS:
      OnRefresh();
      return 1;
    case WM_OPERATION_DONE:
      ++sheetNotices_;
      return 0;
    case WM_OPERATION_CANCEL:
      session_->CancelOperation();
      return 0;
    case WM_CTL_SEARCH_STEP:
      SearchStep();
      return 0;
    case WM_CTL_REOPEN:
      host_.DispatchReadyDescriptors();
      if (Stopped()) {
        stationReopening_ = false;
        return 0;
      }
      if (!OpenChosenPort(port_->GetCurrentPort())) {
        stationReopening_ = false;
        stationFailed_ = true;
      }
      return 0;
    default:
      return 0;
  }
}

intptr_t CCtlSheet::NoticeWindow::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != WM_OPERATION_DONE) return 0;
  received_.push_back({wParam != 0, static_cast<uint32_t>(lParam)});
  if (onNotice_) onNotice_(wParam != 0, static_cast<uint32_t>(lParam));
  return 0;
}

void CCtlSheet::OnRefresh() {
  switch (operation_) {
    case OP_START:
      switch (search_.OnRefresh()) {
        case CAdapterSearch::Progress::TryNext:
          host_.Post(window_, WM_CTL_SEARCH_STEP);
          break;
        case CAdapterSearch::Progress::Found:
          EndOperation();
          course_ = Course::Found;
          break;
        case CAdapterSearch::Progress::Running:
          break;
      }
      return;
    case OP_REOPEN:
      if (ReopenSettled(*port_)) {
        EndOperation();
        course_ = port_->GetState() == LINK_CONFIG ? Course::Found : Course::Failed;
        if (stationReopening_) {
          stationReopening_ = false;
          // The adapter that restarted has to be found again.
          if (course_ != Course::Found) stationFailed_ = true;
        }
      }
      return;
    case OP_CHANGE_TYPE:
    case OP_FACTORY_RESET:
    case OP_REGISTER_TYPE:
    case OP_CHECK_TYPE:
      // A run that ends leaves an adapter that restarted alone: it comes
      // back in its operating state.
      host_.DispatchReadyDescriptors();
      if (Stopped() || left_) return;
      switch (operations_.AfterRefresh(StationWindow())) {
        case AfterRestart::Reopen:
          stationReopening_ = true;
          host_.Post(window_, WM_CTL_REOPEN);
          break;
        case AfterRestart::Registering:
          NoteStationCommands();
          break;
        case AfterRestart::Failed:
          stationFailed_ = true;
          break;
        default:
          break;
      }
      return;
    default: {
      // As the connection page does: a port whose station has gone or
      // stopped answering is closed, keeping the state that says why.
      const LinkState state = port_->GetState();
      if (port_->IsOpen() && (state == LINK_NO_STATION || state == LINK_NO_ANSWER)) port_->Close(false);
      ReportOccupied();
      return;
    }
  }
}

void CCtlSheet::SearchStep() {
  if (operation_ != OP_START) return;
  if (search_.OpenNext()) return;
  ShowMessage(search_.FailureText(session_->GetProductName(true)), MB_OK | MB_ICONERROR);
  EndOperation();
  course_ = Course::Failed;
}

bool CCtlSheet::OpenChosenPort(const std::string& portName) {
  // As the GUI opens the port the user picks.
  BeginOperation(OP_REOPEN);
  course_ = Course::Reopening;
  if (port_->Open(portName)) return true;
  // A port that is not there is not in another program's use: the page's
  // sentence about one would send the user looking for it. The line that
  // names the path and the reason follows from the command line.
  const bool missing = port_->GetState() == LINK_NO_PORT && port_->LastOpenFailure().error == OpenError::NotFound;
  ShowMessage(missing ? LoadString(IDS_GEN_PORT_NOT_AVAILABLE_STALE)
                      : PortOpenFailureText(*port_, port_->GetState(), session_->GetProductName(true)),
              MB_OK | MB_ICONERROR);
  EndOperation();
  course_ = Course::Failed;
  return false;
}

ConnectOutcome CCtlSheet::Connect(const std::string& portName) {
  if (!portName.empty()) {
    if (!OpenChosenPort(portName)) {
      return port_->GetState() == LINK_NO_PORT ? RefusedOrMissing(*port_) : ConnectOutcome::NoAdapter;
    }
  } else {
    BeginOperation(OP_START);
    search_.Restart();
    course_ = Course::Searching;
    SearchStep();
  }
  // The session may end the operation itself (a chosen port without an
  // adapter: "Es konnte kein ... gefunden werden"); the course has failed
  // then too.
  host_.RunUntil(
      [this] { return course_ == Course::Found || course_ == Course::Failed || operation_ == OP_IDLE || Stopped(); },
      kCourseLimitMs);
  if (Interrupted()) return ConnectOutcome::Interrupted;
  if (ended_) return ConnectOutcome::Ended;
  if (course_ != Course::Found) {
    const bool nothingOpened =
        portName.empty() ? search_.DetectionResult() <= LINK_NO_PORT : port_->GetState() == LINK_NO_PORT;
    return nothingOpened ? RefusedOrMissing(*port_) : ConnectOutcome::NoAdapter;
  }
  if (!WaitUntilRead()) {
    if (Interrupted()) return ConnectOutcome::Interrupted;
    if (ended_) return ConnectOutcome::Ended;
    return ConnectOutcome::NoAdapter;
  }
  return ConnectOutcome::Found;
}

bool CCtlSheet::WaitUntilRead() {
  const CStationSession& s = *session_;
  // The status poll's timer runs again once "#C" has been answered; the
  // reads that follow it (and the partner's, once the link is up) are
  // through when the queue has run dry.
  auto idle = [&s] {
    return s.GetQueue().empty() && s.IsTimerRunning(TIMER_POLL) && !s.IsTimerRunning(TIMER_RESPONSE);
  };
  // A slow adapter may never let the queue run dry: its next poll comes
  // before the last one's reads are through. Then what was queued when a
  // "#C" was answered (that cycle's reads, the partner's after the link
  // came up) being through is the same.
  bool polling = s.IsTimerRunning(TIMER_POLL);
  std::optional<uint64_t> mark;
  auto read = [&] {
    if (idle()) return true;
    const bool now = s.IsTimerRunning(TIMER_POLL);
    if (now && !polling) {
      mark = 0;
      for (const AtCommand& command : s.GetQueue()) mark = std::max(*mark, command.serial);
    }
    polling = now;
    return mark && std::none_of(s.GetQueue().begin(), s.GetQueue().end(),
                                [&](const AtCommand& command) { return command.serial <= *mark; });
  };
  bool done = false;
  host_.RunUntil([&] { return Stopped() || !LinkAlive() || (done = read()); }, kCourseLimitMs);
  return !Stopped() && LinkAlive() && done;
}

bool CCtlSheet::WaitForNotices(size_t count) {
  host_.RunUntil([&] { return Notices().size() >= count || Stopped() || !LinkAlive(); }, kCourseLimitMs);
  return Notices().size() >= count;
}

void CCtlSheet::Leave() {
  if (left_) return;
  left_ = true;
  CStationSession& s = *session_;
  const LinkState state = port_->GetState();
  // Past the probe the adapter may be in its configuration state, also
  // while it is still being identified. A session that is not ready has
  // been reset: the adapter has left that state already. However many
  // signals have come, "O" goes out.
  if (port_->IsOpen() && (state == LINK_CONFIG || state == LINK_OPEN) && s.IsReady()) {
    // As the GUI closes: what waits is dropped, a radio procedure on the
    // line is cancelled, the command on the line is answered first (a line
    // sent now would be taken for its answer), and "O" goes behind it.
    s.PrepareClose(false);
    const size_t before = sheetNotices_;
    if (s.LeaveConfiguration(window_)) {
      auto done = [&] { return sheetNotices_ > before || !port_->IsOpen(); };
      // A second signal only hurries the wait for "O"'s answer, once "O" is
      // on the line: the adapter still gets a moment to take it in and
      // answer.
      auto leaveSent = [&] {
        const std::deque<AtCommand>& queue = s.GetQueue();
        return queue.empty() || (queue.front().id == IDS_CMD_LEAVE_CONFIG && queue.front().attempts > 0);
      };
      host_.RunUntil([&] { return done() || (interrupts_ > 1 && leaveSent()); }, kLeaveLimitMs);
      if (!done()) host_.RunUntil(done, kLeaveHurriedMs);
    }
  }
  port_->Close(true);
}

// ---- station operations ------------------------------------------------------------------

void CCtlSheet::NoteStationCommands() {
  for (const AtCommand& command : session_->GetQueue()) {
    if (command.notifyWnd != StationWindow()) continue;
    if (std::find(stationSerials_.begin(), stationSerials_.end(), command.serial) != stationSerials_.end()) continue;
    stationSerials_.push_back(command.serial);
    std::string line = BuildCommandLine(session_->GetPrefix(), command.id, command.args);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    stationCommands_.push_back({CLineTrace::Readable(line), "not answered"});
    stationAwaiting_ = true;
  }
}

void CCtlSheet::OnStationNotice(bool success, uint32_t code) {
  for (auto& command : stationCommands_) {
    if (command.second != "not answered") continue;
    command.second = success ? "ok" : "failed: " + ResultWord(code);
    break;
  }
  stationAwaiting_ = false;
  // What the page does with the outcome: end the operation, or close the
  // port of an adapter that restarts.
  operations_.OnOperationDone(success);
}

CCtlSheet::StationOutcome CCtlSheet::CompleteStationOperation(uint64_t limitMs) {
  NoteStationCommands();
  host_.RunUntil([this] { return (!stationAwaiting_ && !stationReopening_ && operation_ == OP_IDLE) || Stopped(); },
                 limitMs);
  StationOutcome outcome;
  outcome.finished = !stationAwaiting_ && !stationReopening_ && operation_ == OP_IDLE && !Stopped();
  outcome.commands = stationCommands_;
  outcome.success = outcome.finished && !stationFailed_ && !stationCommands_.empty() && LinkAlive() &&
                    std::all_of(stationCommands_.begin(), stationCommands_.end(),
                                [](const auto& command) { return command.second == "ok"; });
  return outcome;
}

void CCtlSheet::ReportOccupied() {
  const DataConnectionView data = DescribeDataConnection(*session_, dataText_);
  dataText_ = data.text;
  if (TakeOccupiedReport(data, reportOccupied_)) {
    ShowMessage(LoadString(IDS_GEN_DATA_OCCUPIED), MB_OK | MB_ICONINFORMATION);
  }
}

}  // namespace k470
