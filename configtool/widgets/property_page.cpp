/*
 * Builds a page's window lazily from its dialog template and gives dialog-style access to its
 * controls by id. Control notifications go through Notify as WM_COMMAND sent to the page's own
 * window. WindowProc splits host messages among the virtual handlers, whose defaults accept and do
 * nothing. SetModified keeps the page's flag and the sheet's set of changed pages in step.
 */
#include "configtool/widgets/property_page.h"

#include <stdexcept>

#include "configtool/res/string_table.h"
#include "configtool/widgets/property_sheet.h"

namespace k470 {

CPropertyPage::CPropertyPage(IHost& host, uint32_t templateId, uint32_t captionId)
    : CWindow(host), templateId_(templateId), template_(FindDialogTemplate(templateId)), captionId_(captionId) {
  // Because of this throw no page exists without a template, so Template and Caption dereference
  // template_ without a check.
  if (template_ == nullptr) throw std::logic_error("property page without a dialog template");
}

CPropertyPage::~CPropertyPage() = default;

std::string CPropertyPage::Caption() const {
  if (captionId_ != 0) return LoadString(captionId_);
  return template_->caption;
}

bool CPropertyPage::Create(QWidget* parent, const QRect& rect) {
  // A second call keeps the existing window and does not run OnInitDialog again.
  if (HasWindow()) return true;
  auto* widget = new ChildWindow(this, parent);
  widget->setAutoFillBackground(false);
  // BuildTemplate fills controls_ by id and takes the widget from CreateControl when it returns
  // one.
  QSize size = BuildTemplate(*template_, widget, controls_,
                             [this](const ControlTemplate& c, QWidget* p) { return CreateControl(c, p); });
  // An empty rect takes the template's own size.
  widget->setGeometry(QRect(rect.topLeft(), rect.isEmpty() ? size : rect.size()));
  widget->hide();
  AttachWidget(widget);
  // Notifications are wired after AttachWidget, so Notify's window check passes from the first
  // notification on.
  WireNotifications(*template_, controls_, [this](uint32_t id, uint32_t code) { Notify(id, code); });
  return OnInitDialog();
}

// After this, GetDlgItem returns null for every id.
void CPropertyPage::OnDestroy() { controls_.clear(); }

QWidget* CPropertyPage::CreateControl(const ControlTemplate&, QWidget*) { return nullptr; }

void CPropertyPage::Notify(uint32_t controlId, uint32_t code) {
  if (!HasWindow()) return;
  // The message is sent at once, so the handler runs before the control's signal returns. The
  // control id goes in the low word of wParam and the code in the high word.
  Host().Send(GetSafeHwnd(), WM_COMMAND, MakeWParam(controlId, code), 0);
}

bool CPropertyPage::PostCommand(uint32_t controlId, uint32_t code) {
  return PostMessage(WM_COMMAND, MakeWParam(controlId, code), static_cast<intptr_t>(GetSafeHwnd()));
}

QWidget* CPropertyPage::GetDlgItem(uint32_t id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? it->second : nullptr;
}

void CPropertyPage::SetDlgItemText(uint32_t id, const std::string& text) { SetControlText(GetDlgItem(id), text); }

std::string CPropertyPage::GetDlgItemText(uint32_t id) const { return GetControlText(GetDlgItem(id)); }

void CPropertyPage::EnableDlgItem(uint32_t id, bool enable) {
  if (QWidget* widget = GetDlgItem(id)) widget->setEnabled(enable);
}

bool CPropertyPage::IsDlgItemEnabled(uint32_t id) const {
  QWidget* widget = GetDlgItem(id);
  return widget != nullptr && widget->isEnabled();
}

void CPropertyPage::ShowDlgItem(uint32_t id, bool show) {
  if (QWidget* widget = GetDlgItem(id)) widget->setVisible(show);
}

bool CPropertyPage::IsDlgItemVisible(uint32_t id) const {
  QWidget* widget = GetDlgItem(id);
  // isHidden reflects only the control's own hide, so a control reads as visible while its page is
  // off screen; isVisible would report it as not visible.
  return widget != nullptr && !widget->isHidden();
}

void CPropertyPage::CheckDlgButton(uint32_t id, bool checked) { SetControlChecked(GetDlgItem(id), checked); }

bool CPropertyPage::IsDlgButtonChecked(uint32_t id) const { return IsControlChecked(GetDlgItem(id)); }

void CPropertyPage::SetModified(bool changed) {
  changed_ = changed;
  if (sheet_ != nullptr) sheet_->PageChanged(this, changed);
}

// Gives the flag as 1 or 0.
int CPropertyPage::IsModified() const { return changed_ ? 1 : 0; }

void CPropertyPage::SetModifiedFlag(int flag) { SetModified(flag != 0); }

bool CPropertyPage::OnSetActive() { return true; }
bool CPropertyPage::OnKillActive() { return true; }
bool CPropertyPage::OnApply() { return true; }
bool CPropertyPage::OnQueryCancel() { return true; }
bool CPropertyPage::OnInitDialog() { return true; }
intptr_t CPropertyPage::OnRefreshViews(uintptr_t, intptr_t) { return 0; }
intptr_t CPropertyPage::OnOperationDone(uintptr_t, intptr_t) { return 0; }
bool CPropertyPage::OnCommand(uint32_t, uint32_t, intptr_t) { return false; }
void CPropertyPage::OnTimer(uint32_t) {}

intptr_t CPropertyPage::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_REFRESH_VIEWS:
      return OnRefreshViews(wParam, lParam);
    case WM_OPERATION_DONE:
      return OnOperationDone(wParam, lParam);
    case WM_COMMAND:
      // WM_COMMAND returns 0 whether or not OnCommand handled it.
      OnCommand(LowWord(wParam), HighWord(wParam), lParam);
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<uint32_t>(wParam));
      return 0;
    default:
      return 0;
  }
}

}  // namespace k470
