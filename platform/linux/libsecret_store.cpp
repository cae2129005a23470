#include "platform/linux/libsecret_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "core/text/quoted.hpp"

namespace tavex::platform {
namespace {

constexpr const char* kService = "Tavex";
constexpr const char* kLocked = "the keyring that holds the secret is locked";

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsFree>;

Result<std::string> account_of(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    return fail(Error::refused(fmt::format("a secret name cannot hold a NUL byte: {}", quoted(name))));
  return std::string(name);
}

// Exactly the two attributes of one secret. Called without a schema, so libsecret adds no
// schema-name attribute of its own; `account` must outlive the table.
std::unique_ptr<GHashTable, TableUnref> attributes_of(const std::string& account) {
  std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// The message as the user reads it: a remote error loses its D-Bus name in front.
Error failure_of(GError* raw) {
  const std::unique_ptr<GError, ErrorFree> error(raw);
  g_dbus_error_strip_remote_error(error.get());
  if (error->message == nullptr || *error->message == '\0')
    return Error::io_message("error code " + std::to_string(error->code));
  return Error::io_message(error->message);
}

// Every item of the secret, locked ones included. With `extra` holding SECRET_SEARCH_UNLOCK the
// service is asked to unlock them first (it may prompt the user); those it could not unlock
// come back locked.
Result<Items> items_of(const std::string& account, SecretSearchFlags extra) {
  GError* error = nullptr;
  Items items(secret_service_search_sync(nullptr, nullptr, attributes_of(account).get(),
                                         static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra), nullptr, &error));
  if (error != nullptr) return fail(failure_of(error));
  return items;
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(std::string_view name) {
  TAVEX_TRY(const std::string account, account_of(name));
  TAVEX_TRY(const Items items,
            items_of(account, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS)));
  bool locked = false;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    if (const std::unique_ptr<SecretValue, ValueUnref> value{secret_item_get_secret(item)}) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      return std::string(bytes, length);
    }
  }
  if (locked) return fail(Error::io_message(kLocked));
  return std::nullopt;
}

Result<void> LibsecretStore::set(std::string_view name, std::string_view value) {
  TAVEX_TRY(const std::string account, account_of(name));
  const std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  // The item's label is the secret's name, never its value; storing replaces a matching item.
  const gboolean stored = secret_service_store_sync(nullptr, nullptr, attributes_of(account).get(),
                                                    SECRET_COLLECTION_DEFAULT, account.c_str(), secret.get(), nullptr,
                                                    &error);
  if (error != nullptr) return fail(failure_of(error));
  // False without an error: the collection stayed locked (its unlock prompt was dismissed).
  if (!stored) return fail(Error::io_message(kLocked));
  return {};
}

Result<void> LibsecretStore::remove(std::string_view name) {
  TAVEX_TRY(const std::string account, account_of(name));
  TAVEX_TRY(const Items items, items_of(account, SECRET_SEARCH_UNLOCK));
  // Nothing is removed unless everything can be: a sign-out must not leave a copy behind.
  for (GList* node = items.get(); node != nullptr; node = node->next)
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return fail(Error::io_message(kLocked));
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    const gboolean deleted = secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error);
    if (error != nullptr) return fail(failure_of(error));
    if (!deleted) return fail(Error::io_message(kLocked));
  }
  return {};
}

}  // namespace tavex::platform
