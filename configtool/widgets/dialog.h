// CDialog: a dialog window built from a dialog template, run modally
// (DoModal, a nested event loop) or shown modeless (Create). Buttons with
// the ids IDOK and IDCANCEL, Enter, Escape and the close box reach OnOK and
// OnCancel; every other control's notification (other buttons, radio
// buttons and check boxes, edits: see CNotifySource) reaches OnCommand, and
// the items of the window menu's stand-in reach OnSysCommand.
#pragma once

#include <cstdint>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/controls.h"
#include "configtool/widgets/system_menu.h"
#include "configtool/widgets/template_builder.h"
#include "configtool/widgets/window.h"

namespace k470 {

class CDialog : public CWindow, public CNotifySource {
 public:
  // parent: the owner window, or null. The template comes from the
  // program's table by its id, or is given (programs with templates of
  // their own); a given template must outlive the dialog.
  CDialog(IHost& host, uint32_t templateId, CWindow* parent);
  CDialog(IHost& host, const DialogTemplate& dialogTemplate, CWindow* parent);
  ~CDialog() override;

  const DialogTemplate& Template() const { return *template_; }
  CWindow* Parent() const { return parent_; }

  // Builds the window, runs OnInitDialog and shows it without waiting.
  bool Create();
  // Builds the window, runs OnInitDialog and waits in a nested event loop
  // until EndDialog; the window is destroyed before it returns.
  int DoModal();
  void EndDialog(int result);
  int Result() const { return result_; }

  QWidget* GetDlgItem(uint32_t id) const;
  void SetDlgItemText(uint32_t id, const std::string& text);
  std::string GetDlgItemText(uint32_t id) const;
  void EnableDlgItem(uint32_t id, bool enable);
  bool IsDlgItemEnabled(uint32_t id) const;
  void CheckDlgButton(uint32_t id, bool checked);
  bool IsDlgButtonChecked(uint32_t id) const;
  // The most characters an edit takes.
  void LimitText(uint32_t id, int maxLength);
  // Gives the control the focus.
  void GotoDlgCtrl(uint32_t id);
  void ShowDlgItem(uint32_t id, bool show);

  // ---- the window menu's stand-in (see CSystemMenu) ----
  // Call before Create or in OnInitDialog.
  void AppendSystemMenuItem(uint32_t id, const std::string& text, const QKeySequence& shortcut) {
    systemMenu_.Append(id, text, shortcut);
  }
  const std::vector<CSystemMenu::Item>& SystemMenuItems() const { return systemMenu_.Items(); }
  // The context menu as it would pop up (the caller owns it).
  QMenu* BuildContextMenu() { return systemMenu_.BuildContextMenu(Widget()); }
  // Sends a system command as the window menu or its shortcut would.
  void SendSysCommand(uint32_t id) { OnSysCommand(id); }

 protected:
  virtual bool OnInitDialog();
  // Default: EndDialog(IDOK) / EndDialog(IDCANCEL).
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnCommand(uint32_t controlId, uint32_t code);
  // Default: nothing.
  virtual void OnSysCommand(uint32_t id);
  // Puts the window in the middle of its owner's top-level window.
  void CenterWindow();

  bool OnWidgetEvent(QEvent* event) override;
  void OnWidgetReject() override;

 private:
  void BuildWindow();

  const DialogTemplate* template_;
  CWindow* parent_;
  ControlMap controls_;
  CSystemMenu systemMenu_{[this](uint32_t id) { OnSysCommand(id); }};
  int result_ = 0;
  bool modal_ = false;
};

}  // namespace k470
