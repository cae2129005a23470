/*
 * Checks that check_file_name returns an accepted name unchanged. Anything that is not a single
 * path component is refused with an error that quotes the name.
 */
#include "core/files/file_name.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavex {
namespace {

TEST(FileNameTest, AcceptsSingleComponentsUnchanged) {
  // Dots are allowed anywhere unless the whole name is "." or "..". Neither non-ASCII letters nor
  // a 300-character length is refused.
  for (const std::string& name : std::vector<std::string>{"...", ".hidden", "a..b", "with blanks", "фильм.mkv", std::string(300, 'x')}) {
    const auto checked = check_file_name(name);
    ASSERT_TRUE(checked.has_value()) << name;
    EXPECT_EQ(*checked, name);
  }
}

TEST(FileNameTest, RefusesWithQuotedName) {
  const struct {
    std::string name;
    std::string page_text;
  } cases[] = {
      {"", R"(refused: refused: not a file name: "")"},
      {".", R"(refused: refused: not a file name: ".")"},
      {"..", R"(refused: refused: not a file name: "..")"},
      {"a/b", R"(refused: refused: not a file name: "a/b")"},
      {"a\\b", R"(refused: refused: not a file name: "a\\b")"},
      {std::string("a\0b", 3), R"(refused: refused: not a file name: "a\0b")"},
      {"q\"/\t\r\n\x1b", R"(refused: refused: not a file name: "q\"/\t\r\n\u{1b}")"},
  };
  for (const auto& c : cases) {
    const auto checked = check_file_name(c.name);
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(command_error(checked.error()), c.page_text);
  }
}

}  // namespace
}  // namespace tavex
