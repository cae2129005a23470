#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::update {

// True when a blob is to be read as gzip: its media type ends with "gzip", or it begins with
// the gzip magic bytes 0x1f 0x8b.
bool is_gzip(std::string_view media_type, std::string_view blob);

// The decompressed bytes of one gzip member, or nullopt as soon as they would pass `limit`
// bytes (nothing beyond the limit is held); Io with the inflater's text when it is damaged.
Result<std::optional<std::string>> gunzip(std::string_view compressed, size_t limit);

}  // namespace tavex::update
