#include "core/web/asset_url.hpp"

#include <gtest/gtest.h>

namespace tavex {
namespace {

// Every byte except A-Z, a-z, 0-9 and "-_.~" becomes %XX in upper-case hex. A non-ASCII character
// is encoded byte by byte, so "é" becomes %C3%A9.
TEST(AssetUrlTest, EncodesEveryByteButTheUnreserved) {
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {"/Users/a b/x.mkv", "asset://localhost/%2FUsers%2Fa%20b%2Fx.mkv"},
      {"/Volumes/My Media/Tavex/x.mkv", "asset://localhost/%2FVolumes%2FMy%20Media%2FTavex%2Fx.mkv"},
      {"/A-Z_a~z.0-9", "asset://localhost/%2FA-Z_a~z.0-9"},
      {"/é?#%+", "asset://localhost/%2F%C3%A9%3F%23%25%2B"},
      {std::string("/\xff\x01", 3), "asset://localhost/%2F%FF%01"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::asset_url(c.path), c.url) << c.path;
}

// The query and fragment are cut off before decoding, so an encoded "?" or "#" stays in the name.
// An empty path, an encoded NUL byte, another host and another scheme all give nullopt.
TEST(AssetUrlTest, AddressBackToItsFile) {
  const struct {
    std::string address;
    std::optional<std::string> file;
  } cases[] = {
      {"asset://localhost/%2FUsers%2Fa%20b%2Fx.mkv", "/Users/a b/x.mkv"},
      {"asset://localhost/%2Fa%2Fx.webm?t=3#frag", "/a/x.webm"},        // query and fragment dropped
      {"asset://localhost/%2Fa%3F%23.webm", "/a?#.webm"},               // encoded ones kept
      {"asset://localhost/Users/a/x.mkv", "/Users/a/x.mkv"},           // unencoded slashes too
      {"asset://localhost/%2F%FF%01", std::string("/\xff\x01", 3)},
      {"asset://localhost/", std::nullopt},
      {"asset://localhost/?x", std::nullopt},
      {"asset://localhost/%2Fa%00b", std::nullopt},
      {"asset://elsewhere/%2Fa", std::nullopt},
      {"file:///a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto file = core::asset_file(c.address);
    EXPECT_EQ(file ? std::optional(file->string()) : std::nullopt, c.file) << c.address;
  }
  const std::filesystem::path odd = "/Volumes/My Media/Tavex/é %25 x.mkv";
  // A literal "%25" in a file name survives the round trip, because its "%" is itself encoded on
  // the way out.
  EXPECT_EQ(core::asset_file(core::asset_url(odd)), odd);
}

}  // namespace
}  // namespace tavex
