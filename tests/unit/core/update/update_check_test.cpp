// The answers of the update check that come before any registry request, and the writability
// probe. The check against a real registry is in tests/integration/update_check_test.cpp.
#include "core/update/update_check.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/support/fake_http_client.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::update {
namespace {

// A tmpfs holding the folder X.app, remounted read-only; unmounted when the test ends.
class ReadOnlyVolume {
 public:
  // The constructor makes a mount point inside the temporary folder and mounts a 64 KiB tmpfs on
  // it. If that mount fails it returns at once, so both flags stay false and ready() reports
  // false. X.app is created before the read-only remount, so the bundle exists but nothing can be
  // written beside it.
  ReadOnlyVolume() {
    point_ = dir_.path() / "volume";
    std::filesystem::create_directory(point_);
    if (::mount("tavex-test", point_.c_str(), "tmpfs", 0, "size=64k") != 0) return;
    mounted_ = true;
    std::filesystem::create_directory(point_ / "X.app");
    read_only_ = ::mount(nullptr, point_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Only a mount that succeeded is detached. dir_ is declared first, so it is destroyed last and
  // its folder is removed only after the unmount.
  ~ReadOnlyVolume() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  bool ready() const { return read_only_; }
  std::filesystem::path bundle() const { return point_ / "X.app"; }

 private:
  TempDir dir_;
  std::filesystem::path point_;
  bool mounted_ = false;
  bool read_only_ = false;
};

// The probe answers true only for an existing folder whose parent can be written. It answers false
// for a missing bundle, a bare name, the root, a plain file, a link at the probe's name and a
// read-only volume.
TEST(UpdateCheckTest, TheProbeNeedsAWritableFolderBesideAnExistingBundle) {
  TempDir dir;
  const std::filesystem::path bundle = dir.path() / "Tavex.app";
  EXPECT_FALSE(probe_writable(bundle)) << "missing";
  std::filesystem::create_directory(bundle);
  EXPECT_TRUE(probe_writable(bundle));
  // The temporary folder must hold exactly one entry, the bundle itself, after a successful probe.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "the probe file stays behind";
  EXPECT_FALSE(probe_writable("Tavex.app")) << "no parent";
  EXPECT_FALSE(probe_writable("/")) << "no parent";

  // A link at the probe's name is neither followed nor kept.
  const std::filesystem::path linked = dir.path() / "linked";
  std::filesystem::create_directories(linked / "Tavex.app");
  const std::filesystem::path victim = dir.path() / "victim";
  put_file_bytes(victim, "keep");
  // The link takes the exact name the probe uses for this process id and points at victim. The
  // probe must then fail, and victim must still hold its 4 bytes "keep".
  std::filesystem::create_symlink(victim, linked / (".tavex-update-probe-" + std::to_string(::getpid())));
  EXPECT_FALSE(probe_writable(linked / "Tavex.app"));
  EXPECT_EQ(std::filesystem::file_size(victim), 4u);

  const std::filesystem::path file = dir.path() / "file.app";
  put_file_bytes(file, "x");
  EXPECT_FALSE(probe_writable(file)) << "not a folder";

  // The volume is built last, so the skip on hosts that refuse the mount comes after every other
  // expectation has run.
  ReadOnlyVolume volume;
  if (!volume.ready()) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
  EXPECT_FALSE(probe_writable(volume.bundle()));
}

// One fake HTTP client serves as both the feed's client and the updater's client, so requests()
// records a call made through either.
struct Fixture {
  TempDir data;
  TempDir place;
  std::shared_ptr<test_support::FakeHttpClient> http = std::make_shared<test_support::FakeHttpClient>();
  Updater updater;

  // Each test passes its own version string, and the app info points at the data folder. That
  // folder stays empty when a check writes no state.
  explicit Fixture(std::string_view version) {
    updater.app_info = make_app_info(version, data.path());
    updater.signing_key = "key";
    updater.feed = FeedConfig{"127.0.0.1:1", "tavex/feed", "http", http};
    updater.client = http;
  }
};

// With version "1.3" and a bundle in a writable folder, the check answers "dev" with in_place
// true. It sends no request and writes nothing to the data folder.
TEST(UpdateCheckTest, ADevelopmentBuildAnswersDevWithoutARequest) {
  Fixture fixture("1.3");
  const std::filesystem::path bundle = fixture.place.path() / "Tavex.app";
  std::filesystem::create_directory(bundle);
  fixture.updater.bundle = bundle;
  const auto answer = check(fixture.updater, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_EQ(update_check_json(*answer).dump(), R"({"candidate":null,"in_place":true,"reason":"dev"})");
  EXPECT_TRUE(fixture.http->requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(fixture.data.path()));
}

TEST(UpdateCheckTest, WithoutFeedSettingsTheFeedIsUnavailableAndNothingIsAsked) {
  Fixture fixture("1.3.0");
  // Removing the feed settings gives "feed_unavailable". No bundle is set here, and the answer has
  // in_place false.
  fixture.updater.feed.reset();
  const auto answer = check(fixture.updater, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_EQ(update_check_json(*answer).dump(), R"({"candidate":null,"in_place":false,"reason":"feed_unavailable"})");
  EXPECT_TRUE(fixture.http->requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(fixture.data.path()));
  // newest_status builds the "newest" answer directly, taking in_place from its argument.
  EXPECT_EQ(update_check_json(newest_status(true)).dump(), R"({"candidate":null,"in_place":true,"reason":"newest"})");
}

}  // namespace
}  // namespace tavex::update
