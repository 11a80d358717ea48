#pragma once
// The files and the icon that the build embeds into the program (scripts/embed-assets).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorin::desktop::shell {

struct EmbeddedFile {
  std::string_view key;  // path under the page's origin, beginning "/"
  std::span<const std::uint8_t> bytes;
};

// The embedded front end, sorted by key.
class EmbeddedFiles {
 public:
  struct Row;  // one entry of the generated table

  static EmbeddedFiles linked();  // the table built into this program

  std::optional<std::span<const std::uint8_t>> find(std::string_view key) const;
  std::size_t size() const { return count_; }

 private:
  EmbeddedFiles(const Row* rows, std::size_t count) : rows_(rows), count_(count) {}
  const Row* rows_;
  std::size_t count_;
};

// 32×32 RGBA pixels.
std::span<const std::uint8_t> embedded_icon_rgba();

}  // namespace quorin::desktop::shell
