/*
 * Turns a VaultError into a message: some kinds append their detail to a prefix, crypto errors
 * borrow crypto_error_text, and the others are fixed sentences.
 */
#include "quorin/vault/error.hpp"

namespace quorin::vault {

std::string vault_error_text(const VaultError& error) {
  switch (error.kind) {
    case VaultErrorKind::Crypto: return std::string(crypto_error_text(error.crypto));
    case VaultErrorKind::Io: return "io error: " + error.detail;
    case VaultErrorKind::Json: return "json error: " + error.detail;
    case VaultErrorKind::NoVault: return "no encrypted vault at this location";
    case VaultErrorKind::AlreadyExists: return "an encrypted vault already exists here";
    case VaultErrorKind::WrongSecret: return "wrong passphrase or recovery code";
    case VaultErrorKind::NoteNotFound: return "note not found in vault";
    case VaultErrorKind::Corrupt: return "corrupt vault data: " + error.detail;
    case VaultErrorKind::Keychain: return "keychain error: " + error.detail;
    case VaultErrorKind::PathCollision: return "two notes map to the same vault path: " + error.detail;
  }
  // The switch has no default, so a compiler can warn about a kind left out; a value outside the
  // enum reads as corrupt data.
  return "corrupt vault data: " + error.detail;
}

}  // namespace quorin::vault
