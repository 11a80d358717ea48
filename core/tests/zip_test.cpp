/*
 * Checks the CRC and the zip writer against known values and hand-built records. Small archives
 * are compared whole. The larger one is read back through u32 and u16, from the end record to the
 * central directory and from there to the local headers.
 */
#include "quorin/core/zip.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin::core {
namespace {

// Reads four little-endian bytes, highest first; the caller must keep at + 3 in range. The cast to
// unsigned char stops bytes of 0x80 and above from being sign-extended over the others.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

TEST(Crc32, CheckValues) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32(std::string(1, '\0')), 0xD202EF8Du);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(WriteZip, EmptyArchiveIsTheEndRecordAlone) {
  const std::string zip = write_zip({});
  EXPECT_EQ(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(WriteZip, OneEntryByteForByte) {
  const std::vector<ZipEntry> entries = {{"a/b", "hi"}};
  const std::string zip = write_zip(entries);
  const std::string crc = "\xAC\x2A\x93\xD8";  // crc32("hi") = 0xD8932AAC, little-endian
  // The lengths are passed explicitly because the literals hold NUL bytes, which would otherwise
  // end the string early.
  std::string local = std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00", 14) + crc +
                      std::string("\x02\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 12) + "a/bhi";
  std::string central = std::string("PK\x01\x02\x14\x00\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00", 16) + crc +
                        std::string("\x02\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 12) + std::string(14, '\0') +
                        "a/b";
  // The directory takes 0x31 = 49 bytes (46 plus the 3-byte name) and starts at 0x23 = 35 (30 plus
  // 3 for the name and 2 for the data).
  std::string end = std::string("PK\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00", 12) +
                    std::string("\x31\x00\x00\x00\x23\x00\x00\x00\x00\x00", 10);
  ASSERT_EQ(crc32("hi"), 0xD8932AACu);
  EXPECT_EQ(zip, local + central + end);
}

TEST(WriteZip, OffsetsOfSeveralEntries) {
  const std::string big(1000, 'x');
  const std::vector<ZipEntry> entries = {{"first", ""}, {"second.xml", big}, {"t", "z"}};
  const std::string zip = write_zip(entries);
  const std::size_t end = zip.size() - 22;
  ASSERT_EQ(u32(zip, end), 0x06054B50u);
  EXPECT_EQ(u16(zip, end + 10), 3);
  const std::uint32_t dir = u32(zip, end + 16);
  EXPECT_EQ(dir, (30 + 5) + (30 + 10 + 1000) + (30 + 1 + 1));
  EXPECT_EQ(u32(zip, end + 12), end - dir);
  std::size_t at = dir;
  // The first entry has no data and takes 30 + 5 = 35 bytes; the second takes 30 + 10 + 1000 =
  // 1040.
  const std::vector<std::uint32_t> offsets = {0, 35, 35 + 1040};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(u32(zip, at), 0x02014B50u);
    EXPECT_EQ(u32(zip, at + 16), crc32(entries[i].data));
    EXPECT_EQ(u32(zip, at + 24), entries[i].data.size());
    EXPECT_EQ(u32(zip, at + 42), offsets[i]);
    EXPECT_EQ(zip.substr(at + 46, entries[i].name.size()), entries[i].name);
    EXPECT_EQ(u32(zip, offsets[i]), 0x04034B50u);
    at += 46 + entries[i].name.size();
  }
  EXPECT_EQ(at, end);
}

}  // namespace
}  // namespace quorin::core
