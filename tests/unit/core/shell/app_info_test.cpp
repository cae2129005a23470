/*
 * Tests how the app's description is built from a version string: the release, the eight-digit
 * build hash, the client string, the channel and the dev flag, then its JSON form and how the OS
 * version is read from a raw buffer.
 */
#include "core/shell/app_info.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

// A plain x.y.z gives a stable release, and a -rc.N suffix gives beta. Any other shape, such as
// 1.3 or -beta.1, gives an empty release, a dev build and a 0.0.0 client prefix. The client string
// always ends with the build hash.
TEST(AppInfoTest, BuiltFromVersion) {
  const struct {
    std::string_view version, release, client_prefix, channel;
    bool dev;
  } cases[] = {
      {"1.3.0", "1.3.0", "macos/1.3.0+", "stable", false},
      {"1.3.0-rc.2", "1.3.0-rc.2", "macos/1.3.0-rc.2+", "beta", false},
      {"1.3", "", "macos/0.0.0+", "stable", true},
      {"1.3.0-beta.1", "", "macos/0.0.0+", "stable", true},
  };
  for (const auto& c : cases) {
    const AppInfo info = make_app_info(c.version, "/data");
    EXPECT_EQ(info.release, c.release) << c.version;
    EXPECT_EQ(info.client, std::string(c.client_prefix) + info.build) << c.version;
    EXPECT_EQ(info.channel, c.channel) << c.version;
    EXPECT_EQ(info.dev, c.dev) << c.version;
    EXPECT_EQ(info.build.size(), 8u);
  }
}

// build_hash is printed as exactly eight hex digits; the loop checks that width for each of 4000
// short inputs.
TEST(AppInfoTest, BuildHashIsZeroPaddedFnv1a) {
  EXPECT_EQ(build_hash("1.3.0"), "80989929");
  EXPECT_EQ(build_hash(""), "811c9dc5");
  // FNV-1a of "a" is 0xe40c292c; a hash with leading zero digits keeps them.
  EXPECT_EQ(build_hash("a"), "e40c292c");
  for (int i = 0; i < 4000; ++i) EXPECT_EQ(build_hash(std::to_string(i)).size(), 8u);
}

TEST(AppInfoTest, JsonFormHasNineKeysInOrder) {
  EXPECT_EQ(kShellVersion, "1.3.0");
  const auto text = app_info_json(make_app_info(kShellVersion, "/home/u/.local/share/org.tavex.macos"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"version":"1.3.0","release":"1.3.0","build":"80989929","client":"macos/1.3.0+80989929",)"
            R"("deployment_target":"15.0","data_dir":"/home/u/.local/share/org.tavex.macos","channel":"stable",)"
            R"("dev":false,"platform":"macos-arm64"})");
  // A data directory holding a byte that is not valid UTF-8 makes the JSON form fail with a Json
  // error instead of producing text.
  const auto broken = app_info_json(make_app_info(kShellVersion, "/data/\xff"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code(), ErrorCode::Json);
}

// The buffer is 64 bytes: the version, then NUL padding. A length of 7 or 64 stops at the first
// NUL, a length of 0 gives nothing, and an invalid byte becomes the UTF-8 replacement character.
TEST(AppInfoTest, OsVersionFromRawAnswer) {
  const std::string buffer = std::string("15.3.1") + std::string(58, '\0');
  EXPECT_EQ(app_info::os_version_from_raw(buffer, 7), "15.3.1");
  EXPECT_EQ(app_info::os_version_from_raw(buffer, 64), "15.3.1");
  EXPECT_EQ(app_info::os_version_from_raw(buffer, 0), std::nullopt);
  EXPECT_EQ(app_info::os_version_from_raw(std::string("1\xff") + '\0', 3), "1\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavex
