// The application menu as data: submenus of predefined items. Items carry no labels of their
// own: the toolkit's standard label, accelerator and action come from `predefined_item`.
// Pure data; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::webview {

enum class PredefinedItem { Hide, HideOthers, ShowAll, Separator, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

// What the toolkit shows and does for a predefined item ("_" marks the access key).
struct PredefinedItemInfo {
  std::string_view label;        // empty for the separator
  std::string_view accelerator;  // GTK accelerator syntax; empty when the item has none
  bool acts_on_page;             // an editing command of the page rather than a window action
};
PredefinedItemInfo predefined_item(PredefinedItem item);

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<PredefinedItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

Result<Submenu> make_submenu(std::string title, bool enabled, std::vector<PredefinedItem> items);
Result<Menu> make_menu(std::vector<Submenu> submenus);

}  // namespace pelmoran::webview
