/*
 * Drives the server-list commands through a command driver that keeps its servers.json in a
 * temporary folder, and checks three views of every change: the answer text, the file bytes, and
 * the shared origin list that servers::check_url reads. Saves normalise the URL into an origin and
 * a path and move the current mark. Refusals leave both the file and the origin list as they were.
 * A failed write still keeps the in-memory change.
 */
#include "app/commands/server_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell/servers.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/file_bytes.hpp"

namespace tavex {
namespace {

class ServerCommandsTest : public testing::Test {
 protected:
  // The answer's text; a rejection is prefixed with "rejected " so tests see which it was.
  std::string call(const std::string& name, const std::string& args = "{}") {
    // A missing answer means no command handled the name, which is kept apart from a rejection.
    const auto answer = driver.call(name, args);
    if (!answer) return "unhandled";
    return answer->kind == CallAnswer::Kind::Rejected ? "rejected " + answer->text : answer->text;
  }
  std::string save(const std::string& id, const std::string& url, const std::string& name = "") {
    // The name key is always sent, even when empty, because server_save rejects a call that lacks
    // it (see the last check of RefusalsComeInOrderAndChangeNothing).
    return call("server_save", json::Ordered({{"id", id}, {"url", url}, {"name", name}}).dump());
  }
  std::filesystem::path file() const { return driver.dir.path() / "servers.json"; }
  // Dereferences the read result directly, so it assumes the origin list can be read.
  std::vector<std::string> origins() { return *driver.origins->read(); }

  CommandDriver driver;
};

TEST_F(ServerCommandsTest, SaveLowerCasesTheOriginAndWritesTheFile) {
  // The scheme and host are lower-cased and the default port 443 is dropped from the origin. The
  // path keeps its case, loses the query, and ends in a single slash. A new save becomes the
  // current server.
  EXPECT_EQ(save("abc", "HTTPS://Media.Example.COM:443/Tavex/Web//?next=/x", "Home"),
            R"({"id":"abc","origin":"https://media.example.com","path":"/Tavex/Web/","name":"Home","current":true})");
  // The file is pretty-printed with two-space indents and no trailing newline.
  EXPECT_EQ(file_bytes(file()), R"({
  "servers": [
    {
      "id": "abc",
      "origin": "https://media.example.com",
      "path": "/Tavex/Web/",
      "name": "Home",
      "current": true
    }
  ]
})");
  EXPECT_EQ(origins(), std::vector<std::string>{"https://media.example.com"});
  // Saving goes through servers.json.tmp and a rename, so no temporary file is left after a
  // success.
  EXPECT_FALSE(std::filesystem::exists(driver.dir.path() / "servers.json.tmp"));
}

TEST_F(ServerCommandsTest, SavingReplacesByIdInPlaceAndMovesTheCurrentMark) {
  save("a", "https://a.example");
  save("b", "https://b.example:8443/b");
  // The later save took the current mark. "/b" was given a trailing slash, and the non-default
  // port 8443 stays in the origin.
  EXPECT_EQ(call("servers_list"),
            R"([{"id":"a","origin":"https://a.example","path":"/","name":"","current":false},)"
            R"({"id":"b","origin":"https://b.example:8443","path":"/b/","name":"","current":true}])");
  // Saving an existing id replaces that entry at its position instead of appending it, and moves
  // the current mark to it.
  EXPECT_EQ(save("a", "https://c.example/c", "New"),
            R"({"id":"a","origin":"https://c.example","path":"/c/","name":"New","current":true})");
  EXPECT_EQ(call("servers_list"),
            R"([{"id":"a","origin":"https://c.example","path":"/c/","name":"New","current":true},)"
            R"({"id":"b","origin":"https://b.example:8443","path":"/b/","name":"","current":false}])");
  // The origin list follows list order and drops a replaced entry's old origin.
  EXPECT_EQ(origins(), (std::vector<std::string>{"https://c.example", "https://b.example:8443"}));
  EXPECT_EQ(servers::parse_servers(file_bytes(file())).value().size(), 2u);
}

TEST_F(ServerCommandsTest, RefusalsComeInOrderAndChangeNothing) {
  save("keep", "https://keep.example");
  const std::string before = file_bytes(file());
  const struct {
    std::string id;
    std::string url;
    std::string rejection;
  } cases[] = {
      {"x", "https://user@host.example/", "refused: refused: not a URL: https://user@host.example/"},
      {"x", "host.example/path", "refused: refused: not a URL: host.example/path"},
      {"x", "://host.example/", "refused: refused: not a URL: ://host.example/"},
      {"x", "https:///path", "refused: refused: not a URL: https:///path"},
      {"x", "https://?q", "refused: refused: not a URL: https://?q"},
      {"", "https://#f", "refused: refused: not a URL: https://#f"},
      {"x", "ftp://host.example/", "refused: refused: only https URLs are fetched: ftp://host.example/"},
      {"", "ftp://host.example/", "refused: refused: only https URLs are fetched: ftp://host.example/"},
      {"x", "http://localhost:8080/", "refused: refused: only https URLs are fetched: http://localhost:8080/"},
      {"", "https://host.example/", "refused: refused: a server needs an instance id"},
  };
  for (const auto& c : cases) {
    // The URL is streamed on failure so the failing case is named.
    EXPECT_EQ(save(c.id, c.url), "rejected " + c.rejection) << c.url;
  }
  EXPECT_EQ(call("server_select", R"({"id":"nope"})"), "rejected not_found: not found: server nope");
  // None of the refusals, including the unknown id in server_select, touched the file or the
  // origins.
  EXPECT_EQ(file_bytes(file()), before);
  EXPECT_EQ(origins(), std::vector<std::string>{"https://keep.example"});
  // A missing key is refused by the command layer before any URL check.
  EXPECT_EQ(call("server_save", R"({"id":"x","url":"https://h"})"), "rejected command server_save missing required key name");
}

TEST_F(ServerCommandsTest, DevelopmentBuildsSaveHttpToLoopbackOnly) {
  // The dev flag allows http, but only to loopback hosts.
  driver.shared->core->app_info.dev = true;
  // The host is lower-cased here too.
  EXPECT_EQ(save("l", "http://LOCALHOST:8096/"),
            R"({"id":"l","origin":"http://localhost:8096","path":"/","name":"","current":true})");
  // Port 80 is dropped as the http default, and "/x" gains its trailing slash.
  EXPECT_EQ(save("i", "http://127.0.0.1:80/x"),
            R"({"id":"i","origin":"http://127.0.0.1","path":"/x/","name":"","current":true})");
  // A host that only begins with "localhost" is not loopback, so the https rule still applies.
  EXPECT_EQ(save("m", "http://localhost.example/"),
            "rejected refused: refused: only https URLs are fetched: http://localhost.example/");
}

TEST_F(ServerCommandsTest, SelectMarksOnlyThatIdCurrent) {
  save("a", "https://a.example");
  save("b", "https://b.example");
  EXPECT_EQ(call("server_select", R"({"id":"a"})"),
            R"({"id":"a","origin":"https://a.example","path":"/","name":"","current":true})");
  // Selection is saved too: the rewritten file marks only the selected entry as current.
  const auto saved = servers::parse_servers(file_bytes(file()));
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE((*saved)[0].current);
  EXPECT_FALSE((*saved)[1].current);
}

TEST_F(ServerCommandsTest, RemoveRewritesTheFileEvenWithoutAMatch) {
  save("a", "https://a.example");
  save("b", "https://[::1]:443/");
  const std::string before = file_bytes(file());
  // Deleting the file shows that a remove with no match still writes the list back, byte for byte
  // as before.
  std::filesystem::remove(file());
  EXPECT_EQ(call("server_remove", R"({"id":"nope"})"), "null");
  EXPECT_EQ(file_bytes(file()), before);

  // The bracketed host keeps its default port, so the same host without it is another origin.
  EXPECT_EQ(servers::check_url(driver.origins, false, "https://[::1]/file"),
            fail(Error::refused("URL outside the saved servers: https://[::1]/file")));
  // The URL is checked by exact origin, so only the form with the port kept in the origin passes.
  EXPECT_TRUE(servers::check_url(driver.origins, false, "https://[::1]:443/file").has_value());

  EXPECT_EQ(call("server_remove", R"({"id":"b"})"), "null");
  EXPECT_EQ(call("servers_list"), R"([{"id":"a","origin":"https://a.example","path":"/","name":"","current":false}])");
  EXPECT_EQ(call("server_remove", R"({"id":"a"})"), "null");
  // An emptied list is still written, as an empty array.
  EXPECT_EQ(file_bytes(file()), "{\n  \"servers\": []\n}");
  EXPECT_EQ(call("servers_list"), "[]");
  EXPECT_TRUE(origins().empty());
  // Once a server is removed, its origin is no longer accepted by check_url.
  EXPECT_EQ(servers::check_url(driver.origins, false, "https://a.example/x"),
            fail(Error::refused("URL outside the saved servers: https://a.example/x")));
}

TEST_F(ServerCommandsTest, AFailedSaveKeepsTheChangeInMemory) {
  // A folder at the file's path makes the final rename fail, after the list in memory has already
  // changed.
  std::filesystem::create_directory(file());  // the rename over a folder fails
  const std::string rejection = save("a", "https://a.example");
  EXPECT_TRUE(rejection.starts_with("rejected io: ")) << rejection;
  // The rejected save is still listed and counted in the origins, so memory and disk disagree
  // until the next successful write.
  EXPECT_EQ(call("servers_list"), R"([{"id":"a","origin":"https://a.example","path":"/","name":"","current":true}])");
  EXPECT_EQ(origins(), std::vector<std::string>{"https://a.example"});

  std::filesystem::remove(file());
  EXPECT_EQ(call("server_select", R"({"id":"a"})"),
            R"({"id":"a","origin":"https://a.example","path":"/","name":"","current":true})");
  // A later command that writes brings the file back in line with memory once the folder is gone.
  EXPECT_EQ(servers::parse_servers(file_bytes(file())).value().size(), 1u);
}

}  // namespace
}  // namespace tavex
