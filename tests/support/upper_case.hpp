#pragma once
// A text with its ASCII letters in upper case: the tests' way to write a digest as a page or a
// manifest may send it.

#include <cctype>
#include <string>

namespace tavex::test_support {

inline std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace tavex::test_support
