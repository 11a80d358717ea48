/*
 * Converts text between UTF-16 and UTF-8 and measures the UTF-8 size without writing. Both
 * converters write through a moving pointer with no bounds check and return its distance from the
 * start, so the caller has to provide the room. On SSE2 builds each loop first tries a whole block
 * of ASCII and drops to the one-character path when the block holds anything else or too little
 * input is left. The length function repeats the encoder's rules for surrogates, so the two have
 * to change together. Malformed input is not an error: it turns into U+FFFD.
 */
#include "webext/utf16.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin::desktop::webext {

// Runs of ASCII go eight units at a time.
std::size_t utf16_to_utf8(const std::uint16_t* in, std::size_t size, std::uint8_t* out) {
  std::uint8_t* w = out;
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    if (size - i >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      // The shift leaves zero for units below 0x80 and at most 0x1FF otherwise, so the signed
      // compare also holds for units from 0x8000 up.
      if (!_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_srli_epi16(units, 7), _mm_setzero_si128()))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(units, units));
        w += 8;
        i += 8;
        continue;
      }
    }
#endif
    char32_t c = in[i++];
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool pair = c <= 0xDBFF && i < size && in[i] >= 0xDC00 && in[i] <= 0xDFFF;
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate consumes only
      // itself, so the unit after it is read afresh.
      c = pair ? 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00) : 0xFFFD;
    }
    if (c < 0x80) {
      *w++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
      *w++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<std::size_t>(w - out);
}

std::size_t utf8_length(const std::uint16_t* in, std::size_t size) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint16_t c = in[i];
    if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      length += 4;
      ++i;
    } else {
      // A lone surrogate lands here too, and U+FFFD also takes three bytes.
      length += 3;
    }
  }
  return length;
}

// Runs of ASCII go sixteen bytes at a time.
std::size_t utf8_to_utf16(const std::uint8_t* in, std::size_t size, std::uint16_t* out) {
  std::uint16_t* w = out;
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    if (size - i >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (!_mm_movemask_epi8(bytes)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
        w += 16;
        i += 16;
        continue;
      }
    }
#endif
    const std::uint8_t b0 = in[i];
    if (b0 < 0x80) {
      *w++ = b0;
      ++i;
      continue;
    }
    // The lead byte's length and the range its second byte must fall in (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    int len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    for (; len && k < static_cast<std::size_t>(len); ++k) {
      if (i + k >= size || in[i + k] < lo || in[i + k] > hi) break;
      c = (c << 6) | (in[i + k] & 0x3F);
      // Only the second byte has a narrowed range; later ones may be any continuation byte.
      lo = 0x80, hi = 0xBF;
    }
    if (!len || k < static_cast<std::size_t>(len)) {
      *w++ = 0xFFFD;
      // The byte that broke the sequence is not skipped: E2 82 41 stops at k = 2 and gives U+FFFD,
      // then "A".
      i += k;
      continue;
    }
    i += k;
    if (c >= 0x10000) {
      *w++ = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      *w++ = static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *w++ = static_cast<std::uint16_t>(c);
    }
  }
  return static_cast<std::size_t>(w - out);
}

}  // namespace quorin::desktop::webext
