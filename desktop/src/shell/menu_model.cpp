#include "shell/menu_model.hpp"

#include <array>

namespace quorin::desktop::shell {
namespace {

constexpr MenuItemSpec kSeparator{MenuAction::Separator, "", "", ""};

// The Edit items carry no accelerators: the editor in the page binds those keys itself.
constexpr std::array kQuorinItems{
    MenuItemSpec{MenuAction::About, "about", "About Quorin", ""},
    kSeparator,
    MenuItemSpec{MenuAction::Settings, "settings", "Settings\u2026", "<Control>comma"},
    kSeparator,
    MenuItemSpec{MenuAction::Hide, "", "_Hide", ""},
    MenuItemSpec{MenuAction::Quit, "", "_Quit", ""},
};
constexpr std::array kEditItems{
    MenuItemSpec{MenuAction::Undo, "", "_Undo", ""},
    MenuItemSpec{MenuAction::Redo, "", "_Redo", ""},
    kSeparator,
    MenuItemSpec{MenuAction::Cut, "", "Cu_t", ""},
    MenuItemSpec{MenuAction::Copy, "", "_Copy", ""},
    MenuItemSpec{MenuAction::Paste, "", "_Paste", ""},
    MenuItemSpec{MenuAction::SelectAll, "", "Select _All", ""},
};
constexpr std::array kWindowItems{
    MenuItemSpec{MenuAction::Minimize, "", "_Minimize", ""},
    MenuItemSpec{MenuAction::CloseWindow, "", "Close", ""},
};
constexpr std::array kHelpItems{
    MenuItemSpec{MenuAction::Help, "help", "Quorin Help", ""},
};

// Titles carry no mnemonics: Alt+letter belongs to the editor (its emacs mode uses most of them).
constexpr std::array kMenu{
    SubmenuSpec{"Quorin", kQuorinItems},
    SubmenuSpec{"Edit", kEditItems},
    SubmenuSpec{"Window", kWindowItems},
    SubmenuSpec{"Help", kHelpItems},
};

}  // namespace

std::span<const SubmenuSpec> app_menu() { return kMenu; }

std::optional<std::string_view> menu_event_for(std::string_view item_id) {
  if (item_id == "settings") return "menu:settings";
  if (item_id == "about") return "menu:about";
  if (item_id == "help") return "menu:help";
  return std::nullopt;
}

}  // namespace quorin::desktop::shell
