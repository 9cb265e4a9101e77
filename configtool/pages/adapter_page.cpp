#include "configtool/pages/adapter_page.h"

#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "configtool/app/radyn_prop_sheet.h"
#include "configtool/pages/change_pin_dialog.h"
#include "configtool/pages/pin_dialog.h"
#include "configtool/pages/registration_dialog.h"
#include "configtool/pages/station_list_ctrl.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/reply_rules.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/com_port.h"

namespace k470 {
namespace {

// The controls that show the page's station, enabled while it can be reached.
constexpr uint32_t kStationControls[] = {
    IDC_ADP_IDENT_GROUP, IDC_ADP_NAME_LABEL, IDC_ADP_NAME,     IDC_ADP_TYPE_LABEL, IDC_ADP_TYPE,
    IDC_ADP_HARDWARE_LABEL, IDC_ADP_HARDWARE, IDC_ADP_FIRMWARE_LABEL, IDC_ADP_FIRMWARE, IDC_ADP_LIST_GROUP,
};
// What the partner page does not use.
constexpr uint32_t kLocalOnlyControls[] = {
    IDC_ADP_REGISTER,      IDC_ADP_DEREGISTER,   IDC_ADP_CONNECT,       IDC_ADP_CHANGE_TYPE, IDC_ADP_RESET,
    IDC_ADP_RELEASE_LABEL, IDC_ADP_AUTO_RELEASE, IDC_ADP_RELEASE_TIME, IDC_ADP_MINUTES_LABEL, IDC_ADP_REGISTRATIONS,
};
// The time edit and its two labels.
constexpr uint32_t kTimeControls[] = {IDC_ADP_RELEASE_LABEL, IDC_ADP_RELEASE_TIME, IDC_ADP_MINUTES_LABEL};

// Columns of the partner list get this much room beside their widest text.
constexpr int kColumnPadding = 15;
// The list's window is wider than its columns by its frame.
constexpr int kListFrame = 4;

EditInput ReadEdit(const QLineEdit& edit) {
  EditInput input;
  input.text = edit.text().toStdU16String();
  if (edit.hasSelectedText()) {
    input.start = edit.selectionStart();
    input.end = input.start + edit.selectionLength();
  } else {
    input.start = input.end = edit.cursorPosition();
  }
  return input;
}

}  // namespace

// The notify target of the name and time writes. The outcome of a write
// arrives while the sheet may already run a station operation; taken for
// that operation's outcome it would end the operation, or close the port
// in the middle of a type change.
class CAdapterPage::WriteNotices : public IMessageTarget {
 public:
  explicit WriteNotices(CAdapterPage& page) : page_(page), id_(page.Host().RegisterTarget(this)) {}
  ~WriteNotices() { page_.Host().UnregisterTarget(id_); }
  WriteNotices(const WriteNotices&) = delete;
  WriteNotices& operator=(const WriteNotices&) = delete;
  TargetId Id() const { return id_; }

  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    if (message == WM_OPERATION_DONE) page_.OnWriteDone(wParam != 0);
    return 0;
  }

 private:
  CAdapterPage& page_;
  TargetId id_;
};

CAdapterPage::CAdapterPage(CRadynPropSheet& sheet, CComPort& port, CStationSession& session, uint32_t captionId)
    : CPropertyPage(sheet.Host(), IDD_ADAPTER_PAGE, captionId),
      sheet_(sheet),
      port_(port),
      session_(session),
      isLocal_(captionId == IDS_PAGE_LOCAL ? 1 : 0) {}

CAdapterPage::~CAdapterPage() = default;

QListWidget* CAdapterPage::RegistrationList() const { return GetDlgItemAs<QListWidget>(IDC_ADP_REGISTRATIONS); }

CStationListCtrl* CAdapterPage::PartnerList() const {
  return dynamic_cast<CStationListCtrl*>(GetDlgItem(IDC_ADP_PARTNER_LIST));
}

QWidget* CAdapterPage::CreateControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id != IDC_ADP_PARTNER_LIST) return nullptr;
  return new CStationListCtrl(parent, [this] { return static_cast<int>(session_.GetOwnIndex()); });
}

void CAdapterPage::SetModifiedFlag(int flag) {
  modified_ = flag != 0 ? 1 : 0;
  SetModified(modified_ != 0);
}

bool CAdapterPage::IsActive() const {
  return isLocal_ != 0 ? port_.GetState() == LINK_CONFIG : session_.GetRadioState() == RADIO_LINKED;
}

int CAdapterPage::SelectedIndex() const {
  QListWidget* list = RegistrationList();
  return list != nullptr ? list->currentRow() : -1;
}

int CAdapterPage::ShowMessage(uint32_t textId, unsigned flags) { return sheet_.ShowMessage(LoadString(textId), flags); }

void CAdapterPage::PostSheetRefresh(uint32_t flags) { Host().Post(sheet_.GetSafeHwnd(), WM_REFRESH_VIEWS, flags, 0); }

// ---- initialisation and display -------------------------------------------------------

bool CAdapterPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  writeNotices_ = std::make_unique<WriteNotices>(*this);
  if (auto* name = GetDlgItemAs<QLineEdit>(IDC_ADP_NAME)) name->setMaxLength(static_cast<int>(kStationNameMaxLength));
  if (auto* time = GetDlgItemAs<QLineEdit>(IDC_ADP_RELEASE_TIME)) {
    time->setMaxLength(static_cast<int>(kReleaseTimeMaxLength));
  }
  if (isLocal_ != 0) {
    ShowDlgItem(IDC_ADP_PARTNER_LIST, false);
  } else {
    for (uint32_t id : kLocalOnlyControls) ShowDlgItem(id, false);
    SetUpPartnerColumns();
  }
  OnRefresh();
  return true;
}

void CAdapterPage::OnDestroy() {
  writeNotices_.reset();
  CPropertyPage::OnDestroy();
}

void CAdapterPage::DoDataExchange(bool save) {
  if (save) {
    nameText_ = GetDlgItemText(IDC_ADP_NAME);
    autoRelease_ = IsDlgButtonChecked(IDC_ADP_AUTO_RELEASE) ? 1 : 0;
    autoReleaseTime_ = GetDlgItemText(IDC_ADP_RELEASE_TIME);
    return;
  }
  NotifyGuard guard(*this);
  SetDlgItemText(IDC_ADP_NAME, nameText_);
  SetDlgItemText(IDC_ADP_FIRMWARE, firmwareText_);
  SetDlgItemText(IDC_ADP_HARDWARE, hardwareText_);
  SetDlgItemText(IDC_ADP_TYPE, typeText_);
  CheckDlgButton(IDC_ADP_AUTO_RELEASE, autoRelease_ != 0);
  SetDlgItemText(IDC_ADP_RELEASE_TIME, autoReleaseTime_);
}

void CAdapterPage::SetUpPartnerColumns() {
  CStationListCtrl* list = PartnerList();
  if (list == nullptr) return;
  list->DeleteAllColumns();
  const std::string release = LoadString(IDS_ADP_COLUMN_RELEASE);
  const std::string longest = Format(LoadString(IDS_ADP_RELEASE_AFTER).c_str(), 99, 99);
  const int releaseWidth =
      kColumnPadding + std::max({list->GetStringWidth(release), list->GetStringWidth(longest),
                                 list->GetStringWidth(LoadString(IDS_ADP_RELEASE_MANUAL))});
  list->InsertColumn(0, release, Qt::AlignHCenter, releaseWidth);
  const std::string data = LoadString(IDS_ADP_COLUMN_DATA);
  const int dataWidth = kColumnPadding + list->GetStringWidth(data);
  list->InsertColumn(1, data, Qt::AlignHCenter, dataWidth);
  list->InsertColumn(0, LoadString(IDS_ADP_COLUMN_NAME), Qt::AlignLeft,
                     list->width() - releaseWidth - dataWidth - kListFrame);
}

intptr_t CAdapterPage::OnRefreshViews(uintptr_t, intptr_t) {
  OnRefresh();
  return 0;
}

void CAdapterPage::OnRefresh() {
  // Unapplied edits survive the refreshes that come with the polls, as
  // long as the station they are meant for can still be reached - or its
  // adapter went away and is expected back.
  const bool keepEdits = modified_ != 0 && (IsActive() || sheet_.AwaitingAdapterReturn());
  const bool local = isLocal_ != 0;
  const int32_t type = session_.GetStationType(local);
  const int32_t mode = session_.GetMode();
  const bool mode5 = mode == MODE_DATA_TERMINALS;
  CStationListCtrl* partnerList = PartnerList();
  const bool releaseColumn =
      partnerList != nullptr && partnerList->FindColumn(LoadString(IDS_ADP_COLUMN_RELEASE)) >= 0;

  SetDlgItemText(IDC_ADP_LIST_GROUP, RegistrationGroupCaption(type, mode));
  typeText_ = StationTypeText(type);
  hardwareText_ = session_.GetHardwareVersion(local);
  firmwareText_ = session_.GetFirmwareVersion(local);
  FillLists(releaseColumn);

  SetDlgItemText(IDC_ADP_REGISTER, LoadString(type == STATION_BASE ? IDS_BUTTON_REGISTER_BASE : IDS_BUTTON_REGISTER));
  if (mode5) {
    EnableDlgItem(IDC_ADP_CHANGE_PIN, false);
  } else {
    EnableDlgItem(IDC_ADP_CHANGE_PIN, type == STATION_BASE);
  }
  AdjustPartnerColumns(type, mode5);

  if (!keepEdits) nameText_ = session_.GetStationName(local);
  ApplyLinkState(keepEdits);
  DoDataExchange(false);
  if (local) UpdateSelectionRules(keepEdits);
}

void CAdapterPage::FillLists(bool releaseColumn) {
  const std::vector<RegistrationRow> rows = RegistrationRows(session_, isLocal_ != 0);
  if (QListWidget* list = RegistrationList(); list != nullptr && isLocal_ != 0) {
    // The selection survives the refresh while it still names a line (as a
    // byte: none is 255); otherwise the partner's line is selected.
    const int current = list->currentRow();
    const int remembered = current < 0 ? 255 : (current & 0xFF);
    NotifyGuard guard(*this);
    list->clear();
    for (const RegistrationRow& row : rows) list->addItem(QStr(row.text));
    const int count = list->count();
    const int partner = session_.GetPartnerIndex();
    if (remembered < count) {
      list->setCurrentRow(remembered);
    } else if (partner >= 0 && partner < count) {
      list->setCurrentRow(partner);
    } else {
      list->setCurrentRow(-1);
    }
  }
  if (CStationListCtrl* list = PartnerList(); list != nullptr && isLocal_ == 0) {
    list->DeleteAllItems();
    const int dataColumn = releaseColumn ? 2 : 1;
    for (const RegistrationRow& row : rows) {
      list->InsertItem(row.slot, row.text);
      if (releaseColumn) list->SetItemText(row.slot, 1, PartnerReleaseText(row.releaseSeconds, row.free));
      list->SetItemText(row.slot, dataColumn, row.dataConnection ? "X" : "");
    }
  }
}

void CAdapterPage::AdjustPartnerColumns(int32_t, bool mode5) {
  CStationListCtrl* list = PartnerList();
  if (list == nullptr) return;
  const int release = list->FindColumn(LoadString(IDS_ADP_COLUMN_RELEASE));
  if (!mode5) {
    // Back from the data-terminal mode: the columns come back, filled at
    // the next refresh.
    if (release < 0) SetUpPartnerColumns();
    return;
  }
  // Data terminals release by hand only; the column goes once there is
  // more than one of them to show.
  if (list->GetItemCount() < 2 || release < 0) return;
  list->DeleteColumn(release);
  list->SetColumnWidth(1, kColumnPadding + list->GetStringWidth(LoadString(IDS_ADP_COLUMN_DATA)));
  list->SetColumnWidth(0, list->width() - list->GetColumnWidth(1) - kListFrame);
}

void CAdapterPage::ApplyLinkState(bool keepEdits) {
  const bool active = IsActive();
  const bool local = isLocal_ != 0;
  if (local) {
    EnableDlgItem(IDC_ADP_CHANGE_TYPE, active);
    EnableDlgItem(IDC_ADP_RESET, active);
  }
  // Edits for a station that can no longer be reached can never be applied
  // (those for an adapter expected back wait for it).
  if (!active && !keepEdits) SetModifiedFlag(0);
  for (uint32_t id : kStationControls) EnableDlgItem(id, active);
  EnableDlgItem(local ? IDC_ADP_REGISTRATIONS : IDC_ADP_PARTNER_LIST, active);
  if (active) {
    if (!keepEdits) nameText_ = session_.GetStationName(local);
    hardwareText_ = session_.GetHardwareVersion(local);
    firmwareText_ = session_.GetFirmwareVersion(local);
    return;
  }
  if (!keepEdits) nameText_.clear();
  hardwareText_.clear();
  firmwareText_.clear();
  NotifyGuard guard(*this);
  if (QListWidget* list = RegistrationList(); list != nullptr && local) list->clear();
  if (CStationListCtrl* list = PartnerList(); list != nullptr && !local) list->DeleteAllItems();
}

void CAdapterPage::UpdateSelectionRules(bool keepEdits) {
  const int sel = SelectedIndex();
  const SelectionRules rules =
      ComputeSelectionRules(session_.GetStationType(true), session_.GetRegistrations(true), sel,
                            session_.GetPartnerIndex(), sel >= 0 ? session_.GetReleaseTime(true, sel) : -1,
                            session_.GetMode(), IsActive());
  EnableDlgItem(IDC_ADP_REGISTER, rules.registerEnabled);
  EnableDlgItem(IDC_ADP_DEREGISTER, rules.deregisterEnabled);
  EnableDlgItem(IDC_ADP_CONNECT, rules.connectEnabled);
  EnableDlgItem(IDC_ADP_AUTO_RELEASE, rules.checkBoxEnabled);
  if (keepEdits) {
    // The user's tick decides over the time edit, as it did when it was set.
    for (uint32_t id : kTimeControls) EnableDlgItem(id, rules.checkBoxEnabled && autoRelease_ != 0);
  } else {
    autoRelease_ = rules.autoRelease;
    autoReleaseTime_ = rules.autoReleaseTime;
    for (uint32_t id : kTimeControls) EnableDlgItem(id, rules.timeEnabled);
  }
  DoDataExchange(false);
}

// ---- the user's edits ---------------------------------------------------------------

void CAdapterPage::OnAutoReleaseClicked() {
  DoDataExchange(true);
  if (autoRelease_ != 0) {
    const int sel = SelectedIndex();
    const int32_t seconds = sel >= 0 ? session_.GetReleaseTime(true, sel) : -1;
    if (seconds >= 0) autoReleaseTime_ = FormatReleaseTime(seconds);
    for (uint32_t id : kTimeControls) EnableDlgItem(id, true);
  } else {
    autoReleaseTime_ = "00:00";
    for (uint32_t id : kTimeControls) EnableDlgItem(id, false);
  }
  DoDataExchange(false);
  SetModifiedFlag(1);
}

void CAdapterPage::FilterEdit(uint32_t editId, bool (*filter)(EditInput&)) {
  auto* edit = GetDlgItemAs<QLineEdit>(editId);
  if (edit == nullptr) return;
  EditInput input = ReadEdit(*edit);
  if (!filter(input)) return;
  {
    NotifyGuard guard(*this);
    edit->setText(QString::fromStdU16String(input.text));
  }
  if (input.start == input.end) {
    edit->setCursorPosition(input.start);
  } else {
    edit->setSelection(input.start, input.end - input.start);
  }
  Host().Beep(BEEP_DEFAULT);
}

void CAdapterPage::CheckReleaseTime() {
  if (checkingTime_) return;
  DoDataExchange(true);
  // An empty edit means no automatic release; the edit itself stays empty.
  const std::string text = autoReleaseTime_.empty() ? std::string("00:00") : autoReleaseTime_;
  const int seconds = ParseReleaseTime(text);
  if (seconds >= 0 && seconds <= RELEASE_TIME_MAX) return;
  checkingTime_ = true;
  sheet_.ShowMessage(Format(LoadString(IDS_ADP_TIME_RANGE).c_str(), FormatReleaseTime(RELEASE_TIME_MAX).c_str()),
                     MB_OK);
  DoDataExchange(false);
  if (auto* edit = GetDlgItemAs<QLineEdit>(IDC_ADP_RELEASE_TIME)) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
  }
  checkingTime_ = false;
}

bool CAdapterPage::OnApply() {
  if (modified_ != 0) {
    DoDataExchange(true);
    const TargetId notify = writeNotices_ ? writeNotices_->Id() : kNoTarget;
    // The time first: a name the adapter refuses must not keep the time
    // from being set. A text that is not a time of at most 655 s is not
    // sent (the time check has said so).
    if (isLocal_ != 0 && session_.GetMode() != MODE_DATA_TERMINALS) {
      session_.SetAutoReleaseTime(notify, autoReleaseTime_);
    }
    session_.SetStationName(notify, nameText_, isLocal_ != 0);
    modified_ = 0;
  }
  return CPropertyPage::OnApply();
}

void CAdapterPage::OnWriteDone(bool success) {
  // The session has told the user; the edits stay to be applied again.
  if (!success) SetModifiedFlag(1);
}

// ---- outcomes -----------------------------------------------------------------------------

intptr_t CAdapterPage::OnOperationDone(uintptr_t wParam, intptr_t) {
  const bool success = wParam != 0;
  switch (sheet_.GetOperation()) {
    case OP_REGISTER:
    case OP_BASE_READY:
    case OP_DEREGISTER:
    case OP_CHANGE_PIN:
      sheet_.EndOperation();
      break;
    case OP_CHANGE_TYPE:
    case OP_REGISTER_TYPE:
    case OP_FACTORY_RESET:
      if (success) {
        // The adapter restarts now; the connection page reopens the port
        // and ends the operation, which can no longer be cancelled.
        sheet_.EnableWaitCancel(false);
        port_.Close(false);
      } else {
        // No reconnect follows whose detection would end the reset's
        // wait cursor.
        if (sheet_.GetOperation() == OP_FACTORY_RESET) Host().EndWaitCursor();
        sheet_.EndOperation();
      }
      break;
    default:
      if (!success) SetModifiedFlag(1);
      break;
  }
  return 0;
}

// ---- station operations --------------------------------------------------------------------

bool CAdapterPage::RefuseWhileBusy() {
  if (sheet_.GetOperation() == OP_IDLE) return false;
  Host().Beep(BEEP_DEFAULT);
  return true;
}

bool CAdapterPage::DiscardRefused() {
  return sheet_.ConfirmDiscard(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER, 0, true) != 0;
}

void CAdapterPage::OnChangePin() {
  if (RefuseWhileBusy()) return;
  // Unapplied edits stay: the PIN change does not touch them.
  std::string oldPin, newPin;
  CChangePinDialog dialog(Host(), this, sheet_, &oldPin, &newPin);
  if (dialog.DoModal() != IDOK) return;
  if (!sheet_.BeginOperation(OP_CHANGE_PIN)) return;
  session_.ChangePin(GetSafeHwnd(), oldPin, newPin);
}

void CAdapterPage::OnRegister() {
  if (RefuseWhileBusy()) return;
  switch (ChooseRegistrationCourse(session_)) {
    case RegistrationCourse::AtBase: {
      const int slot = HandsetRegistrationSlot(session_.GetRegistrations(true), SelectedIndex());
      if (slot < 0) {
        // Nothing selected and no free slot: nothing to register into.
        Host().Beep(BEEP_DEFAULT);
        return;
      }
      if (DiscardRefused()) return;
      std::string pin;
      CPinDialog dialog(Host(), this, &pin);
      if (dialog.DoModal() != IDOK) {
        PostSheetRefresh(REFRESH_MODE | REFRESH_LOCAL);
        return;
      }
      if (!sheet_.BeginOperation(OP_REGISTER)) return;
      // The table may have changed while the dialog was open; a slot that
      // no longer exists must not leave the operation waiting.
      if (!session_.RegisterAtBase(GetSafeHwnd(), slot, pin)) sheet_.EndOperation();
      return;
    }
    case RegistrationCourse::OpenWindow:
      if (DiscardRefused()) return;
      // No lock and no wait dialog: once the window is open the session
      // takes OP_BASE_READY, and the program ends.
      session_.OpenRegistration(GetSafeHwnd());
      return;
    case RegistrationCourse::ChangeTypeFirst: {
      const int sel = SelectedIndex();
      const std::vector<std::string>& names = session_.GetRegistrations(true);
      if (sel >= 0 && static_cast<size_t>(sel) < names.size() && !names[static_cast<size_t>(sel)].empty() &&
          ShowMessage(IDS_ADP_QUESTION_REGISTER_TYPE, MB_YESNO | MB_ICONWARNING) != IDYES) {
        return;
      }
      CRegistrationDialog dialog(Host(), this, &sheet_.LastPin());
      if (dialog.DoModal() != IDOK) return;
      if (!sheet_.BeginOperation(OP_REGISTER_TYPE)) return;
      session_.ChangeStationType(GetSafeHwnd());
      return;
    }
  }
}

void CAdapterPage::OnDeregister() {
  if (RefuseWhileBusy()) return;
  if (SelectedIndex() < 0) return;
  if (DiscardRefused()) return;
  // Read after the question: the lists may have been refreshed meanwhile.
  const int sel = SelectedIndex();
  if (sel < 0) return;
  if (sel == session_.GetPartnerIndex() &&
      ShowMessage(IDS_ADP_QUESTION_DEREGISTER_PARTNER, MB_YESNO | MB_ICONWARNING) != IDYES) {
    PostSheetRefresh(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER);
    return;
  }
  if (!sheet_.BeginOperation(OP_DEREGISTER)) return;
  const std::vector<std::string>& names = session_.GetRegistrations(true);
  const std::string name =
      static_cast<size_t>(sel) < names.size() ? session_.MapDeviceName(names[static_cast<size_t>(sel)]) : "";
  session_.SetDeregisterName(name);
  if (!session_.Deregister(GetSafeHwnd(), sel)) sheet_.EndOperation();
}

void CAdapterPage::OnConnect() {
  if (RefuseWhileBusy()) return;
  if (SelectedIndex() < 0) return;
  if (DiscardRefused()) return;
  const int sel = SelectedIndex();
  if (sel < 0 || sel == session_.GetPartnerIndex()) return;
  // No notify window: the outcome shows in the refreshes the session asks
  // for, and a failure message comes from the session itself.
  session_.SelectPartner(kNoTarget, sel);
  sheet_.SetReportOccupied(1);
}

void CAdapterPage::OnChangeType() {
  if (RefuseWhileBusy()) return;
  if (ShowMessage(IDS_ADP_QUESTION_CHANGE_TYPE, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  if (!sheet_.BeginOperation(OP_CHANGE_TYPE)) return;
  session_.ChangeStationType(GetSafeHwnd());
}

void CAdapterPage::OnFactoryReset() {
  if (RefuseWhileBusy()) return;
  if (ShowMessage(IDS_ADP_QUESTION_FACTORY_RESET, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  if (!sheet_.BeginOperation(OP_FACTORY_RESET)) return;
  // The detection after the reconnect ends the wait cursor.
  Host().BeginWaitCursor();
  session_.FactoryReset(GetSafeHwnd());
}

// ---- notifications --------------------------------------------------------------------------

bool CAdapterPage::OnCommand(uint32_t controlId, uint32_t code, intptr_t) {
  switch (controlId) {
    case IDC_ADP_NAME:
      if (code == EN_UPDATE) {
        FilterEdit(IDC_ADP_NAME, FilterStationNameInput);
      } else if (code == EN_CHANGE) {
        DoDataExchange(true);
        SetModifiedFlag(1);
      } else {
        return false;
      }
      return true;
    case IDC_ADP_RELEASE_TIME:
      if (code == EN_CHANGE) {
        FilterEdit(IDC_ADP_RELEASE_TIME, FilterReleaseTimeInput);
        SetModifiedFlag(1);
      } else if (code == EN_KILLFOCUS) {
        CheckReleaseTime();
      } else {
        return false;
      }
      return true;
    case IDC_ADP_REGISTRATIONS:
      if (code != LBN_SELCHANGE) return false;
      UpdateSelectionRules(false);
      return true;
    case IDC_ADP_AUTO_RELEASE:
      if (code != BN_CLICKED) return false;
      OnAutoReleaseClicked();
      return true;
    default:
      break;
  }
  if (code != BN_CLICKED) return false;
  switch (controlId) {
    case IDC_ADP_CHANGE_PIN:
      OnChangePin();
      return true;
    case IDC_ADP_REGISTER:
      OnRegister();
      return true;
    case IDC_ADP_DEREGISTER:
      OnDeregister();
      return true;
    case IDC_ADP_CONNECT:
      OnConnect();
      return true;
    case IDC_ADP_CHANGE_TYPE:
      OnChangeType();
      return true;
    case IDC_ADP_RESET:
      OnFactoryReset();
      return true;
    default:
      return false;
  }
}

}  // namespace k470
