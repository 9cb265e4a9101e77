/*
 * Builds a dialog window from a dialog template and routes its controls' notifications to
 * overridable handlers. BuildWindow, shared by Create and DoModal, makes the window, builds the
 * controls into controls_ and wires clicks on IDC_OK and IDC_CANCEL to OnOK and OnCancel, with
 * every other notification going to OnCommand. Create shows the window modeless, DoModal runs it
 * in a nested loop and destroys it afterwards, and EndDialog stores the result and ends either
 * mode. The item helpers look controls up by id and do nothing for an unknown one.
 */
#include "configtool/widgets/dialog.h"

#include <QEvent>
#include <QLineEdit>
#include <QScreen>
#include <stdexcept>

#include "configtool/platform/messages.h"

namespace k470 {

CDialog::CDialog(IHost& host, uint32_t templateId, CWindow* parent)
    : CWindow(host), template_(FindDialogTemplate(templateId)), parent_(parent) {
  // A template id missing from the table throws, since the dialog cannot be built without a
  // template.
  if (template_ == nullptr) throw std::logic_error("dialog without a dialog template");
}

CDialog::CDialog(IHost& host, const DialogTemplate& dialogTemplate, CWindow* parent)
    : CWindow(host), template_(&InLanguageInUse(dialogTemplate)), parent_(parent) {}

CDialog::~CDialog() = default;

void CDialog::BuildWindow() {
  // No close box by default; only a PopupSysMenu template adds the system menu and the close
  // button.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (template_->kind == DialogKind::PopupSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  QWidget* owner = parent_ != nullptr ? parent_->Widget() : nullptr;
  auto* window = new DialogWindow(this, owner, flags);
  window->setWindowTitle(QString::fromUtf8(template_->caption));
  const QSize size = BuildTemplate(*template_, window, controls_);
  window->setFixedSize(size);
  // Checked on each notification, so nothing is dispatched once the window is gone.
  WireNotifications(*template_, controls_, [this](uint32_t id, uint32_t code) {
    if (!HasWindow()) return;
    if (code == BN_CLICKED && id == IDC_OK) {
      OnOK();
    } else if (code == BN_CLICKED && id == IDC_CANCEL) {
      OnCancel();
    } else {
      OnCommand(id, code);
    }
  });
  systemMenu_.Attach(window);
  AttachWidget(window);
}

bool CDialog::Create() {
  // A second Create on a built window returns true without running OnInitDialog again.
  if (HasWindow()) return true;
  modal_ = false;
  BuildWindow();
  const bool result = OnInitDialog();
  if (QWidget* window = Widget()) window->show();
  return result;
}

int CDialog::DoModal() {
  if (HasWindow()) return -1;
  modal_ = true;
  BuildWindow();
  OnInitDialog();
  auto* window = static_cast<QDialog*>(Widget());
  // Cancel unless EndDialog stores another result before exec returns.
  result_ = IDCANCEL;
  window->exec();
  // Destroyed before returning, so a later DoModal builds the window afresh; while a window
  // exists, DoModal returns -1 instead.
  DestroyWindow();
  return result_;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  auto* window = static_cast<QDialog*>(Widget());
  if (window == nullptr) return;
  // A modal dialog ends its exec loop with done, while a modeless one is only hidden and keeps its
  // widget.
  if (modal_) {
    window->done(result);
  } else {
    window->hide();
  }
}

QWidget* CDialog::GetDlgItem(uint32_t id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? it->second : nullptr;
}

void CDialog::SetDlgItemText(uint32_t id, const std::string& text) { SetControlText(GetDlgItem(id), text); }

std::string CDialog::GetDlgItemText(uint32_t id) const { return GetControlText(GetDlgItem(id)); }

void CDialog::EnableDlgItem(uint32_t id, bool enable) {
  if (QWidget* widget = GetDlgItem(id)) widget->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(uint32_t id) const {
  QWidget* widget = GetDlgItem(id);
  return widget != nullptr && widget->isEnabled();
}

void CDialog::CheckDlgButton(uint32_t id, bool checked) { SetControlChecked(GetDlgItem(id), checked); }

bool CDialog::IsDlgButtonChecked(uint32_t id) const { return IsControlChecked(GetDlgItem(id)); }

void CDialog::LimitText(uint32_t id, int maxLength) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) edit->setMaxLength(maxLength);
}

void CDialog::GotoDlgCtrl(uint32_t id) {
  if (QWidget* widget = GetDlgItem(id)) widget->setFocus(Qt::OtherFocusReason);
}

void CDialog::ShowDlgItem(uint32_t id, bool show) {
  if (QWidget* widget = GetDlgItem(id)) widget->setVisible(show);
}

bool CDialog::OnInitDialog() { return true; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
void CDialog::OnCommand(uint32_t, uint32_t) {}
void CDialog::OnSysCommand(uint32_t) {}

// On Wayland a client cannot place its windows: the move is ignored and
// the compositor decides. A dialog there is still shown over its owner,
// as its window is transient for the owner's (the owner is its parent
// widget), which is where the compositors put such windows.
void CDialog::CenterWindow() {
  QWidget* window = Widget();
  if (window == nullptr) return;
  QRect area;
  if (parent_ != nullptr && parent_->Widget() != nullptr) {
    // Centers on the owner's top-level frame, otherwise on the screen's available area. For
    // example, an owner frame at (100,100) sized 800x600 has its integer center at (499,399).
    area = parent_->Widget()->window()->frameGeometry();
  } else if (QScreen* screen = window->screen()) {
    area = screen->availableGeometry();
  }
  // With no owner and no screen the area is empty, and the window stays where it is.
  if (area.isEmpty()) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

bool CDialog::OnWidgetEvent(QEvent* event) {
  if (event->type() == QEvent::Close) {
    // The close box (or Alt+F4) is Cancel, as in a dialog on the window
    // system the templates come from.
    event->ignore();
    OnCancel();
    return true;
  }
  return systemMenu_.HandleEvent(event);
}

void CDialog::OnWidgetReject() { OnCancel(); }

}  // namespace k470
