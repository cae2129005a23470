#pragma once
// The store of the page's small named secrets (sign-in refresh tokens, device keys). An abstract
// interface so that commands and their tests never depend on the service; the real
// implementation is LibsecretStore (platform/linux/libsecret_store.hpp). The store keeps no state of
// its own. No value is ever written to a log, a stream or an error text.
//
// Threads: the commands call it on the main thread; implementations take no lock.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored bytes of the secret, as they are (the caller reads them as UTF-8); nullopt when
  // no such secret exists. Io with the service's own message when it fails, also when the
  // secret exists but cannot be read (its keyring is locked); refused when the service cannot
  // tell the name from another one.
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // Stores the secret, replacing any value it had; failures as for get.
  virtual Result<void> set(std::string_view name, std::string_view value) = 0;
  // Removes the secret; succeeds also when there was none; failures as for get, also when the
  // secret exists but cannot be removed.
  virtual Result<void> remove(std::string_view name) = 0;
};

}  // namespace tavex::platform
