#pragma once
// Percent-coding of URL paths. Pure functions.

#include <string>
#include <string_view>

namespace tavex {

// Every "%" followed by two hexadecimal digits becomes that byte; anything else, a "%" without
// two hex digits after it included, stays as written. The result may hold any byte.
std::string percent_decode(std::string_view text);

}  // namespace tavex
