#pragma once
// A secret store in memory, for command tests where the real service adds nothing. Setting
// `failure` makes every operation fail with that message.

#include <map>
#include <optional>
#include <string>

#include "platform/secret_store.hpp"

namespace tavex {

class MemorySecretStore : public platform::SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view name) override {
    if (failure) return std::unexpected(*failure);
    const auto found = items.find(std::string(name));
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  std::expected<void, std::string> set(std::string_view name, std::string_view value) override {
    if (failure) return std::unexpected(*failure);
    items[std::string(name)] = std::string(value);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view name) override {
    if (failure) return std::unexpected(*failure);
    items.erase(std::string(name));
    return {};
  }

  std::map<std::string, std::string> items;
  std::optional<std::string> failure;
};

}  // namespace tavex
