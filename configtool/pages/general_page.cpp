#include "configtool/pages/general_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QProgressBar>
#include <QStyle>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "configtool/operations/connection_view.h"
#include "configtool/operations/station_operations.h"
#include "configtool/platform/app_settings.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/switches.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/at_commands.h"
#include "configtool/protocol/station_session.h"
#include "configtool/protocol/station_view.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/port_names.h"

namespace k470 {
namespace {

// Whether text names the port name: the same name, or one that begins with
// it where the name does not go on with a digit - so COM1 never picks COM10,
// /dev/ttyUSB1 never /dev/ttyUSB12.
bool NamesPort(const std::string& text, const std::string& name) {
  if (!StartsWithIgnoreCase(text, name)) return false;
  return text.size() == name.size() || text[name.size()] < '0' || text[name.size()] > '9';
}

}  // namespace

// ---- port names a person understands -----------------------------------------------

std::string PortTooltip(const std::string& portName, const std::string& devRoot) {
  if (IsNetworkPortName(portName)) {
    const std::optional<NetworkPortAddress> address = ParseNetworkPortName(portName);
    if (!address) return std::string();
    std::string tip = Format(LoadString(IDS_GEN_NETWORK_PORT_TIP).c_str(), portName.c_str(), address->host.c_str(),
                             static_cast<unsigned>(address->port));
    if (address->ignoreLines) tip += "\n" + LoadString(IDS_GEN_NETWORK_LINES_IGNORED);
    return tip;
  }
  const std::string stable = FindStablePortName(portName, devRoot);
  if (stable.empty()) return std::string();
  return Format(LoadString(IDS_GEN_STABLE_NAME_TIP).c_str(), portName.c_str(), stable.c_str());
}

// ---- the page ----------------------------------------------------------------------

CGeneralPage::CGeneralPage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session)
    : CPropertyPage(host, IDD_GENERAL_PAGE),
      sheet_(sheet),
      port_(port),
      session_(session),
      search_(port),
      portStateText_(LoadString(IDS_GEN_PORT_NO_STATION)),
      radioStateText_(LoadString(IDS_GEN_UNKNOWN)),
      dataText_(LoadString(IDS_GEN_UNKNOWN)),
      dataButtonCaption_(LoadString(IDS_GEN_BUTTON_RELEASE)) {}

std::string CGeneralPage::DeviceName() const { return session_.GetProductName(true); }

int CGeneralPage::ShowMessage(const std::string& text, unsigned flags) { return sheet_.ShowMessage(text, flags); }

void CGeneralPage::EndWaitCursorAndRefreshCursor() {
  Host().EndWaitCursor();
  // The pointer does not move; the shape is looked at again now, so the
  // wait cursor goes without the user moving the mouse.
  Host().RefreshCursor();
}

void CGeneralPage::PostPortSelection() { PostCommand(IDC_GEN_PORT_LIST, CBN_SELCHANGE); }

bool CGeneralPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  for (uint32_t id : {IDC_GEN_QUALITY_BAR, IDC_GEN_FIELD_BAR}) {
    if (auto* bar = GetDlgItemAs<QProgressBar>(id)) bar->setRange(0, 100);
  }

  FillPortList();

  SettingsStore store = SettingsStore::AtDefaultPath();
  const DefaultNames names = CAppSettings(store).LoadDefaultNames();
  session_.SetDefaultNames(names.productName, names.vendorName, names.deviceName, names.deviceNameUsb);
  noDetection_ = names.port.noDetection ? 1 : 0;
  portName_ = names.port.portName;
  storedPortName_ = names.port.portName;

  OnRefreshViews(0, 0);

  if (std::optional<uint8_t> com = ComSwitchNumber(Host().CommandLine())) {
    // The switch names the port to open, whatever the check box says; any
    // number but 1 to 9 means: open nothing and search nothing.
    if (*com >= 1 && *com <= 9) {
      SelectByName(IDC_GEN_PORT_LIST, Format("COM%u", static_cast<unsigned>(*com)));
      PostPortSelection();
    }
  } else if (noDetection_ == 0) {
    if (sheet_.BeginOperation(OP_START)) {
      search_.Restart();
      PostPortSelection();
    }
  } else {
    SelectByName(IDC_GEN_PORT_LIST, std::string());
  }
  return true;
}

void CGeneralPage::FillPortList() {
  auto* combo = GetDlgItemAs<QComboBox>(IDC_GEN_PORT_LIST);
  if (combo == nullptr) return;
  NotifyGuard guard(*this);
  combo->clear();
  for (const std::string& name : port_.GetPortNames()) {
    // The entry stays the port layer's name: the selection logic and the
    // settings compare by it. A USB adapter's maker and serial number, or a
    // network port's host and port, go into its tooltip.
    combo->addItem(QStr(name));
    const std::string tip = PortTooltip(name, devRoot_);
    if (!tip.empty()) combo->setItemData(combo->count() - 1, QStr(tip), Qt::ToolTipRole);
  }
  // The box is as narrow as the template makes it; the opened list is as
  // wide as its longest name, so a network port shows its host, port and
  // option in full.
  if (QAbstractItemView* view = combo->view()) {
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
      widest = std::max(widest, view->fontMetrics().horizontalAdvance(combo->itemText(i)));
    }
    // Room for the item's margins and a scroll bar.
    const int chrome = view->frameWidth() * 2 + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    view->setMinimumWidth(std::max(combo->width(), widest + chrome));
  }
}

void CGeneralPage::SelectByName(uint32_t comboId, const std::string& name) {
  auto* combo = GetDlgItemAs<QComboBox>(comboId);
  if (combo == nullptr) return;
  NotifyGuard guard(*this);
  int found = -1;
  if (!name.empty()) {
    for (int i = 0; i < combo->count() && found < 0; ++i) {
      if (EqualsIgnoreCase(StdStr(combo->itemText(i)), name)) found = i;
    }
    for (int i = 0; i < combo->count() && found < 0; ++i) {
      if (NamesPort(StdStr(combo->itemText(i)), name)) found = i;
    }
  }
  combo->setCurrentIndex(found);
  if (comboId == IDC_GEN_PORT_LIST) {
    // Setting a tool tip sends its change through the widget even when it
    // is the same.
    const QString tip = found >= 0 ? combo->itemData(found, Qt::ToolTipRole).toString() : QString();
    if (combo->toolTip() != tip) combo->setToolTip(tip);
  }
}

void CGeneralPage::DoDataExchange(bool save) {
  auto* ports = GetDlgItemAs<QComboBox>(IDC_GEN_PORT_LIST);
  auto* partners = GetDlgItemAs<QComboBox>(IDC_GEN_PARTNER_LIST);
  if (save) {
    if (ports != nullptr) portName_ = StdStr(ports->currentText());
    if (partners != nullptr) partnerName_ = StdStr(partners->currentText());
    noDetection_ = IsDlgButtonChecked(IDC_GEN_NO_DETECTION) ? 1 : 0;
    return;
  }
  NotifyGuard guard(*this);
  SetDlgItemText(IDC_GEN_PORT_STATE, portStateText_);
  SetDlgItemText(IDC_GEN_RADIO_STATE, radioStateText_);
  SetDlgItemText(IDC_GEN_DATA_STATE, dataText_);
  SelectByName(IDC_GEN_PORT_LIST, portName_);
  // Partners are shown by name, and two entries may carry the same name:
  // the selected partner's own position wins over the first such name.
  int position = -1;
  const int partner = session_.GetPartnerIndex();
  const std::vector<std::string>& names = session_.GetRegistrations(true);
  for (int i = 0, counted = 0; i < static_cast<int>(names.size()); ++i) {
    if (session_.MapDeviceName(names[static_cast<size_t>(i)]).empty()) continue;
    if (i == partner) position = counted;
    ++counted;
  }
  if (partners != nullptr && position >= 0 && position < partners->count() &&
      StdStr(partners->itemText(position)) == partnerName_) {
    partners->setCurrentIndex(position);
  } else {
    SelectByName(IDC_GEN_PARTNER_LIST, partnerName_);
  }
  CheckDlgButton(IDC_GEN_NO_DETECTION, noDetection_ != 0);
}

// ---- refresh ---------------------------------------------------------------------------

intptr_t CGeneralPage::OnRefreshViews(uintptr_t, intptr_t) {
  const OperationCode operation = sheet_.GetOperation();
  RefreshOperation(operation);
  RefreshDisplay(operation);
  return 1;
}

void CGeneralPage::RefreshOperation(OperationCode operation) {
  const LinkState state = port_.GetState();
  switch (operation) {
    case OP_START:
      switch (search_.OnRefresh()) {
        case CAdapterSearch::Progress::TryNext:
          PostPortSelection();
          Host().EndWaitCursor();
          break;
        case CAdapterSearch::Progress::Found:
          sheet_.EndOperation();
          EndWaitCursorAndRefreshCursor();
          adapterFound_ = true;
          break;
        case CAdapterSearch::Progress::Running:
          break;
      }
      return;
    case OP_REOPEN:
      if (state == LINK_NO_ANSWER) {
        if (port_.DeviceLost()) {
          StartReplugWatch();
        } else if (!replug_.name.empty()) {
          // Back, but not answering: it has to go and come back once more.
          replug_.seenGone = false;
        }
      }
      if (ReopenSettled(port_)) {
        sheet_.EndOperation();
        EndWaitCursorAndRefreshCursor();
        if (state == LINK_CONFIG) {
          adapterFound_ = true;
          // Back from a replug: whether it is the same adapter is decided
          // once it has been read.
          if (!replug_.name.empty()) {
            replug_.verifying = true;
            KillTimer(kReplugTimerId);
          }
        }
      }
      return;
    case OP_CHANGE_TYPE:
    case OP_FACTORY_RESET:
    case OP_REGISTER_TYPE:
    case OP_CHECK_TYPE: {
      // The reconnect after a restart and the registration a type change
      // was made for; the registration's outcome comes to this page.
      CStationOperations operations(Host(), sheet_, session_, port_, sheet_.LastPin());
      if (operations.AfterRefresh(GetSafeHwnd()) == AfterRestart::Reopen) {
        // Reopened as if the user had chosen the same port again.
        SelectByName(IDC_GEN_PORT_LIST, portName_);
        PostPortSelection();
      }
      return;
    }
    default:
      if (state == LINK_NO_STATION || state == LINK_NO_ANSWER) {
        // An adapter that went away is waited for; one that stopped
        // answering is left to the user.
        if (state == LINK_NO_ANSWER && port_.DeviceLost() && port_.IsOpen()) StartReplugWatch();
        port_.Close(false);
      }
      return;
  }
}

void CGeneralPage::RefreshDisplay(OperationCode operation) {
  // During a port change the page keeps the name the user chose.
  if (operation != OP_SWITCH_PORT) portName_ = port_.GetCurrentPort();

  const LinkState state = port_.GetState();
  portStateText_ = LinkStateText(state);

  if (!replug_.name.empty() && !replug_.verifying && !port_.IsOpen()) {
    portStateText_ = LoadString(IDS_GEN_PORT_AWAITING_RETURN);
  }

  partnerName_ = session_.GetPartnerName();
  {
    // Free slots are not offered; positions in the list count only the
    // named entries (the partner selection maps them back).
    std::vector<std::string> names;
    for (const std::string& entry : session_.GetRegistrations(true)) {
      std::string name = session_.MapDeviceName(entry);
      if (!name.empty()) names.push_back(std::move(name));
    }
    NotifyGuard guard(*this);
    SetControlItems(GetDlgItem(IDC_GEN_PARTNER_LIST), names);
  }

  const int32_t radio = session_.GetRadioState();
  radioStateText_ = k470::RadioStateText(radio);
  EnableDlgItem(IDC_GEN_DATA_LABEL, radio != RADIO_UNREGISTERED);
  EnableDlgItem(IDC_GEN_DATA_STATE, radio != RADIO_UNREGISTERED);

  const DataConnectionView data = DescribeDataConnection(session_, dataText_);
  dataText_ = data.text;
  const bool reportDue = TakeOccupiedReport(data, reportOccupied_);
  dataButtonCaption_ = LoadString(data.release ? IDS_GEN_BUTTON_RELEASE : IDS_GEN_BUTTON_OCCUPY);
  dataButtonEnabled_ = data.buttonEnabled;
  SetDlgItemText(IDC_GEN_DATA_BUTTON, dataButtonCaption_);
  EnableDlgItem(IDC_GEN_DATA_BUTTON, dataButtonEnabled_);

  SetControlPosition(GetDlgItem(IDC_GEN_FIELD_BAR), session_.GetFieldStrength());
  SetControlPosition(GetDlgItem(IDC_GEN_QUALITY_BAR), session_.GetQuality());

  if (portName_.empty()) portStateText_ = LoadString(IDS_GEN_INIT);
  DoDataExchange(false);

  if (state == LINK_CONFIG && session_.GetMode() >= 0) {
    // Read while the adapter is there (after it is gone the link is gone),
    // once per port: the refreshes of the polls need not look again.
    const std::string& current = port_.GetCurrentPort();
    if (stableNameOf_ != current) {
      stableNameOf_ = current;
      const std::string found = FindStablePortName(current, devRoot_);
      // Reopened by its link after a replug, the port is its own stable name.
      stablePortName_ = !found.empty() || current != stablePortName_ ? found : current;
    }
    if (replug_.verifying) {
      // Edits made for the adapter that went are kept only for that one.
      if (AdapterIdentity() != replug_.identity) sheet_.DiscardEdits(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER);
      replug_ = Replug{};
    }
  }

  // The pages are complete once the adapter's settings are known and the
  // first status cycle has told whether a radio partner is there - and,
  // when one is, once its registrations have been read.
  const bool radioKnown = session_.IsTimerRunning(TIMER_POLL) &&
                          (radio != RADIO_LINKED || !session_.GetRadioRecord().partnerSlotStates.empty());
  if (adapterFound_ && !adapterShown_ && state == LINK_CONFIG && session_.GetMode() >= 0 && radioKnown) {
    adapterShown_ = true;
    // The pages that refresh after this one have their posts queued
    // already; the hook runs behind them.
    PostMessage(WM_GEN_ADAPTER_SHOWN);
  }

  if (reportDue) ShowMessage(LoadString(IDS_GEN_DATA_OCCUPIED), MB_OK | MB_ICONINFORMATION);
}

// ---- port selection --------------------------------------------------------------------

void CGeneralPage::OnPortSelected(bool byUser) {
  auto* combo = GetDlgItemAs<QComboBox>(IDC_GEN_PORT_LIST);
  const int sel = combo != nullptr ? combo->currentIndex() : -1;
  // A re-open that is still pending is given up for the user's choice.
  if (sheet_.GetOperation() == OP_REOPEN) sheet_.EndOperation();

  switch (sheet_.GetOperation()) {
    case OP_IDLE: {
      if (sel < 0) return;
      // The user's choice ends the wait for a lost adapter.
      if (byUser) StopReplugWatch();
      const std::string name = StdStr(combo->itemText(sel));
      // That adapter is in use already.
      if (name == portName_ && port_.GetState() == LINK_CONFIG) return;
      SetDlgItemText(IDC_GEN_PORT_STATE, LoadString(IDS_GEN_INIT));
      if (sheet_.ConfirmDiscard(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER, IDS_GEN_QUESTION_SWITCH_PORT, true) !=
          0) {
        DoDataExchange(false);
        return;
      }
      if (!sheet_.BeginOperation(OP_SWITCH_PORT)) {
        DoDataExchange(false);
        return;
      }
      Host().BeginWaitCursor();
      portName_ = name;
      if (port_.GetState() == LINK_CONFIG) {
        // The adapter on the old port goes back to its operating state
        // first; its answer continues the change.
        session_.LeaveConfiguration(GetSafeHwnd());
      } else {
        ContinuePortChange(true);
      }
      return;
    }
    case OP_START: {
      if (byUser) {
        // The search is busy with a port (and may have an adapter in its
        // configuration state there): a choice now is refused like any
        // other during an operation.
        Host().Beep(BEEP_DEFAULT);
        DoDataExchange(false);
        return;
      }
      Host().BeginWaitCursor();
      if (search_.OpenNext()) {
        // The session identifies the adapter now; its outcome arrives as a
        // refresh.
        Host().RestoreWaitCursor();
        return;
      }
      ShowMessage(search_.FailureText(DeviceName()), MB_OK | MB_ICONERROR);
      sheet_.EndOperation();
      Host().RestoreWaitCursor();
      Host().EndWaitCursor();
      OnRefreshViews(0, 0);
      return;
    }
    default:
      Host().Beep(BEEP_DEFAULT);
      DoDataExchange(false);
      return;
  }
}

void CGeneralPage::ContinuePortChange(bool success) {
  if (!success) {
    const std::string text = Format(LoadString(IDS_SHEET_LEAVE_FAILED).c_str(), DeviceName().c_str(),
                                    port_.GetCurrentPort().c_str()) +
                             " " + LoadString(IDS_GEN_QUESTION_SWITCH_PORT);
    if (ShowMessage(text, MB_YESNO | MB_ICONWARNING) != IDYES) {
      // The refresh shows the old port again and, since the failed command
      // left the link without an answer, closes it.
      PostMessage(WM_REFRESH_VIEWS, 0, 0);
      sheet_.EndOperation();
      Host().EndWaitCursor();
      return;
    }
  }
  port_.Close(true);
  sheet_.EndOperation();
  if (!sheet_.BeginOperation(OP_REOPEN)) return;
  // The identification runs and its outcome arrives as a refresh.
  if (port_.Open(portName_)) return;
  ShowMessage(PortOpenFailureText(port_, port_.GetState(), DeviceName()), MB_OK | MB_ICONERROR);
  if (sheet_.GetOperation() == OP_REOPEN && port_.GetState() == LINK_IDLE) {
    // The port opened but could not be prepared; no refresh would end the
    // re-open, and the busy slot and the wait cursor would stay until the
    // user picked another port.
    sheet_.EndOperation();
    EndWaitCursorAndRefreshCursor();
  }
  OnRefreshViews(0, 0);
}

intptr_t CGeneralPage::OnOperationDone(uintptr_t wParam, intptr_t) {
  switch (sheet_.GetOperation()) {
    case OP_REGISTER:
      // The session reports the registration's outcome itself.
      sheet_.EndOperation();
      break;
    case OP_SWITCH_PORT:
      ContinuePortChange(wParam != 0);
      break;
    default:
      break;
  }
  return 0;
}

// ---- partner, data connection, check box ------------------------------------------------

void CGeneralPage::OnPartnerSelected() {
  auto* combo = GetDlgItemAs<QComboBox>(IDC_GEN_PARTNER_LIST);
  const int sel = combo != nullptr ? combo->currentIndex() : -1;
  if (sel < 0) return;
  int index = -1;
  const std::vector<std::string>& names = session_.GetRegistrations(true);
  for (int i = 0, counted = 0; i < static_cast<int>(names.size()); ++i) {
    if (session_.MapDeviceName(names[static_cast<size_t>(i)]).empty()) continue;
    if (counted++ == sel) {
      index = i;
      break;
    }
  }
  if (index < 0 || index == session_.GetPartnerIndex()) return;
  if (index > kMaxPartnerIndex) {
    // The adapter cannot be told this partner: refused as the port list
    // refuses a choice, with a beep and the current partner shown again.
    Host().Beep(BEEP_DEFAULT);
    partnerName_ = session_.GetPartnerName();
    DoDataExchange(false);
    return;
  }
  if (sheet_.ConfirmDiscard(REFRESH_PARTNER, IDS_GEN_QUESTION_SWITCH_PARTNER, true) != 0) {
    partnerName_ = session_.GetPartnerName();
    DoDataExchange(false);
    return;
  }
  // No notify window: the outcome shows in the refreshes the session asks
  // for, and a notice would be taken for the answer of a port change that
  // the user might start meanwhile.
  session_.SelectPartner(kNoTarget, index);
  reportOccupied_ = 1;
}

void CGeneralPage::OnDataButton() {
  // The session ends the wait cursor when the command has completed.
  Host().BeginWaitCursor();
  if (GetDlgItemText(IDC_GEN_DATA_BUTTON) == LoadString(IDS_GEN_BUTTON_RELEASE)) {
    session_.ReleaseDataConnection();
  } else {
    session_.OccupyDataConnection();
  }
}

bool CGeneralPage::OnCommand(uint32_t controlId, uint32_t code, intptr_t lParam) {
  switch (controlId) {
    case IDC_GEN_PORT_LIST:
      if (code != CBN_SELCHANGE) return false;
      // The page's own steps carry its window; the user's choice does not.
      OnPortSelected(lParam != static_cast<intptr_t>(GetSafeHwnd()));
      return true;
    case IDC_GEN_PARTNER_LIST:
      if (code != CBN_SELCHANGE) return false;
      OnPartnerSelected();
      return true;
    case IDC_GEN_NO_DETECTION:
      // Only the check box changes; it is saved with every apply, so the
      // page is not marked as modified.
      if (code == BN_CLICKED) DoDataExchange(true);
      return code == BN_CLICKED;
    case IDC_GEN_DATA_BUTTON:
      if (code == BN_CLICKED) OnDataButton();
      return code == BN_CLICKED;
    default:
      return false;
  }
}

bool CGeneralPage::OnApply() {
  // Saved on every apply, changed or not. With the box ticked and no port
  // selected (none found yet), the port the settings named is kept, so the
  // user's choice survives.
  const std::string name = portName_.empty() && noDetection_ != 0 ? storedPortName_ : portName_;
  SettingsStore store = SettingsStore::AtDefaultPath();
  CAppSettings(store).SaveStoredPort(noDetection_ != 0, name);
  return CPropertyPage::OnApply();
}

// ---- a lost adapter coming back --------------------------------------------------------

std::string CGeneralPage::AdapterIdentity() const {
  std::string identity = session_.GetProductName(true) + '\n' + session_.GetStationName(true) + '\n' +
                         std::to_string(session_.GetStationType(true));
  for (const std::string& name : session_.GetRegistrations(true)) identity += '\n' + name;
  return identity;
}

void CGeneralPage::StartReplugWatch() {
  if (replug_.name.empty() || replug_.verifying) {
    // The first loss: what the adapter was is still in the session.
    const bool again = replug_.verifying;
    const std::string identity = again ? replug_.identity : AdapterIdentity();
    replug_ = Replug{};
    replug_.name = port_.GetCurrentPort();
    replug_.stableName = stablePortName_;
    replug_.identity = identity;
  }
  replug_.seenGone = false;
  // A port the system cannot look at (a network port) is looked for by
  // connecting to it. Its name cannot pass to another device meanwhile, so
  // it need not be seen gone first; whether the adapter that answers there
  // is the same one is decided once it has been read, as for any port.
  replug_.connecting = port_.Presence(replug_.name) == PortPresence::Unknown &&
                       (replug_.stableName.empty() || port_.Presence(replug_.stableName) == PortPresence::Unknown);
  replug_.heldWindow = false;
  ArmReplugTimer();
}

void CGeneralPage::ArmReplugTimer() {
  if (!replug_.connecting) {
    SetTimer(kReplugTimerId, kReplugPollMs);
  } else {
    SetTimer(kReplugTimerId, replug_.heldWindow ? kNetworkSlowRetryMs : kNetworkRetryMs);
  }
}

void CGeneralPage::StopReplugWatch() {
  if (replug_.name.empty()) return;
  KillTimer(kReplugTimerId);
  replug_ = Replug{};
}

void CGeneralPage::OnTimer(uint32_t timerId) {
  if (timerId == kReplugTimerId) LookForReturn();
}

void CGeneralPage::LookForReturn() {
  if (replug_.name.empty() || replug_.verifying) {
    KillTimer(kReplugTimerId);
    return;
  }
  // Busy, or something else has the port: the next look.
  if (sheet_.GetOperation() != OP_IDLE || port_.IsOpen()) return;
  std::string name;
  if (replug_.connecting) {
    name = replug_.name;
  } else if (!ReturnedName(name)) {
    return;
  }
  if (!sheet_.BeginOperation(OP_REOPEN)) return;
  Host().BeginWaitCursor();
  portName_ = name;
  if (auto* combo = GetDlgItemAs<QComboBox>(IDC_GEN_PORT_LIST); combo != nullptr && combo->findText(QStr(name)) < 0) {
    NotifyGuard guard(*this);
    combo->addItem(QStr(name));
  }
  const uint64_t began = Host().NowMs();
  const bool opened = port_.Open(name);
  if (replug_.connecting) {
    replug_.heldWindow = Host().NowMs() - began > kNetworkQuickAttemptMs;
    ArmReplugTimer();
  }
  // The identification runs; its outcome arrives as a refresh, and an
  // adapter that does not answer leaves the page waiting, without a box.
  if (opened) {
    session_.IdentifyQuietly();
    return;
  }
  // Not usable yet (its access rights may still be being set, its server
  // not listening yet): the next look tries again, without a message. A
  // device that opened but did not answer the probe has to go and come back
  // once more; a network port is tried again all the same, at the slow pace.
  if (port_.GetState() != LINK_NO_PORT) replug_.seenGone = false;
  sheet_.EndOperation();
  EndWaitCursorAndRefreshCursor();
  OnRefreshViews(0, 0);
}

bool CGeneralPage::ReturnedName(std::string& name) {
  const bool namePresent = port_.Presence(replug_.name) == PortPresence::Present;
  const bool stablePresent =
      !replug_.stableName.empty() && port_.Presence(replug_.stableName) == PortPresence::Present;
  if (!replug_.seenGone) {
    // Only a device that was seen gone has come back: a name that never
    // went away may by now belong to another device (a reused terminal).
    replug_.seenGone = !namePresent && !stablePresent;
    return false;
  }
  if (stablePresent) {
    // A USB adapter may come back under another number; its link knows.
    std::error_code error;
    const bool same = namePresent && std::filesystem::equivalent(PortDevicePath(replug_.name, devRoot_),
                                                                  replug_.stableName, error);
    name = same ? replug_.name : replug_.stableName;
    return true;
  }
  if (namePresent) {
    name = replug_.name;
    return true;
  }
  return false;
}

intptr_t CGeneralPage::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_GEN_ADAPTER_SHOWN) {
    if (adapterShownHook_) adapterShownHook_(sheet_);
    return 0;
  }
  return CPropertyPage::WindowProc(message, wParam, lParam);
}

}  // namespace k470
