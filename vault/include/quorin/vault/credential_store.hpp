#pragma once
// The per-user secret store that remembers vault data keys, addressed by service and user name.
// Production uses the Secret Service through libsecret; tests use the in-memory store, which can be
// told to fail each operation in each way the real one can.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorin::vault {

struct CredentialFailure {
  enum class Kind {
    NoAccess,   // no session bus, or no Secret Service on it
    Failure,    // the store refused or failed
    BadData,    // the stored secret is not UTF-8
  };
  Kind kind = Kind::Failure;
  std::string platform_text;
};

// The text after "keychain error: ".
std::string credential_failure_text(const CredentialFailure& failure);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret; nullopt when no entry exists.
  virtual std::expected<std::optional<std::string>, CredentialFailure> read(std::string_view service,
                                                                           std::string_view user) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, CredentialFailure> store(std::string_view service, std::string_view user,
                                                       std::string_view secret) = 0;
  // True when an entry was deleted, false when there was none.
  virtual std::expected<bool, CredentialFailure> remove(std::string_view service, std::string_view user) = 0;
};

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialFailure> read(std::string_view service,
                                                                   std::string_view user) override;
  std::expected<void, CredentialFailure> store(std::string_view service, std::string_view user,
                                               std::string_view secret) override;
  std::expected<bool, CredentialFailure> remove(std::string_view service, std::string_view user) override;

  // The next call of that operation fails once with the given failure.
  std::optional<CredentialFailure> fail_next_read;
  std::optional<CredentialFailure> fail_next_store;
  std::optional<CredentialFailure> fail_next_remove;

  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

// The Secret Service of the user's session (libsecret). Never falls back to a file.
std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace quorin::vault
