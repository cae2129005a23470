#pragma once
// A secret store in memory, for command tests where the real service adds nothing. Setting
// `failure` makes every operation fail as io with that message.

#include <map>
#include <optional>
#include <string>

#include "platform/secret_store.hpp"

namespace tavex {

class MemorySecretStore : public platform::SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override {
    if (failure) return fail(Error::io_message(*failure));
    const auto found = items.find(std::string(name));
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  Result<void> set(std::string_view name, std::string_view value) override {
    if (failure) return fail(Error::io_message(*failure));
    items[std::string(name)] = std::string(value);
    return {};
  }
  Result<void> remove(std::string_view name) override {
    if (failure) return fail(Error::io_message(*failure));
    items.erase(std::string(name));
    return {};
  }

  std::map<std::string, std::string> items;
  std::optional<std::string> failure;
};

}  // namespace tavex
