// The embedded table as the real generator builds it from tests/fixtures/web_table, and serving
// requests from it.
#include "core/web/web_serving.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/web/content_policy.hpp"
#include "tests/support/file_bytes.hpp"
#include "tools/policy_hash.hpp"

namespace tavex::web {
namespace {

// Only addresses with this origin resolve.
constexpr std::string_view kOrigin = "app://localhost";
const std::filesystem::path kFixture = std::filesystem::path(TAVEX_FIXTURES) / "web_table";

// Table keys begin with "/", so the first character is dropped to form a path relative to the
// fixture folder.
std::string fixture_bytes(std::string_view key) { return file_bytes(kFixture / key.substr(1)); }

// A missing header comes back as "<absent>", so the expectations can compare against it directly.
std::string header(const WebResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// The DecodedFiles cache is static and shared by every call to serve in this test binary. The
// counter is new on each call, so the nonces of each request start at 1.
WebResponse serve(std::string_view address) {
  static DecodedFiles decoded;
  uint64_t counter = 0;
  return serve_embedded(embedded_files(), decoded, address, kOrigin, [&counter] { return ++counter; });
}

// The table must list every regular file under the fixture, sorted by key. Each file is stored as
// bytes unlike the original, decompresses to the original, and is found by find at its own entry.
// A key without the leading "/" is not found.
TEST(WebServingTest, TableHoldsEveryFileSortedAndRestorable) {
  const EmbeddedTable& table = embedded_files();
  std::vector<std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixture)) {
    if (entry.is_regular_file()) keys.push_back("/" + entry.path().lexically_relative(kFixture).generic_string());
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(table.files.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const EmbeddedFile& file = table.files[i];
    EXPECT_EQ(file.key, keys[i]);
    EXPECT_NE(file.data, fixture_bytes(file.key)) << "stored compressed: " << file.key;
    Result<std::string> bytes = decompress(file);
    ASSERT_TRUE(bytes.has_value()) << file.key;
    EXPECT_EQ(*bytes, fixture_bytes(file.key)) << file.key;
    EXPECT_EQ(table.find(file.key), &file);
  }
  EXPECT_EQ(table.find("/missing"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);
}

// script_hashes holds one hash per ".js" or ".mjs" file in sorted order, sw.js included. Each is
// 53 characters: "'sha256-" (8), 44 base64 characters for a 32-byte digest, and a closing quote
// (1).
TEST(WebServingTest, ScriptHashesOnePerScriptAscending) {
  std::vector<std::string> expected;
  for (std::string_view key : {"/assets/app-AbCd1234.js", "/assets/worker-Qq11Ww22.mjs", "/sw.js"})
    expected.push_back(tools::policy_hash(fixture_bytes(key)));
  std::sort(expected.begin(), expected.end());
  const EmbeddedTable& table = embedded_files();
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

// Inline hashes are kept per page, in the order the inline scripts appear. A page with none has an
// empty list.
TEST(WebServingTest, InlineHashesPerPage) {
  const EmbeddedTable& table = embedded_files();
  const EmbeddedFile* about = table.find("/about.html");
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(about->inline_hashes.size(), 2u);
  EXPECT_EQ(about->inline_hashes[0], tools::policy_hash("one()"));
  EXPECT_EQ(about->inline_hashes[1], tools::policy_hash("two()"));
  EXPECT_TRUE(table.find("/index.html")->inline_hashes.empty());
}

// A path with no matching file falls back to /index.html, a missing hashed asset included. A path
// without an extension matches a ".html" file or a folder's index.html, with or without a trailing
// slash. The query and fragment are dropped, and %2F is decoded to a slash. A doubled slash or
// ".." is not normalised, so it also falls back to /index.html. Another host, a host that only
// starts with localhost, or another scheme resolves to nothing.
TEST(WebServingTest, ResolvesAddresses) {
  const struct {
    std::string_view address;
    std::string_view key;  // empty: nothing answers
  } cases[] = {
      {"app://localhost", "/index.html"},
      {"app://localhost/", "/index.html"},
      {"app://localhost/settings", "/index.html"},
      {"app://localhost/settings/profile?tab=1", "/index.html"},
      {"app://localhost/assets/missing-00000000.js", "/index.html"},
      {"app://localhost/about", "/about.html"},
      {"app://localhost/about/", "/about.html"},
      {"app://localhost/about.html#top", "/about.html"},
      {"app://localhost/lite", "/lite/index.html"},
      {"app://localhost/lite/", "/lite/index.html"},
      {"app://localhost/assets/app-AbCd1234.js?v=2", "/assets/app-AbCd1234.js"},
      {"app://localhost/assets%2Fapp-AbCd1234.js", "/assets/app-AbCd1234.js"},
      {"app://localhost/docs/a%20b.txt", "/docs/a b.txt"},
      {"app://localhost/sw.js.br", "/sw.js.br"},
      {"app://localhost/sw.js.gz", "/sw.js.gz"},
      {"app://localhost//about", "/index.html"},
      {"app://localhost/assets/../about.html", "/index.html"},
      {"app://other/about.html", ""},
      {"app://localhostx/about.html", ""},
      {"asset://localhost/about.html", ""},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* file = resolve(embedded_files(), c.address, kOrigin);
    EXPECT_EQ(file == nullptr ? std::string_view() : file->key, c.key) << c.address;
  }
}

// Pages carry the policy with every script hash appended to script-src. Paths that fall back to
// index.html get the same header. about.html adds its two inline hashes after the script hashes.
// Non-page files get no policy but keep the allow-origin header.
TEST(WebServingTest, PagesCarryThePolicyAndOthersDoNot) {
  std::string hashes;
  for (std::string_view hash : embedded_files().script_hashes) hashes += fmt::format(" {}", hash);

  WebResponse root = serve("app://localhost/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.content_type, "text/html");
  EXPECT_EQ(*root.body, fixture_bytes("/index.html"));
  EXPECT_EQ(header(root, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(header(root, "Content-Security-Policy"),
            fmt::format("default-src 'self'; script-src 'self'{}; style-src 'self'; img-src 'self' https: data: blob: "
                        "asset: http://asset.localhost; media-src 'self' https: blob: asset: http://asset.localhost; "
                        "connect-src 'self' https: wss: ipc: http://ipc.localhost; font-src 'self'; frame-src "
                        "'none'; object-src 'none'; base-uri 'self'",
                        hashes));
  EXPECT_EQ(header(serve("app://localhost/settings"), "Content-Security-Policy"),
            header(root, "Content-Security-Policy"));

  WebResponse about = serve("app://localhost/about");
  EXPECT_NE(header(about, "Content-Security-Policy")
                .find(fmt::format("{} {} {};", hashes, tools::policy_hash("one()"), tools::policy_hash("two()"))),
            std::string::npos);

  WebResponse script = serve("app://localhost/assets/app-AbCd1234.js");
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "<absent>");
  EXPECT_EQ(header(script, "Access-Control-Allow-Origin"), kOrigin);
}

// Precompressed copies are answered with their stored bytes, not decoded. Their types follow the
// content_type rules, and /pixel is typed by its content.
TEST(WebServingTest, PrecompressedCopiesAnswerTheirStoredBytes) {
  WebResponse br = serve("app://localhost/sw.js.br");
  EXPECT_EQ(*br.body, fixture_bytes("/sw.js.br"));
  EXPECT_EQ(br.content_type, "application/octet-stream");
  WebResponse gz = serve("app://localhost/sw.js.gz");
  EXPECT_EQ(*gz.body, fixture_bytes("/sw.js.gz"));
  EXPECT_EQ(gz.content_type, "application/gzip");
  EXPECT_EQ(*serve("app://localhost/sw.js").body, fixture_bytes("/sw.js"));
  EXPECT_EQ(serve("app://localhost/pixel").content_type, "image/png");
}

// Nonces are taken in page order: the style placeholder gets 1 and the two scripts get 2 and 3. In
// the policy, the page's inline hash for b() comes first, then the script nonces, and style-src
// gets 'nonce-1' after 'self'.
TEST(WebServingTest, NoncePlaceholdersGetFreshNonces) {
  WebResponse page = serve("app://localhost/nonce.html");
  EXPECT_EQ(page.body->find("__TAVEX_"), std::string::npos);
  EXPECT_NE(page.body->find("<style nonce=\"1\">"), std::string::npos);
  EXPECT_NE(page.body->find("<script nonce=\"2\">a()</script><script nonce=\"3\">b()"), std::string::npos);
  std::string policy = header(page, "Content-Security-Policy");
  EXPECT_NE(policy.find(fmt::format("{} 'nonce-2' 'nonce-3'; style-src 'self' 'nonce-1';",
                                    tools::policy_hash("b()"))),
            std::string::npos)
      << policy;
}

// An empty table and another host both answer 404. The empty-table answer still carries the
// allow-origin header.
TEST(WebServingTest, NothingToAnswer) {
  EmbeddedTable empty;
  DecodedFiles decoded;
  WebResponse response = serve_embedded(empty, decoded, "app://localhost/", kOrigin, random_nonce);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(serve("app://elsewhere/").status, 404);

  // A table whose only entry cannot be decompressed answers 500, and still answers 500 on a second
  // call with the same cache.
  const EmbeddedFile damaged{"/index.html", "not brotli", 10, {}};
  EmbeddedTable broken{{&damaged, 1}, {}};
  EXPECT_EQ(serve_embedded(broken, decoded, "app://localhost/", kOrigin, random_nonce).status, 500);
  EXPECT_EQ(serve_embedded(broken, decoded, "app://localhost/", kOrigin, random_nonce).status, 500);
}

// With one cache, a second request for sw.js returns the very same body buffer. Pages with
// placeholders get a new body on each request, with fresh nonces and no placeholder left.
TEST(WebServingTest, FilesAreDecodedOnceAndSharedWhilePagesGetTheirOwnNonces) {
  DecodedFiles decoded;
  uint64_t counter = 0;
  const auto next = [&counter] { return ++counter; };
  const WebResponse first = serve_embedded(embedded_files(), decoded, "app://localhost/sw.js", kOrigin, next);
  const WebResponse again = serve_embedded(embedded_files(), decoded, "app://localhost/sw.js", kOrigin, next);
  EXPECT_EQ(first.body.get(), again.body.get());
  EXPECT_EQ(*again.body, fixture_bytes("/sw.js"));

  const WebResponse page = serve_embedded(embedded_files(), decoded, "app://localhost/nonce.html", kOrigin, next);
  const WebResponse next_page = serve_embedded(embedded_files(), decoded, "app://localhost/nonce.html", kOrigin, next);
  EXPECT_NE(*page.body, *next_page.body);
  EXPECT_EQ(next_page.body->find("__TAVEX_"), std::string::npos);
}

}  // namespace
}  // namespace tavex::web
