/*
 * Reads and writes the settings kept in a notes root's .quorin folder: config.json, keymap.json
 * and custom.css. Some tests call the loaders directly and others send commands with JSON
 * arguments, so both the parsing rules and the reply shape are pinned. On the reading side a bad
 * or missing file gives a default value instead of an error, while a failed save does report one.
 * Tests share no folder: a fresh NotesFolder is made in each, and in the table tests for each row.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "listing_test_support.hpp"

namespace quorin::desktop {
namespace {

using testing::FolderCommands;
using testing::NotesFolder;

// Compared byte for byte with both the saved file and dump(2) of the load reply, so key order, the
// two-space indent and the missing final newline are part of the format.
const char* const kDefaultText = R"({
  "tagColors": {},
  "editor": {
    "lineNumbers": false,
    "highlightWhitespace": false,
    "rectangularSelection": false,
    "theme": "",
    "fontSize": 16,
    "fontFamily": "",
    "tabSize": 2,
    "lineWrap": true,
    "modalEditing": ""
  }
})";

struct ConfigCase {
  const char* file;
  std::uint32_t font_size;  // 16 with everything else default when the file is refused
  bool refused;
};

TEST(WorkspaceConfigFile, StrictReadingFallsBackToTheDefaultsAsAWhole) {
  // An unknown key such as "version" is skipped, but a known key given twice refuses the file. An
  // array fills the fields in their order, so in the first array 18 lands on the fifth, fontSize;
  // the refused array has ten values for nine fields. 4294967295 is the largest 32-bit unsigned
  // value, and one more is refused. Whitespace may follow the object, other text may not.
  const ConfigCase cases[] = {
      {R"({"editor":{"fontSize":18}})", 18, false},
      {R"({"version":3,"editor":{"fontSize":18}})", 18, false},
      {"{\"editor\":{\"fontSize\":18}}\n \r\t\n", 18, false},
      {R"({"editor":[false,false,false,"",18]})", 18, false},
      {R"({"editor":{"fontSize":4294967295}})", 4294967295u, false},
      {R"({"editor":{"fontSize":4294967296}})", 16, true},
      {R"({"editor":{"fontSize":-1}})", 16, true},
      {R"({"editor":{"fontSize":14.5}})", 16, true},
      {R"({"editor":{"fontSize":16.0}})", 16, true},
      {R"({"editor":{"fontSize":"16"}})", 16, true},
      {R"({"editor":{"theme":null,"fontSize":18}})", 16, true},
      {R"({"editor":{"fontSize":18},"editor":{"fontSize":18}})", 16, true},
      {R"({"editor":{"fontSize":18,"fontSize":18}})", 16, true},
      {R"({"tagColors":{"a":1},"editor":{"fontSize":18}})", 16, true},
      {R"({"editor":[false,false,false,"",18,"",2,true,"",0]})", 16, true},
      {R"({"editor":{"fontSize":18}} {})", 16, true},
      {R"({"editor":{"fontSize":18}} x)", 16, true},
      {"\xEF\xBB\xBF{\"editor\":{\"fontSize\":18}}", 16, true},
      {"{\"editor\":{\"fontFamily\":\"\xFF\",\"fontSize\":18}}", 16, true},
  };
  for (const ConfigCase& c : cases) {
    NotesFolder root;
    root.put(".quorin/config.json", c.file);
    const ipc::WorkspaceConfig config = load_workspace_config(root.path());
    EXPECT_EQ(config.editor.font_size, c.font_size) << c.file;
    // A refused file must leave nothing behind, so the whole record is compared: good fields
    // beside the bad one are dropped too.
    if (c.refused) {
      EXPECT_EQ(workspace_config_text(config), kDefaultText) << c.file;
    }
  }
}

// Tag names are map keys, so a repeat overwrites, unlike a repeated record field, which refuses
// the file. The lineWrap check proves the file was accepted, since the default is true.
TEST(WorkspaceConfigFile, TagGivenTwiceKeepsTheLastColour) {
  NotesFolder root;
  root.put(".quorin/config.json", R"({"tagColors":{"x":"red","x":"blue"},"editor":{"lineWrap":false}})");
  const ipc::WorkspaceConfig config = load_workspace_config(root.path());
  EXPECT_EQ(config.tag_colors.at("x"), "blue");
  EXPECT_FALSE(config.editor.line_wrap);
}

TEST(WorkspaceConfigCommands, MissingSettingsGiveDefaultsAndSavingWritesTheIndentedRecord) {
  NotesFolder root;
  FolderCommands commands;
  EXPECT_EQ(commands.ok("load_workspace_config", {{"root", root.path()}}).dump(2), kDefaultText);
  EXPECT_EQ(commands.ok("load_keymap", {{"root", root.path()}}), nlohmann::ordered_json::object());
  EXPECT_EQ(commands.ok("load_custom_css", {{"root", root.path()}}), "");
  // A root that does not exist counts as one without settings.
  EXPECT_EQ(commands.ok("load_workspace_config", {{"root", root / "missing"}}).dump(2), kDefaultText);

  // An empty config is filled up with the defaults before writing, so the file holds the full
  // record and not "{}".
  EXPECT_TRUE(commands.ok("save_workspace_config", {{"root", root.path()}, {"config", nlohmann::json::object()}}).is_null());
  EXPECT_EQ(root.read(".quorin/config.json"), kDefaultText);
  EXPECT_EQ(root.names(), std::vector<std::string>{".quorin"});
}

TEST(WorkspaceConfigCommands, SavedTextReadsBackUnchanged) {
  NotesFolder root;
  FolderCommands commands;
  const nlohmann::ordered_json config = {
      {"tagColors", {{"idée", "#f00"}, {"q\"uote", "a\\b\n"}}},
      {"editor", {{"theme", "dark"}, {"fontSize", 4294967295u}, {"modalEditing", "vim"}, {"lineWrap", false}}}};
  commands.ok("save_workspace_config", {{"root", root.path()}, {"config", config}});
  const std::string text = root.read(".quorin/config.json");
  EXPECT_NE(text.find("\"idée\": \"#f00\""), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  const auto loaded = commands.ok("load_workspace_config", {{"root", root.path()}});
  EXPECT_EQ(loaded["tagColors"]["q\"uote"], "a\\b\n");
  EXPECT_EQ(loaded["editor"]["fontSize"], 4294967295u);
  EXPECT_EQ(loaded["editor"]["modalEditing"], "vim");
  EXPECT_EQ(loaded["editor"]["lineWrap"], false);
  // Loading and rendering again must give the same bytes, so a load followed by a save does not
  // alter the file.
  EXPECT_EQ(workspace_config_text(load_workspace_config(root.path())), text);
}

TEST(WorkspaceConfigCommands, SaveFailsWithTheSystemTextAndRefusesABadRecord) {
  NotesFolder root;
  FolderCommands commands;
  root.write("file", "x");
  // The root is a regular file here, so .quorin cannot be created beneath it and the system's own
  // error text comes back.
  EXPECT_EQ(commands.error("save_workspace_config", {{"root", root / "file"}, {"config", nlohmann::json::object()}}),
            "Not a directory (os error 20)");
  const std::string bad = commands.error("save_workspace_config",
                                         {{"root", root.path()}, {"config", {{"editor", {{"fontSize", -1}}}}}});
  EXPECT_TRUE(bad.starts_with("invalid args `config` for command `save_workspace_config`")) << bad;
  // The record is refused while the arguments are decoded, before the folder is created.
  EXPECT_FALSE(root.exists(".quorin"));
}

TEST(KeymapFile, ObjectOfStringsOrNothing) {
  // One value that is not a string empties the whole keymap. A repeated key keeps its last value,
  // and the dumps show that keys stay in file order, "save" before "bold".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"save":"Mod-s","bold":"Mod-b"})", R"({"save":"Mod-s","bold":"Mod-b"})"},
      {R"({"save":"Mod-s","save":"Mod-Shift-s"})", R"({"save":"Mod-Shift-s"})"},
      {"{\"save\":\"Mod-s\"}\r\n", R"({"save":"Mod-s"})"},
      {R"(["Mod-s"])", "{}"},
      {R"({"save":1})", "{}"},
      {R"({"save":null})", "{}"},
      {R"({"save":"Mod-s"} {})", "{}"},
      {"\xEF\xBB\xBF{}", "{}"},
      {"", "{}"},
  };
  for (const auto& [file, expected] : cases) {
    NotesFolder root;
    root.put(".quorin/keymap.json", file);
    EXPECT_EQ(load_keymap(root.path()).dump(), expected) << file;
  }
}

TEST(CustomCss, ValidUtf8AsStoredElseEmpty) {
  NotesFolder root;
  // The literal is split because a hex escape takes as many hex digits as follow: joined up, the
  // "b" of "body" would become part of \xBF. The byte order mark is kept here, although the JSON
  // files are refused for having one.
  root.put(".quorin/custom.css", "\xEF\xBB\xBF" "body { color: red }");
  EXPECT_EQ(load_custom_css(root.path()), "\xEF\xBB\xBF" "body { color: red }");
  root.put(".quorin/custom.css", "body { content: \"\xFF\" }");
  EXPECT_EQ(load_custom_css(root.path()), "");
}

}  // namespace
}  // namespace quorin::desktop
