/*
 * Tests unlocking a vault with a key kept in the device's credential store, using an in-memory
 * store that can be told to fail. The secret is the base64 text of the data key, filed under a
 * service name and the vault's root path. unlock_with_device has three outcomes that the tests
 * keep apart: an error, an empty optional when there is nothing to unlock with, and a handle.
 */
#include "quorin/vault/device.hpp"

#include <gtest/gtest.h>

#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

// Members are initialised in the order they are declared, so `dir` and `root` must stay above
// `vault`, whose initialiser uses the root.
class Device : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir.root();
  MemoryCredentialStore store;
  VaultHandle vault = [this] {
    spit(manifest_path(root), "{}");  // only its presence matters here
    Key32 key;
    fill_random(key.mutable_span());
    return make_vault_handle(root, std::move(key));
  }();

  // An empty optional also counts as "ok" here; only an error gives other text.
  std::string unlock_error() {
    auto r = unlock_with_device(store, root);
    return r ? std::string("ok") : vault_error_text(r.error());
  }
  void put_secret(const std::string& secret) { ASSERT_TRUE(store.store("quorin-vault", root, secret)); }
};

TEST_F(Device, RememberUnlockForget) {
  EXPECT_FALSE(unlock_with_device(store, root).value().has_value());
  ASSERT_TRUE(remember_device(store, vault));
  // Remembering again replaces the entry, so the store still holds one.
  ASSERT_TRUE(remember_device(store, vault));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.read("quorin-vault", root).value().value(), base64_encode(vault.data_key.span()));

  auto unlocked = unlock_with_device(store, root);
  // The first test is for an error, the second for an empty optional.
  ASSERT_TRUE(unlocked && *unlocked);
  EXPECT_EQ(hex_encode((*unlocked)->data_key.span()), hex_encode(vault.data_key.span()));
  // Only the data key is stored, so an equal name key shows that it was worked out again from
  // that.
  EXPECT_EQ(hex_encode((*unlocked)->name_key.span()), hex_encode(vault.name_key.span()));
  EXPECT_EQ((*unlocked)->root, root);
  const std::string log = slurp(audit_log_path(root));
  EXPECT_NE(log.find("\"action\":\"device-remember\",\"token\":\"-\""), std::string::npos);
  EXPECT_NE(log.find("\"action\":\"vault-unlock-device\",\"token\":\"-\""), std::string::npos);

  EXPECT_FALSE(unlock_with_device(store, root + "/").value().has_value()) << "another spelling, another entry";

  ASSERT_TRUE(forget_device(store, root));
  // Forgetting an entry that is already gone is a success.
  ASSERT_TRUE(forget_device(store, root));
  EXPECT_FALSE(unlock_with_device(store, root).value().has_value());
}

TEST_F(Device, NoManifestMeansNothingToUnlockWithoutAskingTheStore) {
  ASSERT_TRUE(remember_device(store, vault));
  fs::remove(manifest_path(root));
  // A read would use up this prepared failure, so finding it still set below proves that none took
  // place.
  store.fail_next_read = CredentialFailure{CredentialFailure::Kind::Failure, "boom"};
  EXPECT_FALSE(unlock_with_device(store, root).value().has_value());
  EXPECT_TRUE(store.fail_next_read.has_value()) << "the store was not asked";
}

TEST_F(Device, DamagedSecrets) {
  put_secret("not base64!");
  EXPECT_EQ(unlock_error(), "malformed ciphertext envelope");
  // Valid base64, but one byte short of the 32-byte key; the 33 bytes below are one too many.
  put_secret(base64_encode(Bytes(31)));
  EXPECT_EQ(unlock_error(), "corrupt vault data: device DEK length");
  put_secret(base64_encode(Bytes(33)));
  EXPECT_EQ(unlock_error(), "corrupt vault data: device DEK length");
}

TEST_F(Device, StoreFailures) {
  using Kind = CredentialFailure::Kind;
  store.fail_next_read = CredentialFailure{Kind::NoAccess, "no session bus"};
  EXPECT_EQ(unlock_error(), "keychain error: Couldn't access platform secure storage: no session bus");
  store.fail_next_read = CredentialFailure{Kind::BadData, {}};
  EXPECT_EQ(unlock_error(), "keychain error: Data is not UTF-8 encoded");

  store.fail_next_store = CredentialFailure{Kind::Failure, "refused"};
  auto r = remember_device(store, vault);
  ASSERT_FALSE(r);
  EXPECT_EQ(vault_error_text(r.error()), "keychain error: Platform secure storage failure: refused");
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(fs::exists(audit_log_path(root))) << "nothing is recorded for a failed remember";

  store.fail_next_remove = CredentialFailure{Kind::Failure, "refused"};
  EXPECT_EQ(vault_error_text(forget_device(store, root).error()), "keychain error: Platform secure storage failure: refused");
}

// The root serves as the user name of the entry: 513 characters still fit, 601 do not. The byte
// 0xFF is not valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD.
TEST_F(Device, OverlongRoot) {
  const std::string long_root = "/" + std::string(600, 'x');
  auto entry = device_entry(long_root);
  ASSERT_FALSE(entry);
  EXPECT_EQ(vault_error_text(entry.error()), "keychain error: Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_TRUE(device_entry(std::string(513, 'x')));
  EXPECT_EQ(device_entry("/r\xFF").value().user, "/r\xEF\xBF\xBD");
}

}  // namespace
