/*
 * Checks how JSON text from outside becomes edit lists, chat messages and workspace settings, and
 * the exact error text when it does not. Each record may come as an object with named fields or as
 * an array with the values in field order. Most refusals sit in tables of input and expected error
 * that expect_outcomes runs through one reader. The last test covers repeated keys, which are
 * handled differently for arguments and for files.
 */
#include "ipc/records.hpp"

#include <gtest/gtest.h>

namespace quorin::desktop::ipc {
namespace {

using Case = std::pair<const char*, const char*>;  // input, error ("" when accepted)

// Works for readers with different record types, since it looks only at success and the error
// text. An accepted row proves just that the input was read; the values are checked in the tests
// themselves.
template <class Read>
void expect_outcomes(std::span<const Case> cases, Read read) {
  for (const auto& [input, error] : cases) {
    auto result = read(input);
    // An empty error string marks a row that must be accepted, so a row can't expect a failure
    // with an empty message.
    if (*error == '\0') {
      EXPECT_TRUE(result) << input << ": " << result.error();
    } else {
      // Reading the error of a successful result would be invalid, hence the fatal check. It
      // leaves this helper at once, so the rows after it are not run.
      ASSERT_FALSE(result) << input;
      EXPECT_EQ(result.error(), error) << input;
    }
  }
}

TEST(Records, EditListReadsObjectsAndTriples) {
  // The object has its fields out of order and an unknown "note", which is ignored. The triple is
  // read as start, end, replacement, and its end is the largest 64-bit unsigned value, which must
  // arrive without rounding.
  auto edits = read_edit_list(R"([{"replacement":"x","end":2,"start":1,"note":[]},[3,18446744073709551615,""]])");
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_EQ((*edits)[0].start, 1u);
  EXPECT_EQ((*edits)[0].end, 2u);
  EXPECT_EQ((*edits)[0].replacement, "x");
  EXPECT_EQ((*edits)[1].end, 18446744073709551615u);

  // A wrong kind of value gives "invalid type", while the right kind out of range gives "invalid
  // value": 1.5 is the first, -1 the second. Arrays also fail in two ways: two elements are
  // reported against the three needed, four as too many.
  const Case cases[] = {
      {"[]", ""},
      {R"([{"end":2,"replacement":""}])", "missing field `start`"},
      {R"([{"start":1,"replacement":""}])", "missing field `end`"},
      {R"([{"start":1,"end":1}])", "missing field `replacement`"},
      {R"([{"start":-1,"end":1,"replacement":""}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"start":1.5,"end":1,"replacement":""}])", "invalid type: floating point `1.5`, expected u64"},
      {R"([{"start":0,"end":1,"replacement":null}])", "invalid type: null, expected a string"},
      {R"([{"start":0,"start":0,"end":1,"replacement":""}])", "duplicate field `start`"},
      {R"([[1,2]])", "invalid length 2, expected struct EditDto with 3 elements"},
      {R"([[]])", "invalid length 0, expected struct EditDto with 3 elements"},
      {R"([[1,2,"x",4]])", "invalid length 4, expected fewer elements in array"},
      {R"(["x"])", "invalid type: string \"x\", expected struct EditDto"},
      {R"({"start":1})", "invalid type: map, expected a sequence"},
  };
  expect_outcomes(cases, read_edit_list);
}

TEST(Records, ChatMessagesNeedBothTexts) {
  // The object puts content before role and the array puts role first, so names decide in one and
  // position in the other.
  auto msgs = read_chat_messages(R"([{"content":"c","role":"r","x":1},["user","hi"]])");
  ASSERT_TRUE(msgs);
  EXPECT_EQ((*msgs)[0].role, "r");
  EXPECT_EQ((*msgs)[0].content, "c");
  EXPECT_EQ((*msgs)[1].content, "hi");

  const Case cases[] = {
      {R"([{"role":"user"}])", "missing field `content`"},
      {R"([{"content":"x"}])", "missing field `role`"},
      {R"([{"role":"a","role":"b","content":""}])", "duplicate field `role`"},
      {R"([{"role":1,"content":""}])", "invalid type: integer `1`, expected a string"},
      {R"([["user"]])", "invalid length 1, expected struct ChatMsg with 2 elements"},
      {R"([["user","a","b"]])", "invalid length 3, expected fewer elements in array"},
      {R"([null])", "invalid type: null, expected struct ChatMsg"},
      {R"("hi")", "invalid type: string \"hi\", expected a sequence"},
  };
  expect_outcomes(cases, read_chat_messages);
}

TEST(Records, WorkspaceConfigTakesDefaultsAndRefusesBadValues) {
  // The unknown "version" is ignored and only fontSize is taken from the input. The dump pins down
  // the remaining defaults, such as tabSize 2 and lineWrap true, and the order of the keys.
  auto partial = read_workspace_config(R"({"version":3,"editor":{"fontSize":18}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->editor.font_size, 18u);
  EXPECT_EQ(workspace_config_json(*partial).dump(),
            R"({"tagColors":{},"editor":{"lineNumbers":false,"highlightWhitespace":false,"rectangularSelection":false,"theme":"","fontSize":18,"fontFamily":"","tabSize":2,"lineWrap":true,"modalEditing":""}})");

  // The nine editor values follow the key order of the dump above, so 4 lands in tabSize and the
  // false after it in lineWrap. Of the two colours for tag "a", the last wins.
  auto as_arrays = read_workspace_config(R"([{"a":"red","a":"blue"},[true,false,true,"dark",12,"Mono",4,false,"vim"]])");
  ASSERT_TRUE(as_arrays);
  EXPECT_EQ(as_arrays->tag_colors.at("a"), "blue");
  EXPECT_EQ(as_arrays->editor.modal_editing, "vim");
  EXPECT_EQ(as_arrays->editor.tab_size, 4u);
  EXPECT_FALSE(as_arrays->editor.line_wrap);

  // 4294967295 is the largest 32-bit value and passes; one more is refused. 16.0 is refused
  // although it is whole, and null does not stand for a missing field. In the last row the second
  // object starts at column 4.
  const Case cases[] = {
      {R"({"editor":{"fontSize":4294967295}})", ""},
      {R"({"editor":{"fontSize":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"editor":{"fontSize":14.5}})", "invalid type: floating point `14.5`, expected u32"},
      {R"({"editor":{"fontSize":16.0}})", "invalid type: floating point `16.0`, expected u32"},
      {R"({"editor":{"fontSize":"16"}})", "invalid type: string \"16\", expected u32"},
      {R"({"editor":{"fontSize":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"editor":{"theme":null}})", "invalid type: null, expected a string"},
      {R"({"editor":{"lineWrap":0}})", "invalid type: integer `0`, expected a boolean"},
      {R"({"editor":5})", "invalid type: integer `5`, expected struct EditorPrefs"},
      {R"({"tagColors":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"tagColors":[]})", "invalid type: sequence, expected a map"},
      {R"([{},{},1])", "invalid length 3, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct WorkspaceConfig"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  // The reader also takes a DuplicateKeys argument; the lambda leaves it out, so these rows run
  // with the default handling.
  expect_outcomes(cases, [](const char* text) { return read_workspace_config(text); });
}

TEST(Records, RepeatedSettingsKeysCollapseInArgumentsAndFailInFiles) {
  const char* text = R"({"editor":{"fontSize":1,"fontSize":2}})";
  auto argument = read_workspace_config(text);
  ASSERT_TRUE(argument);
  EXPECT_EQ(argument->editor.font_size, 2u);
  // Only the last of the repeated values is read in an argument.
  EXPECT_TRUE(read_workspace_config(R"({"editor":{"fontSize":"x","fontSize":2}})"));
  EXPECT_EQ(read_workspace_config(text, DuplicateKeys::Refuse).error(), "duplicate field `fontSize`");
  EXPECT_EQ(read_workspace_config(R"({"editor":{},"editor":{}})", DuplicateKeys::Refuse).error(), "duplicate field `editor`");
  // Tag names are map keys and not fields, so repeating one is allowed even under Refuse.
  EXPECT_TRUE(read_workspace_config(R"({"tagColors":{"t":"a","t":"b"}})", DuplicateKeys::Refuse));
  // Each repeated key is read once, at the place of its last occurrence, with its last value.
  auto repeated = read_workspace_config(
      R"({"editor":{"tabSize":1,"fontSize":"x","tabSize":"y","fontSize":3,"tabSize":4},"tagColors":{"b":"1","a":"2","b":"3"}})");
  // tabSize goes 1, "y", 4 and fontSize "x", 3. Only 4 and 3 are read, so the strings in between
  // cause no type error.
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->editor.tab_size, 4u);
  EXPECT_EQ(repeated->editor.font_size, 3u);
  EXPECT_EQ(workspace_config_json(*repeated)["tagColors"].dump(), R"({"a":"2","b":"3"})");
}

}  // namespace
}  // namespace quorin::desktop::ipc
