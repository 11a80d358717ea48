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
      line += " " + (item.action == MenuAction::Separator ? std::string("-") : std::string(item.label)) + " |";
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(AppMenu, HasFourSubmenusWithThreeSeparators) {
  const std::vector<std::string> expected = {
      "Quorin: About Quorin | - | Settings\u2026 | - | _Hide | _Quit |",
      "Edit: _Undo | _Redo | - | Cu_t | _Copy | _Paste | Select _All |",
      "Window: _Minimize | Close |",
      "Help: Quorin Help |",
  };
  EXPECT_EQ(outline(), expected);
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
