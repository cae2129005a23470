#pragma once

#include <string>
#include <string_view>

namespace tavex::utf8 {

// Length of the valid UTF-8 sequence that starts at `at` and its code point, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t decode(std::string_view text, size_t at, char32_t& code_point);

bool is_valid(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD, as a lossy UTF-8 reading does.
std::string lossy(std::string_view text);

}  // namespace tavex::utf8
