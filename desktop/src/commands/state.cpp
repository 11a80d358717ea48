/*
 * Creates the state that commands share and implements the keyed hash of its map of note paths. A
 * default-made hash fills two 64-bit words from the kernel's random source and feeds them, with
 * the path, to SipHash on each lookup. A map must keep the same two words for its whole life,
 * since another key would send stored paths to other buckets.
 */
#include "commands/state.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "quorin/base/os_error.hpp"

namespace quorin::desktop {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Needs n of at most 8, since a shift by 64 or more is undefined. Bytes 01 02 give 0x0201, and n =
// 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < n; ++k) v |= std::uint64_t{p[k]} << (8 * k);
  return v;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) s.absorb(load_le(p + k, 8));
  // The last block runs even when nothing is left over. For 11 bytes the loop takes 8, and this
  // takes the other 3 with 11 in the top byte.
  s.absorb(load_le(p + k, n - k) | (std::uint64_t{n & 0xFF} << 56));
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::array<std::uint64_t, 2> random_key() {
  std::array<std::uint64_t, 2> key{};
  auto* out = reinterpret_cast<unsigned char*>(key.data());
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what is filled.
  while (filled < sizeof key) {
    const ssize_t got = getrandom(out + filled, sizeof key - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random hash key: " + base::last_os_error());
    }
    filled += static_cast<std::size_t>(got);
  }
  return key;
}

}  // namespace

KeyedPathHash::KeyedPathHash() {
  const auto key = random_key();
  k0_ = key[0];
  k1_ = key[1];
}

std::size_t KeyedPathHash::operator()(std::string_view path) const {
  return static_cast<std::size_t>(siphash13(k0_, k1_, path));
}

std::unique_ptr<AppState> make_app_state(audio::AudioSender audio, ProcessSettings settings) {
  auto state = std::make_unique<AppState>();
  **state->audio.lock() = std::move(audio);
  state->settings = settings;
  return state;
}

}  // namespace quorin::desktop
