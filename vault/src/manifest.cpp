/*
 * Creates, opens and re-keys a vault around one random data key. That key is stored in the JSON
 * manifest twice, sealed once under a key derived from the passphrase and once under a key derived
 * from the recovery code, so either secret recovers the same data key. Opening reads the manifest,
 * derives a wrapping key from the chosen secret and its salt, unwraps the data key and builds a
 * handle, which is handed out once the audit line is written. Changing the passphrase therefore
 * rewrites one salt and one wrap, and the stored notes stay as they are.
 */
#include "quorin/vault/manifest.hpp"

#include <sys/stat.h>

#include <array>

#include "quorin/base/file_io.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/vault/storage.hpp"
#include "strict_json.hpp"

namespace quorin::vault {
namespace {

// Both labels are mixed into stored results: one into the key behind the file names, the other
// into each sealed data key. Changing either would make existing vaults unreadable, so a change in
// length, such as a counted terminating zero, stops the build.
static_assert(kNameKeyLabel.size() == 24 && kKeyWrapAd.size() == 3);

template <class T>
std::unexpected<VaultError> json_error(const std::expected<T, std::string>& r) {
  return std::unexpected(VaultError::json(r.error()));
}

VaultResult<ArgonParams> parse_argon(const nlohmann::json& object) {
  auto m = detail::u32_member(object, "mCost");
  if (!m) return json_error(m);
  auto t = detail::u32_member(object, "tCost");
  if (!t) return json_error(t);
  auto p = detail::u32_member(object, "pCost");
  if (!p) return json_error(p);
  return ArgonParams{*m, *t, *p};
}

std::array<std::uint8_t, 16> random_salt() {
  std::array<std::uint8_t, 16> salt{};
  fill_random(salt);
  return salt;
}

// Passes the handle on only if the audit line could be written, so a vault is not opened or
// created for the caller without a log entry.
VaultResult<VaultHandle> audited(VaultHandle handle, std::string_view action) {
  if (auto ok = append_audit(handle.root, action); !ok) return std::unexpected(ok.error());
  return handle;
}

VaultResult<VaultHandle> open_with_secret(std::string_view root, std::string_view secret, bool recovery) {
  auto manifest = read_manifest(root);
  if (!manifest) return std::unexpected(manifest.error());
  // The salt picked here and the wrapped key picked below must belong to the same secret. Mixing
  // the pairs would derive a key that cannot open the wrap.
  auto wrapping = derive_wrapping_key(manifest->argon, secret, recovery ? manifest->rec_salt : manifest->pass_salt);
  if (!wrapping) return std::unexpected(wrapping.error());
  auto data_key =
      unwrap_data_key(*wrapping, recovery ? manifest->wrapped_by_recovery : manifest->wrapped_by_pass);
  if (!data_key) return std::unexpected(data_key.error());
  return audited(make_vault_handle(std::string(root), std::move(*data_key)),
                 recovery ? "vault-recover" : "vault-unlock");
}

}  // namespace

// Uses lstat, so a symbolic link at the manifest path counts as a vault even when its target is
// missing, and create_vault will refuse to write there.
bool vault_present(std::string_view root) {
  struct stat st {};
  return ::lstat(manifest_path(root).c_str(), &st) == 0;
}

std::string serialize_manifest(const Manifest& m) {
  // Builds one member line. With a two-space indent, key "v", value "1" and last false it gives `
  // "v": 1,` and a line break; last must be true for the final member of an object, as JSON allows
  // no trailing comma.
  auto line = [](std::string_view indent, std::string_view key, const std::string& value, bool last) {
    std::string out(indent);
    out += json_quote(key);
    out += ": ";
    out += value;
    if (!last) out += ',';
    out += '\n';
    return out;
  };
  std::string out = "{\n";
  out += line("  ", "v", std::to_string(m.v), false);
  out += line("  ", "kdf", json_quote(m.kdf), false);
  out += "  \"argon\": {\n";
  out += line("    ", "mCost", std::to_string(m.argon.m_cost), false);
  out += line("    ", "tCost", std::to_string(m.argon.t_cost), false);
  out += line("    ", "pCost", std::to_string(m.argon.p_cost), true);
  out += "  },\n";
  out += line("  ", "passSalt", json_quote(m.pass_salt), false);
  out += line("  ", "recSalt", json_quote(m.rec_salt), false);
  out += line("  ", "wrappedByPass", json_quote(m.wrapped_by_pass), false);
  out += line("  ", "wrappedByRecovery", json_quote(m.wrapped_by_recovery), true);
  out.pop_back();  // the file ends with "}" and no line break
  out += "\n}";
  return out;
}

// Stops at the first member that is missing or has the wrong type. The salts and wrapped keys stay
// in base64 here, so bad base64 comes to light later, when a key is derived or unwrapped.
VaultResult<Manifest> parse_manifest(std::string_view text) {
  auto object = detail::parse_strict_object(text);
  if (!object) return json_error(object);
  const nlohmann::json& o = *object;
  Manifest m;
  auto v = detail::u32_member(o, "v");
  if (!v) return json_error(v);
  auto kdf = detail::string_member(o, "kdf");
  if (!kdf) return json_error(kdf);
  auto argon_object = detail::object_member(o, "argon");
  if (!argon_object) return json_error(argon_object);
  auto argon = parse_argon(**argon_object);
  if (!argon) return std::unexpected(argon.error());
  // The two arrays run in parallel: keys[i] is read into the field texts[i] points at, so both
  // must be changed together, along with the loop bound.
  std::string* texts[] = {&m.pass_salt, &m.rec_salt, &m.wrapped_by_pass, &m.wrapped_by_recovery};
  const std::string_view keys[] = {"passSalt", "recSalt", "wrappedByPass", "wrappedByRecovery"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto s = detail::string_member(o, keys[i]);
    if (!s) return json_error(s);
    *texts[i] = std::move(*s);
  }
  m.v = *v;
  m.kdf = std::move(*kdf);
  m.argon = *argon;
  return m;
}

VaultResult<Manifest> read_manifest(std::string_view root) {
  // Checked first so that a missing manifest is reported as NoVault and not as a general read
  // error.
  if (!vault_present(root)) return std::unexpected(VaultError::of(VaultErrorKind::NoVault));
  auto text = base::read_text_file(manifest_path(root));
  if (!text) return std::unexpected(VaultError::io(text.error()));
  return parse_manifest(*text);
}

VaultResult<void> write_manifest(std::string_view root, const Manifest& manifest) {
  if (auto ok = create_vault_dir(quorin_dir(root)); !ok) return ok;
  return write_atomic(manifest_path(root), serialize_manifest(manifest));
}

VaultHandle make_vault_handle(std::string root, Key32 data_key) {
  // Must be computed before data_key is moved away in the next statement. It depends on nothing
  // but the data key and a fixed label, so file names stay the same after a passphrase change.
  Key32 name_key = hmac_sha256(data_key.span(), as_bytes(kNameKeyLabel));
  return VaultHandle{std::move(root), std::move(data_key), std::move(name_key)};
}

// Takes the salt in the base64 form the manifest holds. Creating, opening and rotating all come
// through here, so the same secret, salt and parameters lead to the same key each time.
VaultResult<Key32> derive_wrapping_key(const ArgonParams& params, std::string_view secret, std::string_view salt_b64) {
  auto salt = base64_decode(salt_b64);
  if (!salt) return std::unexpected(VaultError::from(salt.error()));
  auto key = derive_key_argon2id(as_bytes(secret), *salt, params);
  if (!key) return std::unexpected(VaultError::from(key.error()));
  return std::move(*key);
}

VaultResult<Key32> unwrap_data_key(const Key32& wrapping_key, std::string_view wrapped_b64) {
  auto blob = base64_decode(wrapped_b64);
  if (!blob) return std::unexpected(VaultError::from(blob.error()));
  auto plain = open_sealed(wrapping_key, *blob, as_bytes(kKeyWrapAd));
  // Any failure to open the blob is reported as WrongSecret, since a wrong passphrase shows itself
  // in just this way.
  if (!plain) return std::unexpected(VaultError::of(VaultErrorKind::WrongSecret));
  return key_from_bytes(*plain, "DEK length");
}

// Empties the caller's buffer whatever its length. The key has to be copied out before the wipe,
// which is why the result is built first and returned last.
VaultResult<Key32> key_from_bytes(Bytes& bytes, std::string_view corrupt_detail) {
  VaultResult<Key32> out = std::unexpected(VaultError::corrupt(std::string(corrupt_detail)));
  if (bytes.size() == Key32::size()) out = Key32(std::span<const std::uint8_t, 32>(bytes.data(), 32));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

VaultResult<std::string> wrap_data_key(const Key32& wrapping_key, const Key32& data_key) {
  auto blob = seal(wrapping_key, data_key.span(), as_bytes(kKeyWrapAd));
  if (!blob) return std::unexpected(VaultError::from(blob.error()));
  return base64_encode(*blob);
}

// Keeps the letters and digits of the base64 text, raises them to upper case, stops at 24 and puts
// a hyphen between groups of four. A full code is 6 groups and 5 hyphens, 29 characters; "aB+9x"
// would contribute AB9X. If many characters are dropped the code is shorter, and its last group
// may hold fewer than four.
std::string make_recovery_code(std::span<const std::uint8_t, 20> random) {
  std::string letters;
  for (const char c : base64_encode(random)) {
    if (letters.size() == 24) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      letters += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string code;
  for (std::size_t i = 0; i < letters.size(); i += 4) {
    if (i > 0) code += '-';
    code += letters.substr(i, 4);
  }
  return code;
}

VaultResult<CreatedVault> create_vault(std::string_view root, std::string_view passphrase) {
  if (vault_present(root)) return std::unexpected(VaultError::of(VaultErrorKind::AlreadyExists));
  Key32 data_key;
  fill_random(data_key.mutable_span());
  const auto pass_salt = random_salt();
  const auto rec_salt = random_salt();
  std::array<std::uint8_t, 20> code_bytes{};
  fill_random(code_bytes);
  const std::string code = make_recovery_code(code_bytes);
  OPENSSL_cleanse(code_bytes.data(), code_bytes.size());

  Manifest m;
  m.argon = kDefaultArgon;
  m.pass_salt = base64_encode(pass_salt);
  m.rec_salt = base64_encode(rec_salt);
  // Wraps the one data key under each secret in turn; the pointer says which manifest field
  // receives the text. The explicit string_view gives both tuples the same type, which a braced
  // list needs.
  for (auto [secret, salt, wrapped] : {std::tuple{passphrase, m.pass_salt, &m.wrapped_by_pass},
                                       std::tuple{std::string_view(code), m.rec_salt, &m.wrapped_by_recovery}}) {
    auto wrapping = derive_wrapping_key(m.argon, secret, salt);
    if (!wrapping) return std::unexpected(wrapping.error());
    auto text = wrap_data_key(*wrapping, data_key);
    if (!text) return std::unexpected(text.error());
    *wrapped = std::move(*text);
  }
  // Written only after both wraps succeeded, so a manifest on disk holds a way in for the
  // passphrase and for the recovery code.
  if (auto ok = write_manifest(root, m); !ok) return std::unexpected(ok.error());
  if (auto ok = create_vault_dir(notes_dir(root)); !ok) return std::unexpected(ok.error());
  auto handle = audited(make_vault_handle(std::string(root), std::move(data_key)), "vault-create");
  if (!handle) return std::unexpected(handle.error());
  return CreatedVault{std::move(*handle), code};
}

VaultResult<VaultHandle> unlock_vault(std::string_view root, std::string_view passphrase) {
  return open_with_secret(root, passphrase, /*recovery=*/false);
}

VaultResult<VaultHandle> recover_vault(std::string_view root, std::string_view recovery_code) {
  // Codes are generated in upper case, so "ab12-..." is accepted as "AB12-...". The hyphens are
  // part of the secret the key was derived from and must be present.
  return open_with_secret(root, base::to_upper(recovery_code), /*recovery=*/true);
}

// Needs no old passphrase, because the open handle already holds the data key. The recovery salt
// and wrap are carried over unchanged, so the existing recovery code goes on working.
VaultResult<void> rotate_passphrase(const VaultHandle& handle, std::string_view new_passphrase) {
  auto m = read_manifest(handle.root);
  if (!m) return std::unexpected(m.error());
  const auto salt = random_salt();
  if (auto ok = check_argon_params(m->argon); !ok) return std::unexpected(VaultError::from(ok.error()));
  m->pass_salt = base64_encode(salt);
  auto wrapping = derive_wrapping_key(m->argon, new_passphrase, m->pass_salt);
  if (!wrapping) return std::unexpected(wrapping.error());
  auto wrapped = wrap_data_key(*wrapping, handle.data_key);
  if (!wrapped) return std::unexpected(wrapped.error());
  m->wrapped_by_pass = std::move(*wrapped);
  if (auto ok = write_manifest(handle.root, *m); !ok) return ok;
  return append_audit(handle.root, "passphrase-rotate");
}

}  // namespace quorin::vault
