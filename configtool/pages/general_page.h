// CGeneralPage: the connection page ("Verbindung", template 100) - the port,
// the link, the radio and the data connection.
//
// The page is how the program finds and holds its adapter. At start it
// searches the ports (the automatic detection, OP_START, whose course it
// shares with the command line: adapter_search.h), opens the port the "com"
// switch names, or leaves the choice to the user. It finishes the
// sheet's operations that close and reopen the port: a port change
// (OP_SWITCH_PORT, then OP_REOPEN), the reconnect after a station-type change
// or a delivery-state reset, and the type check that precedes a
// registration at a base (OP_REGISTER_TYPE, OP_CHECK_TYPE, OP_REGISTER).
// The page keeps no state machine of its own: each refresh advances the
// sheet's current operation by the link state it finds.
//
// Re-entry: every message box runs a modal loop in which refreshes and
// operation notices reach this page again. Each handler therefore settles
// what it owns (the operation, the report flag) before it opens a box, and
// reads the port and the session afresh after it.
//
// Detection steps and reconnects are posted to the page as a selection of
// the port list (WM_COMMAND, CBN_SELCHANGE), so they run after the handler
// that asks for them has returned, exactly as if the user had chosen the
// port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "configtool/operations/adapter_search.h"
#include "configtool/pages/page_sheet.h"
#include "configtool/platform/messages.h"
#include "configtool/serial/link_state.h"
#include "configtool/serial/port_names.h"
#include "configtool/serial/serial_line.h"
#include "configtool/widgets/property_page.h"

namespace k470 {

class IHost;
class CComPort;
class CStationSession;

// Posted by the page to itself once the adapter it found has been read, so
// the pages that refresh after it have shown their data when the hook runs.
constexpr uint32_t WM_GEN_ADAPTER_SHOWN = WM_APP + 0x70;

// How often the connection page looks whether a lost adapter is back.
constexpr uint32_t kReplugTimerId = 1;
constexpr uint32_t kReplugPollMs = 500;
// A network port cannot be looked at without connecting to it, so each look
// is a connection attempt, at a slower pace. An attempt that held the window
// longer than kNetworkQuickAttemptMs (a server that answered: the line
// signalling alone takes 2.2 s, and the identification after it takes the
// busy slot; or a connection that ran into its time-out) makes the next
// wait kNetworkSlowRetryMs, so the window stays the user's while nothing
// useful answers there.
constexpr uint32_t kNetworkRetryMs = 5000;
constexpr uint32_t kNetworkSlowRetryMs = 30000;
constexpr uint64_t kNetworkQuickAttemptMs = 1000;

// The tooltip of a port in the list: the stable name of a USB adapter, host
// and port of a network port; empty when there is nothing to add.
std::string PortTooltip(const std::string& portName, const std::string& devRoot = "/dev");

class CGeneralPage : public CPropertyPage {
 public:
  // None of the references is owned.
  CGeneralPage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session);

  // When 1, the next refresh that finds the partner's data connection held
  // by another station tells the user so, once.
  void SetReportOccupied(int flag) { reportOccupied_ = flag; }
  int GetReportOccupied() const { return reportOccupied_; }

  // Runs once per program run, the first time an adapter found by the
  // detection or a port change has been read (its line settings are
  // known, the first status poll has answered, and a radio partner, if
  // there is one, has been read) and the pages show it. For demonstrations
  // and end-to-end tests. The hook names the type of sheet it works on
  // (the program's own, which holds this page) and gets the page's sheet as
  // that type.
  using AdapterShownHook = std::function<void(IPageSheet& sheet)>;
  template <class Hook>
  void SetAdapterShownHook(Hook hook) {
    adapterShownHook_ = ForSheet(std::function(std::move(hook)));
  }
  // Where the stable device names are looked for ("/dev"); tests point it
  // at a fake tree before the page is shown.
  void SetDeviceRoot(std::string devRoot) { devRoot_ = std::move(devRoot); }

  // ---- what the page shows (for the sheet's hooks and for tests) ----
  const std::string& SelectedPortName() const { return portName_; }
  const std::string& PortStateText() const { return portStateText_; }
  const std::string& RadioStateText() const { return radioStateText_; }
  const std::string& DataConnectionText() const { return dataText_; }
  const std::string& SelectedPartnerName() const { return partnerName_; }
  int NoDetection() const { return noDetection_; }
  int NextPortIndex() const { return search_.NextPortIndex(); }
  int DetectionResult() const { return search_.DetectionResult(); }
  // The adapter went away and the page waits for it to come back: the
  // pages keep their unapplied edits for it meanwhile.
  bool AwaitingReturn() const { return !replug_.name.empty(); }

  bool OnApply() override;

 protected:
  bool OnInitDialog() override;
  intptr_t OnRefreshViews(uintptr_t wParam, intptr_t lParam) override;
  intptr_t OnOperationDone(uintptr_t wParam, intptr_t lParam) override;
  bool OnCommand(uint32_t controlId, uint32_t code, intptr_t lParam) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  template <class Sheet>
  static AdapterShownHook ForSheet(std::function<void(Sheet&)> hook) {
    return [hook = std::move(hook)](IPageSheet& sheet) { hook(dynamic_cast<Sheet&>(sheet)); };
  }
  // Fields to controls (save false) or controls to fields (save true).
  void DoDataExchange(bool save);
  // Selects the entry named name (an exact match first, else the first
  // entry that begins with it, ignoring case); no match or an empty name
  // clears the selection.
  void SelectByName(uint32_t comboId, const std::string& name);
  void FillPortList();

  // Finishes the running operation by the link state, then redisplays.
  void RefreshOperation(OperationCode operation);
  void RefreshDisplay(OperationCode operation);
  // byUser: the user's choice, not a step the page posted to itself.
  void OnPortSelected(bool byUser);
  void ContinuePortChange(bool success);
  void OnPartnerSelected();
  void OnDataButton();
  // The next detection step, or a reconnect, after the current handler.
  void PostPortSelection();
  std::string DeviceName() const;
  int ShowMessage(const std::string& text, unsigned flags);
  void EndWaitCursorAndRefreshCursor();

  // ---- a lost adapter coming back ----
  // The port's device went away (or its network connection dropped):
  // remember what to look for and who the adapter was, and look every
  // kReplugPollMs (a network port: try to connect, see kNetworkRetryMs).
  void StartReplugWatch();
  void StopReplugWatch();
  void ArmReplugTimer();
  void LookForReturn();
  // A device that was seen gone and is present again: its name (or its
  // stable name) in name. Not for ports that cannot be looked at.
  bool ReturnedName(std::string& name);
  // What identifies the local adapter: product, name, type, registrations.
  std::string AdapterIdentity() const;

  IPageSheet& sheet_;
  CComPort& port_;
  CStationSession& session_;
  // The automatic search at start (OP_START).
  CAdapterSearch search_;

  std::string portStateText_;
  std::string radioStateText_;
  std::string portName_;
  std::string partnerName_;
  int noDetection_ = 0;
  std::string dataText_;
  int reportOccupied_ = 1;
  // The port the settings named at start: kept for the next apply while
  // the box is ticked and no port is selected, so the choice is not lost.
  std::string storedPortName_;
  std::string devRoot_ = "/dev";

  bool dataButtonEnabled_ = false;
  std::string dataButtonCaption_;
  // An adapter was found by the detection or a port change; the hook runs
  // once it has been read.
  bool adapterFound_ = false;
  bool adapterShown_ = false;
  AdapterShownHook adapterShownHook_;

  // The stable name (/dev/serial/by-id) of the adapter's port, taken while
  // it was there, and the port it was looked up for.
  std::string stablePortName_;
  std::string stableNameOf_;
  struct Replug {
    std::string name;        // the port that was lost; empty: not watching
    std::string stableName;  // its by-id link, if it had one
    std::string identity;    // AdapterIdentity when it went
    bool seenGone = false;   // the device was seen absent since
    bool verifying = false;  // reopened: its identity is compared once read
    bool connecting = false;  // cannot be looked at: each look connects
    bool heldWindow = false;  // the last attempt to connect took long
  } replug_;
};

}  // namespace k470
