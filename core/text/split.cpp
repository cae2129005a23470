/*
 * The pieces are views into the input, so they are valid only as long as the text they came from.
 */
#include "core/text/split.hpp"

namespace tavex {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // After a trailing separator start equals the size, which gives one last empty piece.
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace tavex
