#pragma once
// One note's text cut into top-level blocks, and the byte-range edits with which it is saved.
// Offsets are UTF-8 byte offsets into the text; line numbers start at 1.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::core {

enum class BlockKind : std::uint8_t {
  FrontMatter = 0,
  Heading = 1,
  FencedCode = 2,
  IndentedCode = 3,
  BlockQuote = 4,
  ListItem = 5,
  Table = 6,
  ThematicBreak = 7,
  Paragraph = 8,
  Blank = 9,
};

// "FrontMatter", "Heading", … exactly as the kind is named above.
std::string_view block_kind_name(BlockKind kind);

// Sixteen bytes: a text of blank lines has one block for each of its bytes. Offsets stay below
// 2^56, far beyond any text held in memory.
struct Block {
  std::uint64_t start = 0;
  std::uint64_t end : 56 = 0;  // after the block's last line feed, or the text length
  BlockKind kind : 8 = BlockKind::Paragraph;

  bool operator==(const Block&) const = default;
};
static_assert(sizeof(Block) == 16);

struct Edit {
  std::string replacement;
  std::uint64_t start = 0;  // offsets into Document::source as it was split
  std::uint64_t end = 0;
};

struct Document {
  std::string source;
  std::vector<Block> blocks;  // tile source exactly, in text order
  std::vector<Edit> edits;    // stably sorted by start
};

struct NumberedLine {
  std::string_view text;    // without its line feed; a carriage return stays; views the given text
  std::uint64_t start = 0;
  std::uint64_t end = 0;    // after the line feed
  std::uint64_t line = 0;   // 1-based
};

Document split_blocks(std::string_view text);

// The returned lines view `text`, which must outlive them.
std::vector<NumberedLine> numbered_lines(std::string_view text);

// Adds one edit to the pending edits, which stay sorted by start; edits with the same start keep
// the order in which they came.
void insert_edit_sorted(Document& doc, std::uint64_t start, std::uint64_t end, std::string replacement);
// As insert_edit_sorted for each of `edits` in turn, sorting once.
void insert_edits_sorted(Document& doc, std::vector<Edit> edits);

// The source with every pending edit applied, or a text naming the refused offsets and why.
std::expected<std::string, std::string> apply_edits(const Document& doc);

}  // namespace quorin::core
