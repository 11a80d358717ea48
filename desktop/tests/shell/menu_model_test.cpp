/*
 * Pins the application menu as plain data, without opening a window: its submenus and items, the
 * event an item id maps to, and the conversion of access key marks to GTK's form. The layout is
 * compared as text built by outline(), and the last test ties the two sides together by requiring
 * an event for each item id in the menu.
 */
#include "shell/menu_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin::desktop::shell {
namespace {

TEST(MenuEvents, OnlyTheThreeCustomIdsSendEvents) {
  EXPECT_EQ(menu_event_for("about"), "menu:about");
  EXPECT_EQ(menu_event_for("settings"), "menu:settings");
  EXPECT_EQ(menu_event_for("help"), "menu:help");
  // Ids must match exactly: other letter case, stray spaces and the event name itself give no
  // event.
  for (std::string_view other : {"", "About", "settings ", " help", "quit", "menu:about", "hide"}) {
    EXPECT_EQ(menu_event_for(other), std::nullopt) << '"' << other << '"';
  }
}

// The menu written out as text: "Title: item | item | - | ...", separators as "-".
std::vector<std::string> outline() {
  std::vector<std::string> lines;
  for (const SubmenuSpec& submenu : app_menu()) {
    std::string line = std::string(submenu.title) + ":";
    for (const MenuItemSpec& item : submenu.items) {
      // Each entry, separators included, is followed by " |", so an expected line ends with a bar
      // as well.
      line += " " + (item.action == MenuAction::Separator ? std::string("-") : std::string(item.label)) + " |";
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(AppMenu, HasFourSubmenusWithThreeSeparators) {
  const std::vector<std::string> expected = {
      "Quorin: About Quorin | - | Settings\u2026 | - | &Hide | &Exit |",
      "Edit: Undo | Redo | - | Cu&t | &Copy | &Paste | Select &All |",
      "Window: &Minimize | Close |",
      "Help: Quorin Help |",
  };
  EXPECT_EQ(outline(), expected);
}

TEST(AppMenu, AccessKeysBecomeGtkMnemonics) {
  // One "&" before a character becomes "_", and "&&" becomes a plain "&". GTK would take a single
  // "_" as a mnemonic mark, so one in the label is doubled. A final "&" has no character to mark
  // and stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"&Exit", "_Exit"}, {"Cu&t", "Cu_t"}, {"Undo", "Undo"}, {"Settings\u2026", "Settings\u2026"},
      {"A && B", "A & B"}, {"snake_case", "snake__case"}, {"end&", "end&"},
  };
  for (const auto& [label, gtk] : cases) EXPECT_EQ(gtk_mnemonic_label(label), gtk) << label;
}

TEST(AppMenu, OnlySettingsHasAnAcceleratorAndOnlyCustomItemsHaveIds) {
  std::vector<std::string> custom;
  for (const SubmenuSpec& submenu : app_menu()) {
    for (const MenuItemSpec& item : submenu.items) {
      if (item.action == MenuAction::Settings) {
        EXPECT_EQ(item.accelerator, "<Control>comma");
      } else {
        EXPECT_EQ(item.accelerator, "") << item.label;  // the editor keeps its own keys
      }
      // An id without an event would make an item that does nothing when chosen. Ids are gathered
      // in menu order, which the final comparison relies on.
      if (!item.id.empty()) {
        custom.emplace_back(item.id);
        EXPECT_TRUE(menu_event_for(item.id).has_value()) << item.id;
      }
    }
  }
  EXPECT_EQ(custom, (std::vector<std::string>{"about", "settings", "help"}));
}

}  // namespace
}  // namespace quorin::desktop::shell
