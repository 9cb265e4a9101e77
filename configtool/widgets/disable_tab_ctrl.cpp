/*
 * Keeps a list of disabled tab indices on top of the tab control and routes clicks, arrow keys and
 * program requests for a selection through IsTabEnabled. A one-step move onto a disabled tab is
 * redirected by FindEnabled to the next enabled tab in the move's direction. Before a change the
 * sheet's active page is asked through AskActivePageToLeave and may refuse; after it the sheet is
 * told through NotifySelChange. DrawItem paints the captions, engraved for disabled tabs.
 */
#include "configtool/widgets/disable_tab_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "configtool/widgets/property_sheet.h"
#include "configtool/widgets/window.h"

namespace k470 {

// Subclassing only when the control's handler is not yet this object keeps a second Attach from
// hooking it twice. A sheet without a tab control is left alone.
void CDisableTabCtrl::Attach(CPropertySheet& sheet) {
  TabBarWidget* window = sheet.GetTabControl();
  if (window == nullptr) return;
  if (window->Handler() != this) Subclass(window);
  SetOwnerDraw(true);
}

// The list is searched before the range is checked, and position gets the offset in the list only
// when the index is found there.
bool CDisableTabCtrl::IsTabEnabled(int index, int* position) const {
  auto it = std::find(disabledTabs_.begin(), disabledTabs_.end(), static_cast<uint32_t>(index));
  if (it != disabledTabs_.end()) {
    if (position != nullptr) *position = static_cast<int>(it - disabledTabs_.begin());
    return false;
  }
  return index >= 0 && index < GetItemCount();
}

bool CDisableTabCtrl::EnableTab(int index, bool enable) {
  const int count = GetItemCount();
  if (index < 0 || index >= count) return false;
  int position = -1;
  // The range was checked above, so a disabled tab always reports its position here, which the
  // erase below relies on.
  if (IsTabEnabled(index, &position) == enable) return true;
  if (enable) {
    disabledTabs_.erase(disabledTabs_.begin() + position);
  } else {
    if (index == GetCurSel()) {
      // The search starts after the selected tab, wrapping from the last to the first. The tab
      // being disabled is still enabled, so FindEnabled comes back to it when no other tab is. For
      // example, with tabs 0 and 1 disabled and tab 2 selected, the search from 0 returns 2 and
      // the call fails.
      int replacement = FindEnabled(index == count - 1 ? 0 : index + 1, true);
      if (replacement < 0 || replacement == index) return false;
      SelectTab(replacement);
    }
    disabledTabs_.push_back(static_cast<uint32_t>(index));
  }
  InvalidateItem(index);
  return true;
}

int CDisableTabCtrl::FindEnabled(int start, bool forward) const {
  const int count = GetItemCount();
  if (count <= 0) return -1;
  if (forward) {
    for (int i = start; i < count; ++i) {
      if (IsTabEnabled(i)) return i;
    }
    for (int i = 0; i < start && i < count; ++i) {
      if (IsTabEnabled(i)) return i;
    }
  } else {
    // Backward runs from start, clamped to the last tab, down to 0, then from the last tab down to
    // start + 1. With 4 tabs, start 1 checks 1, 0, 3, 2.
    for (int i = std::min(start, count - 1); i >= 0; --i) {
      if (IsTabEnabled(i)) return i;
    }
    for (int i = count - 1; i > start; --i) {
      if (IsTabEnabled(i)) return i;
    }
  }
  return -1;
}

bool CDisableTabCtrl::AskActivePageToLeave() {
  CPropertySheet* sheet = ParentSheet();
  if (sheet == nullptr) return true;
  return sheet->SendKillActiveToActivePage();
}

void CDisableTabCtrl::SelectTab(int index) {
  if (index < 0 || index >= GetItemCount()) return;
  if (!AskActivePageToLeave()) return;
  // This goes through the override below, so a disabled index is redirected here too.
  SetCurSel(index);
  NotifySelChange();
}

int CDisableTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount() || IsTabEnabled(index)) return DefSetCurSel(index);
  // A disabled tab: only a step to a neighbour, or the wrap between the
  // first and the last tab, is taken as a step, and it goes on to the next
  // enabled tab in its direction.
  const int current = GetCurSel();
  const int delta = index - current;
  const int distance = std::abs(delta);
  // distance equals index when current is 0, and equals current when index is 0, so the wrap
  // between the ends passes. With 5 tabs, current 0 and index 4 give distance 4 = index. Other
  // jumps return -1 and leave the selection unchanged.
  if (distance != 1 && distance != index && distance != current) return -1;
  // A step of +1, or a wrap from the last tab to the first (delta below -1), goes forward. For
  // example, with 5 tabs, current 4 and a disabled index 0 give delta -4, so the search runs
  // forward from 0.
  const bool forward = delta == 1 || delta < -1;
  const int replacement = FindEnabled(index, forward);
  if (replacement < 0) return -1;
  // replacement is enabled, so this call goes straight to DefSetCurSel.
  SetCurSel(replacement);
  return 0;
}

void CDisableTabCtrl::OnMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = HitTest(event->position().toPoint());
  // A click on the selected tab is no change of selection at all.
  if (index >= 0 && index == GetCurSel()) return;
  if (index < 0 || !IsTabEnabled(index)) return;
  if (!AskActivePageToLeave()) return;
  // The index is known to be enabled here, so the default selection is used without redirection.
  DefSetCurSel(index);
  NotifySelChange();
}

bool CDisableTabCtrl::OnKeyPress(QKeyEvent* event) {
  const int count = GetItemCount();
  int current = GetCurSel();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // Left or Up on the first tab wraps to the last one. With no tabs the index becomes -1, and
      // SelectTab ignores it.
      if (current <= 0) current = count;
      SelectTab(current - 1);
      // The arrow keys are consumed whether or not the selection moved.
      return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
      SelectTab(current == count - 1 ? 0 : current + 1);
      return true;
    default:
      return false;
  }
}

void CDisableTabCtrl::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) {
  if (GetWindow() == nullptr) return;
  const bool enabled = IsTabEnabled(index);
  const QString text = QStr(GetItemText(index));
  QRect area = rect;
  if (selected) {
    area.setLeft(area.left() + 7);
  } else {
    area.setLeft(area.left() + 4);
    area.setTop(area.top() + 2);
  }
  // TextShowMnemonic underlines the character after an ampersand instead of drawing the ampersand.
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
  const QPalette& palette = GetWindow()->palette();
  if (enabled) {
    painter.setPen(palette.color(QPalette::Active, QPalette::ButtonText));
    painter.drawText(area, flags, text);
  } else {
    // Engraved: a light copy one pixel down and right under the grey text.
    // The grey lies halfway between the tab's text and its face, so it
    // reads on a dark palette as on a light one.
    const QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    painter.setPen(palette.color(QPalette::Active, QPalette::Light));
    painter.drawText(area.translated(1, 1), flags, text);
    // For example, ink (0,0,0) on a face of (240,240,240) gives (120,120,120).
    painter.setPen(QColor((ink.red() + face.red()) / 2, (ink.green() + face.green()) / 2, (ink.blue() + face.blue()) / 2));
    painter.drawText(area, flags, text);
  }
}

}  // namespace k470
