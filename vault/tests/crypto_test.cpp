/*
 * Checks the vault's cryptographic building blocks against published vectors and at the edges of
 * what they accept. The sealing tests rely on one blob layout, a 12-byte nonce, then the
 * ciphertext, then a 16-byte tag, and tell a blob too short to hold a nonce from one that fails
 * authentication. The key derivation tests cover Argon2id with its limits, HMAC and PBKDF2, and
 * the encoding tests cover base64 and hex. Random keys are used where only the round trip or the
 * error matters, so those tests compare no fixed output.
 */
#include "quorin/vault/crypto.hpp"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

using namespace quorin::vault;
using quorin::vault::testing::key_from_hex;
using quorin::vault::testing::unhex;

namespace {

// All fields but the name are hex, and an empty string stands for zero bytes. The tag is kept
// apart from the ciphertext because the vectors list it so; the test joins them again.
struct GcmCase {
  const char* name;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* aad;
  const char* ciphertext;
  const char* tag;
};

// Test cases 13 to 16 of the published GCM test vectors, the 256-bit key ones.
const GcmCase kGcmCases[] = {
    {"tc13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"tc14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"tc15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"tc16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Gcm, PublishedVectorsSealAndOpen) {
  for (const GcmCase& c : kGcmCases) {
    SCOPED_TRACE(c.name);
    const Key32 key = key_from_hex(c.key);
    const Bytes iv = unhex(c.iv), plain = unhex(c.plaintext), aad = unhex(c.aad);
    // The span has a fixed length of 12, so each iv must hold at least 24 hex digits or the span
    // would read past the buffer.
    auto blob = seal_with_nonce(key, std::span<const std::uint8_t, 12>(iv.data(), 12), plain, aad);
    ASSERT_TRUE(blob);
    // Pins the layout as well as the cipher. For tc14 the blob is 12 + 16 + 16 = 44 bytes.
    EXPECT_EQ(hex_encode(*blob), std::string(c.iv) + c.ciphertext + c.tag);
    EXPECT_EQ(open_sealed(key, *blob, aad).value(), plain);
    // A single zero byte more in the additional data must break authentication, even for tc13 and
    // tc14, where that data was empty. This shows that its length counts too.
    Bytes other_aad = aad;
    other_aad.push_back(0);
    EXPECT_EQ(open_sealed(key, *blob, other_aad).error(), CryptoError::Decryption);
  }
}

TEST(Seal, SizesAndDamage) {
  Key32 key;
  fill_random(key.mutable_span());
  auto empty = seal(key, {});
  ASSERT_TRUE(empty);
  // 12 bytes of nonce and 16 of tag around no ciphertext.
  EXPECT_EQ(empty->size(), 28u);
  EXPECT_TRUE(open_sealed(key, *empty).value().empty());

  // Eleven bytes cannot hold the nonce, so the blob is malformed. From 12 to 27 bytes the nonce is
  // there but the tag is not complete, and that counts as a failed decryption.
  EXPECT_EQ(open_sealed(key, Bytes(11)).error(), CryptoError::MalformedEnvelope);
  EXPECT_EQ(open_sealed(key, Bytes(12)).error(), CryptoError::Decryption);
  EXPECT_EQ(open_sealed(key, Bytes(27)).error(), CryptoError::Decryption);

  const std::string text = "some note text";
  const Bytes blob = seal(key, as_bytes(text), as_bytes("ad")).value();
  EXPECT_EQ(blob.size(), text.size() + 28);
  EXPECT_NE(blob, seal(key, as_bytes(text), as_bytes("ad")).value()) << "a fresh nonce every time";
  // Flips the lowest bit of each byte in turn. The text has 14 bytes, so the 42 positions cover
  // the nonce, the ciphertext and the tag, and damage in any of them must give the same error.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    Bytes bad = blob;
    bad[i] ^= 0x01;
    EXPECT_EQ(open_sealed(key, bad, as_bytes("ad")).error(), CryptoError::Decryption) << "byte " << i;
  }
  Key32 other;
  fill_random(other.mutable_span());
  EXPECT_EQ(open_sealed(other, blob, as_bytes("ad")).error(), CryptoError::Decryption);
}

// Nonces are drawn from a per-thread block of random bytes; forked children must not reuse what
// the parent had drawn and not yet used.
TEST(Seal, ForkedChildrenNeverReuseTheParentsNonces) {
  Key32 key;
  fill_random(key.mutable_span());
  ASSERT_TRUE(seal(key, {}));  // the parent now holds a partly used block
  std::vector<std::string> nonces;
  // The parent seals nothing between the two forks, so both children start from the same inherited
  // block. If a child kept using it, both would draw the same next nonce, and the parent would
  // draw it again below.
  for (int child = 0; child < 2; ++child) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The nonce is the start of the blob, so the first kNonceLen bytes are all the parent needs.
      const Bytes blob = seal(key, {}).value();
      (void)!::write(fds[1], blob.data(), kNonceLen);
      ::_exit(0);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that dies early makes the read return 0 and fail
    // the check instead of hanging.
    std::uint8_t nonce[kNonceLen] = {};
    EXPECT_EQ(::read(fds[0], nonce, kNonceLen), static_cast<ssize_t>(kNonceLen));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    nonces.push_back(hex_encode(nonce));
  }
  // Sealed after both children are done, so this takes the nonce that follows the one drawn before
  // the forks.
  const Bytes mine = seal(key, {}).value();
  nonces.push_back(hex_encode(ByteView(mine).first(kNonceLen)));
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[0], nonces[2]);
  EXPECT_NE(nonces[1], nonces[2]);
}

// Calls the library directly because this vector needs a secret and associated data, which
// derive_key_argon2id has no arguments for.
TEST(Argon2id, Rfc9106VectorThroughTheLibrary) {
  std::uint8_t pwd[32], salt[16], secret[8], ad[12], out[32];
  std::fill(std::begin(pwd), std::end(pwd), 0x01);
  std::fill(std::begin(salt), std::end(salt), 0x02);
  std::fill(std::begin(secret), std::end(secret), 0x03);
  std::fill(std::begin(ad), std::end(ad), 0x04);
  // Zeroed so that the callbacks and flags not set below are null or off.
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = 32;
  ctx.pwd = pwd;
  ctx.pwdlen = 32;
  ctx.salt = salt;
  ctx.saltlen = 16;
  ctx.secret = secret;
  ctx.secretlen = 8;
  ctx.ad = ad;
  ctx.adlen = 12;
  ctx.t_cost = 3;
  // In KiB, and the least that Argon2 takes for 4 lanes, at 8 KiB per lane.
  ctx.m_cost = 32;
  ctx.lanes = 4;
  // The lanes shape the result but the threads do not, so one thread still gives the published
  // output.
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2id_ctx(&ctx), ARGON2_OK);
  EXPECT_EQ(hex_encode(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The parameters are given as memory in KiB, passes and lanes. The last two rows differ only in
// lanes, which shows that the lane count reaches the library.
TEST(Argon2id, ReferenceVectorsThroughOurFunction) {
  struct Case {
    ArgonParams params;
    const char* hex;
  } cases[] = {
      {{65536, 2, 1}, "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"},
      {{256, 2, 1}, "9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe"},
      {{256, 2, 2}, "6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037"},
  };
  for (const Case& c : cases) {
    auto key = derive_key_argon2id(as_bytes("password"), as_bytes("somesalt"), c.params);
    ASSERT_TRUE(key);
    EXPECT_EQ(hex_encode(key->span()), c.hex) << c.params.m_cost << "/" << c.params.p_cost;
  }
}

// Memory must be at least 8 KiB per lane, so 15 with 2 lanes fails and 16 passes; a salt needs 8
// bytes, so 7 fails. The row with 17 lanes has 136 = 8 * 17 KiB, enough memory, so only the lane
// limit can refuse it.
TEST(Argon2id, ParameterChecks) {
  const Bytes salt16(16, 7);
  struct Case {
    ArgonParams params;
    std::size_t salt_len;
    bool ok;
  } cases[] = {
      {{19456, 2, 0}, 16, false},        {{1u << 30, 2, 16777216}, 16, false}, {{19456, 0, 1}, 16, false},
      {{7, 1, 1}, 16, false},            {{15, 1, 2}, 16, false},              {{8, 1, 1}, 16, true},
      {{8, 1, 1}, 7, false},             {{16, 1, 2}, 8, true},
      // The ceiling: as many passes and lanes as a stored file may ask for, and one more.
      {{128, 32, 16}, 16, true},         {{128, 33, 16}, 16, false},           {{136, 1, 17}, 16, false},
  };
  for (const Case& c : cases) {
    auto key = derive_key_argon2id(as_bytes("pw"), Bytes(c.salt_len, 7), c.params);
    EXPECT_EQ(key.has_value(), c.ok) << c.params.m_cost << "/" << c.params.t_cost << "/" << c.params.p_cost
                                     << " salt " << c.salt_len;
    // Every refusal, whether for the costs or for the salt, must come back as the same error.
    if (!key) {
      EXPECT_EQ(key.error(), CryptoError::KeyDerivation);
    }
  }
}

// check_argon_params gets only the numbers, so even the largest values can be tried here without
// deriving a key.
TEST(Argon2id, MemoryCeilingIsCheckedBeforeAnyWork) {
  EXPECT_TRUE(check_argon_params(kMaxArgon));
  EXPECT_TRUE(check_argon_params(kDefaultArgon));
  for (const std::uint32_t m : {kMaxArgon.m_cost + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(check_argon_params({m, 1, 1}).error(), CryptoError::KeyDerivation) << m;
  }
  // What this program writes stays far below the ceiling.
  EXPECT_GE(kMaxArgon.m_cost, 16ull * kDefaultArgon.m_cost);
  // The 16ull makes the product 64 bits wide, so a large default cannot wrap round and pass by
  // accident.
  EXPECT_GE(kMaxArgon.t_cost, 16ull * kDefaultArgon.t_cost);
  EXPECT_GE(kMaxArgon.p_cost, 16ull * kDefaultArgon.p_cost);
}

// The keys have 20, 4 and 131 bytes. The last is longer than the 64-byte block of SHA-256, so HMAC
// hashes it first, which is a separate path.
TEST(Hmac, Rfc4231Cases) {
  EXPECT_EQ(hex_encode(hmac_sha256(Bytes(20, 0x0b), as_bytes("Hi There")).span()),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex_encode(hmac_sha256(as_bytes("Jefe"), as_bytes("what do ya want for nothing?")).span()),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex_encode(hmac_sha256(Bytes(131, 0xaa), as_bytes("Test Using Larger Than Block-Size Key - Hash Key First"))
                           .span()),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// PBKDF2 computes each output block on its own, and a SHA-256 block is 32 bytes, so asking for a
// longer output does not change the first 32 bytes.
TEST(Pbkdf2, PublishedVectors) {
  // RFC 7914 section 11 lists 64-byte outputs; the first 32 bytes are the 32-byte output.
  EXPECT_EQ(hex_encode(derive_key_pbkdf2(as_bytes("passwd"), as_bytes("salt"), 1).span()),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  EXPECT_EQ(hex_encode(derive_key_pbkdf2(as_bytes("Password"), as_bytes("NaCl"), 80000).span()),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
  EXPECT_EQ(hex_encode(derive_key_pbkdf2(as_bytes("password"), as_bytes("salt"), 4096).span()),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

// Lengths 0 to 6 meet each kind of ending twice or more: no padding, one "=" and two.
TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
    const Bytes decoded = base64_decode(encoded).value();
    EXPECT_EQ(as_text(decoded), plain);
  }
  // 20 bytes are six groups of three and two left over: 24 + 4 = 28 characters, one of them "=".
  // 16 bytes leave one over and so end in "==".
  EXPECT_EQ(base64_encode(Bytes(20)).size(), 28u);
  EXPECT_TRUE(base64_encode(Bytes(20)).ends_with("A="));
  EXPECT_TRUE(base64_encode(Bytes(16)).ends_with("A=="));
  EXPECT_EQ(base64_encode(Bytes(32)).size(), 44u);
}

// Space, tab, line feed, form feed and carriage return are skipped, and padding may be left out.
// Padding does not end the input either: "QQ==QQ==" decodes like "QQQQ", to three bytes.
TEST(Base64, LenientDecoding) {
  const std::pair<std::string, std::string> ok[] = {
      {"QQ==", "A"},
      {"Q Q", "A"},
      {"QUJD\nREVG", "ABCDEF"},
      {"QQ==QQ==", std::string(as_text(base64_decode("QQQQ").value()))},
      {"QUJDR", "ABC"},   // a lone fifth character yields nothing
      {"QR==", "A"},      // leftover bits are ignored
      {"\t\r\f Q\nQ", "A"},
  };
  // In "QR==" the 12 bits are 010000 010001; the first eight make 'A' and the last four are
  // dropped. The fifth character of "QUJDR" brings only 6 bits, too few for a byte.
  for (const auto& [text, bytes] : ok) {
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(as_text(*decoded), bytes) << text;
  }
  EXPECT_EQ(base64_decode("QQQQ").value().size(), 3u);
  // The "-" and "_" of the URL alphabet are refused, and so is the vertical tab, although the
  // other white space passes.
  for (const char* bad : {"QQ-Q", "QQ_Q", "QQ.Q", "QQ\vQ", "Q\xC3\xA9Q"}) {
    EXPECT_EQ(base64_decode(bad).error(), CryptoError::MalformedEnvelope) << bad;
  }
}

// Each byte gives two digits, so 0x00 becomes "00" and the length is always twice the input.
TEST(Hex, Lowercase) {
  const Bytes b = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(hex_encode(b), "00abff");
  EXPECT_EQ(hex_encode({}), "");
}

}  // namespace
