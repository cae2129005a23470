#pragma once
// The secret store over the desktop's Secret Service (libsecret): one item per secret in the
// default collection, with exactly the attributes service "Tavex" and account = the secret's
// name, the value as its bytes. Each call goes to the service synchronously and is not retried;
// a failure is the service's (or the bus's) own message, never the value.
//
// Threads: no state of its own; calls may come from any thread.

#include "platform/secret_store.hpp"

namespace tavex::platform {

class LibsecretStore : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view name) override;
  std::expected<void, std::string> set(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;
};

}  // namespace tavex::platform
