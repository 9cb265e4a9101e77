/*
 * Lets a replaceable handler, CTabCtrl, decide what happens on a TabBarWidget; the widget forwards
 * mouse presses, keys and painting to its current handler. Every selection change by press or key
 * first asks the sheet's active page to let go, then sets the index and calls the sheet's
 * OnTabSelChange. Each widget has a built-in default handler, and Subclass puts another in its
 * place. Widget and handler point at each other, and each destructor clears the other's pointer.
 */
#include "configtool/widgets/tab_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "configtool/widgets/property_sheet.h"
#include "configtool/widgets/window.h"

namespace k470 {

CTabCtrl::~CTabCtrl() {
  // Unhooks only when still the window's handler, so a successor that subclassed the window later
  // is not removed.
  if (window_ != nullptr && window_->Handler() == this) window_->SetHandler(nullptr);
}

int CTabCtrl::GetItemCount() const { return window_ != nullptr ? window_->count() : 0; }

int CTabCtrl::GetCurSel() const { return window_ != nullptr ? window_->currentIndex() : -1; }

int CTabCtrl::SetCurSel(int index) { return DefSetCurSel(index); }

// Neither asks the page nor notifies the sheet; returns the previous index, or -1 without a window
// or out of range (count 3, index 3 gives -1 and no change).
int CTabCtrl::DefSetCurSel(int index) {
  if (window_ == nullptr || index < 0 || index >= window_->count()) return -1;
  int previous = window_->currentIndex();
  window_->setCurrentIndex(index);
  return previous;
}

std::string CTabCtrl::GetItemText(int index) const {
  if (window_ == nullptr || index < 0 || index >= window_->count()) return std::string();
  return StdStr(window_->tabText(index));
}

QRect CTabCtrl::GetItemRect(int index) const { return window_ != nullptr ? window_->tabRect(index) : QRect(); }

int CTabCtrl::HitTest(const QPoint& pos) const { return window_ != nullptr ? window_->tabAt(pos) : -1; }

void CTabCtrl::InvalidateItem(int index) {
  if (window_ != nullptr) window_->update(window_->tabRect(index));
}

void CTabCtrl::Subclass(TabBarWidget* window) {
  if (window == nullptr || window->Handler() == this) return;
  CTabCtrl* previous = window->Handler();
  // A previous subclassing handler loses its window, so its destructor no longer touches this
  // widget.
  if (previous != &window->defaultHandler_) previous->window_ = nullptr;
  // The window this handler held before is given SetHandler(nullptr).
  if (window_ != nullptr && window_ != window) window_->SetHandler(nullptr);
  window->SetHandler(this);
  window_ = window;
}

void CTabCtrl::SetOwnerDraw(bool ownerDraw) {
  ownerDraw_ = ownerDraw;
  if (window_ != nullptr) window_->update();
}

CPropertySheet* CTabCtrl::ParentSheet() const { return window_ != nullptr ? window_->Sheet() : nullptr; }

void CTabCtrl::NotifySelChange() {
  if (CPropertySheet* sheet = ParentSheet()) sheet->OnTabSelChange();
}

void CTabCtrl::OnMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  int index = HitTest(event->position().toPoint());
  // A press on no tab or on the current tab asks no page.
  if (index < 0 || index == GetCurSel()) return;
  if (!OnSelChanging(index)) return;
  DefSetCurSel(index);
  NotifySelChange();
}

bool CTabCtrl::OnKeyPress(QKeyEvent* event) {
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      step = -1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      step = 1;
      break;
    default:
      return false;
  }
  // No wrap-around: Left at index 0 gives -1, nothing changes, yet the key is still taken.
  int index = GetCurSel() + step;
  if (index >= 0 && index < GetItemCount() && OnSelChanging(index)) {
    DefSetCurSel(index);
    NotifySelChange();
  }
  return true;
}

// The index is not used; a refusal of the active page keeps the current tab.
bool CTabCtrl::OnSelChanging(int) {
  CPropertySheet* sheet = ParentSheet();
  return sheet == nullptr || sheet->SendKillActiveToActivePage();
}

// Default contents for owner draw: centred text with the mnemonic underlined; the selected flag is
// not used.
void CTabCtrl::DrawItem(QPainter& painter, int index, const QRect& rect, bool) {
  if (window_ == nullptr) return;
  painter.setPen(window_->palette().color(QPalette::ButtonText));
  painter.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic, window_->tabText(index));
}

// Called by TabBarWidget's destructor so the handler keeps no pointer to a destroyed window.
void CTabCtrl::OnWindowDestroyed() { window_ = nullptr; }

TabBarWidget::TabBarWidget(CPropertySheet* sheet, QWidget* parent)
    : QTabBar(parent), sheet_(sheet), handler_(&defaultHandler_) {
  defaultHandler_.window_ = this;
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(false);
  // Reached with the Tab key but not by clicking.
  setFocusPolicy(Qt::TabFocus);
}

TabBarWidget::~TabBarWidget() {
  if (handler_ != &defaultHandler_) handler_->OnWindowDestroyed();
  defaultHandler_.window_ = nullptr;
}

void TabBarWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // The sheet's context menu.
    event->ignore();
    return;
  }
  // QTabBar's own press handling is bypassed, so every click goes through the handler's rules.
  event->accept();
  handler_->OnMousePress(event);
}

// Takes the same path as a real click at the tab's centre, including a page's refusal.
void TabBarWidget::PressTab(int index) {
  if (index < 0 || index >= count()) return;
  const QPointF local = tabRect(index).center();
  QMouseEvent press(QEvent::MouseButtonPress, local, mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  handler_->OnMousePress(&press);
}

// QTabBar's own release handling is never reached.
void TabBarWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TabBarWidget::keyPressEvent(QKeyEvent* event) {
  // Keys the handler does not take, such as Ctrl+Tab, pass on to the sheet.
  if (handler_->OnKeyPress(event)) {
    event->accept();
  } else {
    event->ignore();
  }
}

// The wheel does not page through the tabs: every change of selection must
// pass the handler's rules.
void TabBarWidget::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TabBarWidget::paintEvent(QPaintEvent* event) {
  if (!handler_->IsOwnerDraw()) {
    QTabBar::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  const int current = currentIndex();
  auto drawTab = [&](int index) {
    QStyleOptionTab option;
    initStyleOption(&option, index);
    // Without text and icon the style draws only the tab's shape; the handler draws its contents.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_TabBarTabShape, option);
    // Keeps the handler's pen or font changes from reaching the next tab.
    painter.save();
    handler_->DrawItem(painter, index, option.rect, index == current);
    painter.restore();
  };
  for (int i = 0; i < count(); ++i) {
    if (i != current) drawTab(i);
  }
  // The selected tab last: its shape overlaps its neighbours.
  if (current >= 0) drawTab(current);
  if (hasFocus() && current >= 0) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The focus frame sits inside the selected tab's rectangle.
    focus.rect = tabRect(current).adjusted(3, 3, -3, -2);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace k470
