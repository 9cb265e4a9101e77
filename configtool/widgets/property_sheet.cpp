/*
 * Lays out a dialog window around the pages: a tab row over a frame sized for the largest page,
 * with OK, Cancel, Apply and Help buttons beneath. Each page's window is made the first time
 * ActivatePage shows it, and only pages with a window take part in kill-active, apply and
 * query-cancel. Page changes, OK, Apply and Cancel go through the active page's OnKillActive or
 * the pages' OnApply and OnQueryCancel, and any of these can refuse. DoModal runs a local event
 * loop until EndDialog quits it, then destroys the window.
 */
#include "configtool/widgets/property_sheet.h"

#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <algorithm>

#include "configtool/platform/messages.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/property_page.h"
#include "configtool/widgets/template_builder.h"

namespace k470 {
namespace {

// The frame the pages sit in, drawn as the style draws a tab widget's pane.
class PageFrame : public QWidget {
 public:
  // Draws the style's tab-widget pane afresh on each paint, placed against the tab bar's current
  // tab.
  PageFrame(QWidget* parent, TabBarWidget* tabs) : QWidget(parent), tabs_(tabs) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.shape = QTabBar::RoundedNorth;
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    if (tabs_ != nullptr) {
      option.tabBarSize = tabs_->size();
      // The tab bar's position minus the frame's gives the tab bar in frame coordinates.
      option.tabBarRect = QRect(tabs_->geometry().topLeft() - geometry().topLeft(), tabs_->size());
      option.selectedTabRect = tabs_->tabRect(tabs_->currentIndex()).translated(option.tabBarRect.topLeft());
    }
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
  }

 private:
  TabBarWidget* tabs_;
};

// Margins and the page's inset in the frame.
constexpr int kMarginDlu = 4;
// These are dialog units, turned into pixels by the font's base units; only the page inset is in
// pixels.
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;
constexpr int kButtonGapDlu = 4;
constexpr int kPageInsetPixels = 3;

}  // namespace

CPropertySheet::CPropertySheet(IHost& host, std::string caption, CWindow* parent, int firstPage)
    : CWindow(host), caption_(std::move(caption)), parent_(parent), firstPage_(firstPage) {}

CPropertySheet::~CPropertySheet() {
  if (HasWindow()) DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  pages_.push_back(page);
  page->SetSheet(this);
  // Before BuildWindow there is no tab bar; BuildWindow then adds the tabs of all pages.
  if (tabBar_ != nullptr) tabBar_->addTab(QStr(page->Caption()));
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<size_t>(index)];
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  // Returns the first match, or -1 when the page was never added.
  return it != pages_.end() ? static_cast<int>(it - pages_.begin()) : -1;
}

QSize CPropertySheet::PageAreaSize() const {
  QSize size(0, 0);
  // Width and height are maximised separately. Templates of 200x100 and 150x140 pixels give
  // 200x140, and no pages give 0x0.
  for (const CPropertyPage* page : pages_) size = size.expandedTo(TemplatePixelSize(page->Template()));
  return size;
}

void CPropertySheet::BuildWindow() {
  QWidget* owner = parent_ != nullptr ? parent_->Widget() : nullptr;
  auto* window = new DialogWindow(this, owner,
                                  Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window->setWindowTitle(QStr(caption_));
  const QFont font = TemplateFont("MS Sans Serif", 8);
  window->setFont(font);
  const DialogUnits units = BaseUnitsOf(font);
  const int marginX = units.X(kMarginDlu);
  const int marginY = units.Y(kMarginDlu);

  tabBar_ = new TabBarWidget(this, window);
  for (CPropertyPage* page : pages_) tabBar_->addTab(QStr(page->Caption()));
  const int tabHeight = tabBar_->sizeHint().height();
  const int overlap = window->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, tabBar_);

  const QSize pages = PageAreaSize();
  // The frame starts the style's overlap above the tab row's bottom, so the tabs meet the pane's
  // top edge.
  const int frameTop = marginY + tabHeight - overlap;
  const QSize frameSize(pages.width() + 2 * kPageInsetPixels, pages.height() + 2 * kPageInsetPixels);
  pageArea_ = new PageFrame(window, tabBar_);
  pageArea_->setGeometry(QRect(QPoint(marginX, frameTop), frameSize));
  // The page's place in frame coordinates, inset by the same amount on each side.
  pageRect_ = QRect(QPoint(kPageInsetPixels, kPageInsetPixels), pages);
  // The tab row starts 2 pixels in, and its width is limited to the frame's width less 4 so it
  // stays over the frame.
  tabBar_->setGeometry(marginX + 2, marginY, std::min(tabBar_->sizeHint().width(), frameSize.width() - 4),
                       tabHeight);
  // Raised so the tab row is drawn above the frame it overlaps.
  tabBar_->raise();

  const int buttonWidth = units.X(kButtonWidthDlu);
  const int buttonHeight = units.Y(kButtonHeightDlu);
  const int gap = units.X(kButtonGapDlu);
  const int buttonTop = frameTop + frameSize.height() + units.Y(kMarginDlu + 3);
  const int width = 2 * marginX + frameSize.width();
  auto makeButton = [&](uint32_t textId, int slotFromRight) {
    auto* button = new QPushButton(QStr(LoadString(textId)), window);
    // Slots count from the right: Help is 0, Apply 1, Cancel 2, OK 3. Slot n ends n button widths
    // plus gaps left of the right margin.
    int right = width - marginX - slotFromRight * (buttonWidth + gap);
    button->setGeometry(right - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    return button;
  };
  okButton_ = makeButton(IDS_SHEET_OK, 3);
  cancelButton_ = makeButton(IDS_SHEET_CANCEL, 2);
  applyButton_ = makeButton(IDS_SHEET_APPLY, 1);
  helpButton_ = makeButton(IDS_SHEET_HELP, 0);
  okButton_->setDefault(true);
  // Pages marked modified before the window existed are already in changedPages_.
  applyButton_->setEnabled(!changedPages_.empty());
  QObject::connect(okButton_, &QPushButton::clicked, window, [this] { OnOK(); });
  QObject::connect(cancelButton_, &QPushButton::clicked, window, [this] { OnCancel(); });
  QObject::connect(applyButton_, &QPushButton::clicked, window, [this] { OnApplyNow(); });
  QObject::connect(helpButton_, &QPushButton::clicked, window, [this] { OnHelp(); });

  window->setFixedSize(width, buttonTop + buttonHeight + units.Y(kMarginDlu + 3));

  auto addShortcut = [window](const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, window);
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(action));
  };
  // Shift+Tab arrives as Key_Backtab, so the backward chords are bound in both forms.
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { ChangePage(1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { ChangePage(1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { ChangePage(-1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { ChangePage(-1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backtab), [this] { ChangePage(-1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { ChangePage(-1); });
  addShortcut(QKeySequence(Qt::Key_F1), [this] { OnHelp(); });
  systemMenu_.Attach(window);

  AttachWidget(window);
}

bool CPropertySheet::Create() {
  if (HasWindow()) return true;
  // Reset so that a sheet built again after an earlier EndDialog can run its loop.
  ended_ = false;
  BuildWindow();
  // Runs before show, so the first page is in place when the window appears.
  const bool result = OnInitDialog();
  if (QWidget* window = Widget()) window->show();
  return result;
}

int CPropertySheet::DoModal() {
  if (!HasWindow()) Create();
  // EndDialog may already have run, for example from OnInitDialog; then no loop is entered.
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  DestroyWindow();
  return result_;
}

void CPropertySheet::EndDialog(int result) {
  // ended_ lets an EndDialog that comes before the loop starts still end DoModal at once.
  ended_ = true;
  result_ = result;
  if (QWidget* window = Widget()) window->hide();
  if (loop_ != nullptr) loop_->quit();
}

void CPropertySheet::SetTitle(const std::string& title) {
  caption_ = title;
  SetWindowText(title);
}

// While the window exists, its text is returned, since SetWindowText can change it without
// touching caption_.
std::string CPropertySheet::GetTitle() const { return HasWindow() ? GetWindowText() : caption_; }

bool CPropertySheet::OnInitDialog() {
  // An out-of-range first page falls back to 0. With no pages, ActivatePage finds nothing and
  // returns.
  int first = (firstPage_ >= 0 && firstPage_ < GetPageCount()) ? firstPage_ : 0;
  if (tabBar_ != nullptr && GetPageCount() > 0) tabBar_->setCurrentIndex(first);
  ActivatePage(first);
  return true;
}

void CPropertySheet::ActivatePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || pageArea_ == nullptr) return;
  // The page's window is made at its first activation, inside the frame at pageRect_.
  if (!page->HasWindow()) page->Create(pageArea_, pageRect_);
  // Every time: ordering another page's controls behind the tab row put
  // this page's behind the buttons.
  OrderFocusChain(page);
  // previous is taken before activeIndex_ changes.
  CPropertyPage* previous = GetActivePage();
  activeIndex_ = index;
  page->OnSetActive();
  // Hiding previous only when it differs keeps a re-activation of the same page from hiding it.
  if (previous != nullptr && previous != page) previous->ShowWindow(false);
  page->ShowWindow(true);
}

void CPropertySheet::OrderFocusChain(CPropertyPage* page) {
  // Tab walks the tab row, the page's controls in template order, then the
  // buttons - not the buttons first because the page was made after them.
  QWidget* previous = tabBar_;
  for (const ControlTemplate& c : page->Template().controls) {
    QWidget* control = page->GetDlgItem(c.id);
    // Missing controls and controls that take no focus are left out of the chain.
    if (control == nullptr || control->focusPolicy() == Qt::NoFocus) continue;
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
  for (QPushButton* button : {okButton_, cancelButton_, applyButton_, helpButton_}) {
    QWidget::setTabOrder(previous, button);
    previous = button;
  }
}

bool CPropertySheet::SendKillActiveToActivePage() {
  CPropertyPage* page = GetActivePage();
  // A missing active page, or one never shown, cannot refuse.
  if (page == nullptr || !page->HasWindow()) return true;
  return page->OnKillActive();
}

void CPropertySheet::OnTabSelChange() {
  if (tabBar_ != nullptr) ActivatePage(tabBar_->currentIndex());
}

bool CPropertySheet::SetActivePage(int index) {
  if (GetPage(index) == nullptr || tabBar_ == nullptr) return false;
  if (!SendKillActiveToActivePage()) return false;
  // OnTabSelChange activates the tab bar's current index after this call, not index itself, so the
  // page shown follows whatever selection SetCurSel made.
  tabBar_->SetCurSel(index);
  OnTabSelChange();
  return true;
}

void CPropertySheet::ChangePage(int step) {
  const int count = GetPageCount();
  if (tabBar_ == nullptr || count < 2) return;
  // With no selection (-1), the step counts from 0. For example, 3 pages, current 0 and step -1
  // give (0 - 1 + 3) % 3 = 2.
  const int current = std::max(tabBar_->currentIndex(), 0);
  SetActivePage((current + step + count) % count);
}

void CPropertySheet::PageChanged(CPropertyPage* page, bool changed) {
  if (changed) {
    // changedPages_ is a set, so marking a page twice or clearing an unmarked one changes nothing.
    changedPages_.insert(page);
  } else {
    changedPages_.erase(page);
  }
  if (applyButton_ != nullptr) applyButton_->setEnabled(!changedPages_.empty());
}

bool CPropertySheet::IsApplyEnabled() const { return !changedPages_.empty(); }

QPushButton* CPropertySheet::GetButton(uint32_t id) const {
  switch (id) {
    case IDOK:
      return okButton_;
    case IDCANCEL:
      return cancelButton_;
    case ID_APPLY_NOW:
      return applyButton_;
    case IDHELP:
      return helpButton_;
    default:
      // Null is also returned before BuildWindow and after OnDestroy, which clears the pointers.
      return nullptr;
  }
}

bool CPropertySheet::ApplyPages() {
  // The active page must accept being left before any page applies.
  if (!SendKillActiveToActivePage()) return false;
  for (CPropertyPage* page : pages_) {
    // A page that was never shown has nothing to apply.
    if (!page->HasWindow()) continue;
    // The first refusal stops the loop: later pages are not applied and every changed flag stays
    // as it was.
    if (!page->OnApply()) return false;
  }
  // Flags are cleared directly rather than through SetModified, and the set is then emptied in one
  // step.
  for (CPropertyPage* page : pages_) page->changed_ = false;
  changedPages_.clear();
  if (applyButton_ != nullptr) applyButton_->setEnabled(false);
  return true;
}

bool CPropertySheet::QueryCancelPages() {
  for (CPropertyPage* page : pages_) {
    // A refusal from any page with a window keeps the sheet open.
    if (page->HasWindow() && !page->OnQueryCancel()) return false;
  }
  return true;
}

void CPropertySheet::OnOK() {
  if (ApplyPages()) EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  if (QueryCancelPages()) EndDialog(IDCANCEL);
}

void CPropertySheet::OnClose() { OnCancel(); }

void CPropertySheet::OnApplyNow() { ApplyPages(); }

void CPropertySheet::OnHelp() {}

void CPropertySheet::OnSysCommand(uint32_t) {}

void CPropertySheet::OnActivate() {}

bool CPropertySheet::OnWidgetEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      // The close box: the sheet decides whether and when it goes.
      event->ignore();
      OnClose();
      return true;
    case QEvent::WindowActivate:
      OnActivate();
      // Returning false lets the widget handle the event as usual.
      return false;
    case QEvent::WindowStateChange:
      // Maximising keeps the normal size and place.
      if (QWidget* window = Widget(); window != nullptr && (window->windowState() & Qt::WindowMaximized)) {
        // Only the maximised bit is dropped from the window state.
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
      }
      return false;
    case QEvent::ContextMenu:
      return systemMenu_.HandleEvent(event);
    default:
      return false;
  }
}

// A reject of the dialog window goes the same way as Cancel.
void CPropertySheet::OnWidgetReject() { OnCancel(); }

void CPropertySheet::OnDestroy() {
  // Child windows go before their parent, as on the window system.
  for (CPropertyPage* page : pages_) {
    if (page->HasWindow()) page->DestroyWindow();
  }
  // With these cleared, later calls behave as before BuildWindow: AddPage adds no tab, PageChanged
  // leaves the button alone and ActivatePage returns.
  activeIndex_ = -1;
  tabBar_ = nullptr;
  pageArea_ = nullptr;
  okButton_ = cancelButton_ = applyButton_ = helpButton_ = nullptr;
}

}  // namespace k470
