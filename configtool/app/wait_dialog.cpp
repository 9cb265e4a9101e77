/*
 * Shows a modeless wait message with a Cancel button, kept on screen for a minimum time. The
 * constructor creates the window and starts the timer; until the timer fires, closeAllowed_ is
 * false. A DestroyWindow request in that time only disables Cancel and allows the close, and the
 * timer's expiry then destroys the window. If the timer fires first, a later DestroyWindow closes
 * at once. PostNcDestroy deletes the object, and a static count tracks the live objects.
 */
#include "configtool/app/wait_dialog.h"

#include <QLabel>

#include "configtool/app/program_icons.h"
#include "configtool/platform/messages.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/window.h"

namespace k470 {
namespace {
int g_liveWaitDialogs = 0;
}  // namespace

int CWaitDialog::LiveCount() { return g_liveWaitDialogs; }

CWaitDialog::CWaitDialog(IHost& host, CWindow* parent, uint32_t textId, uint32_t minimumMs)
    : CDialog(host, IDD_WAIT, parent), text_(LoadString(textId)) {
  ++g_liveWaitDialogs;
  Create();
  // timerRunning_ is set only if the timer started; if it did not, closing is allowed at once.
  if (minimumMs != 0) timerRunning_ = SetTimer(kWaitTimerId, minimumMs);
  closeAllowed_ = !timerRunning_;
}

CWaitDialog::~CWaitDialog() { --g_liveWaitDialogs; }

bool CWaitDialog::OnInitDialog() {
  SetDlgItemText(IDC_WAIT_TEXT, text_);
  if (Parent() != nullptr) {
    // The title is taken from the parent's top-level window, when there is one.
    QWidget* top = Parent()->Widget() != nullptr ? Parent()->Widget()->window() : nullptr;
    if (top != nullptr) Widget()->setWindowTitle(top->windowTitle());
  }
  // A screen reader announces the dialog with its message; without a title
  // the message is its name too.
  Widget()->setAccessibleDescription(QStr(text_));
  if (Widget()->windowTitle().isEmpty()) Widget()->setAccessibleName(QStr(text_));
  // The icon is set only if that item is a QLabel.
  if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_WAIT_ICON))) icon->setPixmap(InformationIconPixmap(kIconPixels, icon->devicePixelRatioF()));
  CenterWindow();
  return true;
}

bool CWaitDialog::DestroyWindow() {
  // Closing is allowed when there is no timer or it has already expired.
  if (closeAllowed_) return CDialog::DestroyWindow();
  EnableCancel(false);
  // The pending timer will now destroy the window when it fires.
  closeAllowed_ = true;
  return false;
}

void CWaitDialog::EnableCancel(bool enable) { EnableDlgItem(IDC_CANCEL, enable); }

bool CWaitDialog::IsCancelEnabled() const { return IsDlgItemEnabled(IDC_CANCEL); }

void CWaitDialog::OnCancel() {
  // Escape and the close request come here too; once Cancel is disabled
  // they must not cancel again.
  if (!IsCancelEnabled()) return;
  // Posted rather than called, so the sheet handles the cancel later from its own message queue.
  if (Parent() != nullptr) Host().Post(Parent()->GetSafeHwnd(), WM_OPERATION_CANCEL, 0, 0);
  EnableCancel(false);
}

intptr_t CWaitDialog::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_TIMER) {
    OnTimer(static_cast<uint32_t>(wParam));
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CWaitDialog::OnTimer(uint32_t timerId) {
  // Ignores other timers and an expiry that arrives after the timer was stopped.
  if (timerId != kWaitTimerId || !timerRunning_) return;
  KillTimer(kWaitTimerId);
  timerRunning_ = false;
  if (closeAllowed_) {
    // Gone, object included: nothing may follow.
    CDialog::DestroyWindow();
    return;
  }
  closeAllowed_ = true;
}

// The object must have been allocated with new; after this no member may be used.
void CWaitDialog::PostNcDestroy() { delete this; }

}  // namespace k470
