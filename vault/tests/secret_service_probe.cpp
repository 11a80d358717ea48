// Runs against a real Secret Service; started by secret_service_test.sh inside a private session
// bus with a fresh keyring, and once more with no session bus at all.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quorin/vault/device.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

// Follows one entry through its whole life in the store. The order matters, since each expectation
// depends on what the calls before it stored or removed.
TEST(SecretService, RememberUnlockForget) {
  auto store = make_secret_service_store();
  TempDir dir;
  spit(manifest_path(dir.root()), "{}");
  Key32 key;
  fill_random(key.mutable_span());
  const VaultHandle vault = make_vault_handle(dir.root(), std::move(key));

  // Having no entry is a success without a value, kept apart from a failure to reach the store.
  EXPECT_FALSE(store->read(kDeviceService, dir.root()).value().has_value());
  ASSERT_TRUE(remember_device(*store, vault));
  // Remembering a second time must replace the entry, not fail on it.
  ASSERT_TRUE(remember_device(*store, vault));
  auto unlocked = unlock_with_device(*store, dir.root());
  ASSERT_TRUE(unlocked) << vault_error_text(unlocked.error());
  ASSERT_TRUE(unlocked->has_value());
  EXPECT_EQ(hex_encode((*unlocked)->data_key.span()), hex_encode(vault.data_key.span()));
  // The root is looked up exactly as spelled, so a trailing slash names a different entry.
  EXPECT_FALSE(unlock_with_device(*store, dir.root() + "/").value().has_value());

  // remove tells whether there was something to delete: true the first time, false the second.
  // forget_device succeeds either way.
  EXPECT_TRUE(store->remove(kDeviceService, dir.root()).value());
  EXPECT_FALSE(store->remove(kDeviceService, dir.root()).value());
  EXPECT_TRUE(forget_device(*store, dir.root()));
  EXPECT_FALSE(unlock_with_device(*store, dir.root()).value().has_value());
}

TEST(NoSessionBus, ReportsNoAccess) {
  // With a bus address set, the failures expected below would prove nothing, so the test stops
  // here.
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  auto store = make_secret_service_store();
  auto read = store->read(kDeviceService, "/nowhere");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, CredentialFailure::Kind::NoAccess);
  EXPECT_TRUE(credential_failure_text(read.error()).starts_with("Couldn't access platform secure storage: "))
      << credential_failure_text(read.error());
  EXPECT_FALSE(store->store(kDeviceService, "/nowhere", "secret")) << "never a fallback";
}

}  // namespace
