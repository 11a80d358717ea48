#pragma once
// The error of every vault operation; vault_error_text gives the text the page shows.
#include <cstdint>
#include <string>
#include <utility>

#include "quorin/vault/crypto.hpp"

namespace quorin::vault {

enum class VaultErrorKind : std::uint8_t {
  Crypto = 0,
  Io = 1,
  Json = 2,
  NoVault = 3,
  AlreadyExists = 4,
  WrongSecret = 5,
  NoteNotFound = 6,
  Corrupt = 7,
  Keychain = 8,
  PathCollision = 9,  // two files of a migration would land on one vault path
};

struct VaultError {
  VaultErrorKind kind;
  CryptoError crypto = CryptoError::MalformedEnvelope;  // for Crypto
  std::string detail;                                   // for Io, Json, Corrupt, Keychain, PathCollision

  static VaultError from(CryptoError e) { return {VaultErrorKind::Crypto, e, {}}; }
  static VaultError io(std::string d) { return {VaultErrorKind::Io, {}, std::move(d)}; }
  static VaultError json(std::string d) { return {VaultErrorKind::Json, {}, std::move(d)}; }
  static VaultError corrupt(std::string d) { return {VaultErrorKind::Corrupt, {}, std::move(d)}; }
  static VaultError keychain(std::string d) { return {VaultErrorKind::Keychain, {}, std::move(d)}; }
  static VaultError of(VaultErrorKind k) { return {k, {}, {}}; }
};

std::string vault_error_text(const VaultError& error);

template <class T>
using VaultResult = std::expected<T, VaultError>;

}  // namespace quorin::vault
