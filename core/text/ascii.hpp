#pragma once

#include <string>
#include <string_view>

namespace tavex {

// The text with A-Z turned to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace tavex
