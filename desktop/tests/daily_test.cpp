/*
 * Checks how a daily note gets its path from a folder and a date, and that its template is written
 * only when the note is new. Some tests go through the command as the page would, others call the
 * function directly.
 */
#include "commands/daily.hpp"

#include <gtest/gtest.h>

#include <string>

#include "listing_test_support.hpp"

namespace quorin::desktop {
namespace {

using testing::FolderCommands;
using testing::NotesFolder;

nlohmann::ordered_json daily_args(const NotesFolder& root, const std::string& date, const std::string& folder) {
  return {{"root", root.path()}, {"date", date}, {"folder", folder}, {"template", "# " + date + "\n\n"}};
}

TEST(DailyNote, CreatedOnceThenLeftAlone) {
  NotesFolder root;
  FolderCommands commands;
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "2025-03-07", "Daily")), "Daily/2025-03-07.md");
  EXPECT_EQ(root.read("Daily/2025-03-07.md"), "# 2025-03-07\n\n");

  root.write("Daily/2025-03-07.md", "edited");
  // The second call returns the same path but must not write the template again, or the user's
  // edits would be lost.
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "2025-03-07", "Daily")), "Daily/2025-03-07.md");
  EXPECT_EQ(root.read("Daily/2025-03-07.md"), "edited");
}

TEST(DailyNote, FolderAndDateForms) {
  NotesFolder root;
  FolderCommands commands;
  // A blank folder name falls back to "Daily", while any other name keeps its outer spaces.
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "2025-03-07", "   ")), "Daily/2025-03-07.md");
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "2025-03-07", " Journal ")), " Journal /2025-03-07.md");
  EXPECT_TRUE(root.exists(" Journal /2025-03-07.md"));
  // The dots are dropped from the date, giving 07032025. The calendar is not consulted, so month
  // 13 passes, but text without a digit is refused.
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "07.03.2025", "Daily")), "Daily/07032025.md");
  EXPECT_EQ(commands.ok("get_or_create_daily_note", daily_args(root, "2024-13-99", "Log/Days")), "Log/Days/2024-13-99.md");
  EXPECT_EQ(commands.error("get_or_create_daily_note", daily_args(root, "today", "Daily")), "invalid date");
  EXPECT_EQ(commands.error("get_or_create_daily_note", daily_args(root, "", "Daily")), "invalid date");
}

TEST(DailyNote, NeverWritesThroughALinkUnderTheName) {
  NotesFolder root;
  // A check that follows links would find nothing here and then create the link's target.
  root.link("Daily/2025-03-07.md", root / "elsewhere.md");  // dangling
  EXPECT_EQ(*get_or_create_daily_note(root.path(), "2025-03-07", "Daily", "# x"), "Daily/2025-03-07.md");
  EXPECT_FALSE(root.exists("elsewhere.md"));
}

TEST(DailyNote, FolderThatCannotBeMadeFailsWithTheSystemText) {
  NotesFolder root;
  root.write("Daily", "a file");
  EXPECT_EQ(get_or_create_daily_note(root.path(), "2025-03-07", "Daily", "# x").error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quorin::desktop
