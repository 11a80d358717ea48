// The credential store backed by the Secret Service of the user's session (libsecret).
#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "quorin/base/utf8.hpp"
#include "quorin/vault/credential_store.hpp"

namespace quorin::vault {
namespace {

const SecretSchema kSchema = {
    "org.quorin.VaultKey",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ErrorPtr {
  GError* error = nullptr;
  ~ErrorPtr() { if (error) g_error_free(error); }
};

bool means_no_access(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED);
}

CredentialFailure failure_of(GError* e, bool no_access = false) {
  CredentialFailure f;
  f.kind = (no_access || means_no_access(e)) ? CredentialFailure::Kind::NoAccess : CredentialFailure::Kind::Failure;
  if (e) {
    g_dbus_error_strip_remote_error(e);
    f.platform_text = e->message ? e->message : "";
  }
  return f;
}

// A missing session bus is told apart before libsecret reports it as a generic failure.
std::optional<CredentialFailure> session_bus_missing() {
  ErrorPtr err;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (!bus) return failure_of(err.error, /*no_access=*/true);
  g_object_unref(bus);
  return std::nullopt;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialFailure> read(std::string_view service,
                                                                   std::string_view user) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    const std::string s(service), u(user);
    ErrorPtr err;
    SecretValue* value = secret_password_lookup_binary_sync(&kSchema, nullptr, &err.error, "service", s.c_str(),
                                                            "user", u.c_str(), nullptr);
    if (err.error) return std::unexpected(failure_of(err.error));
    if (!value) return std::optional<std::string>{};
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    std::string secret(bytes, len);
    secret_value_unref(value);
    if (!base::is_valid_utf8(secret)) {
      OPENSSL_cleanse(secret.data(), secret.size());
      return std::unexpected(CredentialFailure{CredentialFailure::Kind::BadData, {}});
    }
    return std::optional<std::string>(std::move(secret));
  }

  std::expected<void, CredentialFailure> store(std::string_view service, std::string_view user,
                                               std::string_view secret) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    const std::string s(service), u(user), label = "Quorin vault key for " + u;
    std::string password(secret);
    ErrorPtr err;
    const gboolean ok = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   password.c_str(), nullptr, &err.error, "service", s.c_str(),
                                                   "user", u.c_str(), nullptr);
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok || err.error) return std::unexpected(failure_of(err.error));
    return {};
  }

  std::expected<bool, CredentialFailure> remove(std::string_view service, std::string_view user) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    const std::string s(service), u(user);
    ErrorPtr err;
    const gboolean removed = secret_password_clear_sync(&kSchema, nullptr, &err.error, "service", s.c_str(), "user",
                                                        u.c_str(), nullptr);
    if (err.error) return std::unexpected(failure_of(err.error));
    return removed != FALSE;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace quorin::vault
