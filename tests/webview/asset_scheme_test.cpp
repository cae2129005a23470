// The asset scheme in a real WebKitGTK web view (under Xvfb): a bare page of a scheme of its
// own, without the shell's content policy, fetches asset addresses so that the ranges, headers
// and bodies that WebKit hands the page can be checked. The shell's own page reaches the scheme
// only through image and media elements (see the storage end-to-end scenario). A file whose reads
// the kernel holds (tests/support/slow_reads.hpp) delays its answer, never the main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/web/asset_url.hpp"
#include "platform/linux/gtk/asset_scheme.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/main_loop_gaps.hpp"
#include "tests/support/slow_reads.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/web_view_script.hpp"

namespace tavex::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kPage[] = "<!doctype html><title>asset scheme</title>";

// One web view for the whole suite, on a page of its own scheme, with the asset scheme over
// `scope`.
class AssetSchemeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    dir = new TempDir;
    scope = std::make_shared<AssetScope>();
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "page");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "page");
    webkit_web_context_register_uri_scheme(
        context, "page",
        +[](WebKitURISchemeRequest* request, gpointer) {
          GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
          webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
          g_object_unref(body);
        },
        nullptr, nullptr);
    register_asset_scheme(context, scope, "page://localhost");
    view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
    g_object_unref(context);
    webkit_web_view_load_uri(view, "page://localhost/index.html");
    while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);
  }
  static void TearDownTestSuite() {
    g_object_unref(view);
    delete dir;
  }

  // What the page's fetch of the address answers: status, the range headers and the body's
  // length and text (or the fetch's failure).
  static nlohmann::json fetch(const std::string& address, const std::string& range = "") {
    constexpr char kBody[] = R"js(
      const response = await fetch(address, range ? {headers: {Range: range}} : {});
      const body = new Uint8Array(await response.arrayBuffer());
      const head = (name) => response.headers.get(name);
      return JSON.stringify({status: response.status, range: head('Content-Range'), length: head('Content-Length'),
                             accept: head('Accept-Ranges'), size: body.length,
                             text: body.length <= 64 ? new TextDecoder().decode(body) : '',
                             sum: body.reduce((a, b) => (a * 31 + b) >>> 0, 0)});)js";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "address", "s", address.c_str());
    g_variant_dict_insert(&arguments, "range", "s", range.c_str());
    return run_page_script(view, kBody, g_variant_dict_end(&arguments));
  }

  static uint32_t sum_of(std::string_view bytes) {
    uint32_t sum = 0;
    for (const char c : bytes) sum = sum * 31 + static_cast<unsigned char>(c);
    return sum;
  }

  static inline TempDir* dir = nullptr;
  static inline std::shared_ptr<AssetScope> scope;
  static inline WebKitWebView* view = nullptr;
};

TEST_F(AssetSchemeTest, ServesRangesOfGrantedFiles) {
  fs::create_directories(dir->path() / "granted");
  put_file_bytes(dir->path() / "granted" / "small.tavex", "0123456789");
  // Larger than the blocks in which WebKit reads the body, so a range spans several reads.
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
  put_file_bytes(dir->path() / "granted" / "large.tavex", large);
  ASSERT_TRUE(scope->allow(dir->path() / "granted"));
  const std::string small = core::asset_url(dir->path() / "granted" / "small.tavex");
  const std::string big = core::asset_url(dir->path() / "granted" / "large.tavex");

  const struct {
    std::string address;
    std::string range;
    int status;
    nlohmann::json content_range;
    std::string text;
  } cases[] = {
      {small, "", 200, nullptr, "0123456789"},
      {small, "bytes=2-5", 206, "bytes 2-5/10", "2345"},
      {small, "bytes=-3", 206, "bytes 7-9/10", "789"},
      {small, "bytes=10-", 416, "bytes */10", ""},
  };
  for (const auto& c : cases) {
    const nlohmann::json answer = fetch(c.address, c.range);
    EXPECT_EQ(answer.value("status", 0), c.status) << c.range << " " << answer.dump();
    EXPECT_EQ(answer.value("range", nlohmann::json()), c.content_range) << c.range;
    EXPECT_EQ(answer.value("length", ""), std::to_string(c.text.size())) << c.range;
    EXPECT_EQ(answer.value("accept", ""), "bytes") << c.range;
    EXPECT_EQ(answer.value("text", "?"), c.text) << c.range;
  }

  const nlohmann::json middle = fetch(big, "bytes=1000000-2999999");
  EXPECT_EQ(middle.value("status", 0), 206) << middle.dump();
  EXPECT_EQ(middle.value("size", 0), 2000000);
  EXPECT_EQ(middle.value("sum", 0u), sum_of(std::string_view(large).substr(1000000, 2000000)));
  const nlohmann::json whole = fetch(big);
  EXPECT_EQ(whole.value("size", 0), static_cast<int>(large.size()));
  EXPECT_EQ(whole.value("sum", 0u), sum_of(large));
}

TEST_F(AssetSchemeTest, RefusesWhatTheScopeDoesNotServe) {
  fs::create_directories(dir->path() / "kept");
  put_file_bytes(dir->path() / "kept" / "a.tavex", "kept");
  put_file_bytes(dir->path() / "outside.tavex", "outside");
  ASSERT_TRUE(scope->allow(dir->path() / "kept"));
  const struct {
    fs::path file;
    int status;
    std::string text;
  } cases[] = {
      {dir->path() / "outside.tavex", 403, "refused: outside the asset scope"},
      {dir->path() / "kept" / "missing.tavex", 404, "not found: no such file"},
  };
  for (const auto& c : cases) {
    const nlohmann::json answer = fetch(core::asset_url(c.file));
    EXPECT_EQ(answer.value("status", 0), c.status) << answer.dump();
    EXPECT_EQ(answer.value("text", ""), c.text);
  }
  ASSERT_TRUE(scope->forbid(dir->path() / "kept"));
  EXPECT_EQ(fetch(core::asset_url(dir->path() / "kept" / "a.tavex")).value("status", 0), 403);
}

TEST_F(AssetSchemeTest, SlowFilesNeverHoldTheMainLoop) {
  fs::create_directories(dir->path() / "slow");
  put_file_bytes(dir->path() / "slow" / "clip.tavex", "0123456789");
  ASSERT_TRUE(scope->allow(dir->path() / "slow"));
  const SlowReads slow(dir->path() / "slow" / "clip.tavex", std::chrono::milliseconds(500));
  if (!slow.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";

  const MainLoopGaps gaps;
  const nlohmann::json answer = fetch(core::asset_url(dir->path() / "slow" / "clip.tavex"));
  EXPECT_EQ(answer.value("status", 0), 200) << answer.dump();
  EXPECT_EQ(answer.value("text", ""), "0123456789");
  // The sniff of the type and the body: each read takes 500 ms, the main loop waits for neither.
  EXPECT_GE(slow.reads(), 2u) << "the reads were not slowed";
  EXPECT_LT(gaps.largest_us(), 250'000);
}

}  // namespace
}  // namespace tavex::platform::gtk
