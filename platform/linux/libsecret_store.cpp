#include "platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace tavex::platform {
namespace {

constexpr const char* kService = "Tavex";

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Exactly the two attributes of one secret. Called without a schema, so libsecret adds no
// schema-name attribute of its own; `account` must outlive the table.
std::unique_ptr<GHashTable, TableUnref> attributes_of(const std::string& account) {
  std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

std::string message_of(GError* raw) {
  const std::unique_ptr<GError, ErrorFree> error(raw);
  if (error->message == nullptr || *error->message == '\0') return "error code " + std::to_string(error->code);
  return error->message;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LibsecretStore::get(std::string_view name) {
  const std::string account(name);
  GError* error = nullptr;
  const std::unique_ptr<SecretValue, ValueUnref> value(
      secret_service_lookup_sync(nullptr, nullptr, attributes_of(account).get(), nullptr, &error));
  if (error != nullptr) return std::unexpected(message_of(error));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

std::expected<void, std::string> LibsecretStore::set(std::string_view name, std::string_view value) {
  const std::string account(name);
  const std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  // The item's label is the secret's name, never its value; storing replaces a matching item.
  secret_service_store_sync(nullptr, nullptr, attributes_of(account).get(), SECRET_COLLECTION_DEFAULT, account.c_str(),
                            secret.get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(message_of(error));
  return {};
}

std::expected<void, std::string> LibsecretStore::remove(std::string_view name) {
  const std::string account(name);
  GError* error = nullptr;
  // False without an error means nothing matched, which is success here.
  secret_service_clear_sync(nullptr, nullptr, attributes_of(account).get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(message_of(error));
  return {};
}

}  // namespace tavex::platform
