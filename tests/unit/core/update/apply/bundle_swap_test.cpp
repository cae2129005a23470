// The bundle and its siblings: the swap by two renames with the first undone when the second
// fails, the roll-back that puts previous back, and the clearing of leftovers.

#include "core/update/apply/bundle_swap.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_bundle.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::apply {
namespace {

using test_support::bundle_label;
using test_support::hand_to_nobody;
using test_support::make_fake_bundle;
using test_support::run_as_ordinary_user;

// bundle, previous and failed are siblings in one Applications folder, while staged lives under a
// separate updates folder. The fixture creates none of them; each test lays out what it needs.
class BundleSwapTest : public ::testing::Test {
 protected:
  std::filesystem::path bundle() const { return dir_.path() / "Applications/Tavex.app"; }
  std::filesystem::path previous() const { return dir_.path() / "Applications/Tavex.app.previous"; }
  std::filesystem::path failed() const { return dir_.path() / "Applications/Tavex.app.failed"; }
  std::filesystem::path staged() const { return dir_.path() / "updates/staging-1.4.0/Tavex.app"; }
  TempDir dir_;
};

// sibling_path appends a dot and the suffix to the bundle's own name, and a relative path stays
// relative.
TEST(SiblingPathTest, NamesTheSiblingBesideTheBundle) {
  EXPECT_EQ(sibling_path("/Applications/Tavex.app", "previous"), "/Applications/Tavex.app.previous");
  EXPECT_EQ(sibling_path("/Applications/Tavex.app", "failed"), "/Applications/Tavex.app.failed");
  EXPECT_EQ(sibling_path("Tavex.app", "failed"), "Tavex.app.failed");
}

TEST_F(BundleSwapTest, SwapMovesTheOldBundleToPreviousAndReplacesAStaleOne) {
  make_fake_bundle(bundle(), "1.3.0");
  // A stale previous is already there and must be replaced rather than stop the first rename.
  make_fake_bundle(previous(), "stale");
  make_fake_bundle(staged(), "1.4.0");
  ASSERT_TRUE(swap_in(bundle(), staged()));
  EXPECT_EQ(bundle_label(bundle()), "1.4.0");
  EXPECT_EQ(bundle_label(previous()), "1.3.0");
  // The staged bundle is moved, not copied, so nothing remains in the updates folder.
  EXPECT_FALSE(std::filesystem::exists(staged()));
}

TEST_F(BundleSwapTest, AFailedSecondRenameMovesTheOldBundleBack) {
  make_fake_bundle(bundle(), "1.3.0");
  // The first rename (bundle to previous) succeeds and the second (staged to bundle) fails with
  // ENOENT. The first is then undone, so the bundle is back and previous does not exist.
  const auto swapped = swap_in(bundle(), staged());  // nothing staged: the second rename fails
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().code(), ErrorCode::Io);
  EXPECT_EQ(swapped.error().os_errno(), ENOENT);
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
  EXPECT_FALSE(std::filesystem::exists(previous()));
}

TEST_F(BundleSwapTest, SwapWithoutABundleChangesNothing) {
  make_fake_bundle(staged(), "1.4.0");
  // Only the parent folder exists, so the first rename has nothing to move and the staged bundle
  // is left where it was.
  std::filesystem::create_directories(bundle().parent_path());
  ASSERT_FALSE(swap_in(bundle(), staged()));
  EXPECT_EQ(bundle_label(staged()), "1.4.0");
}

TEST_F(BundleSwapTest, RollBackPutsPreviousBackAndKeepsTheNewOneAsFailed) {
  make_fake_bundle(bundle(), "1.4.0");
  make_fake_bundle(previous(), "1.3.0");
  // The stale failed is replaced by the current bundle, and previous moves into the bundle's
  // place.
  make_fake_bundle(failed(), "stale");
  const Result<bool> restored = roll_back(bundle());
  ASSERT_TRUE(restored);
  EXPECT_TRUE(*restored);
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
  EXPECT_EQ(bundle_label(failed()), "1.4.0");
  EXPECT_FALSE(std::filesystem::exists(previous()));
}

TEST_F(BundleSwapTest, RollBackWithoutAFolderAtPreviousDoesNothing) {
  make_fake_bundle(bundle(), "1.4.0");
  // Without previous, roll_back returns false rather than an error. A plain file at previous gets
  // the same answer, since only a folder counts.
  EXPECT_EQ(roll_back(bundle()), Result<bool>(false));
  put_file_bytes(previous(), "not a folder");
  EXPECT_EQ(roll_back(bundle()), Result<bool>(false));
  EXPECT_EQ(bundle_label(bundle()), "1.4.0");
  EXPECT_FALSE(std::filesystem::exists(failed()));
}

// Previous is restored even with the bundle missing, and then nothing is moved to failed.
TEST_F(BundleSwapTest, RollBackWithTheBundleGoneStillRestoresPrevious) {
  make_fake_bundle(previous(), "1.3.0");
  EXPECT_EQ(roll_back(bundle()), Result<bool>(true));
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
  EXPECT_FALSE(std::filesystem::exists(failed()));
}

TEST_F(BundleSwapTest, ClearLeftoversRemovesBothSiblingsAndToleratesTheirAbsence) {
  make_fake_bundle(bundle(), "1.4.0");
  // This first call finds neither sibling and must neither fail nor touch the bundle.
  clear_leftovers(bundle());
  make_fake_bundle(previous(), "1.3.0");
  make_fake_bundle(failed(), "1.2.0");
  clear_leftovers(bundle());
  EXPECT_FALSE(std::filesystem::exists(previous()));
  EXPECT_FALSE(std::filesystem::exists(failed()));
  EXPECT_EQ(bundle_label(bundle()), "1.4.0");
}

// Stale siblings whose folders their owner may not write (an archive recorded them so) give way
// all the same. Run as an ordinary user, whom folder modes bind.
TEST_F(BundleSwapTest, SiblingsWithFoldersTheirOwnerMayNotWriteGiveWay) {
  // Each case runs one step and then checks the label found at each of the three places. An empty
  // expected label marks a place the step leaves empty.
  struct Case {
    const char* label;
    std::function<bool()> step;
    std::string bundle_after, previous_after, failed_after;
  };
  const Case cases[] = {
      {"swap over a stale previous", [&] { return swap_in(bundle(), staged()).has_value(); }, "1.5.0", "1.4.0",
       "stale"},
      {"roll-back over a stale failed", [&] { return roll_back(bundle()) == Result<bool>(true); }, "1.3.0", "",
       "1.4.0"},
      {"clearing both leftovers", [&] { clear_leftovers(bundle()); return true; }, "1.4.0", "", ""},
  };
  for (const Case& c : cases) {
    // Every case starts from the same layout, because the previous case moved folders and handed
    // them to another owner.
    std::filesystem::remove_all(dir_.path() / "Applications");
    std::filesystem::remove_all(dir_.path() / "updates");
    make_fake_bundle(bundle(), "1.4.0");
    make_fake_bundle(previous(), "1.3.0");
    make_fake_bundle(failed(), "stale");
    make_fake_bundle(staged(), "1.5.0");
    // An ordinary user cannot unlink entries inside a folder without write permission, so these
    // inner folders of previous and failed make a plain recursive removal meet a refusal.
    std::filesystem::permissions(previous() / "Contents", std::filesystem::perms(0555));
    std::filesystem::permissions(failed() / "Contents/MacOS", std::filesystem::perms(0555));
    hand_to_nobody(dir_.path());
    // The step runs as an ordinary user because root ignores folder modes. Its result becomes the
    // exit status, where 0 means it succeeded.
    EXPECT_EQ(run_as_ordinary_user([&] { return c.step() ? 0 : 1; }), 0) << c.label;
    EXPECT_EQ(bundle_label(bundle()), c.bundle_after) << c.label;
    EXPECT_EQ(bundle_label(previous()), c.previous_after) << c.label;
    EXPECT_EQ(bundle_label(failed()), c.failed_after) << c.label;
  }
}

}  // namespace
}  // namespace tavex::apply
