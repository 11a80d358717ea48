/*
 * Covers what happens to a Markdown file named on the command line. The argument is picked from
 * argv, kept in the app state under a lock, and handed to the first caller that asks for it; later
 * callers get null. The last test is separate and checks the keyed hash used for note paths.
 */
#include "commands/startup.hpp"

#include <gtest/gtest.h>

#include "commands/bind_all.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop {
namespace {

using Args = std::vector<std::string>;

TEST(PendingOpen, PicksTheFirstMarkdownArgumentAsGiven) {
  // The first entry is the program's own path and is skipped even when it ends in ".md". The
  // extension is compared without regard to case, but the argument comes back unchanged, invalid
  // UTF-8 included. "md" lacks the dot and "a.md.txt" ends in something else, so neither counts.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"quorin", "notes.txt", "A.MD", "b.markdown"}, "A.MD"},
      {{"quorin", "Readme.Markdown"}, "Readme.Markdown"},
      {{"quorin", ".md"}, ".md"},
      {{"quorin", "x.MAR\u212ADOWN"}, "x.MAR\u212ADOWN"},  // the Kelvin sign lower-cases to k
      {{"quorin", "file.mdx", "x.markdow"}, std::nullopt},
      {{"/opt/quorin.md"}, std::nullopt},
      {{"/opt/quorin.md", "md", "a.md.txt"}, std::nullopt},
      {{"quorin", "\xff.md"}, "\xff.md"},
      {{}, std::nullopt},
  };
  for (const auto& [argv, expected] : cases) EXPECT_EQ(markdown_argument(argv), expected) << ::testing::PrintToString(argv);
}

TEST(PendingOpen, IsHandedOutOnce) {
  // An empty sender is enough, as nothing here plays sound.
  auto state = make_app_state(audio::AudioSender());
  const Args argv = {"quorin", "A.MD"};
  pending_open_from_args(*state, argv);
  EXPECT_EQ(ipc::encode_value(*take_pending_open(*state)), "\"A.MD\"");
  EXPECT_EQ(ipc::encode_value(*take_pending_open(*state)), "null");
}

TEST(PendingOpen, PoisonedStateStoresNothingAndAnswersNull) {
  auto state = make_app_state(audio::AudioSender());
  state->pending_open.poison_for_test();
  const Args argv = {"quorin", "A.MD"};
  pending_open_from_args(*state, argv);
  // A poisoned lock reads as nothing pending, not as an error, and the command below replies the
  // same way with ok set to true.
  EXPECT_EQ(ipc::encode_value(*take_pending_open(*state)), "null");

  ipc::Runtime runtime;
  ipc::Dispatcher d(command_table(), *state, runtime);
  auto responder = std::make_shared<testing::RecordingResponder>();
  ASSERT_TRUE(d.invoke("take_pending_open", ipc::RawArgs(), responder));
  EXPECT_EQ(responder->wait_reply(), R"({"ok":true,"value":null})");
}

TEST(ProtectedNotes, EachMapHashesWithItsOwnKey) {
  const KeyedPathHash a;
  const KeyedPathHash b;
  EXPECT_NE(a("/notes/a.md"), b("/notes/a.md"));
  EXPECT_EQ(a("/notes/a.md"), a("/notes/a.md"));
  EXPECT_NE(a("/notes/a.md"), a("/notes/b.md"));
  // Fixed keys give a fixed hash: the key is all that varies between processes.
  EXPECT_EQ(KeyedPathHash(1, 2)("x"), KeyedPathHash(1, 2)("x"));
  // Both halves of the key count: changing only the second must change the hash.
  EXPECT_NE(KeyedPathHash(1, 2)("x"), KeyedPathHash(1, 3)("x"));
}

}  // namespace
}  // namespace quorin::desktop
