#include "configtool/pages/adapter_page.h"

#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "configtool/operations/station_operations.h"
#include "configtool/pages/change_pin_dialog.h"
#include "configtool/pages/page_sheet.h"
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
class CAdapterPage::WriteNotices final : public IMessageTarget {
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

CAdapterPage::CAdapterPage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session, uint32_t captionId)
    : CPropertyPage(host, IDD_ADAPTER_PAGE, captionId),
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
  // Edits dropped (or applied) take the release controls' edit with them.
  if (modified_ == 0) releaseEdited_ = false;
  SetModified(modified_ != 0);
}

bool CAdapterPage::IsActive() const {
  return isLocal_ != 0 ? port_.GetState() == LINK_CONFIG : session_.GetRadioState() == RADIO_LINKED;
}

int CAdapterPage::SelectedIndex() const {
  QListWidget* list = RegistrationList();
  return list != nullptr ? list->currentRow() : -1;
}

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
  EnableDlgItem(IDC_ADP_CHANGE_PIN, PinChangeAvailable(session_, local));
  AdjustPartnerColumns(type, mode5);

  if (!keepEdits) nameText_ = session_.GetStationName(local);
  ApplyLinkState(keepEdits);
  DoDataExchange(false);
  if (local) UpdateSelectionRules(keepEdits);
}

void CAdapterPage::FillLists(bool releaseColumn) {
  const std::vector<RegistrationRow> rows = RegistrationRows(session_, isLocal_ != 0);
  if (QListWidget* list = RegistrationList(); list != nullptr && isLocal_ != 0) {
    // The selection survives the refresh while it still names a line;
    // otherwise the partner's line is selected. It is kept whole: cut to a
    // byte, a list of more than 255 entries would select another entry
    // (and "none" would become entry 255).
    const int remembered = list->currentRow();
    NotifyGuard guard(*this);
    std::vector<std::string> texts;
    for (const RegistrationRow& row : rows) texts.push_back(row.text);
    SetControlItems(list, texts);
    const int count = list->count();
    const int partner = session_.GetPartnerIndex();
    if (remembered >= 0 && remembered < count) {
      list->setCurrentRow(remembered);
    } else if (partner >= 0 && partner < count) {
      list->setCurrentRow(partner);
    } else {
      list->setCurrentRow(-1);
    }
  }
  if (CStationListCtrl* list = PartnerList(); list != nullptr && isLocal_ == 0) {
    std::vector<std::vector<std::string>> cells;
    for (const RegistrationRow& row : rows) {
      std::vector<std::string> line{row.text};
      if (releaseColumn) line.push_back(PartnerReleaseText(row.releaseSeconds, row.free));
      line.push_back(row.dataConnection ? "X" : "");
      cells.push_back(std::move(line));
    }
    list->SetRows(cells);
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
    // The controls show the selected line's time again; what was typed
    // there is gone from the screen and is not sent either.
    autoRelease_ = rules.autoRelease;
    autoReleaseTime_ = rules.autoReleaseTime;
    releaseEdited_ = false;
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
  releaseEdited_ = true;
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
    // sent (the time check has said so). The time goes only when the user
    // set it: the controls may show another line's time than the partner's,
    // which "#Q" sets, and a rename must not switch the partner's automatic
    // release to "manuell".
    releaseApplied_ = releaseEdited_;
    if (releaseEdited_ && isLocal_ != 0 && session_.GetMode() != MODE_DATA_TERMINALS) {
      session_.SetAutoReleaseTime(notify, autoReleaseTime_);
    }
    session_.SetStationName(notify, nameText_, isLocal_ != 0);
    modified_ = 0;
    releaseEdited_ = false;
  }
  return CPropertyPage::OnApply();
}

void CAdapterPage::OnWriteDone(bool success) {
  // The session has told the user; the edits stay to be applied again,
  // the time with them when it was sent.
  if (success) return;
  SetModifiedFlag(1);
  releaseEdited_ = releaseEdited_ || releaseApplied_;
}

// ---- outcomes -----------------------------------------------------------------------------

intptr_t CAdapterPage::OnOperationDone(uintptr_t wParam, intptr_t) {
  // Only the station operations report to the page's window (the writes of
  // its edits have their own target): a refused operation - also one that
  // takes no lock, as the USB base's registration window - has edited
  // nothing, and leaves nothing to apply.
  Operations().OnOperationDone(wParam != 0);
  return 0;
}

// ---- station operations --------------------------------------------------------------------

// What the user supplies to an operation: the list's selection, and the
// dialogs and questions of this page.
class CAdapterPage::Prompts final : public IStationPrompts {
 public:
  explicit Prompts(CAdapterPage& page) : page_(page) {}
  int SelectedSlot() const override { return page_.SelectedIndex(); }
  bool DiscardEdits() override {
    return page_.sheet_.ConfirmDiscard(REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER, 0, true) == 0;
  }
  bool AskPin(std::string& pin) override {
    CPinDialog dialog(page_.Host(), &page_, &pin);
    return dialog.DoModal() == IDOK;
  }
  bool AskRegistrationPin(std::string& pin) override {
    CRegistrationDialog dialog(page_.Host(), &page_, &pin);
    return dialog.DoModal() == IDOK;
  }
  bool AskPinChange(std::string& oldPin, std::string& newPin) override {
    CChangePinDialog dialog(page_.Host(), &page_, page_.sheet_, &oldPin, &newPin);
    return dialog.DoModal() == IDOK;
  }

 private:
  CAdapterPage& page_;
};

CStationOperations CAdapterPage::Operations() {
  return CStationOperations(Host(), sheet_, session_, port_, sheet_.LastPin());
}

void CAdapterPage::RunOperation(StationStart (CStationOperations::*operation)(TargetId, IStationPrompts&),
                                TargetId notify) {
  Prompts prompts(*this);
  CStationOperations operations = Operations();
  const StationStart start = (operations.*operation)(notify, prompts);
  // A button pressed while another operation runs, or with nothing to
  // register into, only beeps.
  if (start == StationStart::Busy || (start == StationStart::NoSlot && operation == &CStationOperations::Register)) {
    Host().Beep(BEEP_DEFAULT);
  }
}

void CAdapterPage::OnChangePin() { RunOperation(&CStationOperations::ChangePin, GetSafeHwnd()); }

void CAdapterPage::OnRegister() { RunOperation(&CStationOperations::Register, GetSafeHwnd()); }

void CAdapterPage::OnDeregister() { RunOperation(&CStationOperations::Deregister, GetSafeHwnd()); }

// No notify window: the outcome shows in the refreshes the session asks
// for, and a failure message comes from the session itself.
void CAdapterPage::OnConnect() { RunOperation(&CStationOperations::ChoosePartner, kNoTarget); }

void CAdapterPage::OnChangeType() {
  if (Operations().ChangeType(GetSafeHwnd()) == StationStart::Busy) Host().Beep(BEEP_DEFAULT);
}

void CAdapterPage::OnFactoryReset() {
  if (Operations().FactoryReset(GetSafeHwnd()) == StationStart::Busy) Host().Beep(BEEP_DEFAULT);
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
        // The text is the user's from now on, as the name is: a refresh
        // that comes before the focus leaves must not put the old one back.
        DoDataExchange(true);
        SetModifiedFlag(1);
        releaseEdited_ = true;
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
