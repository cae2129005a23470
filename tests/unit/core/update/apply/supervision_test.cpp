// The supervised relaunch against fake bundles whose program plays a new version: one that
// confirms, one that exits at once, one that stays silent, one that names another version, one
// that cannot be launched, and a roll-back that cannot be done.

#include "core/update/apply/supervision.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/update/apply/bundle_swap.hpp"
#include "tests/support/fake_bundle.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/read_only_volume.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

using test_support::bundle_label;
using test_support::hand_to_nobody;
using test_support::make_fake_bundle;
using test_support::run_as_ordinary_user;

constexpr SupervisionTiming kQuick{std::chrono::milliseconds(50), std::chrono::seconds(1)};

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data());
    put_file_bytes(data() / "start-marker", "1.3.0");
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path bundle() const { return dir_.path() / "Applications/Tavex.app"; }
  std::filesystem::path previous() const { return sibling_path(bundle(), "previous"); }
  std::filesystem::path failed() const { return sibling_path(bundle(), "failed"); }
  // The state after a swap: the new version in place with this program, the old one at previous.
  void swapped(std::string_view program) {
    make_fake_bundle(bundle(), "1.4.0", program);
    make_fake_bundle(previous(), "1.3.0");
  }
  // A program line that writes the marker as the page's `started` does.
  std::string confirm(std::string_view version) const {
    const std::string marker = (data() / "start-marker").string();
    return fmt::format("printf '{}\\n' > {}.tmp && mv {}.tmp {}", version, marker, marker, marker);
  }
  TempDir dir_;
};

TEST_F(SupervisionTest, AConfirmedStartRemovesPreviousAndLeavesTheChildRunning) {
  const std::string alive = (dir_.path() / "still-running").string();
  swapped(confirm("1.4.0") + "; sleep 1; touch " + alive);
  const SupervisionOutcome outcome = supervise_relaunch(data(), bundle(), "1.4.0", kQuick);
  ASSERT_TRUE(std::holds_alternative<Confirmed>(outcome));
  EXPECT_FALSE(std::filesystem::exists(previous()));
  EXPECT_EQ(bundle_label(bundle()), "1.4.0");
  for (int i = 0; i < 100 && !std::filesystem::exists(alive); ++i) usleep(50000);
  EXPECT_TRUE(std::filesystem::exists(alive));
}

TEST_F(SupervisionTest, AChildThatConfirmsAndExitsWithinOneRoundCountsAsConfirmed) {
  swapped(confirm("1.4.0"));
  const SupervisionOutcome outcome =
      supervise_relaunch(data(), bundle(), "1.4.0", {std::chrono::milliseconds(500), std::chrono::seconds(5)});
  EXPECT_TRUE(std::holds_alternative<Confirmed>(outcome));
}

TEST_F(SupervisionTest, RolledBackOutcomesWithTheirReasons) {
  struct Case {
    const char* label;
    std::string program;
    std::string reason;
  };
  const Case cases[] = {
      {"exits at once", "exit 3", "the new version exited before it started"},
      {"names another version, then exits", confirm("1.3.9") + "; sleep 0.3", "the new version exited before it started"},
      {"never confirms", "exec sleep 60", "the new version did not start within 1 s"},
  };
  for (const Case& c : cases) {
    swapped(c.program);
    const auto started = std::chrono::steady_clock::now();
    const SupervisionOutcome outcome = supervise_relaunch(data(), bundle(), "1.4.0", kQuick);
    ASSERT_TRUE(std::holds_alternative<RolledBack>(outcome)) << c.label;
    EXPECT_EQ(std::get<RolledBack>(outcome).reason, c.reason) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.label;
    EXPECT_EQ(bundle_label(bundle()), "1.3.0") << c.label;
    EXPECT_EQ(bundle_label(failed()), "1.4.0") << c.label;
    EXPECT_FALSE(std::filesystem::exists(previous())) << c.label;
  }
}

// Siblings whose folders their owner may not write (an archive recorded them so) are removed
// all the same: previous after a confirmation, a stale failed before a roll-back. Run as an
// ordinary user, whom folder modes bind.
TEST_F(SupervisionTest, SiblingsWithFoldersTheirOwnerMayNotWriteAreRemoved) {
  struct Case {
    const char* label;
    std::string program;
    size_t outcome;  // the index of the outcome's alternative
    std::string bundle_after, failed_after;
  };
  const Case cases[] = {
      {"confirmed: previous goes", confirm("1.4.0"), 0, "1.4.0", "stale"},
      {"exits at once: the stale failed gives way to the roll-back", "exit 3", 1, "1.3.0", "1.4.0"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() / "Applications");
    put_file_bytes(data() / "start-marker", "1.3.0");
    swapped(c.program);
    make_fake_bundle(failed(), "stale");
    std::filesystem::permissions(previous() / "Contents", std::filesystem::perms(0555));
    std::filesystem::permissions(failed() / "Contents", std::filesystem::perms(0555));
    hand_to_nobody(dir_.path());
    const int status = run_as_ordinary_user([&] {
      return static_cast<int>(supervise_relaunch(data(), bundle(), "1.4.0", kQuick).index());
    });
    EXPECT_EQ(status, static_cast<int>(c.outcome)) << c.label;
    EXPECT_EQ(bundle_label(bundle()), c.bundle_after) << c.label;
    EXPECT_EQ(bundle_label(failed()), c.failed_after) << c.label;
    EXPECT_FALSE(std::filesystem::exists(previous())) << c.label;
  }
}

TEST_F(SupervisionTest, TheMarkerIsRemovedBeforeTheLaunch) {
  put_file_bytes(data() / "start-marker", "1.4.0");  // left by an earlier start of the new version
  swapped("exit 0");
  const SupervisionOutcome outcome = supervise_relaunch(data(), bundle(), "1.4.0", kQuick);
  EXPECT_TRUE(std::holds_alternative<RolledBack>(outcome));
  EXPECT_FALSE(std::filesystem::exists(data() / "start-marker"));
}

TEST_F(SupervisionTest, ANewVersionThatCannotBeLaunchedIsRolledBack) {
  swapped("");
  std::filesystem::remove(bundle() / "Contents/MacOS/tavex");
  const SupervisionOutcome outcome = supervise_relaunch(data(), bundle(), "1.4.0", kQuick);
  ASSERT_TRUE(std::holds_alternative<RolledBack>(outcome));
  EXPECT_EQ(std::get<RolledBack>(outcome).reason,
            "the new version could not be launched: No such file or directory (os error 2)");
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
}

TEST_F(SupervisionTest, ARollBackThatFailsIsTheOutcome) {
  ReadOnlyVolume volume(bundle().parent_path());
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  swapped("exit 0");
  ASSERT_TRUE(volume.freeze());
  const SupervisionOutcome outcome = supervise_relaunch(data(), bundle(), "1.4.0", kQuick);
  ASSERT_TRUE(std::holds_alternative<Error>(outcome));
  EXPECT_EQ(std::get<Error>(outcome).os_errno(), EROFS);
}

}  // namespace
}  // namespace tavex::apply
