/*
 * Seals and opens byte strings with AES-256-GCM, derives keys with Argon2id and PBKDF2, and
 * supplies HMAC, random bytes, base64 and hex. seal draws a nonce from a per-thread pool and
 * passes it to seal_with_nonce, which writes nonce, ciphertext and tag in one buffer; open_sealed
 * takes the same layout apart. Sealing, opening, Argon2id and base64 decoding return a CryptoError
 * on failure, while PBKDF2, HMAC and the random source abort the process, so their callers have no
 * error to handle.
 */
#include "quorin/vault/crypto.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorin::vault {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_cipher_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// Fetched once: naming the cipher by EVP_aes_256_gcm() makes OpenSSL 3 look it up on every init,
// which costs a fifth of the time of sealing a 16 KiB note.
const EVP_CIPHER* aes_256_gcm() {
  // The static is initialised once even when threads race, and the fetched cipher is kept until
  // the process ends. If the fetch gives null, the slower lookup still works.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher ? cipher : EVP_aes_256_gcm();
}

// Narrows without a check, so n must fit an int; update_chunked ensures this by capping each piece
// at 2^30 bytes.
int as_int(std::size_t n) { return static_cast<int>(n); }

// OpenSSL's update calls take int lengths; feed larger inputs in pieces.
constexpr std::size_t kMaxChunk = 1u << 30;

// A null out marks the input as associated data, which GCM authenticates without producing output.
// For text, GCM yields as many bytes as it takes, so done serves as the offset on both sides and
// written can be ignored. Empty input makes no call and counts as success.
template <class Update>
bool update_chunked(Update update, std::uint8_t* out, ByteView in) {
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t n = std::min(kMaxChunk, in.size() - done);
    int written = 0;
    if (update(out ? out + done : nullptr, &written, in.data() + done, as_int(n)) != 1) return false;
    done += n;
  }
  return true;
}

// Nonces come from a per-thread block of OS random bytes: one getrandom call per seal costs a fifth
// of sealing a 16 KiB note. The block lives in a page the kernel wipes in a forked child, so a
// child never reuses its parent's nonces. Keys and salts are always drawn directly.
class NoncePool {
 public:
  // A failed mapping leaves page_ null, and take then asks the OS for each nonce directly.
  NoncePool() {
    void* p = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    // Without wipe-on-fork a child would inherit the unused bytes and hand out the same nonces as
    // its parent, so the pool is given up when the kernel refuses the flag.
    if (::madvise(p, kPage, MADV_WIPEONFORK) != 0) {
      ::munmap(p, kPage);
      return;
    }
    page_ = static_cast<std::uint8_t*>(p);
  }
  NoncePool(const NoncePool&) = delete;
  NoncePool& operator=(const NoncePool&) = delete;
  ~NoncePool() {
    if (page_) ::munmap(page_, kPage);
  }

  void take(std::span<std::uint8_t, kNonceLen> out) {
    if (!page_) return fill_random(out);
    // The first bytes of the page count what is left; a wiped page reads as empty.
    std::size_t left = 0;
    std::memcpy(&left, page_, sizeof left);
    // A remainder too short for one nonce is overwritten by the refill. With an 8-byte header and
    // 12-byte nonces, the 4088 random bytes give 340 nonces and leave 8 bytes over.
    if (left < out.size()) {
      fill_random(std::span<std::uint8_t>(page_ + kHeader, kPage - kHeader));
      left = kPage - kHeader;
    }
    // Unused bytes sit at the end of the page, so the count alone gives the position: with 4088
    // left, reading starts at offset 8, just behind the header.
    std::uint8_t* from = page_ + kPage - left;
    std::memcpy(out.data(), from, out.size());
    // Bytes handed out are cleared, so a used nonce does not stay in the pool.
    std::memset(from, 0, out.size());
    left -= out.size();
    std::memcpy(page_, &left, sizeof left);
  }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kHeader = sizeof(std::size_t);
  std::uint8_t* page_ = nullptr;
};

void fill_nonce(std::span<std::uint8_t, kNonceLen> out) {
  // One pool per thread means take needs no lock.
  thread_local NoncePool pool;
  pool.take(out);
}

}  // namespace

std::string_view crypto_error_text(CryptoError error) {
  switch (error) {
    case CryptoError::KeyDerivation: return "key derivation failed";
    case CryptoError::Encryption: return "encryption failed";
    case CryptoError::Decryption: return "decryption failed (wrong key or corrupt data)";
    case CryptoError::MalformedEnvelope: return "malformed ciphertext envelope";
  }
  return "malformed ciphertext envelope";
}

// The caller must not use a nonce twice with the same key: GCM would then leak the XOR of the two
// plaintexts and lose its protection against forgery.
std::expected<Bytes, CryptoError> seal_with_nonce(const Key32& key, std::span<const std::uint8_t, kNonceLen> nonce,
                                                  ByteView plaintext, ByteView associated_data) {
  CipherCtx ctx = new_cipher_ctx();
  if (!ctx) return std::unexpected(CryptoError::Encryption);
  // GCM ciphertext is as long as the plaintext, so the final size is known here and the later
  // steps write straight into place.
  Bytes out(kNonceLen + plaintext.size() + kTagLen);
  std::memcpy(out.data(), nonce.data(), kNonceLen);
  EVP_CIPHER_CTX* c = ctx.get();
  if (EVP_EncryptInit_ex(c, aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
    return std::unexpected(CryptoError::Encryption);
  auto update = [c](std::uint8_t* o, int* n, const std::uint8_t* i, int len) {
    return EVP_EncryptUpdate(c, o, n, i, len);
  };
  // GCM requires the associated data before the first byte of text; swapping these two calls would
  // break sealing.
  if (!update_chunked(update, nullptr, associated_data)) return std::unexpected(CryptoError::Encryption);
  if (!update_chunked(update, out.data() + kNonceLen, plaintext)) return std::unexpected(CryptoError::Encryption);
  int tail = 0;
  // Writes no bytes in GCM, but it completes the tag, so it has to run before the tag is read.
  if (EVP_EncryptFinal_ex(c, out.data() + kNonceLen + plaintext.size(), &tail) != 1)
    return std::unexpected(CryptoError::Encryption);
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagLen, out.data() + kNonceLen + plaintext.size()) != 1)
    return std::unexpected(CryptoError::Encryption);
  return out;
}

std::expected<Bytes, CryptoError> seal(const Key32& key, ByteView plaintext, ByteView associated_data) {
  std::array<std::uint8_t, kNonceLen> nonce{};
  fill_nonce(nonce);
  return seal_with_nonce(key, nonce, plaintext, associated_data);
}

std::expected<Bytes, CryptoError> open_sealed(const Key32& key, ByteView blob, ByteView associated_data) {
  // A blob too short for a nonce is malformed, while one that has a nonce but lacks room for the
  // rest is reported as failed decryption. The second check also keeps the subtraction below from
  // wrapping.
  if (blob.size() < kNonceLen) return std::unexpected(CryptoError::MalformedEnvelope);
  if (blob.size() < kSealOverhead) return std::unexpected(CryptoError::Decryption);
  const std::size_t text_len = blob.size() - kSealOverhead;
  const std::uint8_t* nonce = blob.data();
  ByteView ciphertext = blob.subspan(kNonceLen, text_len);
  // Copied because the OpenSSL control call takes a non-const pointer, while blob is read-only.
  Bytes tag(blob.end() - kTagLen, blob.end());

  CipherCtx ctx = new_cipher_ctx();
  if (!ctx) return std::unexpected(CryptoError::Decryption);
  EVP_CIPHER_CTX* c = ctx.get();
  if (EVP_DecryptInit_ex(c, aes_256_gcm(), nullptr, key.data(), nonce) != 1)
    return std::unexpected(CryptoError::Decryption);
  auto update = [c](std::uint8_t* o, int* n, const std::uint8_t* i, int len) {
    return EVP_DecryptUpdate(c, o, n, i, len);
  };
  Bytes plain(text_len);
  if (!update_chunked(update, nullptr, associated_data) || !update_chunked(update, plain.data(), ciphertext))
    return std::unexpected(CryptoError::Decryption);
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1)
    return std::unexpected(CryptoError::Decryption);
  int tail = 0;
  // Until this call compares the tags, the decrypted bytes are unverified. On a mismatch they are
  // wiped and not returned, and a wrong key, altered data and different associated data all look
  // the same to the caller.
  if (EVP_DecryptFinal_ex(c, plain.data() + text_len, &tail) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(CryptoError::Decryption);
  }
  return plain;
}

// The costs can come from the text of a protected note, so the upper bounds limit the memory and
// time a derivation may take.
std::expected<void, CryptoError> check_argon_params(const ArgonParams& p) {
  if (p.p_cost < 1 || p.p_cost > kMaxArgon.p_cost) return std::unexpected(CryptoError::KeyDerivation);
  if (p.t_cost == 0 || p.t_cost > kMaxArgon.t_cost || p.m_cost > kMaxArgon.m_cost)
    return std::unexpected(CryptoError::KeyDerivation);
  // Argon2 needs at least 8 KiB for each lane: p_cost 4 requires m_cost 32 or more. The product is
  // formed in 64 bits so that it cannot overflow.
  if (p.m_cost < 8 || static_cast<std::uint64_t>(p.m_cost) < 8ull * p.p_cost)
    return std::unexpected(CryptoError::KeyDerivation);
  return {};
}

// The costs are checked before argon2 allocates anything. The same secret, salt and costs give the
// same key, so whoever stores the salt must store the costs as well.
std::expected<Key32, CryptoError> derive_key_argon2id(ByteView secret, ByteView salt, const ArgonParams& params) {
  if (auto ok = check_argon_params(params); !ok) return std::unexpected(ok.error());
  if (secret.size() > ARGON2_MAX_PWD_LENGTH || salt.size() > ARGON2_MAX_SALT_LENGTH)
    return std::unexpected(CryptoError::KeyDerivation);
  // argon2 takes non-const pointers but only reads the password and salt.
  Bytes pwd(secret.begin(), secret.end());
  Bytes salt_copy(salt.begin(), salt.end());
  Key32 key;
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(Key32::size());
  ctx.pwd = pwd.empty() ? nullptr : pwd.data();
  ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
  ctx.salt = salt_copy.empty() ? nullptr : salt_copy.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt_copy.size());
  ctx.t_cost = params.t_cost;
  ctx.m_cost = params.m_cost;
  ctx.lanes = params.p_cost;
  // Lanes are part of the result, threads are not: one thread works through the lanes in turn and
  // gets the same key.
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  // The password copy is wiped before rc is looked at, so the failure path clears it too.
  OPENSSL_cleanse(pwd.data(), pwd.size());
  if (rc != ARGON2_OK) return std::unexpected(CryptoError::KeyDerivation);
  return key;
}

Key32 derive_key_pbkdf2(ByteView secret, ByteView salt, std::uint32_t iterations) {
  Key32 key;
  // Only a failed allocation inside OpenSSL makes this fail; there is no sensible recovery.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), as_int(secret.size()), salt.data(),
                        as_int(salt.size()), static_cast<int>(iterations), EVP_sha256(), Key32::size(),
                        key.data()) != 1) {
    std::fputs("PBKDF2 failed inside OpenSSL\n", stderr);
    std::abort();
  }
  return key;
}

Key32 hmac_sha256(ByteView key, ByteView message) {
  Key32 out;
  unsigned int len = 0;
  // An empty span may carry a null pointer; this byte gives HMAC a valid address, and with length
  // zero it is not read.
  static const std::uint8_t kEmpty = 0;
  if (!HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), as_int(key.size()),
            message.empty() ? &kEmpty : message.data(), message.size(), out.data(), &len) ||
      len != Key32::size()) {
    std::fputs("HMAC-SHA-256 failed inside OpenSSL\n", stderr);
    std::abort();
  }
  return out;
}

// getrandom may deliver less than was asked for or be interrupted by a signal, so the loop
// continues until the buffer is full. Other errors abort, because going on would mean keys or
// nonces that are not random.
void fill_random(std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::getrandom(buf.data() + done, buf.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "OS CSRNG unavailable: getrandom failed: %s\n", std::strerror(errno));
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Padding is skipped like white space, so it is optional and its place in the text is not checked.
bool dropped_by_decoder(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=';
}
}  // namespace

std::string base64_encode(ByteView in) {
  std::string out;
  base64_append(out, in);
  return out;
}

void base64_append(std::string& out, ByteView in) {
  // Written through a pointer into room made once, left unfilled until then: appending a character
  // at a time checked the capacity four times per three bytes, which a data: URI of a recording
  // pays millions of times.
  const std::size_t start = out.size();
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  const std::size_t length = start + (in.size() + 2) / 3 * 4;
  // The length is the one asked for, not the operation's argument: this library passes the room
  // it made there, which can be more.
  out.resize_and_overwrite(length, [&](char* text, std::size_t) {
    // The text already in out lies before start and stays as it is.
    char* at = text + start;
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
      const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
      *at++ = kAlphabet[(v >> 18) & 63];
      *at++ = kAlphabet[(v >> 12) & 63];
      *at++ = kAlphabet[(v >> 6) & 63];
      *at++ = kAlphabet[v & 63];
    }
    // One or two bytes may remain, and missing bits count as zero: the single byte 0x4D becomes
    // "TQ==", and 0x4D 0x61 becomes "TWE=".
    const std::size_t rest = in.size() - i;
    if (rest > 0) {
      const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
      *at++ = kAlphabet[(v >> 18) & 63];
      *at++ = kAlphabet[(v >> 12) & 63];
      *at++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      *at = '=';
    }
    return length;
  });
}

// Collects six bits per character in acc and emits three bytes after every fourth. A character
// outside the alphabet that is not skipped fails the whole text.
std::expected<Bytes, CryptoError> base64_decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int in_group = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (dropped_by_decoder(c)) continue;
    const int v = base64_value(c);
    if (v < 0) return std::unexpected(CryptoError::MalformedEnvelope);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++in_group == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      in_group = 0;
    }
  }
  // A short last group yields its whole bytes; leftover bits are ignored.
  if (in_group == 2) {
    // Two characters hold 12 bits, one byte and 4 spare: "TQ" gives 19 * 64 + 16 = 1232, and 1232
    // >> 4 is 0x4D. Three characters hold 18 bits, two bytes and 2 spare. A lone character holds
    // no whole byte and adds nothing.
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (in_group == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

std::string hex_encode(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace quorin::vault
