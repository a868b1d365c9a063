/*
 * Maps each predefined menu item to its label, accelerator and whether it edits the page, and
 * wraps submenus and menus into Results. The only check is that a submenu has a title.
 */
#include "platform/webview/menu_model.h"

namespace pelmoran::webview {

PredefinedItemInfo predefined_item(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::Hide:
      return {"_Hide", "<Control>h", false};
    case PredefinedItem::HideOthers:
      return {"Hide _Others", "<Control><Alt>h", false};
    case PredefinedItem::ShowAll:
      return {"Show _All", "", false};
    case PredefinedItem::Separator:
      return {"", "", false};
    case PredefinedItem::Quit:
      return {"_Quit", "<Control>q", false};
    case PredefinedItem::Undo:
      return {"_Undo", "<Control>z", true};
    case PredefinedItem::Redo:
      return {"_Redo", "<Shift><Control>z", true};
    case PredefinedItem::Cut:
      return {"Cu_t", "<Control>x", true};
    case PredefinedItem::Copy:
      return {"_Copy", "<Control>c", true};
    case PredefinedItem::Paste:
      return {"_Paste", "<Control>v", true};
    case PredefinedItem::SelectAll:
      return {"Select _All", "<Control>a", true};
  }
  // Reached only by a value outside the enumerators; it yields the same empty entry as the
  // separator.
  return {"", "", false};
}

Result<Submenu> make_submenu(std::string title, bool enabled, std::vector<PredefinedItem> items) {
  // Only an empty title fails; an empty item list or a disabled submenu is accepted as given.
  if (title.empty()) return make_error("a submenu needs a title");
  return Submenu{std::move(title), enabled, std::move(items)};
}

// Never fails: an empty list of submenus gives an empty menu.
Result<Menu> make_menu(std::vector<Submenu> submenus) { return Menu{std::move(submenus)}; }

}  // namespace pelmoran::webview
