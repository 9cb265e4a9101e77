#include "configtool/operations/station_operations.h"

#include "configtool/operations/adapter_search.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/station_session.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/com_port.h"

namespace k470 {

uint32_t OperationWaitTextId(OperationCode code) {
  switch (code) {
    case OP_REGISTER:
      return IDS_WAITTEXT_REGISTER;
    case OP_DEREGISTER:
      return IDS_WAITTEXT_DEREGISTER;
    case OP_CHANGE_PIN:
      return IDS_WAITTEXT_CHANGE_PIN;
    case OP_CHANGE_TYPE:
    case OP_REGISTER_TYPE:
      return IDS_WAITTEXT_CHANGE_TYPE;
    case OP_CHECK_TYPE:
      return IDS_WAITTEXT_CHECK_TYPE;
    case OP_FACTORY_RESET:
      return IDS_WAITTEXT_FACTORY_RESET;
    default:
      return 0;
  }
}

bool PinChangeAvailable(const CStationSession& session, bool local) {
  return session.GetMode() != MODE_DATA_TERMINALS && session.GetStationType(local) == STATION_BASE;
}

CStationOperations::CStationOperations(IHost& host, ISessionSheet& sheet, CStationSession& session, CComPort& port,
                                       std::string& lastPin)
    : host_(host), sheet_(sheet), session_(session), port_(port), lastPin_(lastPin) {}

int CStationOperations::Ask(uint32_t textId, unsigned flags) { return sheet_.ShowMessage(LoadString(textId), flags); }

void CStationOperations::PostRefresh(uint32_t flags) {
  host_.Post(sheet_.GetSheetWindow(), WM_REFRESH_VIEWS, flags, 0);
}

// ---- the buttons ------------------------------------------------------------------------

StationStart CStationOperations::Register(TargetId notify, IStationPrompts& prompts) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  switch (ChooseRegistrationCourse(session_)) {
    case RegistrationCourse::AtBase: {
      const int slot = HandsetRegistrationSlot(session_.GetRegistrations(true), prompts.SelectedSlot());
      if (slot < 0) return StationStart::NoSlot;
      if (!prompts.DiscardEdits()) return StationStart::Cancelled;
      std::string pin;
      if (!prompts.AskPin(pin)) {
        PostRefresh(REFRESH_MODE | REFRESH_LOCAL);
        return StationStart::Cancelled;
      }
      if (!sheet_.BeginOperation(OP_REGISTER)) return StationStart::Busy;
      // The table may have changed while the dialog was open; a slot that
      // no longer exists must not leave the operation waiting.
      if (!session_.RegisterAtBase(notify, slot, pin)) {
        sheet_.EndOperation();
        return StationStart::Vanished;
      }
      return StationStart::Started;
    }
    case RegistrationCourse::OpenWindow:
      if (!prompts.DiscardEdits()) return StationStart::Cancelled;
      // No lock and no wait dialog: once the window is open the session
      // takes OP_BASE_READY, and the program ends.
      session_.OpenRegistration(notify);
      return StationStart::Started;
    case RegistrationCourse::ChangeTypeFirst: {
      const int sel = prompts.SelectedSlot();
      const std::vector<std::string>& names = session_.GetRegistrations(true);
      if (sel >= 0 && static_cast<size_t>(sel) < names.size() && !names[static_cast<size_t>(sel)].empty() &&
          Ask(IDS_ADP_QUESTION_REGISTER_TYPE, MB_YESNO | MB_ICONWARNING) != IDYES) {
        return StationStart::Declined;
      }
      if (!prompts.AskRegistrationPin(lastPin_)) return StationStart::Cancelled;
      if (!sheet_.BeginOperation(OP_REGISTER_TYPE)) return StationStart::Busy;
      session_.ChangeStationType(notify);
      return StationStart::Started;
    }
  }
  return StationStart::Nothing;
}

StationStart CStationOperations::Deregister(TargetId notify, IStationPrompts& prompts) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  if (prompts.SelectedSlot() < 0) return StationStart::NoSlot;
  if (!prompts.DiscardEdits()) return StationStart::Cancelled;
  // Read after the question: the lists may have been refreshed meanwhile.
  const int sel = prompts.SelectedSlot();
  if (sel < 0) return StationStart::NoSlot;
  if (sel == session_.GetPartnerIndex() &&
      Ask(IDS_ADP_QUESTION_DEREGISTER_PARTNER, MB_YESNO | MB_ICONWARNING) != IDYES) {
    PostRefresh(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER);
    return StationStart::Declined;
  }
  if (!sheet_.BeginOperation(OP_DEREGISTER)) return StationStart::Busy;
  const std::vector<std::string>& names = session_.GetRegistrations(true);
  // The name the message of a deregistration done only locally shows.
  session_.SetDeregisterName(
      static_cast<size_t>(sel) < names.size() ? session_.MapDeviceName(names[static_cast<size_t>(sel)]) : "");
  if (!session_.Deregister(notify, sel)) {
    sheet_.EndOperation();
    return StationStart::Vanished;
  }
  return StationStart::Started;
}

StationStart CStationOperations::ChoosePartner(TargetId notify, IStationPrompts& prompts) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  // An entry "#D" cannot name is refused before anything is asked.
  if (prompts.SelectedSlot() < 0 || prompts.SelectedSlot() > kMaxPartnerIndex) return StationStart::NoSlot;
  if (!prompts.DiscardEdits()) return StationStart::Cancelled;
  const int sel = prompts.SelectedSlot();
  if (sel < 0 || sel > kMaxPartnerIndex) return StationStart::NoSlot;
  if (sel == session_.GetPartnerIndex()) return StationStart::Nothing;
  if (!session_.SelectPartner(notify, sel)) return StationStart::Vanished;
  // The connection page tells once whether another station holds the new
  // partner's data connection.
  sheet_.SetReportOccupied(1);
  return StationStart::Started;
}

StationStart CStationOperations::ChangePin(TargetId notify, IStationPrompts& prompts) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  // Unapplied edits stay: the PIN change does not touch them.
  std::string oldPin, newPin;
  if (!prompts.AskPinChange(oldPin, newPin)) return StationStart::Cancelled;
  if (!sheet_.BeginOperation(OP_CHANGE_PIN)) return StationStart::Busy;
  session_.ChangePin(notify, oldPin, newPin);
  return StationStart::Started;
}

StationStart CStationOperations::ChangeType(TargetId notify) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  if (Ask(IDS_ADP_QUESTION_CHANGE_TYPE, MB_YESNO | MB_ICONWARNING) != IDYES) return StationStart::Declined;
  if (!sheet_.BeginOperation(OP_CHANGE_TYPE)) return StationStart::Busy;
  session_.ChangeStationType(notify);
  return StationStart::Started;
}

StationStart CStationOperations::FactoryReset(TargetId notify) {
  if (sheet_.GetOperation() != OP_IDLE) return StationStart::Busy;
  if (Ask(IDS_ADP_QUESTION_FACTORY_RESET, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return StationStart::Declined;
  if (!sheet_.BeginOperation(OP_FACTORY_RESET)) return StationStart::Busy;
  // The detection after the reconnect ends the wait cursor.
  host_.BeginWaitCursor();
  session_.FactoryReset(notify);
  return StationStart::Started;
}

// ---- what follows ---------------------------------------------------------------------------

bool CStationOperations::OnOperationDone(bool success) {
  const OperationCode operation = sheet_.GetOperation();
  switch (operation) {
    case OP_REGISTER:
    case OP_BASE_READY:
    case OP_DEREGISTER:
    case OP_CHANGE_PIN:
      // The session has shown a failure's message itself.
      sheet_.EndOperation();
      return true;
    case OP_CHANGE_TYPE:
    case OP_REGISTER_TYPE:
    case OP_FACTORY_RESET:
      if (success) {
        // The adapter restarts now; the reconnect ends the operation, which
        // can no longer be cancelled.
        sheet_.EnableWaitCancel(false);
        port_.Close(false);
      } else {
        // No reconnect follows whose detection would end the reset's wait
        // cursor.
        if (operation == OP_FACTORY_RESET) host_.EndWaitCursor();
        sheet_.EndOperation();
      }
      return true;
    default:
      return false;
  }
}

AfterRestart CStationOperations::AfterRefresh(TargetId notify) {
  const LinkState state = port_.GetState();
  switch (sheet_.GetOperation()) {
    case OP_CHANGE_TYPE:
    case OP_FACTORY_RESET:
      if (state != LINK_NO_STATION) return AfterRestart::Waiting;
      // The adapter restarts with its new settings; it answers the probe
      // again only after this wait. Received data wait in the queue.
      host_.Sleep(kRestartSettleMs);
      sheet_.EndOperation();
      return AfterRestart::Reopen;
    case OP_REGISTER_TYPE:
      if (state != LINK_NO_STATION) return AfterRestart::Waiting;
      host_.Sleep(kRestartSettleMs);
      host_.BeginWaitCursor();
      if (port_.Open(port_.GetCurrentPort())) {
        sheet_.EndOperation();
        sheet_.BeginOperation(OP_CHECK_TYPE);
        return AfterRestart::Waiting;
      } else {
        const std::string text = PortOpenFailureText(port_, port_.GetState(), session_.GetProductName(true));
        sheet_.EndOperation();
        sheet_.ShowMessage(text, MB_OK | MB_ICONERROR);
        host_.EndWaitCursor();
        return AfterRestart::Failed;
      }
    case OP_CHECK_TYPE:
      if (state == LINK_NO_ANSWER) {
        port_.Close(false);
        sheet_.EndOperation();
        host_.EndWaitCursor();
        return AfterRestart::Failed;
      }
      if (state != LINK_CONFIG) return AfterRestart::Waiting;
      switch (session_.GetStationType(true)) {
        case STATION_BASE:
          sheet_.EndOperation();
          sheet_.ShowMessage(LoadString(IDS_MSG_CHANGE_TYPE_FAILED) + " " + LoadString(IDS_MSG_REGISTER_FAILED),
                             MB_OK | MB_ICONERROR);
          host_.EndWaitCursor();
          return AfterRestart::Failed;
        case STATION_HANDSET:
          sheet_.EndOperation();
          host_.EndWaitCursor();
          if (!sheet_.BeginOperation(OP_REGISTER)) return AfterRestart::Failed;
          // Without a registration table there is nothing to register in;
          // the operation must not wait for an answer that never comes.
          if (!session_.RegisterAtBase(notify, SlotAfterTypeChange(session_.GetRegistrations(true)), lastPin_)) {
            sheet_.EndOperation();
            return AfterRestart::Failed;
          }
          return AfterRestart::Registering;
        default:
          // The type is read with the rest of the station.
          return AfterRestart::Waiting;
      }
    default:
      return AfterRestart::NotOurs;
  }
}

}  // namespace k470
