#pragma once

#include <string_view>
#include <vector>

namespace tavex {

// The pieces between the separators, in order and empty ones included: "a..b" is "a", "", "b";
// a text without the separator (also the empty text) is one piece.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace tavex
