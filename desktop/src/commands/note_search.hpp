#pragma once
// Finding a lower-cased needle in the lines of a note, given whole or in pieces: the folder search
// reads a note of any size through one buffer and still counts every matching line.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::desktop {

// The first index at or after `from` where needle occurs in hay with the ASCII letters of hay
// compared ignoring case; needle is lower-case ASCII. npos when it does not occur.
std::size_t find_ascii_ignore_case(std::string_view hay, std::string_view needle, std::size_t from = 0);

// Whether text holds one of the two characters outside ASCII whose lower-case form holds ASCII
// letters, U+0130 (to "i" and a combining dot) and the Kelvin sign U+212A (to "k"), that an ASCII
// needle could meet: only a needle holding that letter can.
bool lowers_into_ascii(std::string_view text, std::string_view needle);

// Counts the lines whose lower-case form contains the needle, over a text given piece by piece
// (pieces end between characters, never between a carriage return and its line feed, and each can
// be lower-cased on its own).
class LineMatcher {
 public:
  explicit LineMatcher(std::string needle) : needle_(std::move(needle)) {}

  // How the piece is matched: by its Unicode lower-case form, or, for an ASCII needle and a piece
  // without the two characters above, by its own bytes with ASCII letters folded, which finds
  // the same lines without making the form.
  enum class Fold { Unicode, AsciiLetters };
  // `hay` is the piece as matched (its lower-case form, or the piece itself for AsciiLetters);
  // `raw` is the piece as read, starting at byte `offset` of the text.
  // `more` says whether further pieces follow.
  void feed(std::string_view hay, Fold fold, std::string_view raw, std::uint64_t offset, bool more = true);

  std::uint64_t count() const { return count_; }
  std::uint64_t first_line() const { return first_line_; }
  // Offset in the text of the first matching line's first byte.
  std::uint64_t first_line_offset() const { return first_offset_; }

 private:
  void counted(std::uint64_t line, std::uint64_t line_offset);
  bool matches_across(std::string_view hay, Fold fold, std::size_t line_end) const;
  void keep_tail(std::string_view hay, Fold fold);

  std::string needle_;
  std::string tail_;              // the open line's last matched bytes, fewer than the needle's
  std::uint64_t line_ = 1;        // number of the open line, the one the next piece continues
  std::uint64_t line_offset_ = 0; // and the offset of its first byte
  std::uint64_t last_counted_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t first_line_ = 0;
  std::uint64_t first_offset_ = 0;
};

// take_chars(trim(line), limit) of a line given in pieces, without keeping more of it than that.
class LinePreview {
 public:
  explicit LinePreview(std::size_t limit) : limit_(limit) {}
  // Returns false once the rest of the line cannot change the preview.
  bool feed(std::string_view part);
  std::string finish() const;

 private:
  std::size_t limit_;
  std::string kept_;
  std::size_t chars_ = 0;
  bool started_ = false;  // leading white space is behind
  bool more_ = false;     // a character other than white space follows the kept ones
};

}  // namespace quorin::desktop
