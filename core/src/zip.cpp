#include "quorin/core/zip.hpp"

#include <array>

#include "quorin/base/little_endian.hpp"

namespace quorin::core {
namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDosDate = 0x0021;  // 1 January 1980, the earliest date ZIP can hold

using base::put16;
using base::put32;

// The fields a local header and a central-directory header share, from "version needed" on.
void put_common_fields(std::string& out, const ZipEntry& e, std::uint32_t crc) {
  put16(out, kVersion);
  put16(out, 0);  // flags
  put16(out, 0);  // method: stored
  put16(out, 0);  // time
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(e.data.size()));
  put32(out, static_cast<std::uint32_t>(e.data.size()));
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string write_zip(std::span<const ZipEntry> entries) {
  std::size_t local_size = 0;
  std::size_t central_size = 0;
  for (const ZipEntry& e : entries) {
    local_size += 30 + e.name.size() + e.data.size();
    central_size += 46 + e.name.size();
  }
  std::string out;
  out.reserve(local_size + central_size + 22);
  std::string central;
  central.reserve(central_size);
  for (const ZipEntry& e : entries) {
    const std::uint32_t crc = crc32(e.data);
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034B50);
    put_common_fields(out, e, crc);
    out += e.name;
    out += e.data;

    put32(central, 0x02014B50);
    put16(central, kVersion);  // made by
    put_common_fields(central, e, crc);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk number start
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += e.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054B50);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);  // comment length
  return out;
}

}  // namespace quorin::core
