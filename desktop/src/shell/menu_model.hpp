#pragma once
// The window menu as data: four submenus, their items in order, and which items send an event to
// the page. The GTK code builds widgets from this table and nothing else.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorin::desktop::shell {

enum class MenuAction {
  Separator,
  // custom items: each sends its event to the page
  About,
  Settings,
  Help,
  // standard items: handled by the window itself, no event
  Hide,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  CloseWindow,
};

struct MenuItemSpec {
  MenuAction action;
  std::string_view id;           // custom items only; "" for standard items and separators
  std::string_view label;        // "&" marks the access key, "&&" is a literal "&"
  std::string_view accelerator;  // gtk_accelerator_parse() form; "" for none
};

struct SubmenuSpec {
  std::string_view title;
  std::span<const MenuItemSpec> items;
};

// "Quorin", "Edit", "Window", "Help", in this order.
std::span<const SubmenuSpec> app_menu();

// A label in the "&" form as GTK writes it: "&Exit" → "_Exit", "&&" → "&", "_" → "__".
std::string gtk_mnemonic_label(std::string_view label);

// The page event of a menu item id, compared byte for byte: "about" → "menu:about", "settings" →
// "menu:settings", "help" → "menu:help"; any other id sends nothing.
std::optional<std::string_view> menu_event_for(std::string_view item_id);

}  // namespace quorin::desktop::shell
