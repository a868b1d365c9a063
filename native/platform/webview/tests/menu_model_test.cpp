/*
 * Checks the menu model's table of predefined items (label, accelerator and whether each acts on
 * the page) and that a submenu without a title is refused.
 */
#include <gtest/gtest.h>

#include "platform/webview/menu_model.h"

namespace pelmoran::webview {
namespace {

TEST(MenuModel, PredefinedItemsCarryTheToolkitsLabelsAndAccelerators) {
  struct Case {
    PredefinedItem item;
    const char* label;
    const char* accelerator;
    bool on_page;
  };
  // Only the edit commands from Undo to SelectAll act on the page; ShowAll and Separator have an
  // empty accelerator, compared as an empty string.
  const Case cases[] = {
      {PredefinedItem::Hide, "_Hide", "<Control>h", false},
      {PredefinedItem::HideOthers, "Hide _Others", "<Control><Alt>h", false},
      {PredefinedItem::ShowAll, "Show _All", "", false},
      {PredefinedItem::Separator, "", "", false},
      {PredefinedItem::Quit, "_Quit", "<Control>q", false},
      {PredefinedItem::Undo, "_Undo", "<Control>z", true},
      {PredefinedItem::Redo, "_Redo", "<Shift><Control>z", true},
      {PredefinedItem::Cut, "Cu_t", "<Control>x", true},
      {PredefinedItem::Copy, "_Copy", "<Control>c", true},
      {PredefinedItem::Paste, "_Paste", "<Control>v", true},
      {PredefinedItem::SelectAll, "Select _All", "<Control>a", true},
  };
  for (const Case& c : cases) {
    const PredefinedItemInfo info = predefined_item(c.item);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.accelerator, c.accelerator) << c.label;
    EXPECT_EQ(info.acts_on_page, c.on_page) << c.label;
  }
}

TEST(MenuModel, SubmenusNeedATitle) {
  // An empty title fails; a titled submenu keeps the enabled flag it was given, false here.
  EXPECT_FALSE(make_submenu("", true, {}).ok());
  auto sub = make_submenu("Edit", false, {PredefinedItem::Undo});
  ASSERT_TRUE(sub.ok());
  EXPECT_FALSE(sub->enabled);
}

}  // namespace
}  // namespace pelmoran::webview
