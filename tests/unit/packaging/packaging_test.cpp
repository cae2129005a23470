// The packaging files carry the same identity as the executable, and declare the "tavex" scheme
// through which a browser sign-in returns to the running application.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_config.hpp"
#include "core/shell/app_info.hpp"
#include "tests/support/file_bytes.hpp"

namespace tavex {
namespace {

// The <string> value that follows <key>name</key> in a property list.
std::string plist_value(const std::string& plist, std::string_view key) {
  const std::string marker = fmt::format("<key>{}</key>", key);
  size_t at = plist.find(marker);
  if (at == std::string::npos) return {};
  size_t open = plist.find("<string>", at + marker.size());
  size_t close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return plist.substr(open + 8, close - open - 8);
}

TEST(PackagingTest, PropertyListRegistersTheSchemeAndTheMinimumSystem) {
  const std::string plist = file_bytes(TAVEX_PACKAGING "/Info.plist");
  ASSERT_FALSE(plist.empty());
  EXPECT_EQ(plist_value(plist, "CFBundleIdentifier"), app::kIdentifier);
  EXPECT_EQ(plist_value(plist, "CFBundleShortVersionString"), kShellVersion);
  EXPECT_EQ(plist_value(plist, "LSMinimumSystemVersion"), kMinimumMacos);
  EXPECT_EQ(plist_value(plist, "CFBundleExecutable"), "tavex");
  const std::string schemes = plist.substr(plist.find("<key>CFBundleURLSchemes</key>"));
  EXPECT_TRUE(schemes.find("<string>tavex</string>") < schemes.find("</array>")) << plist;
}

TEST(PackagingTest, DesktopEntryHandlesTheSchemeAndPassesTheLink) {
  const std::string entry = file_bytes(fmt::format("{}/{}.desktop", TAVEX_PACKAGING, app::kIdentifier));
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/tavex;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=tavex %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find(fmt::format("\nIcon={}\n", app::kIdentifier)), std::string::npos) << entry;
}

TEST(PackagingTest, IconsHaveTheirNamedSizes) {
  for (int size : {32, 128, 256, 512}) {
    const std::string png = file_bytes(fmt::format("{}/{}x{}.png", TAVEX_ICONS, size, size));
    ASSERT_GT(png.size(), 24u) << size;
    // The PNG signature, then IHDR with width and height as big-endian 32-bit numbers.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto number = [&](size_t at) {
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(number(16), uint32_t(size));
    EXPECT_EQ(number(20), uint32_t(size));
  }
  EXPECT_EQ(file_bytes(TAVEX_ICONS "/icon.icns").substr(0, 4), "icns");
}

}  // namespace
}  // namespace tavex
