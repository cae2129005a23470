/*
 * Integration tests for CurlHttpClient, run against a local nginx over HTTPS and against scripted
 * servers that serve JSON route tables and record each request they get. Each test calls get and
 * drains the body through HttpBody::read with read_all. The client is built after a ScopedEnv
 * member has pointed SSL_CERT_FILE at the suite's test CA, so trust comes from the environment.
 * The certificates, served folder and nginx are made once per suite and deleted in reverse order.
 */
#include "platform/linux/curl_http_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>


#include "tests/support/nginx_server.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scripted_server.hpp"

namespace tavex::platform {
namespace {

using test_support::NginxServer;
using test_support::ScopedEnv;
using test_support::ScriptedServer;
using test_support::TestCertificates;
using json = nlohmann::json;
using namespace std::chrono_literals;

// What read_all gathered: the bytes, the error text if a read failed, and the largest single read,
// which lets a test check the block bound.
struct Body {
  std::string bytes;
  std::optional<std::string> error;
  size_t largest_read = 0;
};

// Reads blocks until read returns 0 (the end) or an error. Bytes read before an error are kept, so
// a cut body shows both its partial length and its failure.
Body read_all(HttpBody& body) {
  Body out;
  std::vector<std::byte> buffer(HttpBody::kBlockSize);
  for (;;) {
    auto n = body.read(buffer);
    if (!n) {
      out.error = n.error().text();
      return out;
    }
    if (*n == 0) return out;
    out.largest_read = std::max(out.largest_read, *n);
    out.bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new TestCertificates();
    www_ = new TempDir();
    // 3 MiB plus 17 bytes spans many blocks and ends on a partial one. Seed 7 makes the bytes the
    // same on every run.
    test_support::write_text(www_->path() / "big.bin", test_support::random_bytes(3 * 1024 * 1024 + 17, 7));
    // The extra nginx rule makes /moved a 302 to /big.bin for the redirect test.
    nginx_ = new NginxServer(*certificates_, www_->path(), "location = /moved { return 302 /big.bin; }");
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete www_;
    delete certificates_;
  }

  static std::string big() { return test_support::read_text(www_->path() / "big.bin"); }

  // Members are built in declaration order, so the environment already names the test CA when
  // client_ is constructed.
  ScopedEnv trust_{"SSL_CERT_FILE", certificates_->ca_file().c_str()};
  CurlHttpClient client_{HttpClientSettings{}};

  static TestCertificates* certificates_;
  static TempDir* www_;
  static NginxServer* nginx_;
};

TestCertificates* CurlHttpClientTest::certificates_ = nullptr;
TempDir* CurlHttpClientTest::www_ = nullptr;
NginxServer* CurlHttpClientTest::nginx_ = nullptr;

TEST_F(CurlHttpClientTest, StreamsABodyOverHttpsInBoundedBlocks) {
  auto response = client_.get({.url = nginx_->url("/big.bin")});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  ASSERT_NE(response->header("CONTENT-length"), nullptr);
  // Header names match regardless of case: both spellings find the same Content-Length.
  EXPECT_EQ(response->header("content-LENGTH")->value, std::to_string(big().size()));
  const Body body = read_all(*response->body);
  EXPECT_FALSE(body.error);
  EXPECT_LE(body.largest_read, HttpBody::kBlockSize);
  EXPECT_TRUE(body.bytes == big());
  // The end stays the end.
  std::byte byte[1];
  EXPECT_EQ(response->body->read(byte), 0u);
}

TEST_F(CurlHttpClientTest, RangesErrorsAndRedirectsAreResponses) {
  auto ranged = client_.get({.url = nginx_->url("/big.bin"), .headers = {{"Range", "bytes=100-"}}});
  ASSERT_TRUE(ranged.has_value()) << ranged.error().text();
  EXPECT_EQ(ranged->status, 206);
  // For the 3145745-byte file, a range from 100 gives "bytes 100-3145744/3145745".
  EXPECT_EQ(ranged->header("content-range")->value, fmt::format("bytes 100-{}/{}", big().size() - 1, big().size()));
  EXPECT_TRUE(read_all(*ranged->body).bytes == big().substr(100));

  auto past_end = client_.get({.url = nginx_->url("/big.bin"), .headers = {{"Range", "bytes=99999999-"}}});
  ASSERT_TRUE(past_end.has_value());
  // A range past the end is an ordinary 416 response, not a client error.
  EXPECT_EQ(past_end->status, 416);

  auto missing = client_.get({.url = nginx_->url("/missing")});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  // Error statuses still carry a readable body.
  EXPECT_NE(read_all(*missing->body).bytes.find("404"), std::string::npos);

  // The final response's headers, not the redirect's.
  auto moved = client_.get({.url = nginx_->url("/moved")});
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->header("location"), nullptr);
  EXPECT_EQ(moved->header("content-length")->value, std::to_string(big().size()));
}

TEST_F(CurlHttpClientTest, RefusesAServerOutsideTheTrustStore) {
  TempDir other;
  const TestCertificates stranger;
  ScopedEnv trust("SSL_CERT_FILE", stranger.ca_file().c_str());
  ScopedEnv no_dir("SSL_CERT_DIR", other.path().c_str());
  auto response = client_.get({.url = nginx_->url("/healthz")});
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().text().find("certificate"), std::string::npos) << response.error().text();
}

TEST_F(CurlHttpClientTest, FollowsAtMostTenRedirects) {
  json routes = json::object();
  // /hop0 to /hop10 each redirect to the next, with odd i giving 301 and even i giving 307, and
  // /hop11 answers 200. From /hop1 that is ten redirects and succeeds. From /hop0 it is eleven,
  // and the request must fail.
  for (int i = 0; i < 11; ++i)
    routes[fmt::format("/hop{}", i)] = json::parse(
        fmt::format(R"([{{"status": {}, "headers": [["Location", "/hop{}"]]}}])", i % 2 ? 301 : 307, i + 1));
  routes["/hop11"] = json::parse(R"([{"status": 200, "headers": [["X-Final", "yes"]], "body": "end"}])");
  ScriptedServer server(routes);

  auto ten = client_.get({.url = server.url("/hop1")});
  ASSERT_TRUE(ten.has_value()) << ten.error().text();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->header("x-final")->value, "yes");
  EXPECT_EQ(read_all(*ten->body).bytes, "end");

  auto eleven = client_.get({.url = server.url("/hop0")});
  ASSERT_FALSE(eleven.has_value());
  EXPECT_NE(eleven.error().text().find("redirects"), std::string::npos) << eleven.error().text();
}

TEST_F(CurlHttpClientTest, SendsExactlyTheGivenHeadersAndEncodedQuery) {
  ScriptedServer server(json::parse(R"({"/echo": [{"status": 200, "body": "ok"}]})"));
  // A repeated key and characters that need encoding must reach the server decoded, as exactly
  // these pairs in this order.
  auto response = client_.get({.url = server.url("/echo"),
                               .query = {{"service", "a b&c"}, {"scope", "repository:x/y:pull"}, {"service", "2"}},
                               .headers = {{"X-One", "1"}, {"X-Empty", ""}, {"X-Two", "2"}}});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(requests[0].query, (Pairs{{"service", "a b&c"}, {"scope", "repository:x/y:pull"}, {"service", "2"}}));
  Pairs headers;
  // Host is added from the URL, not from the given headers, so it is left out of the comparison.
  for (const auto& [name, value] : requests[0].headers)
    if (name != "Host") headers.emplace_back(name, value);
  EXPECT_EQ(headers, (Pairs{{"X-One", "1"}, {"X-Empty", ""}, {"X-Two", "2"}}));

  // A CR LF in a value would start a new header line, so the client must refuse it before sending.
  const auto bad_value = client_.get({.url = server.url("/echo"), .headers = {{"Authorization", "Bearer a\r\nX: y"}}});
  ASSERT_FALSE(bad_value.has_value());
  EXPECT_EQ(bad_value.error(), Error::http("invalid HTTP header value for Authorization"));
  const auto bad_name = client_.get({.url = server.url("/echo"), .headers = {{"Bad Name", "v"}}});
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_EQ(bad_name.error(), Error::http("invalid HTTP header name"));
  // Neither refused call reached the server.
  EXPECT_EQ(server.requests().size(), 1u);

  const auto bad_url = client_.get({.url = "ftp://127.0.0.1/x"});
  EXPECT_FALSE(bad_url.has_value());
}

TEST_F(CurlHttpClientTest, HeadTimeOutCoversTheHeadOnly) {
  ScriptedServer server(json::parse(R"({
      "/slow-head": [{"head_delay": 3, "body": "late"}],
      "/slow-body": [{"body": "0123456789abcdef", "stall_after": 4, "stall_seconds": 2}]})"));
  // head_timeout bounds only the wait for headers. A 3-second head delay fails at about 1 second,
  // while a 2-second stall inside the body is read through.
  CurlHttpClient client(HttpClientSettings{.connect_timeout = 20s, .head_timeout = 1s});

  const auto start = std::chrono::steady_clock::now();
  const auto slow_head = client.get({.url = server.url("/slow-head")});
  ASSERT_FALSE(slow_head.has_value());
  EXPECT_NE(slow_head.error().text().find("timed out"), std::string::npos) << slow_head.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

  auto slow_body = client.get({.url = server.url("/slow-body")});
  ASSERT_TRUE(slow_body.has_value()) << slow_body.error().text();
  const Body body = read_all(*slow_body->body);
  EXPECT_FALSE(body.error);
  EXPECT_EQ(body.bytes, "0123456789abcdef");
}

TEST_F(CurlHttpClientTest, ACutBodyIsAReadErrorAndADroppedBodyEndsAtOnce) {
  const std::string body_text(1000, 'x');
  json routes = json::object();
  // The server closes the connection after 300 of the 1000 body bytes.
  routes["/cut"] = json::array({json::object({{"body", body_text}, {"close_after", 300}})});
  routes["/stall"] = json::array({json::object({{"body", body_text}, {"stall_after", 10}, {"stall_seconds", 30}})});
  ScriptedServer server(routes);
  auto cut = client_.get({.url = server.url("/cut")});
  ASSERT_TRUE(cut.has_value()) << cut.error().text();
  const Body body = read_all(*cut->body);
  EXPECT_EQ(body.bytes.size(), 300u);
  ASSERT_TRUE(body.error);
  EXPECT_FALSE(body.error->empty());

  auto stall = client_.get({.url = server.url("/stall")});
  ASSERT_TRUE(stall.has_value()) << stall.error().text();
  std::byte buffer[4];
  // Read a little so the transfer is under way; dropping the body must then not wait out the
  // 30-second stall.
  ASSERT_TRUE(stall->body->read(buffer).has_value());
  const auto start = std::chrono::steady_clock::now();
  stall->body.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(CurlHttpClientTest, UsesTheProxyOfTheEnvironmentUnlessNoProxyNamesTheHost) {
  ScriptedServer proxy(json::parse(R"({"/through": [{"status": 200, "body": "proxied"}]})"));
  // Lowercase http_proxy is unset so that only HTTP_PROXY names the proxy.
  ScopedEnv lower("http_proxy", nullptr);
  ScopedEnv upper("HTTP_PROXY", proxy.url("").c_str());
  {
    ScopedEnv none("NO_PROXY", nullptr);
    auto response = client_.get({.url = "http://tavex.invalid/through"});
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(read_all(*response->body).bytes, "proxied");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy sees the target's own host name, so the request went through it.
    EXPECT_EQ(*proxy.requests()[0].header("host"), "tavex.invalid");
  }
  {
    ScopedEnv exempt("NO_PROXY", "tavex.invalid");
    // With NO_PROXY naming the host, the client goes direct to a .invalid name that cannot
    // resolve. The request fails and the proxy count stays at one.
    EXPECT_FALSE(client_.get({.url = "http://tavex.invalid/through"}).has_value());
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace tavex::platform
