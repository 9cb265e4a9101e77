/*
 * Builds the four pages and the tab control and wires them to the base sheet's port and session.
 * OnInitDialog extends the window menu, posts itself the quality-window request under the
 * "quality" or "placement" switch, then attaches the tabs and applies "noconfig". Each refresh may
 * create the trace pane, reapplies "noconfig", resets the titles and posts WM_REFRESH_VIEWS to the
 * pages concerned. ConfirmDiscard, DiscardEdits and AgreeToClose look only at the mode, local and
 * partner pages' modified flags. OK and Cancel both go into the base's close path.
 */
#include "configtool/app/radyn_prop_sheet.h"

#include <QPushButton>

#include "configtool/operations/station_operations.h"
#include "configtool/pages/adapter_page.h"
#include "configtool/pages/general_page.h"
#include "configtool/pages/mode_page.h"
#include "configtool/platform/switches.h"
#include "configtool/platform/text.h"
#include "configtool/res/dialogs.h"
#include "configtool/res/string_table.h"

namespace k470 {

// The base class is constructed first, so GetSession() already returns the session the trace pane
// is bound to.
CRadynPropSheet::CRadynPropSheet(IHost& host, ISerialSystem& serialSystem, CWindow* parent, int firstPage)
    : CRadynBaseSheet(host, serialSystem, IDS_SHEET_CAPTION, parent, firstPage), tracePane_(host, GetSession()) {
  CreateMembers();
}

// Pages are added in the order general, mode, local, partner, so their tab indices are 0 to 3,
// matching kTabGeneral to kTabPartner.
void CRadynPropSheet::CreateMembers() {
  lastPin_.clear();
  generalPage_ = std::make_unique<CGeneralPage>(Host(), *this, GetPort(), GetSession());
  modePage_ = std::make_unique<COperationModePage>(Host(), *this, GetPort(), GetSession());
  localPage_ = std::make_unique<CAdapterPage>(Host(), *this, GetPort(), GetSession(), IDS_PAGE_LOCAL);
  partnerPage_ = std::make_unique<CAdapterPage>(Host(), *this, GetPort(), GetSession(), IDS_PAGE_PARTNER);
  AddPage(generalPage_.get());
  AddPage(modePage_.get());
  AddPage(localPage_.get());
  AddPage(partnerPage_.get());
  noConfig_ = 0;
}

// The window goes first, while the quality window and the pages it shows still exist; the pages
// are released afterwards.
CRadynPropSheet::~CRadynPropSheet() {
  if (HasWindow()) DestroyWindow();
  qualityWindow_.reset();
  generalPage_.reset();
  modePage_.reset();
  localPage_.reset();
  partnerPage_.reset();
}

bool CRadynPropSheet::OnInitDialog() {
  const bool result = CRadynBaseSheet::OnInitDialog();
  AppendSystemMenuItem(IDM_QUALITY, LoadString(IDS_QUALITY_ITEM), QKeySequence(Qt::CTRL | Qt::Key_F));
  // Posted rather than opened here, so the quality window opens once the sheet is shown;
  // "placement" alone also opens it.
  if (HasSwitch(Host().CommandLine(), kSwitchQuality) || HasSwitch(Host().CommandLine(), kSwitchPlacement)) {
    PostMessage(WM_SHEET_OPEN_QUALITY);
  }
  // The tabs must be attached before ApplyNoConfig, which disables pages through them.
  tabs_.Attach(*this);
  // The refreshes that apply "noconfig" come only once a port has opened,
  // which may never happen (no port, no adapter, the search switched off);
  // the other pages must not be selectable meanwhile.
  ApplyNoConfig();
  return result;
}

// Does nothing before the sheet has a window; the quality window is created on first use and
// reopened on later calls.
void CRadynPropSheet::OpenQualityWindow() {
  if (!HasWindow()) return;
  if (!qualityWindow_) qualityWindow_ = std::make_unique<CQualityWindow>(Host(), *this);
  qualityWindow_->Open();
}

void CRadynPropSheet::OnSysCommand(uint32_t id) {
  if (id == IDM_QUALITY) {
    OpenQualityWindow();
    return;
  }
  CRadynBaseSheet::OnSysCommand(id);
}

intptr_t CRadynPropSheet::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_SHEET_OPEN_QUALITY) {
    OpenQualityWindow();
    // Placement mode is switched on only under "placement", even though "quality" also opens the
    // window.
    if (qualityWindow_ && HasSwitch(Host().CommandLine(), kSwitchPlacement)) qualityWindow_->SetPlacementMode(true);
    return 0;
  }
  return CRadynBaseSheet::WindowProc(message, wParam, lParam);
}

void CRadynPropSheet::OnDestroy() {
  if (qualityWindow_) qualityWindow_->DestroyWindow();
  CRadynBaseSheet::OnDestroy();
}

// Runs on every refresh, so the three pages stay disabled under "noconfig" even when something
// else re-enables their tabs.
void CRadynPropSheet::ApplyNoConfig() {
  if (!HasSwitch(Host().CommandLine(), kSwitchNoConfig)) return;
  tabs_.EnableTab(kTabMode, false);
  tabs_.EnableTab(kTabLocal, false);
  tabs_.EnableTab(kTabPartner, false);
  noConfig_ = 1;
}

void CRadynPropSheet::InitTitles() {
  const std::string product = GetSession().GetProductName(true);
  SetTitle(Format(LoadString(CaptionId()).c_str(), product.c_str()));
  if (qualityWindow_ && qualityWindow_->HasWindow()) qualityWindow_->InitTitle();
  if (generalPage_ && generalPage_->HasWindow()) {
    generalPage_->SetDlgItemText(IDC_GEN_PORT_GROUP, Format(LoadString(IDS_SHEET_PORT_GROUP).c_str(), product.c_str()));
  }
}

bool CRadynPropSheet::BeginOperation(OperationCode code) {
  if (!CRadynBaseSheet::BeginOperation(code)) return false;
  // A base ready for registration returns true without a wait dialog: "O" goes out before the box,
  // and EndSheet ends the run on its answer.
  if (code == OP_BASE_READY) {
    // The program ends after the box: nothing but "O" goes out from now on,
    // so no poll that falls due while the box is open goes before it.
    GetSession().PrepareClose(false);
    GetSession().LeaveConfiguration(GetSafeHwnd());
    ShowMessageId(IDS_SHEET_BASE_READY, MB_OK);
    HideApplication();
    // The run ends once "O" has been answered or has timed out.
    EndSheet(IDOK);
    return true;
  }
  // Operations without a wait text get no dialog; the dialog's Cancel is enabled for all except
  // OP_CHECK_TYPE.
  if (uint32_t text = OperationWaitTextId(code); text != 0) OpenWaitDialog(text, code != OP_CHECK_TYPE);
  return true;
}

// Under "noconfig" the mode tab stays disabled whatever the caller asks.
void CRadynPropSheet::SetModeTabEnabled(bool enable) { tabs_.EnableTab(kTabMode, noConfig_ != 0 ? false : enable); }

void CRadynPropSheet::SetReportOccupied(int flag) { generalPage_->SetReportOccupied(flag); }

void CRadynPropSheet::CreateTracePane() {
  const QPushButton* ok = GetButton(IDOK);
  // The pane gets -1 as its position when there is no OK button.
  tracePane_.Create(Widget(), ok != nullptr ? ok->y() : -1);
}

void CRadynPropSheet::AppendTraceChar(char c) { tracePane_.AppendChar(c); }

intptr_t CRadynPropSheet::OnRefreshViews(uintptr_t flags, intptr_t) {
  if (!tracePaneMade_ && HasSwitch(Host().CommandLine(), kSwitchTrace)) {
    tracePaneMade_ = true;
    CreateTracePane();
  }
  ApplyNoConfig();
  if ((flags & REFRESH_LOCAL) != 0) InitTitles();
  // It looks at the history itself and draws only what came.
  if (qualityWindow_) qualityWindow_->Refresh();

  // Posts with wParam 0 and only to pages that have a window. For example, flags REFRESH_PORT
  // reach the general, local and mode pages but not the partner page.
  auto forward = [this](CPropertyPage& page, uint32_t mask, uintptr_t bits) {
    if ((bits & mask) != 0 && page.HasWindow()) Host().Post(page.GetSafeHwnd(), WM_REFRESH_VIEWS, 0, 0);
  };
  forward(*generalPage_, REFRESH_PORT | REFRESH_CONNECTION, flags);
  forward(*localPage_, REFRESH_PORT | REFRESH_LOCAL, flags);
  forward(*partnerPage_, REFRESH_PARTNER, flags);
  forward(*modePage_, REFRESH_PORT | REFRESH_MODE, flags);
  return 1;
}

// Returns 0 when the caller may go on: none of the selected pages is modified, or the user agreed
// and their flags were cleared. Returns 1 when a page is modified and ask is false, or when the
// user declines. The general page is never checked.
int CRadynPropSheet::ConfirmDiscard(uint32_t pageFlags, uint32_t questionId, bool ask) {
  const std::pair<uint32_t, CPropertyPage*> checked[] = {
      {REFRESH_MODE, modePage_.get()}, {REFRESH_LOCAL, localPage_.get()}, {REFRESH_PARTNER, partnerPage_.get()}};
  bool modified = false;
  for (const auto& [flag, page] : checked) {
    if ((pageFlags & flag) != 0 && page->IsModified() != 0) {
      modified = true;
      break;
    }
  }
  if (!modified) return 0;
  if (!ask) return 1;

  std::string text = LoadString(IDS_SHEET_DISCARD);
  if (questionId != 0) text += " " + LoadString(questionId);
  // With a question the box has Yes/No and Yes agrees; without one it has OK/Cancel and OK agrees.
  const unsigned buttons = questionId != 0 ? MB_YESNO : MB_OKCANCEL;
  const int agree = questionId != 0 ? IDYES : IDOK;
  if (ShowMessage(text, buttons | MB_ICONWARNING) != agree) return 1;
  for (const auto& [flag, page] : checked) {
    if ((pageFlags & flag) != 0) page->SetModifiedFlag(0);
  }
  return 0;
}

void CRadynPropSheet::DiscardEdits(uint32_t pageFlags) {
  const std::pair<uint32_t, CPropertyPage*> pages[] = {
      {REFRESH_MODE, modePage_.get()}, {REFRESH_LOCAL, localPage_.get()}, {REFRESH_PARTNER, partnerPage_.get()}};
  for (const auto& [flag, page] : pages) {
    if ((pageFlags & flag) != 0) page->SetModifiedFlag(0);
  }
  // The refresh is limited to the three page bits, so pageFlags carrying REFRESH_PORT does not
  // refresh the connection page.
  Host().Post(GetSafeHwnd(), WM_REFRESH_VIEWS, pageFlags & (REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER), 0);
}

bool CRadynPropSheet::AwaitingAdapterReturn() const { return generalPage_ && generalPage_->AwaitingReturn(); }

bool CRadynPropSheet::AgreeToClose(CloseKind kind) {
  constexpr uint32_t kKeptPages = REFRESH_MODE | REFRESH_LOCAL | REFRESH_PARTNER;
  // Only OK asks, and only while the adapter is away and a kept page is modified (ConfirmDiscard
  // without asking then returns 1); Cancel and the close box always agree.
  if (kind != CloseKind::Ok || !AwaitingAdapterReturn() || ConfirmDiscard(kKeptPages, 0, false) == 0) return true;
  // Applied now, they would wait in the queue of a port that is closed and
  // be dropped with it, without a word.
  const std::string text =
      Format(LoadString(IDS_SHEET_AWAITING_RETURN).c_str(), GetSession().GetProductName(true).c_str()) + " " +
      LoadString(IDS_SHEET_WAIT_OR_QUIT);
  // Any answer but Yes calls the close off and the sheet stays open.
  if (ShowMessage(text, MB_YESNO | MB_ICONWARNING) != IDYES) return false;
  // Leaving: what was kept for the adapter goes, knowingly.
  for (CPropertyPage* page : {static_cast<CPropertyPage*>(modePage_.get()), static_cast<CPropertyPage*>(localPage_.get()),
                              static_cast<CPropertyPage*>(partnerPage_.get())}) {
    page->SetModifiedFlag(0);
  }
  return true;
}

// OK and Cancel differ only in the CloseKind handed to the shared close path.
void CRadynPropSheet::OnOK() { BeginClose(CloseKind::Ok); }

void CRadynPropSheet::OnCancel() { BeginClose(CloseKind::Cancel); }

}  // namespace k470
