// The restore at launch: the supervisor variable's grammar, the alive test, and each situation
// a start can meet, with fake bundles whose program records that it was started.

#include "core/update/apply/restore_at_launch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

TEST(SupervisorIdTest, Grammar) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<int32_t> id;
  };
  // Surrounding white space, Unicode spaces included, is trimmed, and one leading plus and leading
  // zeros are accepted. Values up to 4294967295 are read as unsigned 32 bits and wrap into
  // int32_t, so 4294967295 gives -1 and 2147483648 gives INT32_MIN. Larger values, a minus sign, a
  // second plus, hex, inner blanks, invalid UTF-8, blank input and an unset variable give no id.
  const Case cases[] = {
      {"123", 123},
      {" 123\t\n", 123},
      {"\u00a0123\u2003", 123},
      {"+123", 123},
      {"000123", 123},
      {"0", 0},
      {"4294967295", -1},
      {"2147483648", INT32_MIN},
      {"4294967296", std::nullopt},
      {"12345678901", std::nullopt},
      {"-123", std::nullopt},
      {"++123", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a3", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"\xff" "1", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // An unset variable has no value to print, so the label shows "(unset)".
  for (const Case& c : cases) EXPECT_EQ(supervisor_id(c.value), c.id) << (c.value ? *c.value : "(unset)");
}

TEST(ProcessAliveTest, LivingEndedAndImpossibleIds) {
  EXPECT_TRUE(process_alive(::getpid()));
  // kill with 0 or a negative id addresses a process group or every process, so these ids must be
  // answered false rather than signalled.
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(-1));
  EXPECT_FALSE(process_alive(INT32_MIN));
  // A child that exits at once and is then reaped gives an id known to have ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_alive(child));
}

// A process of another user answers EPERM to the signal, and counts as alive.
TEST(ProcessAliveTest, AProcessOfAnotherUserIsAlive) {
  // Without root, pid 1 belongs to another user and answers EPERM. As root, the check runs from an
  // ordinary user against this root process instead.
  if (::geteuid() != 0) {
    EXPECT_TRUE(process_alive(1));
    return;
  }
  const pid_t self = ::getpid();
  // errno is checked too, so the true answer is shown to come from EPERM rather than from a signal
  // that was allowed.
  EXPECT_EQ(run_as_ordinary_user([self] { return process_alive(self) && errno == EPERM ? 0 : 1; }), 0);
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(data()); }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path bundle() const { return dir_.path() / "Applications/Tavex.app"; }
  std::filesystem::path previous() const { return sibling_path(bundle(), "previous"); }
  std::filesystem::path failed() const { return sibling_path(bundle(), "failed"); }
  // The record sits outside Applications, so lay_out_start's removal of that folder does not take
  // it along.
  std::filesystem::path record() const { return dir_.path() / "launched"; }
  // A bundle whose program records its supervisor variable when it is started.
  void bundle_at(const std::filesystem::path& path, std::string_view label) {
    // ">>" appends, so a second launch would show up as an extra line.
    make_fake_bundle(path, label,
                     "echo \"" + std::string(label) + " ${TAVEX_SUPERVISOR_PID-none}\" >> " + record().string());
  }
  // What the launched bundles recorded, waiting a moment for a launch to write.
  std::string launched(bool expect_one) const {
    // The loop waits only when a launch is expected, for up to 500 rounds of 10 ms, and stops once
    // the file has content. Otherwise it reads at once.
    for (int i = 0; expect_one && i < 500 && file_bytes(record()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return file_bytes(record());
  }
  // What a start finds: the bundle at 1.4.0, a stale failed, previous at 1.3.0 when asked for,
  // and the marker when there is one; nothing recorded yet.
  void lay_out_start(bool with_previous, const std::optional<std::string>& marker) {
    // The record and the marker are cleared with the bundles, so nothing from the previous case is
    // read as this case's result.
    std::filesystem::remove_all(dir_.path() / "Applications");
    std::filesystem::remove(record());
    std::filesystem::remove(data() / "start-marker");
    bundle_at(bundle(), "1.4.0");
    make_fake_bundle(failed(), "old-failed");
    if (with_previous) bundle_at(previous(), "1.3.0");
    if (marker) put_file_bytes(data() / "start-marker", *marker);
  }
  RestoreEnd restore(std::optional<std::string_view> supervisor, bool with_bundle = true) {
    // with_bundle false leaves the bundle unset, as for a program run outside a bundle.
    // before_relaunch only counts its calls, so tests can check it runs once before a relaunch and
    // never otherwise.
    return restore_at_launch({.bundle = with_bundle ? std::optional(bundle()) : std::nullopt,
                              .data_folder = data(),
                              .version = "1.4.0",
                              .supervisor_variable = supervisor,
                              .before_relaunch = [this] { ++before_relaunch_calls_; }});
  }
  TempDir dir_;
  int before_relaunch_calls_ = 0;
};

// The situations of a start, each with the siblings it finds and what it must leave.
TEST_F(RestoreTest, EachSituationOfAStart) {
  // self is the id of a live supervisor, and ended is the id of a child already reaped.
  const std::string self = std::to_string(::getpid());
  const pid_t ended_child = ::fork();
  if (ended_child == 0) ::_exit(0);
  ::waitpid(ended_child, nullptr, 0);
  const std::string ended = std::to_string(ended_child);
  struct Case {
    const char* label;
    bool previous;
    std::optional<std::string> marker;
    std::optional<std::string> supervisor;
    RestoreEnd end;
    std::string bundle_after, failed_after;
    bool previous_after;
  };
  // Without previous, the start goes on and the stale failed is cleared. A live supervisor leaves
  // both siblings alone. A marker naming this version (a trailing newline is trimmed) clears both
  // leftovers, even with a supervisor alive. Otherwise previous is rolled back, the new bundle is
  // kept as failed, and the restored program is launched.
  const Case cases[] = {
      {"ordinary start: a stale failed is removed", false, std::nullopt, std::nullopt, RestoreEnd::Continue, "1.4.0", "",
       false},
      {"started by a live supervisor", true, std::nullopt, self, RestoreEnd::Continue, "1.4.0", "old-failed", true},
      {"the marker names this version", true, "1.4.0\n", std::nullopt, RestoreEnd::Continue, "1.4.0", "", false},
      {"the marker names this version, supervisor alive", true, "1.4.0", self, RestoreEnd::Continue, "1.4.0", "", false},
      {"no marker, no supervisor", true, std::nullopt, std::nullopt, RestoreEnd::Relaunched, "1.3.0", "1.4.0", false},
      {"another version's marker", true, "1.3.0", std::nullopt, RestoreEnd::Relaunched, "1.3.0", "1.4.0", false},
      {"the supervisor has ended", true, std::nullopt, ended, RestoreEnd::Relaunched, "1.3.0", "1.4.0", false},
      {"an unreadable supervisor variable", true, std::nullopt, "-" + self, RestoreEnd::Relaunched, "1.3.0", "1.4.0",
       false},
  };
  for (const Case& c : cases) {
    lay_out_start(c.previous, c.marker);
    before_relaunch_calls_ = 0;
    const std::optional<std::string_view> variable =
        c.supervisor ? std::optional<std::string_view>(*c.supervisor) : std::nullopt;
    EXPECT_EQ(restore(variable), c.end) << c.label;
    EXPECT_EQ(bundle_label(bundle()), c.bundle_after) << c.label;
    EXPECT_EQ(bundle_label(failed()), c.failed_after) << c.label;
    EXPECT_EQ(std::filesystem::exists(previous()), c.previous_after) << c.label;
    const bool relaunched = c.end == RestoreEnd::Relaunched;
    // "1.3.0 none" shows the restored program starts without the supervisor variable, even when
    // the case passed one.
    EXPECT_EQ(launched(relaunched), relaunched ? "1.3.0 none\n" : "") << c.label;
    EXPECT_EQ(before_relaunch_calls_, relaunched ? 1 : 0) << c.label;
  }
}

// Siblings whose folders their owner may not write (an archive recorded them so) are removed
// all the same, so that neither a roll-back nor the clearing of leftovers stops at them. Run as
// an ordinary user, whom folder modes bind.
TEST_F(RestoreTest, SiblingsWithFoldersTheirOwnerMayNotWriteStopNothing) {
  struct Case {
    const char* label;
    bool previous;
    std::optional<std::string> marker;
    RestoreEnd end;
    std::string bundle_after, failed_after;
  };
  const Case cases[] = {
      {"ordinary start: the stale failed is removed", false, std::nullopt, RestoreEnd::Continue, "1.4.0", ""},
      {"the marker names this version: both leftovers go", true, "1.4.0", RestoreEnd::Continue, "1.4.0", ""},
      {"no marker: the stale failed gives way to the roll-back", true, std::nullopt, RestoreEnd::Relaunched, "1.3.0",
       "1.4.0"},
  };
  for (const Case& c : cases) {
    lay_out_start(c.previous, c.marker);
    // These read-only inner folders of failed and previous would block a plain removal by an
    // ordinary user, in either the roll-back or the clearing of leftovers.
    std::filesystem::permissions(failed() / "Contents", std::filesystem::perms(0555));
    if (c.previous) std::filesystem::permissions(previous() / "Contents/MacOS", std::filesystem::perms(0555));
    hand_to_nobody(dir_.path());
    EXPECT_EQ(run_as_ordinary_user([&] { return restore(std::nullopt) == c.end ? 0 : 1; }), 0) << c.label;
    EXPECT_EQ(bundle_label(bundle()), c.bundle_after) << c.label;
    EXPECT_EQ(bundle_label(failed()), c.failed_after) << c.label;
    // previous is gone in every case, either cleared as a leftover or moved back into the bundle's
    // place.
    EXPECT_FALSE(std::filesystem::exists(previous())) << c.label;
    const bool relaunched = c.end == RestoreEnd::Relaunched;
    EXPECT_EQ(launched(relaunched), relaunched ? "1.3.0 none\n" : "") << c.label;
  }
}

TEST_F(RestoreTest, OutsideABundleNothingHappensWhateverTheVariableSays) {
  bundle_at(bundle(), "1.4.0");
  bundle_at(previous(), "1.3.0");
  // With no bundle, a well-formed id such as "1" is ignored just like an unset variable, and
  // previous stays.
  EXPECT_EQ(restore("1", false), RestoreEnd::Continue);
  EXPECT_EQ(restore(std::nullopt, false), RestoreEnd::Continue);
  EXPECT_EQ(bundle_label(previous()), "1.3.0");
}

TEST_F(RestoreTest, APreviousThatCannotBeMovedBackIsPrintedAndTheStartGoesOn) {
  ReadOnlyVolume volume(bundle().parent_path());
  // A read-only volume cannot be set up everywhere, and why_not gives the reason for skipping.
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  bundle_at(bundle(), "1.4.0");
  bundle_at(previous(), "1.3.0");
  ASSERT_TRUE(volume.freeze());
  ::testing::internal::CaptureStderr();
  // The frozen volume makes the roll-back's renames fail. restore prints the error and returns
  // Continue instead of Relaunched, and nothing is launched.
  const RestoreEnd end = restore(std::nullopt);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(end, RestoreEnd::Continue);
  // The printed line is the prefix "restore at launch: " followed by the system's message with
  // errno 30 (EROFS).
  EXPECT_EQ(printed, "restore at launch: Read-only file system (os error 30)\n");
  EXPECT_EQ(launched(false), "");
}

TEST_F(RestoreTest, AFailedLaunchOfTheRestoredBundleStillEndsTheStart) {
  bundle_at(bundle(), "1.4.0");
  bundle_at(previous(), "1.3.0");
  // The roll-back still moves previous into place, and the failed launch of its missing program
  // does not undo it, so the start still ends as Relaunched.
  std::filesystem::remove(previous() / "Contents/MacOS/tavex");
  EXPECT_EQ(restore(std::nullopt), RestoreEnd::Relaunched);
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
}

}  // namespace
}  // namespace tavex::apply
