// The window menu's stand-in. Linux window managers give programs no entries
// in the window menu, so items meant for it live in the window's context
// menu and get a keyboard shortcut; both send the item's command.
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QMenu;

namespace k470 {

class CSystemMenu {
 public:
  using CommandHandler = std::function<void(uint32_t id)>;
  struct Item {
    uint32_t id;
    std::string text;
    QKeySequence shortcut;
  };

  explicit CSystemMenu(CommandHandler handler) : handler_(std::move(handler)) {}

  // Adds an item; its shortcut works at once when a window is attached.
  void Append(uint32_t id, const std::string& text, const QKeySequence& shortcut);
  // Gives a newly made window the shortcuts of the items so far.
  void Attach(QWidget* window);
  const std::vector<Item>& Items() const { return items_; }
  // The context menu as it would pop up (the caller owns it).
  QMenu* BuildContextMenu(QWidget* parent);
  // Pops the context menu up for a context-menu event of the attached
  // window; true when the event was one and there are items.
  bool HandleEvent(QEvent* event);

 private:
  void AddShortcut(const Item& item);

  CommandHandler handler_;
  std::vector<Item> items_;
  QPointer<QWidget> window_;
};

}  // namespace k470
