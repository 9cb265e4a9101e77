// The station operations of the adapter pages - register, open the
// registration window, deregister, choose the partner, change the PIN or
// the station type, reset to the delivery state - as courses that the local
// page's buttons and k470ctl's subcommands both run: the busy check, the
// slot a registration goes to, the questions, the operation code taken,
// the command queued, what follows its outcome, and the reconnect after an
// operation that restarts the adapter (with the registration a type change
// was made for).
//
// What a person supplies - PINs typed into the dialogs, the line selected,
// consent to drop unapplied edits - comes through IStationPrompts: the GUI
// asks, the command line takes it from its arguments. The questions are
// message boxes through the sheet, so the GUI shows them and the command
// line answers them by its policy (--yes).
#pragma once

#include <cstdint>
#include <string>

#include "configtool/platform/host.h"
#include "configtool/platform/messages.h"
#include "configtool/protocol/session_sheet.h"

namespace k470 {

class CComPort;
class CStationSession;

// How long the program lets an adapter that restarts (type change, delivery
// state) settle before it opens the port again.
constexpr uint32_t kRestartSettleMs = 5000;

// The wait text shown while an operation holds the busy slot (0: none).
uint32_t OperationWaitTextId(OperationCode code);

class IStationPrompts {
 public:
  // The line selected in the local station's list (-1: none). Read again
  // after every question: the list may have been refreshed meanwhile.
  virtual int SelectedSlot() const = 0;
  // Unapplied edits of the operating-mode page and both adapter pages may
  // be dropped; false stops the operation.
  virtual bool DiscardEdits() = 0;
  // The PIN of the base to register at; false: cancelled.
  virtual bool AskPin(std::string& pin) = 0;
  // The PIN the registration after a type change uses; pin holds the last
  // one given and keeps what is given now. False: cancelled.
  virtual bool AskRegistrationPin(std::string& pin) = 0;
  // The old and the new PIN of a base; false: cancelled.
  virtual bool AskPinChange(std::string& oldPin, std::string& newPin) = 0;

 protected:
  ~IStationPrompts() = default;
};

// How a station button's course went.
enum class StationStart {
  Started,    // the command is queued; its outcome goes to the notify window
  Busy,       // another operation runs (the page beeps)
  NoSlot,     // nothing selected, nothing to register into (the page beeps), or
              // a partner the command cannot name
  Declined,   // a question was answered No or Cancel
  Cancelled,  // a dialog was cancelled, or the unapplied edits were kept
  Nothing,    // nothing to do: that station is the partner already
  Vanished,   // the slot went from the table while a dialog was open
};

// How the operation that restarted the adapter goes on, at a refresh.
enum class AfterRestart {
  NotOurs,      // no such operation runs
  Waiting,      // the adapter has not restarted yet, or is being read
  Reopen,       // the caller reopens the same port (OP_REOPEN), as a port change does
  Registering,  // the type has changed; the registration is queued
  Failed,       // the course has ended without success; its message has been shown
};

class CStationOperations {
 public:
  // None of the references is owned. lastPin is the PIN of the last
  // registration dialog, which the registration after a type change uses.
  CStationOperations(IHost& host, ISessionSheet& sheet, CStationSession& session, CComPort& port, std::string& lastPin);

  // ---- the buttons; outcomes go to notify as WM_OPERATION_DONE ----
  StationStart Register(TargetId notify, IStationPrompts& prompts);
  StationStart Deregister(TargetId notify, IStationPrompts& prompts);
  // The partner choice takes no lock; its failure message comes from the
  // session, its success shows in the refreshes. The GUI names no window.
  StationStart ChoosePartner(TargetId notify, IStationPrompts& prompts);
  StationStart ChangePin(TargetId notify, IStationPrompts& prompts);
  StationStart ChangeType(TargetId notify);
  StationStart FactoryReset(TargetId notify);

  // The outcome of a station operation reached its notify window: ends it,
  // or - for an operation that restarts the adapter and succeeded - closes
  // the port, after which AfterRefresh goes on. False when no station
  // operation was running.
  bool OnOperationDone(bool success);
  // At each refresh: the reconnect after a restart, the type check and the
  // registration that follows it (its outcome goes to notify).
  AfterRestart AfterRefresh(TargetId notify);

 private:
  int Ask(uint32_t textId, unsigned flags);
  void PostRefresh(uint32_t flags);

  IHost& host_;
  ISessionSheet& sheet_;
  CStationSession& session_;
  CComPort& port_;
  std::string& lastPin_;
};

// The PIN button of a page is there only for a base outside the data-terminal
// mode: the local page's for the adapter, the partner page's for its base.
bool PinChangeAvailable(const CStationSession& session, bool local);

}  // namespace k470
