/*
 * Checks that bundle_of finds a bundle only when the executable sits in a folder named exactly
 * MacOS and the folder two levels above MacOS ends in .app with a non-empty stem. The match is
 * case-sensitive, the middle folder may have any name, relative paths work, and no path gives no
 * bundle.
 */
#include "core/update/bundle.hpp"

#include <gtest/gtest.h>

namespace tavex::update {
namespace {

TEST(BundleTest, TheThirdAncestorNamedDotAppAboveMacOs) {
  const struct {
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> bundle;
  } cases[] = {
      {"/Applications/Example.app/Contents/MacOS/tavex", "/Applications/Example.app"},
      {"/tmp/a.b.app/Contents/MacOS/tavex", "/tmp/a.b.app"},
      {"/Example.app/X/MacOS/tavex", "/Example.app"},
      {"Example.app/Contents/MacOS/tavex", "Example.app"},
      {"/Applications/Example.APP/Contents/MacOS/tavex", std::nullopt},
      {"/Applications/Example.app/Contents/macos/tavex", std::nullopt},
      {"/Applications/Example.app/Contents/Linux/tavex", std::nullopt},
      {"/Applications/.app/Contents/MacOS/tavex", std::nullopt},
      {"/Applications/Example/Contents/MacOS/tavex", std::nullopt},
      {"/Contents/MacOS/tavex", std::nullopt},
      {"Contents/MacOS/tavex", std::nullopt},
      {"/home/user/tavex/build/tavex", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle_of(c.executable), c.bundle) << (c.executable ? c.executable->string() : "no path");
  }
}

}  // namespace
}  // namespace tavex::update
