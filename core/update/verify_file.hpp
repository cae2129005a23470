#pragma once
// The last word on an update file before it is used: its length and SHA-256 against the signed
// manifest's. Runs on the caller's thread; shares nothing.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::apply {

// Accepts the file when it has `size` bytes and its digest equals `sha256` in either case.
// io when it cannot be opened or read (a missing file too); integrity "{path}: not {size}
// bytes" or "{path}: sha256 {computed}".
Result<void> verify_file(const std::filesystem::path& path, uint64_t size, std::string_view sha256);

}  // namespace tavex::apply
