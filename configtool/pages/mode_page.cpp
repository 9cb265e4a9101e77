#include "configtool/pages/mode_page.h"

#include <QComboBox>

#include "configtool/pages/page_sheet.h"
#include "configtool/protocol/station_data.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/com_port.h"

namespace k470 {
namespace {

// The lists in the order they are filled, with their tables.
struct ListOfTable {
  uint32_t id;
  const OptionTable* table;
};
const ListOfTable kLists[] = {
    {IDC_MODE_MODE_LIST, &OperatingModeTable}, {IDC_MODE_BIT_RATE_LIST, &BitRateTable},
    {IDC_MODE_DATA_BITS_LIST, &DataBitsTable}, {IDC_MODE_PARITY_LIST, &ParityTable},
    {IDC_MODE_STOP_BITS_LIST, &StopBitsTable}, {IDC_MODE_PROTOCOL_LIST, &FlowControlTable},
};

// The controls that only the direct mode uses.
const uint32_t kLineSettingControls[] = {
    IDC_MODE_BIT_RATE_LABEL, IDC_MODE_DATA_BITS_LABEL, IDC_MODE_PARITY_LABEL,  IDC_MODE_STOP_BITS_LABEL,
    IDC_MODE_PROTOCOL_LABEL, IDC_MODE_BIT_RATE_LIST,   IDC_MODE_DATA_BITS_LIST, IDC_MODE_PARITY_LIST,
    IDC_MODE_STOP_BITS_LIST, IDC_MODE_PROTOCOL_LIST,
};

}  // namespace

COperationModePage::COperationModePage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session)
    : CPropertyPage(host, IDD_MODE_PAGE), sheet_(sheet), port_(port), session_(session) {}

void COperationModePage::SetModifiedFlag(int flag) {
  modified_ = flag != 0 ? 1 : 0;
  SetModified(modified_ != 0);
}

std::string COperationModePage::ModeText() const {
  if (auto* combo = GetDlgItemAs<QComboBox>(IDC_MODE_MODE_LIST)) return StdStr(combo->currentText());
  return OperatingModeTable.GetText(session_.GetMode());
}

bool COperationModePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  {
    NotifyGuard guard(*this);
    for (const ListOfTable& list : kLists) {
      auto* combo = GetDlgItemAs<QComboBox>(list.id);
      if (combo == nullptr) continue;
      combo->clear();
      for (int row = 0; row < static_cast<int>(list.table->GetSize()); ++row) {
        combo->addItem(QStr(list.table->GetText(row)));
      }
    }
  }
  OnRefreshViews(0, 0);
  return true;
}

void COperationModePage::DoDataExchange(bool save) {
  int* const indices[] = {&modeIndex_, &bitRateIndex_, &dataBitsIndex_, &parityIndex_, &stopBitsIndex_,
                          &flowControlIndex_};
  if (save) {
    for (size_t i = 0; i < std::size(kLists); ++i) {
      if (auto* combo = GetDlgItemAs<QComboBox>(kLists[i].id)) *indices[i] = combo->currentIndex();
    }
    localFlowControl_ = IsDlgButtonChecked(IDC_MODE_LOCAL_FLOW) ? 1 : 0;
    return;
  }
  NotifyGuard guard(*this);
  for (size_t i = 0; i < std::size(kLists); ++i) {
    auto* combo = GetDlgItemAs<QComboBox>(kLists[i].id);
    if (combo == nullptr) continue;
    // A value no row offers (the adapter's mode 5) shows as no selection.
    const int index = *indices[i];
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
  SetDlgItemText(IDC_MODE_EXPLANATION, explanation_);
  CheckDlgButton(IDC_MODE_LOCAL_FLOW, localFlowControl_ != 0);
}

intptr_t COperationModePage::OnRefreshViews(uintptr_t, intptr_t) {
  // Unapplied edits survive the refreshes that come with the adapter's
  // polls and link changes; without this a link coming up while the user
  // edits would put the adapter's values back on screen, the page still
  // marked as changed, and the next apply would send them.
  // Edits also wait for an adapter that went away and is expected back.
  const bool keepEdits = modified_ != 0 && (port_.GetState() == LINK_CONFIG || sheet_.AwaitingAdapterReturn());
  if (!keepEdits) {
    modeIndex_ = session_.GetMode();
    bitRateIndex_ = session_.GetBitRate();
    dataBitsIndex_ = session_.GetDataBits();
    parityIndex_ = session_.GetParity();
    stopBitsIndex_ = session_.GetStopBits();
    flowControlIndex_ = session_.GetFlowControl();
    localFlowControl_ = session_.GetLocalFlowControl();
  }
  EnableAndLoad(!keepEdits);
  BuildExplanation();
  DoDataExchange(false);
  return 0;
}

void COperationModePage::EnableAndLoad(bool loadValues) {
  const bool config = port_.GetState() == LINK_CONFIG;
  // Edits for an adapter that is gone for good, or no longer in its
  // configuration state, can never be applied.
  if (!config && !sheet_.AwaitingAdapterReturn()) SetModifiedFlag(0);
  const bool direct = config && modeIndex_ == kModeDirect;

  for (uint32_t id : {IDC_MODE_MODE_LABEL, IDC_MODE_MODE_LIST, IDC_MODE_EXPLANATION, IDC_MODE_LINE_GROUP}) {
    EnableDlgItem(id, config);
  }
  for (uint32_t id : kLineSettingControls) EnableDlgItem(id, direct);

  // In the direct mode the box goes with the adapter's protocol, not with
  // an edited one that has not been applied yet.
  const int protocol = loadValues ? session_.GetFlowControl() : flowControlIndex_;
  EnableDlgItem(IDC_MODE_LOCAL_FLOW, LocalFlowControlSelectable(config, config ? modeIndex_ : -1, protocol));

  // Kept edits stay whole, also while the adapter is away and the lists
  // are disabled: an apply after its return sends what the user chose (in
  // the direct mode all five line settings), not what a refresh in between
  // left of it. Outside the direct mode the edits hold no line settings.
  if (!loadValues) return;
  const ModeSelection shown = ShownSelection(session_.GetLineSettings(), direct ? kModeDirect : -1);
  bitRateIndex_ = shown.bitRate;
  dataBitsIndex_ = shown.format.dataBits;
  parityIndex_ = shown.format.parity;
  stopBitsIndex_ = shown.format.stopBits;
  flowControlIndex_ = shown.flowControl;
  localFlowControl_ = shown.localFlowControl;
}

void COperationModePage::BuildExplanation() {
  explanation_ = ModeExplanation(modeIndex_, session_.GetProductName(true));
}

void COperationModePage::OnModeSelected() {
  auto* combo = GetDlgItemAs<QComboBox>(IDC_MODE_MODE_LIST);
  const int sel = combo != nullptr ? combo->currentIndex() : -1;
  if (sel == modeIndex_) return;
  modeIndex_ = sel;
  // The direct mode shows the adapter's current line settings (or the
  // defaults); any other mode clears the lists.
  EnableAndLoad(true);
  BuildExplanation();
  DoDataExchange(false);
  SetModifiedFlag(1);
}

void COperationModePage::OnFormatSelected(FormatList list) {
  const CharacterFormat before = CharFormat();
  DoDataExchange(true);
  const CharacterFormat chosen = CharFormat();
  const bool changed = list == FormatList::DataBits ? chosen.dataBits != before.dataBits
                       : list == FormatList::Parity ? chosen.parity != before.parity
                                                    : chosen.stopBits != before.stopBits;
  if (!changed) return;
  const CharacterFormat corrected = CorrectCharacterFormat(chosen, list);
  dataBitsIndex_ = corrected.dataBits;
  parityIndex_ = corrected.parity;
  stopBitsIndex_ = corrected.stopBits;
  DoDataExchange(false);
  SetModifiedFlag(1);
}

void COperationModePage::OnFlowControlSelected() {
  const int before = flowControlIndex_;
  DoDataExchange(true);
  if (flowControlIndex_ == before) return;
  SetModifiedFlag(1);
  localFlowControl_ = LocalFlowControlAfterFlowChange(flowControlIndex_, session_.GetLineSettings());
  DoDataExchange(false);
  EnableDlgItem(IDC_MODE_LOCAL_FLOW, IsHardwareHandshakeRow(flowControlIndex_));
}

intptr_t COperationModePage::OnOperationDone(uintptr_t wParam, intptr_t) {
  // The session has told the user; the edits stay to be applied again.
  if (wParam == 0) SetModifiedFlag(1);
  return 0;
}

bool COperationModePage::OnCommand(uint32_t controlId, uint32_t code, intptr_t) {
  if (controlId == IDC_MODE_LOCAL_FLOW) {
    if (code != BN_CLICKED) return false;
    const int before = localFlowControl_;
    DoDataExchange(true);
    if (localFlowControl_ != before) SetModifiedFlag(1);
    return true;
  }
  if (code != CBN_SELCHANGE) return false;
  switch (controlId) {
    case IDC_MODE_MODE_LIST:
      OnModeSelected();
      return true;
    case IDC_MODE_BIT_RATE_LIST: {
      const int before = bitRateIndex_;
      DoDataExchange(true);
      if (bitRateIndex_ != before) SetModifiedFlag(1);
      return true;
    }
    case IDC_MODE_DATA_BITS_LIST:
      OnFormatSelected(FormatList::DataBits);
      return true;
    case IDC_MODE_PARITY_LIST:
      OnFormatSelected(FormatList::Parity);
      return true;
    case IDC_MODE_STOP_BITS_LIST:
      OnFormatSelected(FormatList::StopBits);
      return true;
    case IDC_MODE_PROTOCOL_LIST:
      OnFlowControlSelected();
      return true;
    default:
      return false;
  }
}

bool COperationModePage::OnApply() {
  if (modified_ != 0) {
    DoDataExchange(true);
    ApplyModeSelection(session_, GetSafeHwnd(),
                       {modeIndex_, bitRateIndex_, CharFormat(), flowControlIndex_, localFlowControl_});
    modified_ = 0;
  }
  return CPropertyPage::OnApply();
}

}  // namespace k470
