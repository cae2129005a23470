/*
 * Tests the rules for saved servers. origin_of reduces a URL to scheme, host and port, and
 * check_url decides whether a URL may be fetched, given the shared origin list and the dev flag.
 * path_of reduces a URL to its directory path, while servers_json, parse_servers and load_servers
 * write and read the servers file. Each case pairs an input with the exact output or refusal text.
 */
#include "core/shell/servers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace tavex::servers {
namespace {

// origin_of lowercases scheme and host, non-ASCII letters included, and drops path, query and
// fragment. It drops the port only when it is the default for the scheme, 443 for https and 80 for
// http, and keeps it on a bracketed IPv6 host. A user part, an empty scheme or host, or a scheme
// with a space or underscore gives no origin.
TEST(ServersTest, OriginRule) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"HTTPS://Media.Example.COM:443/Some/Path", "https://media.example.com"},
      {"https://example.com", "https://example.com"},
      {"https://example.com:8443/a", "https://example.com:8443"},
      {"https://example.com:4430", "https://example.com:4430"},
      {"http://example.com:80/", "http://example.com"},
      {"http://example.com:443/", "http://example.com:443"},
      {"https://example.com:80", "https://example.com:80"},
      {"https://10.0.0.1:443?x", "https://10.0.0.1"},
      {"https://[::1]:443/x", "https://[::1]:443"},
      {"https://[::1]/x", "https://[::1]"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"ftp://Files.Example.com:21/x", "ftp://files.example.com:21"},
      {"1a+b-c.d://host#frag", "1a+b-c.d://host"},
      {"https://host?q=a@b", "https://host"},
      {"https://host#@x", "https://host"},
      {"https://\xc3\x89XAMPLE.com", "https://\xc3\x89xample.com"},
      {"https://user@host/", std::nullopt},
      {"https://host@/", std::nullopt},
      {"example.com/path", std::nullopt},
      {"://host/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://?q", std::nullopt},
      {"https://#f", std::nullopt},
      {"ht tp://host", std::nullopt},
      {"ht_tp://host", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

TEST(ServersTest, UrlRuleRefusesWithTheUrlAsGiven) {
  // The list holds https origins in the form origin_of gives, plus http ones that only dev mode
  // can reach.
  const auto origins = std::make_shared<OriginList>(
      "origins", std::vector<std::string>{"https://media.example.com", "https://[::1]:443",
                                          "https://10.0.0.1", "http://localhost:8080",
                                          "http://127.0.0.1", "http://localhostx.com"});
  struct Case {
    bool dev;
    std::string url;
    std::string refusal;  // empty: allowed
  };
  const Case cases[] = {
      {false, "HTTPS://MEDIA.example.com:443/Movies/a.mkv", ""},
      {false, "https://media.example.com/a", ""},
      {false, "https://[::1]:443/file", ""},
      {false, "https://[::1]/file", "URL outside the saved servers: https://[::1]/file"},
      {false, "https://10.0.0.1:443/x", ""},
      {false, "https://other.example.com/a", "URL outside the saved servers: https://other.example.com/a"},
      {false, "https://media.example.com:8443/a", "URL outside the saved servers: https://media.example.com:8443/a"},
      {false, "https://u@media.example.com/a", "not a URL: https://u@media.example.com/a"},
      {false, "media.example.com/a", "not a URL: media.example.com/a"},
      {false, "ftp://media.example.com/a", "only https URLs are fetched: ftp://media.example.com/a"},
      {false, "http://localhost:8080/a", "only https URLs are fetched: http://localhost:8080/a"},
      {false, "http://127.0.0.1/a", "only https URLs are fetched: http://127.0.0.1/a"},
      {true, "http://localhost:8080/a", ""},
      {true, "HTTP://LOCALHOST:8080/a", ""},
      {true, "http://127.0.0.1:80/a", ""},
      {true, "http://localhost/a", "URL outside the saved servers: http://localhost/a"},
      {true, "http://localhostx.com/a", "only https URLs are fetched: http://localhostx.com/a"},
      {true, "http://127.0.0.10/a", "only https URLs are fetched: http://127.0.0.10/a"},
      {true, "http://localhost.evil.com/a", "only https URLs are fetched: http://localhost.evil.com/a"},
      {true, "http://media.example.com/a", "only https URLs are fetched: http://media.example.com/a"},
      {true, "ftp://localhost/a", "only https URLs are fetched: ftp://localhost/a"},
  };
  for (const Case& c : cases) {
    const Result<void> checked = check_url(origins, c.dev, c.url);
    if (c.refusal.empty()) {
      // gtest evaluates the streamed message only when the check fails, so error() is read only
      // when checked holds no value.
      EXPECT_TRUE(checked.has_value()) << c.url << ": " << checked.error().display();
    } else {
      EXPECT_EQ(checked, fail(Error::refused(c.refusal))) << c.url;
    }
  }
}

// check_url reads the shared list on each call, so changes made through write() apply at once.
TEST(ServersTest, UrlRuleSeesTheCurrentOrigins) {
  const auto origins = std::make_shared<OriginList>("origins");
  EXPECT_FALSE(check_url(origins, false, "https://a.example/x").has_value());
  *origins->write() = {"https://a.example"};
  EXPECT_TRUE(check_url(origins, false, "https://a.example/x").has_value());
  origins->write()->clear();
  EXPECT_EQ(check_url(origins, false, "https://a.example/x"),
            fail(Error::refused("URL outside the saved servers: https://a.example/x")));
}

// path_of keeps the path as written (case, inner double slashes and escapes) and drops query and
// fragment. It reduces trailing slashes to one and always ends in /, so a URL with no path gives
// /.
TEST(ServersTest, PathRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://host", "/"},
      {"https://host/", "/"},
      {"https://host//", "/"},
      {"https://host/a/b", "/a/b/"},
      {"https://host/a/b/", "/a/b/"},
      {"https://host/a/b//", "/a/b/"},
      {"https://host/A//B%2F/c?x=/y#z", "/A//B%2F/c/"},
      {"https://host?q=/a", "/"},
      {"https://host#/a/", "/"},
      {"https://host:8443/Tavex/?next=/x", "/Tavex/"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(path_of(url), path) << url;
}

// servers_json indents by two spaces and writes keys in a fixed order, but an empty list stays []
// on one line; parsing the written text gives back the same list.
TEST(ServersTest, FileTextIsIndentedAndEmptyListStaysOnOneLine) {
  EXPECT_EQ(servers_json({}), "{\n  \"servers\": []\n}");
  const std::vector<Server> list = {{"a1", "https://a.example", "/", "Home", true},
                                    {"b2", "https://b.example:8443", "/x/", "", false}};
  EXPECT_EQ(servers_json(list), R"({
  "servers": [
    {
      "id": "a1",
      "origin": "https://a.example",
      "path": "/",
      "name": "Home",
      "current": true
    },
    {
      "id": "b2",
      "origin": "https://b.example:8443",
      "path": "/x/",
      "name": "",
      "current": false
    }
  ]
})");
  EXPECT_EQ(parse_servers(*servers_json(list)), list);
}

// Reading ignores unknown keys, keeps stored strings as written without rebuilding origins, fills
// a missing path with /, and allows repeated ids.
TEST(ServersTest, ReadingTakesStoredValuesAsTheyAre) {
  const auto read = parse_servers(R"( {"servers":[
      {"current":false,"name":"N","origin":"HTTPS://Not.Rebuilt:443","id":"x","extra":1},
      {"id":"x","origin":"o","path":"p","name":"","current":true}],"other":{}}
  )");
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(*read, (std::vector<Server>{{"x", "HTTPS://Not.Rebuilt:443", "/", "N", false}, {"x", "o", "p", "", true}}));
}

// Every malformed shape is a Json error, including an empty file, trailing content, a duplicate
// key at either level, a wrong type for servers or a field, a missing id or current, and a null
// path even though a missing path is allowed.
TEST(ServersTest, ReadingRefusesMalformedFilesAsJson) {
  const std::string cases[] = {
      "",
      "  \n",
      "{}",
      R"({"servers":[]} {})",
      R"({"servers":[],"servers":[]})",
      R"({"servers":{}})",
      R"({"servers":[{"origin":"o","name":"n","current":true}]})",
      R"({"servers":[{"id":"x","origin":"o","name":"n"}]})",
      R"({"servers":[{"id":"x","id":"y","origin":"o","name":"n","current":true}]})",
      R"({"servers":[{"id":"x","origin":"o","path":null,"name":"n","current":true}]})",
      R"({"servers":[{"id":"x","origin":"o","name":"n","current":"yes"}]})",
      R"({"servers":[{"id":1,"origin":"o","name":"n","current":true}]})",
  };
  for (const std::string& text : cases) {
    const auto read = parse_servers(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().code(), ErrorCode::Json) << text;
  }
}

// A missing file reads as an empty list, while a directory at that path fails as Io.
TEST(ServersTest, LoadingAMissingFileIsEmptyAndAnUnreadableOneIsIo) {
  TempDir dir;
  EXPECT_EQ(load_servers(dir.path() / "servers.json"), std::vector<Server>());
  std::filesystem::create_directory(dir.path() / "servers.json");
  const auto read = load_servers(dir.path() / "servers.json");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code(), ErrorCode::Io);
}

}  // namespace
}  // namespace tavex::servers
