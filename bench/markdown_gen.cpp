/*
 * Builds Markdown text of a wanted size from a seeded random generator. generate_note writes a
 * fixed opening, then one Writer appends whole blocks to the same string until it is long enough.
 * Writer::block picks the kind of block by a weighted roll, and the text inside comes mainly from
 * sentence and word. Random choices all go through pick, which advances the one generator, so the
 * number and order of draws are part of the output: adding or removing a draw shifts the text
 * after it.
 */
#include "markdown_gen.hpp"

#include <array>
#include <random>
#include <string_view>

namespace quorin::bench {
namespace {

// Sizes count UTF-8 bytes, so the accented and Devanagari words add more bytes than characters.
// The array length is fixed at 48: a shorter list would still compile and leave empty words at the
// end.
constexpr std::array<std::string_view, 48> kWords = {
    "the",     "note",    "raga",     "tala",    "practice", "with",    "and",     "of",
    "a",       "to",      "in",       "swara",   "melody",   "rhythm",  "cycle",   "beat",
    "tempo",   "is",      "for",      "this",    "that",     "phrase",  "scale",   "drone",
    "voice",   "record",  "listen",   "repeat",  "slowly",   "café",    "naïve",   "übung",
    "राग",     "ताल",     "score",    "export",  "folder",   "vault",   "link",    "table",
    "list",    "quote",   "code",     "render",  "preview",  "editor",  "heading", "section"};

class Writer {
 public:
  explicit Writer(unsigned seed) : rng_(seed) {}

  // Takes the remainder, giving 0 to n - 1, so n must not be 0. The standard fixes mt19937's
  // sequence but not the results of its distributions, so the plain remainder keeps a seed's
  // choices the same across standard libraries.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  std::string_view word() { return kWords[pick(kWords.size())]; }

  // A sentence with the inline constructs notes use most.
  void sentence(std::string& out) {
    const std::size_t n = 6 + pick(14);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ' ';
      // Ten of the 40 values give inline markup or special characters, so about three words in
      // four are plain.
      switch (pick(40)) {
        case 0: out += "**"; out += word(); out += "**"; break;
        case 1: out += '*'; out += word(); out += '*'; break;
        case 2: out += '`'; out += word(); out += "()`"; break;
        case 3: out += '['; out += word(); out += "](https://example.com/"; out += word(); out += ')'; break;
        // The labels ref0 to ref19 share their range with definitions(), but each side draws its
        // own number: a reference may have no definition, and a label may be defined twice.
        case 4: out += '['; out += word(); out += "][ref"; out += std::to_string(pick(20)); out += ']'; break;
        case 5: out += "$x_"; out += std::to_string(pick(9)); out += "^2$"; break;
        case 6: out += "~~"; out += word(); out += "~~"; break;
        case 7: out += "[see](#section-"; out += std::to_string(pick(50)); out += ')'; break;
        case 8: out += "a & b < c"; break;
        case 9: out += "<https://example.org/x>"; break;
        default: out += word();
      }
    }
    out += pick(5) == 0 ? "?" : ".";
  }

  void paragraph(std::string& out) {
    const std::size_t lines = 1 + pick(4);
    for (std::size_t l = 0; l < lines; ++l) {
      sentence(out);
      if (pick(3) == 0) {
        out += ' ';
        sentence(out);
      }
      out += '\n';
    }
  }

  void heading(std::string& out) {
    out.append(1 + pick(4), '#');
    out += ' ';
    out += pick(2) ? "Section " : "Notes on ";
    out += std::to_string(section_++);
    out += ' ';
    out += word();
    out += '\n';
  }

  void list(std::string& out) {
    const bool ordered = pick(3) == 0;
    const std::size_t items = 2 + pick(7);
    for (std::size_t i = 0; i < items; ++i) {
      // The first item stays at the margin, since four spaces after a blank line would start an
      // indented code block. Later items get 0, 2 or 4 spaces, and may jump straight from 0 to 4.
      const std::size_t depth = i > 0 ? pick(3) : 0;
      out.append(depth * 2, ' ');
      out += ordered ? std::to_string(i + 1) + ". " : "- ";
      if (pick(4) == 0) out += pick(2) ? "[x] " : "[ ] ";
      sentence(out);
      out += '\n';
    }
  }

  void quote(std::string& out) {
    const std::size_t lines = 1 + pick(3);
    for (std::size_t l = 0; l < lines; ++l) {
      out += pick(6) == 0 ? "> > " : "> ";
      sentence(out);
      out += '\n';
    }
  }

  void fenced(std::string& out) {
    static constexpr std::array<std::string_view, 4> langs = {"js", "python", "carnatic", ""};
    out += "```";
    out += langs[pick(langs.size())];
    out += '\n';
    const std::size_t lines = 2 + pick(10);
    for (std::size_t l = 0; l < lines; ++l) {
      out += "let ";
      out += word();
      // The characters <, >, & and the quotes make an HTML renderer escape each code line.
      out += " = fn(a < b && c > d, \"";
      out += word();
      out += "\");\n";
    }
    out += "```\n";
  }

  void indented(std::string& out) {
    // n is drawn once, in the initialiser; calling pick in the condition would draw a new bound on
    // each pass.
    for (std::size_t l = 0, n = 1 + pick(4); l < n; ++l) {
      out += "    ";
      out += word();
      out += " <- ";
      out += word();
      out += '\n';
    }
  }

  void table(std::string& out) {
    const std::size_t cols = 2 + pick(4);
    // Header and body rows share cols with the delimiter line below, as a table is only recognised
    // when header and delimiter have equally many cells. The header draws nothing from the
    // generator.
    auto row = [&](bool header) {
      out += '|';
      for (std::size_t c = 0; c < cols; ++c) {
        out += ' ';
        out += header ? std::string("Col ") + std::to_string(c) : std::string(word());
        if (!header && pick(5) == 0) out += " **!**";
        out += " |";
      }
      out += '\n';
    };
    row(true);
    out += '|';
    for (std::size_t c = 0; c < cols; ++c) out += "---|";
    out += '\n';
    for (std::size_t r = 0, n = 2 + pick(8); r < n; ++r) row(false);
  }

  void math(std::string& out) {
    out += "$$\n\\sum_{i=0}^{n} x_i^2 < \\int_0^1 f(t)\\,dt\n$$\n";
  }

  void definitions(std::string& out) {
    for (std::size_t i = 0; i < 3; ++i) {
      out += "[ref";
      out += std::to_string(pick(20));
      out += "]: https://example.net/";
      out += word();
      out += '\n';
    }
  }

  void block(std::string& out) {
    // The limits are cumulative percentages: headings take 0 to 11 (12%), paragraphs 12 to 49
    // (38%), and a roll of 97 or more gives raw HTML.
    const std::size_t roll = pick(100);
    if (roll < 12) heading(out);
    else if (roll < 50) paragraph(out);
    else if (roll < 66) list(out);
    else if (roll < 72) quote(out);
    else if (roll < 80) fenced(out);
    else if (roll < 83) indented(out);
    else if (roll < 89) table(out);
    else if (roll < 92) math(out);
    else if (roll < 95) definitions(out);
    else if (roll < 97) out += "---\n";
    else out += "<div class=\"note\">raw <b>html</b></div>\n";
    // The blank line keeps blocks apart: without it, a "---" after a paragraph would turn that
    // paragraph into a heading, and an HTML block would swallow the lines after it.
    out += '\n';
  }

 private:
  std::mt19937 rng_;
  std::size_t section_ = 1;
};

}  // namespace

// With the same seed, a shorter note is a prefix of a longer one, since the size only decides when
// to stop. If bytes is no more than the fixed opening, the opening alone comes back.
std::string generate_note(std::size_t bytes, unsigned seed) {
  Writer w(seed);
  std::string out = "---\ntags: [music, practice]\nstatus: draft\npinned: false\n---\n# Practice log\n\n";
  // The spare 4096 bytes leave room for the last block, which may run past the wanted size.
  out.reserve(bytes + 4096);
  while (out.size() < bytes) w.block(out);
  return out;
}

}  // namespace quorin::bench
