/*
 * Keeps the items meant for the window menu and turns each into two ways of sending its command: a
 * keyboard shortcut on the attached window and an action in a context menu built on demand. Both
 * call the handler with the item's id. Items appended before Attach get their shortcuts at Attach,
 * and those appended later get them at once.
 */
#include "configtool/widgets/system_menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <memory>

namespace k470 {

void CSystemMenu::Append(uint32_t id, const std::string& text, const QKeySequence& shortcut) {
  items_.push_back({id, text, shortcut});
  if (window_) AddShortcut(items_.back());
}

void CSystemMenu::Attach(QWidget* window) {
  window_ = window;
  for (const Item& item : items_) AddShortcut(item);
}

void CSystemMenu::AddShortcut(const Item& item) {
  if (item.shortcut.isEmpty()) return;
  // The shortcut is parented to the window, so the window owns it and it is destroyed with the
  // window.
  auto* keys = new QShortcut(item.shortcut, window_);
  const uint32_t id = item.id;
  QObject::connect(keys, &QShortcut::activated, window_, [this, id] { handler_(id); });
}

QMenu* CSystemMenu::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const Item& item : items_) {
    QAction* action = menu->addAction(QString::fromStdString(item.text));
    action->setShortcut(item.shortcut);
    // The menu shows the key as a label; with a widget context it fires only while the menu itself
    // has focus, apart from the window's shortcut.
    action->setShortcutContext(Qt::WidgetShortcut);
    const uint32_t id = item.id;
    QObject::connect(action, &QAction::triggered, menu, [this, id] { handler_(id); });
  }
  return menu;
}

bool CSystemMenu::HandleEvent(QEvent* event) {
  if (event->type() != QEvent::ContextMenu || items_.empty()) return false;
  // Unlike BuildContextMenu's result for other callers, this menu is deleted as soon as exec
  // returns.
  std::unique_ptr<QMenu> menu(BuildContextMenu(window_));
  menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
  return true;
}

}  // namespace k470
