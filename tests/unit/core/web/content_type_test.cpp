/*
 * Tests content_type, which names a type from a path's extension, matched in either case, or else
 * from the first bytes of the content. It also tests is_script.
 */
#include "core/web/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavex::web {
namespace {

// ".gz" maps to a type but ".br" does not, so an unrecognised Brotli file falls back to
// application/octet-stream. A name without an extension, such as "/.env", or one whose only dot is
// in a folder name, is typed by its content. Leading spaces before a doctype are skipped.
TEST(ContentTypeTest, ByExtensionThenContent) {
  const struct {
    std::string_view name;
    std::string content;
    std::string_view type;
  } cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/Bell-6Hs3k67c.js", "", "text/javascript"},
      {"/a.MJS", "", "text/javascript"},
      {"/assets/app.css", "", "text/css"},
      {"/data.json", "", "application/json"},
      {"/manifest.webmanifest", "", "application/manifest+json"},
      {"/icons/logo.svg", "", "image/svg+xml"},
      {"/google-g.png", "", "image/png"},
      {"/favicon.ico", "", "image/vnd.microsoft.icon"},
      {"/fonts/golos.woff2", "", "font/woff2"},
      {"/sw.js.gz", "", "application/gzip"},
      // The extension wins over the content.
      {"/fake.css", "\x89PNG\r\n\x1a\n", "text/css"},
      // Nothing said by the extension: the content decides.
      {"/sw.js.br", std::string("\x1b\x2c\x00\xf8", 4), "application/octet-stream"},
      {"/pixel", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/media/a.tavex", std::string("\0\0\0\x20" "ftypisom", 12), "video/mp4"},
      {"/media/b.tavex", "\x1a\x45\xdf\xa3", "video/webm"},
      {"/media/c.tavex", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/LICENSE", "MIT License\n", "text/plain"},
      {"/page", "  <!DOCTYPE html><html>", "text/html"},
      {"/.env", "<svg xmlns=", "image/svg+xml"},
      {"/empty", "", "application/octet-stream"},
      {"/dir.d/noext", std::string("\xff\xfe\x00", 3), "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.name, c.content), c.type) << c.name;
}

// Only a final ".js" or ".mjs" extension counts. A compressed copy such as ".js.br" is not a
// script, and neither is a file named "js".
TEST(ContentTypeTest, Scripts) {
  EXPECT_TRUE(is_script("/assets/x-12345678.js"));
  EXPECT_TRUE(is_script("/lite/assets/y.mjs"));
  EXPECT_FALSE(is_script("/sw.js.br"));
  EXPECT_FALSE(is_script("/sw.js.gz"));
  EXPECT_FALSE(is_script("/js"));
  EXPECT_FALSE(is_script("/assets/x.json"));
}

}  // namespace
}  // namespace tavex::web
