// The session's queue, timers, page operations and queries. What it does
// with each answer, and what it does by itself (detection, polling, the
// radio link), is in session_replies.cpp.
#include "configtool/protocol/station_session.h"

#include <limits>

#include "configtool/platform/messages.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/res/string_table.h"

namespace k470 {

CStationSession::CStationSession(IHost& host, ISessionSheet& sheet, CAtChannel& channel, CComPort& port)
    : host_(host), sheet_(sheet), channel_(channel), port_(port), prefix_(LoadString(IDS_CMD_DEFAULT_PREFIX)) {
  channel_.SetSession(this);
}

CStationSession::~CStationSession() {
  // The timers hold closures over this object; the sheet may already be
  // half gone, so they are killed on the window they were set on.
  StopTimer(TIMER_ALL);
  channel_.Abandon(this);
  channel_.SetSession(nullptr);
}

// ---- the queue ------------------------------------------------------------

void CStationSession::EnqueueNumbers(TargetId notifyWnd, uint32_t id,
                                     const std::vector<std::optional<uint32_t>>& numbers, bool local) {
  Enqueue(notifyWnd, id, FormatNumberList(numbers), local);
}

void CStationSession::EnqueueTexts(TargetId notifyWnd, uint32_t id, const std::vector<std::string>& texts,
                                   bool local) {
  Enqueue(notifyWnd, id, JoinTexts(texts), local);
}

void CStationSession::Enqueue(TargetId notifyWnd, uint32_t id, const std::string& args, bool local,
                              bool localRefresh) {
  // While the program closes only what the user asked for and "O" go out:
  // no polls, no follow-up reads, no detection.
  if (closing_ && notifyWnd == kNoTarget) return;
  AtCommand command;
  command.id = id;
  command.args = args;
  command.local = local ? 1 : 0;
  command.notifyWnd = notifyWnd;
  command.serial = nextSerial_++;
  command.localRefresh = localRefresh;
  queue_.push_back(std::move(command));
  SendNext();
}

void CStationSession::SendNext() {
  if (!ready_ || paused_ || responseTimer_ != 0 || drainTimer_ != 0 || queue_.empty()) return;
  if (deviceLost_) {
    if (!losing_) LoseHead();
    return;
  }
  // An answer belongs to the line it follows: while what is left of a line
  // given up may still arrive, the next line waits, so that rest cannot be
  // taken for its answer.
  if (const uint32_t wait = channel_.QuietLeftMs(); wait > 0) {
    StartTimer(TIMER_DRAIN, wait);
    return;
  }
  AtCommand& head = queue_.front();
  std::string line = BuildCommandLine(prefix_, head.id, head.args);
  if (line.empty()) return;
  CAtChannel::SendStatus status = channel_.SendLine(this, line, head.farewell ? 0 : 2);
  if (status == CAtChannel::SendStatus::Refused) return;
  // A line the port would not take is treated like one the adapter did not
  // answer: the time-out runs and the resend and give-up rules decide. An
  // unplugged adapter thus ends in the connection-lost message instead of a
  // queue that waits for ever.
  head.writeFailed = status == CAtChannel::SendStatus::WriteFailed;
  StartTimer(TIMER_RESPONSE, head.farewell ? kFarewellWaitMs : 0);
  ++head.attempts;
  sheet_.OnLineWritten(head.id);
}

void CStationSession::RemoveHead(uint64_t serial) {
  if (!queue_.empty() && queue_.front().serial == serial) queue_.pop_front();
}

void CStationSession::ClearQueue() {
  StopTimer(TIMER_ALL);
  channel_.Abandon(this);
  EmptyQueue();
}

void CStationSession::EmptyQueue() {
  std::deque<AtCommand> dropped;
  dropped.swap(queue_);
  responseHeld_ = false;
  for (const AtCommand& command : dropped) {
    if (command.serial != handlingSerial_) PostDone(command.notifyWnd, false, 0);
  }
}

bool CStationSession::SuspendQueue(bool refuseIfBusy) {
  // Boxes nest (an answer that arrives while one box is open may fail and
  // open another); the queue stays held until the outermost one closes.
  ++pauseDepth_;
  paused_ = true;
  if (refuseIfBusy && responseTimer_ != 0) return false;
  if (responseTimer_ != 0) {
    // The command on the line is not given up for a box the user is
    // reading: the adapter answers meanwhile, and its answer counts. Only
    // the time that passes without a box counts towards its time-out.
    const uint64_t spent = host_.NowMs() - responseStartedAt_;
    responseLeftMs_ = spent < responsePeriod_ ? static_cast<uint32_t>(responsePeriod_ - spent) : 1;
    StopTimer(TIMER_RESPONSE);
    responseHeld_ = true;
  }
  if (pollTimer_ != 0) OnTimer(TIMER_POLL);
  if (qualityTimer_ != 0) OnTimer(TIMER_QUALITY);
  return true;
}

void CStationSession::ResumeQueue() {
  if (pauseDepth_ > 0) --pauseDepth_;
  paused_ = pauseDepth_ > 0;
  if (!paused_ && responseHeld_) {
    responseHeld_ = false;
    if (IsAwaitingAnswer()) StartTimer(TIMER_RESPONSE, responseLeftMs_);
  }
  SendNext();
}

// ---- closing ---------------------------------------------------------------

namespace {

// The radio procedures: they take as long as the radio and the user need,
// and a bare CR in their middle ends them.
bool IsRadioProcedure(uint32_t id) {
  switch (id) {
    case IDS_CMD_CHANGE_TYPE:
    case IDS_CMD_OPEN_REGISTRATION:
    case IDS_CMD_REGISTER:
    case IDS_CMD_DEREGISTER:
    case IDS_CMD_CHANGE_PIN:
      return true;
    default:
      return false;
  }
}

// What a page applies: the settings the sheet's OK sends before it closes.
bool IsSetting(uint32_t id) {
  switch (id) {
    case IDS_CMD_MODE:
    case IDS_CMD_BIT_RATE:
    case IDS_CMD_CHAR_FORMAT:
    case IDS_CMD_LOCAL_FLOW_CONTROL:
    case IDS_CMD_FLOW_CONTROL:
    case IDS_CMD_SET_NAME:
    case IDS_CMD_SET_RELEASE_TIME:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CStationSession::IsRunningProcedure() const {
  return IsAwaitingAnswer() && IsRadioProcedure(queue_.front().id);
}

void CStationSession::PrepareClose(bool keepApplied) {
  closing_ = true;
  StopTimer(TIMER_POLL);
  StopTimer(TIMER_QUALITY);
  const bool inFlight = IsAwaitingAnswer() || responseHeld_ || responseTimer_ != 0;
  std::deque<AtCommand> kept;
  for (size_t i = 0; i < queue_.size(); ++i) {
    AtCommand& command = queue_[i];
    // The command on the line is answered, or times out, before anything
    // else goes: a line sent now would be taken for its answer.
    const bool sheetsLeave = command.id == IDS_CMD_LEAVE_CONFIG && command.notifyWnd != kNoTarget &&
                             command.notifyWnd == sheet_.GetSheetWindow();
    if ((i == 0 && inFlight) || sheetsLeave ||
        (keepApplied && command.notifyWnd != kNoTarget && IsSetting(command.id))) {
      kept.push_back(command);
    }
  }
  // What goes is dropped silently: the program is closing.
  queue_.swap(kept);
  // A reply action that ends the program (an adapter whose command set we
  // cannot use) stops the queue where it was; "O" must still go out.
  const LinkState state = port_.GetState();
  if (!inFlight && handlingSerial_ == 0 && !deviceLost_ && port_.IsOpen() &&
      (state == LINK_CONFIG || state == LINK_OPEN)) {
    ready_ = true;
  }
  // A radio procedure may run for minutes; a bare CR ends it, and its
  // answer or the time-out after it frees the line.
  if (!IsRunningProcedure() || queue_.front().cancelled) return;
  queue_.front().cancelled = true;
  StopTimer(TIMER_RESPONSE);
  responseHeld_ = false;
  if (channel_.Interrupt(this)) StartTimer(TIMER_RESPONSE);
}

void CStationSession::CancelClose() { closing_ = false; }

bool CStationSession::IsLeavingFor(TargetId notifyWnd) const {
  for (const AtCommand& command : queue_) {
    if (command.id == IDS_CMD_LEAVE_CONFIG && command.notifyWnd == notifyWnd) return true;
  }
  return false;
}

// ---- timers ---------------------------------------------------------------

bool CStationSession::IsTimerRunning(uint32_t kind) const {
  switch (kind) {
    case TIMER_POLL:
      return pollTimer_ != 0;
    case TIMER_QUALITY:
      return qualityTimer_ != 0;
    case TIMER_RESPONSE:
      return responseTimer_ != 0;
    case TIMER_DRAIN:
      return drainTimer_ != 0;
    default:
      return pollTimer_ != 0 || qualityTimer_ != 0 || responseTimer_ != 0 || drainTimer_ != 0;
  }
}

void CStationSession::StartTimer(uint32_t kind, uint32_t periodMs) {
  uint32_t* slot = nullptr;
  uint32_t period = 0;
  switch (kind) {
    case TIMER_POLL:
      slot = &pollTimer_;
      period = kPollPeriodMs;
      break;
    case TIMER_QUALITY:
      slot = &qualityTimer_;
      period = qualityPeriodMs_;
      break;
    case TIMER_RESPONSE:
      slot = &responseTimer_;
      period = kResponsePeriodMs;
      break;
    case TIMER_DRAIN:
      slot = &drainTimer_;
      period = CAtChannel::kQuietMs;
      break;
    default:
      return;
  }
  if (*slot != 0) return;
  if (periodMs != 0) period = periodMs;
  TargetId window = sheet_.GetSheetWindow();
  if (host_.SetTimer(window, kind, period, [this](uint32_t id) { OnTimer(id); })) {
    *slot = kind;
    timerWindow_ = window;
    if (kind == TIMER_RESPONSE) {
      responseStartedAt_ = host_.NowMs();
      responsePeriod_ = period;
    }
  }
}

void CStationSession::StopTimer(uint32_t kind) {
  if (kind == TIMER_ALL) {
    StopTimer(TIMER_RESPONSE);
    StopTimer(TIMER_POLL);
    StopTimer(TIMER_QUALITY);
    StopTimer(TIMER_DRAIN);
    return;
  }
  uint32_t* slot = kind == TIMER_POLL       ? &pollTimer_
                   : kind == TIMER_QUALITY  ? &qualityTimer_
                   : kind == TIMER_RESPONSE ? &responseTimer_
                   : kind == TIMER_DRAIN    ? &drainTimer_
                                            : nullptr;
  if (slot == nullptr || *slot == 0) return;
  // A kill that fails means the window and its timers are gone already; the
  // timer is not running either way.
  host_.KillTimer(timerWindow_, kind);
  *slot = 0;
}

void CStationSession::OnTimer(uint32_t kind) {
  // The host's timers repeat; ours are one-shot in effect, each stopped by
  // its own procedure and started again by the reply that closes its cycle.
  switch (kind) {
    case TIMER_POLL:
      StopTimer(TIMER_POLL);
      PollStatus();
      break;
    case TIMER_QUALITY:
      StopTimer(TIMER_QUALITY);
      PollQuality();
      break;
    case TIMER_RESPONSE:
      OnResponseTimeout();
      break;
    case TIMER_DRAIN:
      StopTimer(TIMER_DRAIN);
      SendNext();
      break;
    default:
      break;
  }
}

void CStationSession::OnResponseTimeout() {
  StopTimer(TIMER_RESPONSE);
  if (queue_.empty()) {
    channel_.Abandon(this);
    return;
  }
  AtCommand& head = queue_.front();
  if (head.cancelled) {
    channel_.Abandon(this);
    OnCommandError(0);
    return;
  }
  if (closing_ && head.id != IDS_CMD_LEAVE_CONFIG) {
    // An adapter that lets a line of the close go unanswered is not sent
    // it again, nor the rest: only "O" is still tried, so the close takes
    // one time-out for each, not three for every line.
    channel_.Abandon(this);
    std::deque<AtCommand> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->id == IDS_CMD_LEAVE_CONFIG) {
        ++it;
        continue;
      }
      dropped.push_back(*it);
      it = queue_.erase(it);
    }
    for (const AtCommand& command : dropped) PostDone(command.notifyWnd, false, 0);
    SendNext();
    return;
  }
  ++head.timeouts;
  if (IsRadioProcedure(head.id) && !head.writeFailed) {
    // Radio procedures take as long as the user and the radio need; they
    // end with their result word or with the user's Cancel - as long as the
    // adapter is there to end them. Its DSR is looked at every time the
    // time-out comes round. (A line that never reached the adapter gets no
    // word either: it follows the ordinary rule below.)
    if (channel_.IsDsrOn()) {
      StartTimer(TIMER_RESPONSE);
      return;
    }
    channel_.Abandon(this);
    OnCommandError(0);
    return;
  }
  switch (head.id) {
    case IDS_CMD_LEAVE_CONFIG:
    case IDS_CMD_PRODUCT:
    case IDS_CMD_GET_PREFIX:
      // Sent once only: each of them decides something at once (the
      // program ends, or the search moves on to the next port).
      channel_.Abandon(this);
      OnCommandError(0);
      return;
    case IDS_CMD_LOCAL_FLOW_CONTROL:
      // The adapter may take long over "\P", and a second "\P" in the
      // middle would not help; but it must not hold the queue for ever.
      if (!head.writeFailed) {
        if (channel_.IsDsrOn() && head.timeouts < kLocalFlowControlTimeouts) {
          StartTimer(TIMER_RESPONSE);
          return;
        }
        channel_.Abandon(this);
        OnCommandError(0);
        return;
      }
      break;
    default:
      break;
  }
  channel_.Abandon(this);
  // An adapter whose DSR is off is gone; waiting for two more time-outs
  // would only delay the message.
  if (!channel_.IsDsrOn()) head.attempts = kMaxAttempts + 1;
  if (head.attempts >= kMaxAttempts) {
    OnCommandError(0);
  } else {
    SendNext();
  }
}

// ---- cancelling -----------------------------------------------------------

void CStationSession::CancelOperation() {
  bool wasWaiting = responseTimer_ != 0;
  StopTimer(TIMER_RESPONSE);
  if (queue_.empty()) return;
  uint32_t target = 0;
  switch (sheet_.GetOperation()) {
    case OP_REGISTER:
      target = IDS_CMD_REGISTER;
      break;
    case OP_BASE_READY:
      target = IDS_CMD_OPEN_REGISTRATION;
      break;
    case OP_DEREGISTER:
      target = IDS_CMD_DEREGISTER;
      break;
    case OP_CHANGE_PIN:
      target = IDS_CMD_CHANGE_PIN;
      break;
    case OP_CHANGE_TYPE:
    case OP_REGISTER_TYPE:
      target = IDS_CMD_CHANGE_TYPE;
      break;
    case OP_REOPEN:
    case OP_SWITCH_PORT:
    case OP_CLOSE:
    case OP_CHECK_TYPE:
    case OP_FACTORY_RESET:
      // Nothing of these is interrupted: a delivery-state reset may already
      // be under way in the adapter and must not be cut in half. The command
      // in flight keeps its time-out, so it still ends by the usual rules.
      if (wasWaiting) StartTimer(TIMER_RESPONSE);
      return;
    default:
      // No operation runs: a Cancel that comes late (its wait dialog lingered
      // for its minimum time) has nothing to cancel. Cancelling the poll in
      // flight instead would end the polling for good.
      if (wasWaiting) StartTimer(TIMER_RESPONSE);
      return;
  }

  bool headCancelled = false;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->id != target) continue;
    if (it == queue_.begin()) {
      // The procedure is running in the adapter: a bare CR stops it, and
      // its answer, or the time-out, finishes the cancelled command.
      it->cancelled = true;
      channel_.Interrupt(this);
      StartTimer(TIMER_RESPONSE);
      headCancelled = true;
      continue;
    }
    TargetId notifyWnd = it->notifyWnd;
    queue_.erase(it);
    PostDone(notifyWnd, false, 0);
    break;
  }
  if (!headCancelled && wasWaiting) StartTimer(TIMER_RESPONSE);
}

// ---- operations for the pages ---------------------------------------------

bool CStationSession::SelectPartner(TargetId notifyWnd, int index) {
  if (index < 0 || index > kMaxPartnerIndex || static_cast<size_t>(index) >= local_.names.size()) return false;
  host_.BeginWaitCursor();
  radio_.localSlotStates.clear();
  radio_.radioState = RADIO_UNKNOWN;
  OnLinkDown();
  Enqueue(notifyWnd, IDS_CMD_SELECT_PARTNER, FormatPartnerArgument(static_cast<unsigned>(index)), true);
  PostRefresh(REFRESH_CONNECTION | REFRESH_PARTNER);
  return true;
}

bool CStationSession::SetOperatingMode(TargetId notifyWnd, int row) {
  if (!OperatingModeTable.HasRow(row)) return false;
  EnqueueNumbers(notifyWnd, IDS_CMD_MODE, {static_cast<uint32_t>(OperatingModeTable.GetValue(row))}, true);
  return true;
}

bool CStationSession::SetBitRate(TargetId notifyWnd, int row) {
  if (!BitRateTable.HasRow(row)) return false;
  EnqueueNumbers(notifyWnd, IDS_CMD_BIT_RATE, {static_cast<uint32_t>(BitRateTable.GetValue(row))}, true);
  return true;
}

bool CStationSession::SetCharacterFormat(TargetId notifyWnd, int dataBitsRow, int parityRow, int stopBitsRow) {
  if (!DataBitsTable.HasRow(dataBitsRow) || !ParityTable.HasRow(parityRow) || !StopBitsTable.HasRow(stopBitsRow)) {
    return false;
  }
  char code = CharacterFormatCode(dataBitsRow, parityRow, stopBitsRow);
  if (code == 0) return false;
  Enqueue(notifyWnd, IDS_CMD_CHAR_FORMAT, std::string(1, code), true);
  return true;
}

bool CStationSession::SetLocalFlowControl(TargetId notifyWnd, bool on) {
  Enqueue(notifyWnd, IDS_CMD_LOCAL_FLOW_CONTROL, on ? "1" : "0", true);
  return true;
}

bool CStationSession::SetFlowControl(TargetId notifyWnd, int row) {
  if (!FlowControlTable.HasRow(row)) return false;
  EnqueueNumbers(notifyWnd, IDS_CMD_FLOW_CONTROL, {static_cast<uint32_t>(FlowControlTable.GetValue(row))}, true);
  return true;
}

bool CStationSession::SetAutoReleaseTime(TargetId notifyWnd, const std::string& timeText) {
  int seconds = ParseReleaseTime(timeText);
  if (static_cast<unsigned>(seconds) > static_cast<unsigned>(RELEASE_TIME_MAX)) return false;
  EnqueueNumbers(notifyWnd, IDS_CMD_SET_RELEASE_TIME, {static_cast<uint32_t>(seconds)}, true);
  return true;
}

bool CStationSession::SetStationName(TargetId notifyWnd, const std::string& name, bool local) {
  Enqueue(notifyWnd, IDS_CMD_SET_NAME, FormatNameArgument(name, local ? 0 : 1), local);
  return true;
}

bool CStationSession::ChangePin(TargetId notifyWnd, const std::string& oldPin, const std::string& newPin) {
  // Only a base can be asked again: a handset's PIN change runs at the far
  // end, and its failure offers no Retry.
  EnqueueTexts(notifyWnd, IDS_CMD_CHANGE_PIN, {oldPin, newPin}, local_.type == STATION_BASE);
  return true;
}

bool CStationSession::RegisterAtBase(TargetId notifyWnd, int index, const std::string& pin) {
  if (index < 0 || static_cast<size_t>(index) >= local_.names.size()) return false;
  OnLinkDown();
  Enqueue(notifyWnd, IDS_CMD_REGISTER, pin + "," + std::to_string(index), true);
  return true;
}

bool CStationSession::OpenRegistration(TargetId notifyWnd) {
  OnLinkDown();
  Enqueue(notifyWnd, IDS_CMD_OPEN_REGISTRATION, std::string(), true);
  return true;
}

bool CStationSession::Deregister(TargetId notifyWnd, int index) {
  if (index < 0 || static_cast<size_t>(index) >= local_.names.size()) return false;
  EnqueueNumbers(notifyWnd, IDS_CMD_DEREGISTER, {static_cast<uint32_t>(index)}, true);
  return true;
}

bool CStationSession::LeaveConfiguration(TargetId notifyWnd) {
  // A port being given up gets its "O" already; whoever asks now hears of
  // that one, so the adapter is not asked twice.
  for (AtCommand& command : queue_) {
    if (command.farewell && command.notifyWnd == kNoTarget) {
      command.notifyWnd = notifyWnd;
      return true;
    }
  }
  Enqueue(notifyWnd, IDS_CMD_LEAVE_CONFIG, std::string(), true);
  return true;
}

bool CStationSession::ChangeStationType(TargetId notifyWnd) {
  // The argument is the type to change to, in the adapter's coding (0 base,
  // 1 handset): a base becomes a handset.
  Enqueue(notifyWnd, IDS_CMD_CHANGE_TYPE, local_.type == STATION_BASE ? "1" : "0", true);
  return true;
}

bool CStationSession::FactoryReset(TargetId notifyWnd) {
  Enqueue(notifyWnd, IDS_CMD_FACTORY_RESET, std::string(), true);
  return true;
}

void CStationSession::OccupyDataConnection() { Enqueue(kNoTarget, IDS_CMD_OCCUPY, std::string(), true); }

void CStationSession::ReleaseDataConnection() { Enqueue(kNoTarget, IDS_CMD_RELEASE, std::string(), true); }

void CStationSession::SetDefaultNames(const std::string& product, const std::string& vendor,
                                      const std::string& device, const std::string& deviceUsb) {
  defaultProductName_ = product;
  defaultVendorName_ = vendor;
  defaultDeviceName_ = device;
  defaultDeviceNameUsb_ = deviceUsb;
}

// ---- queries --------------------------------------------------------------

std::string CStationSession::GetProductName(bool local) const {
  const std::string& product = GetStationInfo(local).product;
  if (product.empty()) return defaultProductName_;
  return MapDeviceName(product);
}

std::string CStationSession::MapDeviceName(const std::string& text) const {
  // The adapter reports its model by these placeholders; the names shown
  // for them come from the settings.
  if (text.empty()) return std::string();
  if (EqualsIgnoreCase(text, "_V_2_4_")) return defaultDeviceName_;
  if (EqualsIgnoreCase(text, "_U_S_B_")) return defaultDeviceNameUsb_;
  return text;
}

void CStationSession::SetQualityPeriod(uint32_t periodMs) {
  qualityPeriodMs_ = periodMs != 0 ? periodMs : kQualityPeriodMs;
  if (qualityTimer_ == 0) return;
  StopTimer(TIMER_QUALITY);
  StartTimer(TIMER_QUALITY);
}

std::string CStationSession::GetPartnerName() const {
  int32_t index = radio_.partnerIndex;
  if (index < 0 || static_cast<size_t>(index) >= local_.names.size()) return std::string();
  return MapDeviceName(local_.names[static_cast<size_t>(index)]);
}

uint8_t CStationSession::GetSlotState(int index, bool local) const {
  const auto& states = local ? radio_.localSlotStates : radio_.partnerSlotStates;
  // The whole index: a list may have more than 256 entries.
  if (index < 0 || static_cast<size_t>(index) >= states.size()) return SLOT_FREE;
  return states[static_cast<size_t>(index)];
}

int32_t CStationSession::FindDataHolder() const {
  // The base keeps the data-connection state of every handset; a handset
  // learns it from its base, the partner.
  const auto& states = local_.type == STATION_BASE ? radio_.localSlotStates : radio_.partnerSlotStates;
  if (states.empty()) return -1;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == SLOT_DATA_CONNECTION) return static_cast<int32_t>(i);
  }
  return std::numeric_limits<int32_t>::max();
}

int32_t CStationSession::GetReleaseTime(bool local, int index) const {
  const auto& times = local ? radio_.localReleaseTimes : radio_.partnerReleaseTimes;
  if (index < 0 || static_cast<size_t>(index) >= times.size()) return -1;
  return static_cast<int16_t>(times[static_cast<size_t>(index)]);
}

// ---- posting --------------------------------------------------------------

void CStationSession::PostRefresh(uint32_t flags) {
  host_.Post(sheet_.GetSheetWindow(), WM_REFRESH_VIEWS, flags, 0);
}

void CStationSession::PostDone(TargetId notifyWnd, bool success, uint32_t code) {
  if (notifyWnd == kNoTarget) return;
  host_.Post(notifyWnd, WM_OPERATION_DONE, success ? 1 : 0, success ? 0 : static_cast<intptr_t>(code));
}

void CStationSession::OnTraceChar(char c) { sheet_.AppendTraceChar(c); }

}  // namespace k470
