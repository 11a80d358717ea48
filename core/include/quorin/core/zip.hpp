#pragma once
// A ZIP archive in memory with stored (uncompressed) entries only: no data descriptors, extra
// fields, comments or ZIP64. Enough for the three parts of a Word package.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorin::core {

struct ZipEntry {
  std::string_view name;  // UTF-8, "/" as the separator
  std::string_view data;
};

// The reflected CRC-32 of ZIP and IEEE 802.3 (polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view data);

// Entries in archive order. Sizes and offsets are 32-bit and counts 16-bit; callers stay far below
// both limits.
std::string write_zip(std::span<const ZipEntry> entries);

}  // namespace quorin::core
