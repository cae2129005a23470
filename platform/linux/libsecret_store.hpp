#pragma once
// The secret store over the desktop's Secret Service (libsecret): one item per secret in the
// default collection, with exactly the attributes service "Tavex" and account = the secret's
// name, the value as its bytes. Each call goes to the service synchronously and is not retried;
// a failure is the service's (or the bus's) own message, never the value.
//
// The service reports a locked keyring (or a dismissed unlock prompt) on a lookup or a removal
// as "nothing there" without an error; the store looks at the matching items itself, so that a
// secret it cannot reach is a failure, never "not found". Attribute values are C strings, so a
// name with a NUL byte would reach the service cut short and name another secret: such a name is
// refused.
//
// Threads: no state of its own; calls may come from any thread.

#include "platform/secret_store.hpp"

namespace tavex::platform {

class LibsecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<void> set(std::string_view name, std::string_view value) override;
  Result<void> remove(std::string_view name) override;
};

}  // namespace tavex::platform
