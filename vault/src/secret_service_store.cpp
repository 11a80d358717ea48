// The credential store backed by the Secret Service of the user's session (libsecret).
#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "quorin/base/shared_library.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/vault/credential_store.hpp"

namespace quorin::vault {
namespace {

// libsecret and the GLib libraries under it (a dozen, some with start-up work of their own) are
// loaded when the store is first used rather than when the program starts, so a program that
// never asks the Secret Service, such as the command-line tools with the in-memory store, starts
// without them. The GLib functions are found through libsecret's own dependencies.
struct Secret {
  // Each pointer takes its type from the library's own header through decltype, so a call through
  // it is checked like a direct call. They start as null and may be called only after
  // session_bus_missing has found no load error.
  decltype(&secret_password_lookup_binary_sync) lookup_binary_sync = nullptr;
  decltype(&secret_password_store_sync) store_sync = nullptr;
  decltype(&secret_password_clear_sync) clear_sync = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_error_matches) error_matches = nullptr;
  decltype(&g_dbus_error_quark) dbus_error_quark = nullptr;
  decltype(&g_dbus_error_strip_remote_error) strip_remote_error = nullptr;
  decltype(&g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  std::string error;  // why the library could not be used, if it cannot
};

// The static is filled on the first call, once even with several threads, and the outcome is kept.
// A failed load is therefore not tried again while the program runs.
const Secret& libsecret() {
  static const Secret loaded = [] {
    Secret s;
    base::SharedLibrary library("libsecret-1.so.0");
    library.bind(s.lookup_binary_sync, "secret_password_lookup_binary_sync");
    library.bind(s.store_sync, "secret_password_store_sync");
    library.bind(s.clear_sync, "secret_password_clear_sync");
    library.bind(s.value_get, "secret_value_get");
    library.bind(s.value_unref, "secret_value_unref");
    library.bind(s.error_free, "g_error_free");
    library.bind(s.error_matches, "g_error_matches");
    library.bind(s.dbus_error_quark, "g_dbus_error_quark");
    library.bind(s.strip_remote_error, "g_dbus_error_strip_remote_error");
    library.bind(s.bus_get_sync, "g_bus_get_sync");
    library.bind(s.object_unref, "g_object_unref");
    s.error = library.error();
    return s;
  }();
  return loaded;
}

// Items are found by schema name as well as by the two attributes, because the flags do not switch
// name matching off. Renaming the schema would hide the keys already stored. The entry with the
// null name ends the list.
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

// Frees the GError on every way out of a function. GLib expects the pointer to be null before a
// call, hence the initial value.
struct ErrorPtr {
  GError* error = nullptr;
  ~ErrorPtr() { if (error) libsecret().error_free(error); }
};

// Picks out the D-Bus errors that mean no service is there to answer, as opposed to one that
// answered with a failure. A null error matches none of them, so the result is false.
bool means_no_access(const GError* e) {
  const GQuark dbus = libsecret().dbus_error_quark();
  const auto is = [&](GDBusError code) { return libsecret().error_matches(e, dbus, code); };
  return is(G_DBUS_ERROR_SERVICE_UNKNOWN) || is(G_DBUS_ERROR_NAME_HAS_NO_OWNER) || is(G_DBUS_ERROR_NO_SERVER) ||
         is(G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) || is(G_DBUS_ERROR_SPAWN_EXEC_FAILED);
}

CredentialFailure failure_of(GError* e, bool no_access = false) {
  CredentialFailure f;
  f.kind = (no_access || means_no_access(e)) ? CredentialFailure::Kind::NoAccess : CredentialFailure::Kind::Failure;
  if (e) {
    // Cuts the "GDBus.Error:name: " prefix off the message in place, leaving text fit to show. It
    // does not alter the error code the kind was decided from.
    libsecret().strip_remote_error(e);
    f.platform_text = e->message ? e->message : "";
  }
  return f;
}

// A library that cannot be loaded, or a missing session bus, is told apart before libsecret
// reports it as a generic failure.
std::optional<CredentialFailure> session_bus_missing() {
  if (!libsecret().error.empty()) return CredentialFailure{CredentialFailure::Kind::NoAccess, libsecret().error};
  ErrorPtr err;
  GDBusConnection* bus = libsecret().bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (!bus) return failure_of(err.error, /*no_access=*/true);
  // The call returned a reference to the shared session connection. Only its existence was of
  // interest, so that reference is given back.
  libsecret().object_unref(bus);
  return std::nullopt;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialFailure> read(std::string_view service,
                                                                   std::string_view user) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    // The C functions need zero-terminated strings, which a string_view does not promise, hence
    // the copies.
    const std::string s(service), u(user);
    ErrorPtr err;
    // The attributes are variable arguments in name and value pairs, and the final nullptr ends
    // them. The names must match those in kSchema.
    SecretValue* value = libsecret().lookup_binary_sync(&kSchema, nullptr, &err.error, "service", s.c_str(),
                                                            "user", u.c_str(), nullptr);
    if (err.error) return std::unexpected(failure_of(err.error));
    // No value and no error means that nothing is stored for this user, which is a normal answer
    // and not a failure.
    if (!value) return std::optional<std::string>{};
    gsize len = 0;
    const gchar* bytes = libsecret().value_get(value, &len);
    // Copied by length, and before the unref, which may free the memory that bytes points into.
    std::string stored(bytes, len);
    libsecret().value_unref(value);
    if (!base::is_valid_utf8(stored)) {
      OPENSSL_cleanse(stored.data(), stored.size());
      return std::unexpected(CredentialFailure{CredentialFailure::Kind::BadData, {}});
    }
    return std::optional<std::string>(std::move(stored));
  }

  std::expected<void, CredentialFailure> store(std::string_view service, std::string_view user,
                                               std::string_view secret) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    const std::string s(service), u(user), label = "Quorin vault key for " + u;
    std::string password(secret);
    ErrorPtr err;
    // Storing under the same service and user replaces the earlier item, so a pair keeps one key.
    const gboolean ok = libsecret().store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   password.c_str(), nullptr, &err.error, "service", s.c_str(),
                                                   "user", u.c_str(), nullptr);
    // Wiped before the outcome is looked at, so the copy is cleared on success and on failure
    // alike.
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok || err.error) return std::unexpected(failure_of(err.error));
    return {};
  }

  std::expected<bool, CredentialFailure> remove(std::string_view service, std::string_view user) override {
    if (auto f = session_bus_missing()) return std::unexpected(*f);
    const std::string s(service), u(user);
    ErrorPtr err;
    const gboolean removed = libsecret().clear_sync(&kSchema, nullptr, &err.error, "service", s.c_str(), "user",
                                                        u.c_str(), nullptr);
    if (err.error) return std::unexpected(failure_of(err.error));
    // False without an error means there was no matching item to remove.
    return removed != FALSE;
  }
};

}  // namespace

// Creating the store loads nothing; the library and the session bus are first touched by a read,
// store or remove.
std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace quorin::vault
