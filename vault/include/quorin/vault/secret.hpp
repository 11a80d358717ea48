/*
 * Gives key bytes a single owner: code hands them on by move or lends them through data() and the
 * fixed-size spans, which are valid only while the object lives and show zeros once it has been
 * moved from.
 */
#pragma once
// Key material: fixed-size byte arrays that cannot be copied and are overwritten with zeros when
// they are dropped or moved from.
#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorin::vault {

template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() { bytes_.fill(0); }
  explicit SecretBytes(std::span<const std::uint8_t, N> from) {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = from[i];
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  // Moving an object onto itself must do nothing, because the wipe of the source would otherwise
  // erase the key being kept.
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  std::span<std::uint8_t, N> mutable_span() { return std::span<std::uint8_t, N>(bytes_); }

 private:
  // OPENSSL_cleanse is used since a plain memset on a dying object may be optimised away.
  void wipe() { OPENSSL_cleanse(bytes_.data(), N); }
  std::array<std::uint8_t, N> bytes_;
};

using Key32 = SecretBytes<32>;

}  // namespace quorin::vault
