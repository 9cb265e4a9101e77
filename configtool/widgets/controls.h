// What pages and dialogs share about the controls of a built template:
// reading and setting their texts and check marks, and turning the widgets'
// signals into the notifications the window system sends (BN_CLICKED,
// CBN_SELCHANGE, LBN_SELCHANGE, EN_UPDATE, EN_CHANGE, EN_KILLFOCUS) - held
// back while the window fills its own controls, so filling never looks like
// input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/template_builder.h"

class QWidget;

namespace k470 {

// List box notification: the user changed the selection.
constexpr uint32_t LBN_SELCHANGE = 1;

// Static, group box, button, check box, edit and combo box texts; UTF-8.
void SetControlText(QWidget* control, const std::string& text);
std::string GetControlText(const QWidget* control);
void SetControlChecked(QWidget* control, bool checked);
bool IsControlChecked(const QWidget* control);

// A progress bar's position, clamped to its range as the window system's
// bars clamp (Qt's would keep the old value). The bar is repainted with the
// window's next paint rather than at once, so that two bars changed by one
// refresh share one paint.
void SetControlPosition(QWidget* control, int value);

// Puts exactly these entries into a combo box or list box; a box that holds
// them already is left alone (no repaint, selection and scroll position
// kept), as the refreshes of the polls mostly find it. True when refilled.
bool SetControlItems(QWidget* control, const std::vector<std::string>& items);

// A window whose controls notify it. Notifications are held back while a
// NotifyGuard lives (guards nest).
class CNotifySource {
 public:
  class NotifyGuard {
   public:
    explicit NotifyGuard(CNotifySource& source) : source_(source) { ++source_.notifyHold_; }
    ~NotifyGuard() { --source_.notifyHold_; }
    NotifyGuard(const NotifyGuard&) = delete;
    NotifyGuard& operator=(const NotifyGuard&) = delete;

   private:
    CNotifySource& source_;
  };
  bool NotificationsHeld() const { return notifyHold_ > 0; }

 protected:
  ~CNotifySource() = default;
  // Connects the signals of the template's controls to notify(id, code).
  // Buttons and check boxes notify BN_CLICKED; combo boxes CBN_SELCHANGE
  // for the user's choices; list boxes with CTL_NOTIFY LBN_SELCHANGE for
  // every change of their selection (the program's own are made with the
  // notifications held); edits EN_UPDATE and EN_CHANGE
  // for every change of their text (the program's own included, as the
  // window system does) and EN_KILLFOCUS. Nothing is passed on while
  // notifications are held.
  void WireNotifications(const DialogTemplate& dialog, const ControlMap& controls,
                         std::function<void(uint32_t id, uint32_t code)> notify);

 private:
  int notifyHold_ = 0;
  // Widgets outlive their window object when Qt deletes them later; a
  // notification they send then (a focus leaving a deleted edit) finds
  // this expired and goes nowhere.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace k470
