/*
 * Keeps the window menu as constant tables and translates their entries for use elsewhere: labels
 * into GTK's mnemonic form, item ids into page events. The tables and the id mapping are separate,
 * so a new item with an id also needs a branch in menu_event_for(), or it yields no event.
 */
#include "shell/menu_model.hpp"

#include <array>
#include <string>

namespace quorin::desktop::shell {
namespace {

constexpr MenuItemSpec kSeparator{MenuAction::Separator, "", "", ""};

// The Edit items carry no accelerators: the editor in the page binds those keys itself.
constexpr std::array kQuorinItems{
    MenuItemSpec{MenuAction::About, "about", "About Quorin", ""},
    kSeparator,
    MenuItemSpec{MenuAction::Settings, "settings", "Settings\u2026", "<Control>comma"},
    kSeparator,
    MenuItemSpec{MenuAction::Hide, "", "&Hide", ""},
    MenuItemSpec{MenuAction::Quit, "", "&Exit", ""},
};
constexpr std::array kEditItems{
    MenuItemSpec{MenuAction::Undo, "", "Undo", ""},
    MenuItemSpec{MenuAction::Redo, "", "Redo", ""},
    kSeparator,
    MenuItemSpec{MenuAction::Cut, "", "Cu&t", ""},
    MenuItemSpec{MenuAction::Copy, "", "&Copy", ""},
    MenuItemSpec{MenuAction::Paste, "", "&Paste", ""},
    MenuItemSpec{MenuAction::SelectAll, "", "Select &All", ""},
};
constexpr std::array kWindowItems{
    MenuItemSpec{MenuAction::Minimize, "", "&Minimize", ""},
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

// The spans and the texts in them refer to static storage, so callers may keep them without
// copying.
std::span<const SubmenuSpec> app_menu() { return kMenu; }

std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 1);
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_') {
      out += "__";
    } else if (label[i] == '&' && i + 1 < label.size()) {
      // "Cu&t" becomes "Cu_t": only the "&" is consumed here, and the "t" follows on the next
      // pass. For "&&" one "&" is written and the second is skipped, or it would be read as a new
      // marker. A lone "&" at the end has no letter to mark and is copied as it is.
      out += label[i + 1] == '&' ? '&' : '_';
      if (label[i + 1] == '&') ++i;
    } else {
      out += label[i];
    }
  }
  return out;
}

std::optional<std::string_view> menu_event_for(std::string_view item_id) {
  if (item_id == "settings") return "menu:settings";
  if (item_id == "about") return "menu:about";
  if (item_id == "help") return "menu:help";
  return std::nullopt;
}

}  // namespace quorin::desktop::shell
