/*
 * Tests the one-line text form of a password-protected note: a fixed prefix, the Argon2id costs,
 * the salt and the sealed text, with colons between them. The tests make an envelope, change one
 * part of it and check whether opening gives the text back or which error it gives. Protecting
 * picks a new salt, while resealing reuses the key and salt it is handed. The helpers find the
 * parts by offset, counting from the 15 characters of the prefix.
 */
#include "quorin/vault/envelope.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quorin::vault;

namespace {

// An envelope with cheap parameters so the table below runs fast.
std::string cheap_envelope(std::string_view plaintext, std::string_view password) {
  // The costs set here are written into the envelope and used again on opening, so they must match
  // the ones passed to derive_key_argon2id below.
  NoteKey key;
  fill_random(key.salt);
  key.m_cost = 8;
  key.t_cost = 1;
  key.p_cost = 1;
  key.key = derive_key_argon2id(as_bytes(password), key.salt, {8, 1, 1}).value();
  return reseal_protected_note(key, plaintext).value();
}

// The prefix takes up positions 0 to 14, so the costs start at 15 and run to the next colon:
// "QUORIN-ENC:v3n:8,1,1:" gives "8,1,1".
std::string params_of(const std::string& env) { return env.substr(15, env.find(':', 15) - 15); }

// Keeps the salt and the sealed part as they were, so the outcome depends on the new cost text
// alone.
std::string with_params(const std::string& env, const std::string& params) {
  return std::string(kNoteEnvelopePrefix) + params + env.substr(env.find(':', 15));
}

TEST(NoteEnvelope, ProtectOpenReseal) {
  auto protectedNote = protect_note("# Secret\nline", "pw");
  ASSERT_TRUE(protectedNote);
  const std::string& env = protectedNote->text;
  EXPECT_TRUE(env.starts_with("QUORIN-ENC:v3n:19456,2,1:"));
  EXPECT_EQ(env.find('\n'), std::string::npos);
  // The salt starts at 15 + 9 + 1 = 25, after the prefix, "19456,2,1" and a colon.
  const std::size_t second_colon = env.find(':', 25);
  EXPECT_EQ(second_colon - 25, 24u) << "a 16-byte salt is 24 base64 characters";

  auto opened = open_protected_note(env, "pw");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text, "# Secret\nline");
  const NoteKey& a = protectedNote->key;
  const NoteKey& b = opened->key;
  EXPECT_EQ(hex_encode(a.key.span()), hex_encode(b.key.span()));
  EXPECT_EQ(a.salt, b.salt);
  EXPECT_EQ((std::array{b.m_cost, b.t_cost, b.p_cost}), (std::array<std::uint32_t, 3>{19456, 2, 1}));

  EXPECT_EQ(open_protected_note(env, "PW").error(), CryptoError::Decryption);

  const std::string resealed = reseal_protected_note(a, "changed").value();
  // Resealing keeps the costs and the salt, so the text is the same through the second colon and
  // the old password still opens it. Only the sealed part changes.
  EXPECT_EQ(resealed.substr(0, second_colon + 1), env.substr(0, second_colon + 1));
  EXPECT_NE(resealed.substr(second_colon), env.substr(second_colon));
  EXPECT_EQ(open_protected_note(resealed, "pw").value().text, "changed");

  auto other = protect_note("# Secret\nline", "pw");
  EXPECT_NE(hex_encode(other->key.key.span()), hex_encode(a.key.span())) << "another salt, another key";
}

TEST(NoteEnvelope, EmptyNoteAndWhiteSpace) {
  const std::string env = cheap_envelope("", "pw");
  EXPECT_EQ(open_protected_note(env, "pw").value().text, "");
  // White space is allowed after the envelope but not in front of it, where the prefix must come
  // first.
  EXPECT_EQ(open_protected_note("\r\n " + env, "pw").error(), CryptoError::MalformedEnvelope);
  EXPECT_FALSE(is_protected_note(" " + env));
  EXPECT_TRUE(open_protected_note(env + "\r\n  \t", "pw"));
  // is_protected_note looks at the prefix alone, so it accepts this text, which
  // open_protected_note refuses below.
  EXPECT_TRUE(is_protected_note("QUORIN-ENC:v3n:"));
  EXPECT_FALSE(is_protected_note("QUORIN-ENC:v3n"));
  EXPECT_FALSE(is_protected_note("QUORIN-ENC:v1:abc"));
  EXPECT_EQ(open_protected_note("QUORIN-ENC:v3n:", "pw").error(), CryptoError::MalformedEnvelope);
}

TEST(NoteEnvelope, ParsingTable) {
  const std::string env = cheap_envelope("text", "pw");
  ASSERT_EQ(params_of(env), "8,1,1");
  // "8,1,1" and its colon are 6 characters, so the salt starts at 21 and the search finds the
  // colon behind it. The assertion above guards these offsets.
  const std::size_t c2 = env.find(':', 15 + 6);
  const std::string head = env.substr(0, c2 + 1);  // through the second ":"
  const std::string sealed = env.substr(c2 + 1);
  const std::string salt_at = env.substr(0, 15 + 6);
  struct Case {
    std::string name;
    std::string text;
    // Without a value, the envelope must open and give "text".
    std::optional<CryptoError> error;
  } cases[] = {
      {"plus sign", with_params(env, "+8,1,1"), std::nullopt},
      {"extra piece ignored", with_params(env, "8,1,1,7"), std::nullopt},
      {"extra garbage piece ignored", with_params(env, "8,1,1,x"), std::nullopt},
      {"space inside", with_params(env, "8, 1,1"), CryptoError::MalformedEnvelope},
      {"two pieces", with_params(env, "8,1"), CryptoError::MalformedEnvelope},
      {"empty third piece", with_params(env, "8,1,"), CryptoError::MalformedEnvelope},
      {"empty parameters", with_params(env, ""), CryptoError::MalformedEnvelope},
      {"above u32", with_params(env, "4294967296,1,1"), CryptoError::MalformedEnvelope},
      {"minus", with_params(env, "-8,1,1"), CryptoError::MalformedEnvelope},
      {"tCost 0", with_params(env, "19456,0,1"), CryptoError::KeyDerivation},
      {"mCost 7", with_params(env, "7,2,1"), CryptoError::KeyDerivation},
      {"tCost above the ceiling", with_params(env, "8,4294967295,1"), CryptoError::KeyDerivation},
      {"tCost 33", with_params(env, "8,33,1"), CryptoError::KeyDerivation},
      {"mCost above the ceiling", with_params(env, "1048577,1,1"), CryptoError::KeyDerivation},
      {"mCost of 4 TiB", with_params(env, "4294967295,1,1"), CryptoError::KeyDerivation},
      {"pCost 17", with_params(env, "1024,1,17"), CryptoError::KeyDerivation},
      {"salt of 15 bytes", salt_at + base64_encode(Bytes(15)) + ":" + sealed, CryptoError::MalformedEnvelope},
      {"salt of 17 bytes", salt_at + base64_encode(Bytes(17)) + ":" + sealed, CryptoError::MalformedEnvelope},
      {"no third part", env.substr(0, c2), CryptoError::MalformedEnvelope},
      {"empty sealed part", head, CryptoError::MalformedEnvelope},
      {"colon in sealed part", head + sealed.substr(0, 8) + ":" + sealed.substr(8), CryptoError::MalformedEnvelope},
      {"line breaks in sealed part", head + sealed.substr(0, 8) + "\n" + sealed.substr(8), std::nullopt},
      {"one flipped character", head + (sealed[0] == 'A' ? "B" : "A") + sealed.substr(1), CryptoError::Decryption},
  };
  // Text that cannot be read is malformed, while costs that can be read but break a limit fail in
  // key derivation. So 4294967296 is malformed because it exceeds 32 bits, and 4294967295 is read
  // and then refused as too much memory. A flipped first character of the sealed part is still
  // valid base64 and changes the nonce, so only authentication notices it.
  for (const Case& c : cases) {
    auto r = open_protected_note(c.text, "pw");
    if (!c.error) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->text, "text") << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    }
  }
}

// Sealing takes any bytes. The check comes on opening, after the decryption has succeeded, so the
// error is the malformed one and not Decryption.
TEST(NoteEnvelope, PlaintextMustBeUtf8) {
  const std::string env = cheap_envelope("\xFF\xFE", "pw");
  EXPECT_EQ(open_protected_note(env, "pw").error(), CryptoError::MalformedEnvelope);
}

// One leading plus and leading zeros are accepted, but no white space or other base. The last bad
// value does not even fit 64 bits, so it must not wrap round to something valid.
TEST(NoteEnvelope, U32Field) {
  EXPECT_EQ(parse_u32_field("4294967295").value(), 4294967295u);
  EXPECT_EQ(parse_u32_field("+0").value(), 0u);
  EXPECT_EQ(parse_u32_field("007").value(), 7u);
  for (const char* bad : {"", "+", "++1", " 1", "1 ", "0x10", "99999999999999999999"})
    EXPECT_FALSE(parse_u32_field(bad)) << bad;
}

}  // namespace
