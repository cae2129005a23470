/*
 * Keeps named secrets in the desktop secret service through libsecret's synchronous calls. Each
 * item is found by a fixed service attribute and an account attribute that holds the secret's
 * name. get, set and remove share one static schema and turn any GError into its message text.
 * Values are stored and read with an explicit length, so a value may hold NUL bytes.
 */
#include "platform/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace tavex::platform {
namespace {

constexpr const char* kService = "Tavex";

// Matched by its two attributes only: no schema-name attribute is stored or required.
const SecretSchema* schema() {
  // A function-local static is built once on first use, so the returned address stays valid for
  // every call.
  static const SecretSchema value = {
      "org.tavex.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return &value;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Takes ownership of the GError and frees it on return; an empty or missing message falls back to
// the numeric code, such as "error code 2".
std::string message_of(GError* raw) {
  const std::unique_ptr<GError, ErrorFree> error(raw);
  if (error->message == nullptr || *error->message == '\0') return "error code " + std::to_string(error->code);
  return error->message;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LibsecretStore::get(std::string_view name) {
  const std::string account(name);
  GError* error = nullptr;
  // The deleter unrefs the value on every return path.
  const std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", kService, "account", account.c_str(), nullptr));
  // The error is checked first; a null value with no error means that no item matched.
  if (error != nullptr) return std::unexpected(message_of(error));
  if (!value) return std::nullopt;
  gsize length = 0;
  // The pointer belongs to the value, so its bytes are copied into the string before the value is
  // unreffed.
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

std::expected<void, std::string> LibsecretStore::set(std::string_view name, std::string_view value) {
  const std::string account(name);
  const std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  // The item's label is the secret's name, never its value; storing replaces a matching item.
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, account.c_str(), secret.get(), nullptr,
                                    &error, "service", kService, "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(message_of(error));
  return {};
}

std::expected<void, std::string> LibsecretStore::remove(std::string_view name) {
  const std::string account(name);
  GError* error = nullptr;
  // False without an error means nothing matched, which is success here.
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(message_of(error));
  return {};
}

}  // namespace tavex::platform
