// Stored media played through the asset element in a real GStreamer pipeline, the element found
// through the variables that the shell sets for its child processes.

#include <gst/gst.h>

#include <gtest/gtest.h>

#include "core/web/asset_url.hpp"
#include "platform/linux/asset_broker.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/media_clip.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::platform {
namespace {

namespace fs = std::filesystem;
using test_support::kClipLength;

constexpr GstClockTime kWait = 20 * GST_SECOND;

// The next message of these kinds or an error, within the bounded wait; nullptr when none came.
GstMessage* next_message(GstElement* pipeline, int kinds) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, kWait, static_cast<GstMessageType>(kinds | GST_MESSAGE_ERROR));
  gst_object_unref(bus);
  return message;
}

std::string error_text(GstMessage* message) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// A playbin whose sinks take the decoded streams as fast as they come.
struct Player {
  explicit Player(const std::string& uri) : pipeline(gst_element_factory_make("playbin", nullptr)) {
    g_object_set(pipeline, "uri", uri.c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr), "audio-sink",
                 gst_element_factory_make("fakesink", nullptr), nullptr);
  }
  ~Player() {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  // "" once the pipeline reached what was asked, else the error or "no answer".
  std::string wait_for(int kinds) {
    GstMessage* message = next_message(pipeline, kinds);
    if (!message) return "no answer";
    std::string outcome = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? error_text(message) : "";
    gst_message_unref(message);
    return outcome;
  }
  std::string preroll() {
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    return wait_for(GST_MESSAGE_ASYNC_DONE);
  }
  gint64 position() {
    gint64 at = -1;
    gst_element_query_position(pipeline, GST_FORMAT_TIME, &at);
    return at;
  }
  int streams(const char* kind) {
    int n = 0;
    g_object_get(pipeline, kind, &n, nullptr);
    return n;
  }

  GstElement* pipeline;
};

class AssetMediaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    fs::create_directories(dir->path() / "location");
    test_support::make_media_clip(dir->path() / "location" / "clip.tavex", dir->path() / "gst.log");
    fs::copy_file(dir->path() / "location" / "clip.tavex", dir->path() / "elsewhere.tavex");
    scope = std::make_shared<AssetScope>();
    ASSERT_TRUE(scope->allow(dir->path() / "location"));
    auto started = AssetBroker::start(scope);
    ASSERT_TRUE(started) << started.error().text();
    broker = started->release();
    broker->export_to_children(TAVEX_GST_PLUGIN_DIR);
    gst_init(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete broker;
    scope.reset();
    delete dir;
  }

  static std::string stored_clip() { return core::asset_url(dir->path() / "location" / "clip.tavex"); }
  static std::string clip_elsewhere() { return core::asset_url(dir->path() / "elsewhere.tavex"); }

  static inline TempDir* dir = nullptr;
  static inline std::shared_ptr<AssetScope> scope;
  static inline AssetBroker* broker = nullptr;
};

TEST_F(AssetMediaTest, StoredClipPlaysSeeksAndPlaysOn) {
  Player player(stored_clip());
  ASSERT_EQ(player.preroll(), "");
  EXPECT_EQ(player.streams("n-video"), 1);
  EXPECT_EQ(player.streams("n-audio"), 1);
  gint64 duration = -1;
  ASSERT_TRUE(gst_element_query_duration(player.pipeline, GST_FORMAT_TIME, &duration));
  EXPECT_NEAR(static_cast<double>(duration) / GST_SECOND, static_cast<double>(kClipLength.count()), 0.2);

  const gint64 target = 3500 * GST_MSECOND;
  ASSERT_TRUE(gst_element_seek_simple(player.pipeline, GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target));
  ASSERT_EQ(player.wait_for(GST_MESSAGE_ASYNC_DONE), "");
  EXPECT_NEAR(static_cast<double>(player.position()) / GST_SECOND, 3.5, 0.1);

  gst_element_set_state(player.pipeline, GST_STATE_PLAYING);
  EXPECT_EQ(player.wait_for(GST_MESSAGE_EOS), "");
  EXPECT_GT(player.position(), target);
}

TEST_F(AssetMediaTest, ClipOutsideTheScopeDoesNotPlay) {
  Player outside(clip_elsewhere());
  EXPECT_EQ(outside.preroll(), "refused: outside the asset scope");
}

// The web view's media pipeline runs in a child process of the shell: the element must be found
// there and be answered for the shell's own user.
TEST_F(AssetMediaTest, ChildProcessPlaysOnlyWhatTheScopeServes) {
  const auto play = [&](const std::string& uri) {
    return test_support::run_command({"gst-launch-1.0", "-q", "playbin", "uri=" + uri, "video-sink=fakesink",
                                      "audio-sink=fakesink"},
                                     dir->path() / "child.log", std::chrono::seconds(60));
  };
  EXPECT_EQ(play(stored_clip()), 0);
  EXPECT_NE(play(clip_elsewhere()), 0);
  EXPECT_NE(test_support::read_text(dir->path() / "child.log").find("refused: outside the asset scope"), std::string::npos);
}

}  // namespace
}  // namespace tavex::platform
