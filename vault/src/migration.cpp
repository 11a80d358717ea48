/*
 * Moves notes from an older vault format into a newly created vault. The passphrase opens the old
 * data key, which decrypts all prefixed notes into memory; only then is the new vault created,
 * with a data key of its own. The notes are written to it next, and the old files are shredded
 * last. This order matters, because each step that can fail comes before the first step that
 * destroys anything.
 */
#include "quorin/vault/migration.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <vector>

#include "quorin/base/file_io.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/vault/listing.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "strict_json.hpp"

namespace quorin::vault {
namespace {

struct PendingNote {
  std::string path;  // the old file
  std::string rel;
  std::string text;
};

// What one scan of the note files yields: the decrypted notes to move, and a count of files that
// lacked the legacy prefix and so are left where they are.
struct CollectedNotes {
  std::vector<PendingNote> legacy;
  std::uint64_t plaintext_left = 0;
};

VaultResult<Key32> legacy_data_key(std::string_view root, std::string_view passphrase) {
  auto text = base::read_text_file(legacy_manifest_path(root));
  if (!text) return std::unexpected(VaultError::io(text.error()));
  auto legacy = parse_legacy_manifest(*text);
  if (!legacy) return std::unexpected(legacy.error());
  auto salt = base64_decode(legacy->pass_salt);
  if (!salt) return std::unexpected(VaultError::from(salt.error()));
  // The old format derives its key with PBKDF2, not Argon2id. The iteration count must stay equal
  // to the one the old vault was made with, or the right passphrase gives a wrong key.
  const Key32 pass_key = derive_key_pbkdf2(as_bytes(passphrase), *salt, kLegacyPbkdf2Iterations);
  auto dek = open_legacy_envelope(pass_key, legacy->wrapped_by_pass);
  if (!dek) return std::unexpected(dek.error());
  return key_from_bytes(*dek, "legacy DEK length");
}

// Gives the path a note will have in the new vault. `a\b.md` becomes `a/b.md`, the same as a file
// b.md in folder a, and replacing invalid UTF-8 can also make two names equal, so the caller
// checks for duplicates on this result.
std::string vault_rel(std::string_view rel) {
  std::string out = base::to_valid_utf8_lossy(rel);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Decrypts every legacy note into memory; nothing is written until all of them opened.
VaultResult<CollectedNotes> collect_legacy_notes(std::string_view root, const Key32& dek) {
  auto files = core::collect_note_files(std::string(root), std::nullopt);
  if (!files) return std::unexpected(VaultError::io(files.error()));
  CollectedNotes out;
  std::set<std::string> seen;
  for (const core::NoteFile& file : *files) {
    auto text = base::read_text_file(file.path);
    if (!text) continue;
    if (!text->starts_with(kLegacyPrefix)) {
      ++out.plaintext_left;
      continue;
    }
    auto plain = open_legacy_envelope(dek, *text);
    if (!plain) return std::unexpected(plain.error());
    std::string rel = vault_rel(file.rel);
    // A "\" is an ordinary character in a file name here, so two files can share one vault path.
    if (!seen.insert(rel).second) return std::unexpected(VaultError{VaultErrorKind::PathCollision, {}, rel});
    out.legacy.push_back({file.path, std::move(rel), base::to_valid_utf8_lossy(as_text(*plain))});
    // The text was copied in the line above, so the decrypted buffer can be wiped now.
    OPENSSL_cleanse(plain->data(), plain->size());
  }
  return out;
}

}  // namespace

std::string legacy_manifest_path(std::string_view root) {
  return join_path(join_path(quorin_dir(root), "pelso"), "vault.json");
}

// True only while the old manifest exists and the new one does not. Migration leaves the old
// manifest in place, so it is the new one that turns this false afterwards.
bool legacy_vault_present(std::string_view root) {
  struct stat st {};
  return ::lstat(legacy_manifest_path(root).c_str(), &st) == 0 && !vault_present(root);
}

VaultResult<LegacyVault> parse_legacy_manifest(std::string_view text) {
  auto object = detail::parse_strict_object(text);
  if (!object) return std::unexpected(VaultError::json(object.error()));
  auto salt = detail::string_member(*object, "passSalt");
  if (!salt) return std::unexpected(VaultError::json(salt.error()));
  auto wrapped = detail::string_member(*object, "wrappedByPass");
  if (!wrapped) return std::unexpected(VaultError::json(wrapped.error()));
  return LegacyVault{std::move(*salt), std::move(*wrapped)};
}

// Text without the prefix gives WrongSecret, the same as a blob the key does not open. White space
// around the base64, such as a final line break, is trimmed before decoding.
VaultResult<Bytes> open_legacy_envelope(const Key32& key, std::string_view text) {
  if (!text.starts_with(kLegacyPrefix)) return std::unexpected(VaultError::of(VaultErrorKind::WrongSecret));
  auto blob = base64_decode(base::trim(text.substr(kLegacyPrefix.size())));
  if (!blob) return std::unexpected(VaultError::from(blob.error()));
  auto plain = open_sealed(key, *blob);
  if (!plain) return std::unexpected(VaultError::of(VaultErrorKind::WrongSecret));
  return std::move(*plain);
}

VaultResult<MigrationOutcome> migrate_legacy_vault(std::string_view root, std::string_view passphrase) {
  if (vault_present(root)) return std::unexpected(VaultError::of(VaultErrorKind::AlreadyExists));
  struct stat st {};
  if (::lstat(legacy_manifest_path(root).c_str(), &st) != 0) return std::unexpected(VaultError::of(VaultErrorKind::NoVault));
  auto dek = legacy_data_key(root, passphrase);
  if (!dek) return std::unexpected(dek.error());
  // Runs before create_vault so that a note that does not open, or a path collision, ends the
  // migration with no new vault on disk.
  auto notes = collect_legacy_notes(root, *dek);
  if (!notes) return std::unexpected(notes.error());

  auto created = create_vault(root, passphrase);
  if (!created) return std::unexpected(created.error());
  // Every note is stored and flushed before any old file is touched, so a failure part-way loses
  // nothing: the old files are still there.
  for (const PendingNote& note : notes->legacy) {
    if (auto ok = write_note(created->handle, note.rel, note.text); !ok) return std::unexpected(ok.error());
  }
  // By now each note is stored in the new vault, so a file that cannot be shredded does not turn
  // the migration into a failure.
  for (const PendingNote& note : notes->legacy) (void)shred_file_in_place(note.path);
  return MigrationOutcome{std::move(created->handle), notes->legacy.size(), notes->plaintext_left,
                          std::move(created->recovery_code)};
}

}  // namespace quorin::vault
