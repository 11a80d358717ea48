/*
 * Checks how a folder of notes becomes a graph of note and tag nodes joined by links. The two
 * scanner tests call wiki_link_targets and inline_tags on bare text. The graph tests put notes
 * into a NotesFolder, build the graph with get_vault_graph and flatten it through degrees and
 * link_texts for comparison. The last test goes through the command instead, to pin the JSON reply
 * and its error text.
 */
#include "commands/graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "listing_test_support.hpp"

namespace quorin::desktop {
namespace {

using nlohmann::ordered_json;
using testing::FolderCommands;
using testing::NotesFolder;
using Strings = std::vector<std::string>;

// Two nodes of the same kind and id share one entry, and the later one's degree stays, so
// namesakes have to be counted on g.nodes itself.
std::map<std::string, std::uint32_t> degrees(const VaultGraph& g) {
  std::map<std::string, std::uint32_t> out;
  for (const GraphNode& n : g.nodes) out[n.kind + " " + n.id] = n.degree;
  return out;
}

// Keeps the graph's own order; tests with links from several notes sort the result first, so they
// do not depend on which note comes first.
Strings link_texts(const VaultGraph& g) {
  Strings out;
  for (const GraphLink& l : g.links) out.push_back(l.source + ">" + l.target);
  return out;
}

// A target is cut at | or #, trimmed and lowered, and repeats are kept. It runs from the first [[
// to the next ]], so "[[a [[b]] c]]" gives "a [[b". Blank and unclosed targets give nothing.
TEST(WikiLinks, TargetsInTextOrder) {
  const std::pair<const char*, Strings> cases[] = {
      {"[[B|see b]] [[b#Intro]] [[ Über Alles ]]", {"b", "b", "über alles"}},
      {"[[a [[b]] c]]", {"a [[b"}},
      {"[[ ]] [[|alias]] [[#heading]] [[x]]", {"x"}},
      {"[[x]] [[open", {"x"}},
      {"[[open ]] [[y]]", {"open", "y"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(wiki_link_targets(text), expected) << text;
}

// Slash, hyphen, underscore and digits may continue a tag; a comma or full stop ends it. Letters
// here are ASCII only: "#é" gives nothing and "#aé" stops at "a".
TEST(InlineTags, StartOfTextOrAfterSpaceOrParenthesisThenALetter) {
  const std::pair<const char*, Strings> cases[] = {
      {"#Idea and #idea, (#plan) x#no #1st # heading", {"idea", "idea", "plan"}},
      {"#Project/Sub-1_x.", {"project/sub-1_x"}},
      {"see http://x.org/#frag\n\t#Tab\f#ff\r#cr ##double", {"tab", "ff", "cr"}},
      {"#é #a\xC3\xA9", {"a"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(inline_tags(text), expected) << text;
}

// A name is held only as long as it could still be a note's: white space around it, however long,
// still finds the note, and text after a long gap makes it no note's name.
TEST(NoteGraph, NamesPaddedWithLongWhiteSpace) {
  NotesFolder root;
  const std::string gap(100, ' ');
  std::string wide_gap;
  // U+3000 takes three bytes in UTF-8, so this is 150 bytes of white space outside ASCII.
  for (int k = 0; k < 50; ++k) wide_gap += "\u3000";
  root.put("a1.md", "[[" + gap + "B" + gap + "]]");
  root.put("a2.md", "[[B" + gap + "x]]");
  root.put("a3.md", "[[B" + gap + "|alias]]");
  root.put("a4.md", "[[" + wide_gap + "B" + wide_gap + "#heading]]");
  root.put("a5.md", "[[" + std::string(300, 'b') + "]]");
  root.put("b.md", "");
  Strings links = link_texts(*get_vault_graph(root.path()));
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (Strings{"a1>b", "a3>b", "a4>b"}));
}

TEST(NoteGraph, LinksOncePerTargetNoSelfLinksAndDegrees) {
  NotesFolder root;
  // Three of the five links reach b and count once, [[A]] is a self-link and [[missing]] has no
  // note. One link is left, giving each end degree 1.
  root.put("A.md", "[[B|see b]] [[b#Intro]] [[B]] [[A]] [[missing]]");
  root.put("B.md", "nothing");
  const VaultGraph g = *get_vault_graph(root.path());
  EXPECT_EQ(link_texts(g), Strings{"a>b"});
  EXPECT_EQ(degrees(g), (std::map<std::string, std::uint32_t>{{"note a", 1}, {"note b", 1}}));
}

TEST(NoteGraph, SharedTagsNamesakesAndEncryptedNotes) {
  NotesFolder root;
  root.put("one.md", "#topic and #Topic [[Secret]] [[x]]");
  root.put("two.md", "(#topic)");
  // Text after the encryption prefix yields neither links nor tags, yet the note stays a node that
  // one.md can link to.
  root.put("secret.md", "QUORIN-ENC:v3n:[[one]] #hidden");
  root.put("Notes/x.md", "");
  root.put("Archive/X.md", "[[one]]");
  const VaultGraph g = *get_vault_graph(root.path());
  // Note one has degree 4: its links to #topic, secret and x, plus the one coming in from x. Its
  // two spellings of the tag count once.
  EXPECT_EQ(degrees(g), (std::map<std::string, std::uint32_t>{{"note one", 4},
                                                             {"note two", 1},
                                                             {"note secret", 1},
                                                             {"note x", 2},
                                                             {"tag #topic", 2}}));
  Strings links = link_texts(g);
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (Strings{"one>#topic", "one>secret", "one>x", "two>#topic", "x>one"}));
  std::size_t x_nodes = 0;
  for (const GraphNode& n : g.nodes) x_nodes += n.id == "x";
  EXPECT_EQ(x_nodes, 2u);
}

TEST(NoteGraph, ReplyShapeAndOrder) {
  NotesFolder root;
  root.put("Sub/Note.md", "#b [[other]] #a");
  root.put("other.md", "");
  FolderCommands commands;
  const ordered_json g = commands.ok("get_vault_graph", {{"root", root.path()}});
  // Each note node is followed by the tag nodes its note introduces; its wiki links come before
  // its tag links.
  ordered_json note;
  for (std::size_t k = 0; k < g["nodes"].size(); ++k) {
    // Looks the note up by id because other.md may come before or after it.
    if (g["nodes"][k]["id"] != "note") continue;
    EXPECT_EQ(g["nodes"][k + 1]["id"], "#b");
    EXPECT_EQ(g["nodes"][k + 2]["id"], "#a");
    note = g["nodes"][k];
  }
  // Degree 3 is one wiki link plus two tags. Comparing dumped text also pins the order of the
  // keys.
  EXPECT_EQ(note.dump(), R"({"id":"note","label":"Note","kind":"note","rel":"Sub/Note.md","degree":3})");
  EXPECT_EQ(g["links"].dump(),
            R"([{"source":"note","target":"other"},{"source":"note","target":"#b"},{"source":"note","target":"#a"}])");
  EXPECT_EQ(commands.error("get_vault_graph", {{"root", root / "missing"}}), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorin::desktop
