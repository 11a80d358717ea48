#pragma once
// Texts between the page's strings, which the engine hands over and takes in UTF-16, and the
// lane, which carries UTF-8: converted here in one pass, straight into where they go.
#include <cstddef>
#include <cstdint>

namespace quorin::desktop::webext {

// UTF-16 to UTF-8 at `out`, which has room for three bytes a unit; a lone surrogate becomes
// U+FFFD. Returns the bytes written.
std::size_t utf16_to_utf8(const std::uint16_t* in, std::size_t size, std::uint8_t* out);

// The length of UTF-16 text in UTF-8, as utf16_to_utf8 writes it.
std::size_t utf8_length(const std::uint16_t* in, std::size_t size);

// UTF-8 to UTF-16 at `out`, which has room for a unit a byte; each invalid sequence (its longest
// valid beginning, or one byte) becomes U+FFFD. Returns the units written.
std::size_t utf8_to_utf16(const std::uint8_t* in, std::size_t size, std::uint16_t* out);

}  // namespace quorin::desktop::webext
