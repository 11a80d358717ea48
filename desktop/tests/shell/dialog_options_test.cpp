/*
 * Turns the JSON options of a file dialog into a typed record, and a file extension into a glob
 * pattern for the dialog's filters. Reading either gives a full record, with defaults for what is
 * absent, or an error with a fixed prefix. The pattern builder stands apart from the reader and
 * takes a bare extension.
 */
#include "shell/dialog_options.hpp"

#include <gtest/gtest.h>

namespace quorin::desktop::shell {
namespace {

TEST(DialogOptions, AbsentOrNullGiveTheDefaults) {
  for (std::optional<std::string_view> json : {std::optional<std::string_view>{}, std::optional<std::string_view>{"null"},
                                               std::optional<std::string_view>{"{}"}}) {
    auto options = read_dialog_options(json);
    ASSERT_TRUE(options) << options.error();
    EXPECT_FALSE(options->multiple);
    EXPECT_FALSE(options->directory);
    EXPECT_TRUE(options->filters.empty());
    EXPECT_EQ(options->default_path, std::nullopt);
  }
}

TEST(DialogOptions, ReadsEveryKey) {
  // A null title is accepted, and a filter without a name gets an empty one. Its extensions are
  // required, as the refusal cases below show.
  auto options = read_dialog_options(
      R"({"multiple":true,"directory":false,"defaultPath":"/home/u/notes/a.md","title":null,)"
      R"("filters":[{"name":"Markdown","extensions":["md","markdown"]},{"extensions":["*"]}]})");
  ASSERT_TRUE(options) << options.error();
  EXPECT_TRUE(options->multiple);
  EXPECT_EQ(options->default_path, "/home/u/notes/a.md");
  ASSERT_EQ(options->filters.size(), 2u);
  EXPECT_EQ(options->filters[0].name, "Markdown");
  EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(options->filters[1].name, "");
}

TEST(DialogOptions, RefusesWrongTypesAndNul) {
  for (std::string_view json : {R"({"multiple":"yes"})", R"({"directory":1})", R"({"filters":{}})",
                                R"({"filters":[{"name":"x"}]})", R"({"filters":[{"extensions":[1]}]})",
                                R"({"defaultPath":5})", R"({"defaultPath":"/tmp/a\u0000b.md"})", "[]", "{"}) {
    auto options = read_dialog_options(json);
    ASSERT_FALSE(options) << json;
    EXPECT_TRUE(options.error().starts_with("invalid dialog options: ")) << options.error();
  }
}

TEST(ExtensionGlob, IgnoresLetterCase) {
  // Letters become a bracket pair, digits stay, and one leading dot is dropped. In "a[b" the
  // bracket is wrapped as "[[]" so that it matches itself, which gives "*." then "[aA]", "[[]" and
  // "[bB]".
  EXPECT_EQ(extension_glob("md"), "*.[mM][dD]");
  EXPECT_EQ(extension_glob(".MD"), "*.[mM][dD]");
  EXPECT_EQ(extension_glob("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_glob("*"), "*");
  EXPECT_EQ(extension_glob("a[b"), "*.[aA][[][bB]");
}

}  // namespace
}  // namespace quorin::desktop::shell
