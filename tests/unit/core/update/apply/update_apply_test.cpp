// The apply job with fake bundles in a temporary folder: an archive whose new version confirms,
// one whose new version exits at once, and the refusals and failures before the swap, each with
// the event, the window, the update state and the files it leaves.

#include "core/update/apply/update_apply.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/files/sha256.hpp"
#include "core/update/apply/bundle_swap.hpp"
#include "tests/support/fake_bundle.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::update {
namespace {

using test_support::bundle_label;
using test_support::make_fake_bundle;
using test_support::TarBuilder;

// Short supervision timings passed to every run_apply call in this file, so the tests that wait on
// the new program finish quickly.
constexpr apply::SupervisionTiming kQuick{std::chrono::milliseconds(50), std::chrono::seconds(2)};

// Each test gets a temporary folder with a data folder, an updates cache and a fake bundle
// labelled 1.3.0, plus an Updater pointed at all three. The host window starts visible, so each
// test can check whether apply hides it or leaves it.
class UpdateApplyTest : public ::testing::Test {
 protected:
  // The failure-case loop calls SetUp again for each case. create_directories accepts folders that
  // already exist, and reassigning app_info, updates_folder and bundle undoes whatever the
  // previous case spoiled, such as a reset or repointed bundle.
  void SetUp() override {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(updates());
    updater_.app_info = make_app_info("1.3.0", data());
    updater_.updates_folder = updates();
    updater_.bundle = bundle();
    make_fake_bundle(bundle(), "1.3.0");
    host_.window_visible = true;
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path updates() const { return dir_.path() / "cache/updates"; }
  std::filesystem::path bundle() const { return dir_.path() / "Applications/Tavex.app"; }
  std::filesystem::path file() const { return updates() / "Tavex-1.4.0.tar.gz"; }

  // The pending update for an archive whose new program runs `program`.
  PendingUpdate pending_with(std::string_view program) {
    // The true argument gzips the pax tar, which matches the .tar.gz asset name.
    TarBuilder tar(TarBuilder::Format::Pax, true);
    // The new bundle carries the label 1.4.0, which bundle_label later reads. It also holds an
    // executable shell script, mode 0755, whose body is program; the tests pass either confirm()
    // or a plain exit command.
    tar.file("Tavex.app/Contents/label", "1.4.0").file("Tavex.app/Contents/MacOS/tavex", fmt::format("#!/bin/sh\n{}\n", program), 0755);
    const std::string archive = tar.finish();
    put_file_bytes(file(), archive);
    PendingUpdate pending;
    pending.candidate.version = "1.4.0";
    pending.candidate.manifest_published = "2026-12-01T10:00:00Z";
    // Size and sha256 come from the exact archive bytes just written, so the integrity checks pass
    // unless a case spoils the file or these fields.
    pending.candidate.update = {.asset = "Tavex-1.4.0.tar.gz", .url = "https://example.org/Tavex-1.4.0.tar.gz",
                                .size = archive.size(), .sha256 = hex_digest(sha256(archive))};
    pending.file = file();
    return pending;
  }
  // The marker is written to a .tmp file and renamed into place, so it never appears half-written.
  // The confirmed test shows that writing 1.4.0 here is what counts as the new version starting.
  std::string confirm() const {
    const std::string marker = (data() / "start-marker").string();
    return fmt::format("printf 1.4.0 > {}.tmp && mv {}.tmp {}", marker, marker, marker);
  }
  std::vector<std::pair<std::string, std::string>> undone(std::string_view reason) const {
    return {{"update://undone", fmt::format(R"({{"version":"1.4.0","reason":"{}"}})", reason)}};
  }

  TempDir dir_;
  FakeHost host_;
  Updater updater_;
};

// The new program confirms, so the job exits with 0, hides the window and sends no event. It
// leaves only the 1.4.0 bundle: no previous sibling, no archive, no staging folder, and a single
// release of the instance.
TEST_F(UpdateApplyTest, AConfirmedUpdateExitsWithZeroAndLeavesTheNewBundle) {
  run_apply(host_, updater_, pending_with(confirm()), kQuick);
  EXPECT_EQ(host_.exit_code(), 0);
  EXPECT_FALSE(host_.window_visible);
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(bundle_label(bundle()), "1.4.0");
  EXPECT_FALSE(std::filesystem::exists(apply::sibling_path(bundle(), "previous")));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(updates() / "staging-1.4.0"));
  EXPECT_EQ(host_.instance_calls, std::vector<std::string>{"release"});
}

// The new program exits without confirming. The 1.3.0 bundle is put back, the 1.4.0 one is kept as
// the failed sibling, the archive is removed, and the version is recorded as failed with its
// manifest_published value. The instance is released and then claimed again, and the window is
// shown and focused.
TEST_F(UpdateApplyTest, ANewVersionThatExitsFirstIsRolledBackAndRecorded) {
  run_apply(host_, updater_, pending_with("exit 1"), kQuick);
  EXPECT_EQ(host_.exit_code(), std::nullopt);
  EXPECT_EQ(host_.events(), undone("the new version exited before it started"));
  EXPECT_TRUE(host_.window_visible);
  EXPECT_TRUE(host_.window_focused);
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
  EXPECT_EQ(bundle_label(apply::sibling_path(bundle(), "failed")), "1.4.0");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(file_bytes(data() / "update-state.json"),
            R"({"last_published":null,"failed":[{"version":"1.4.0","published":"2026-12-01T10:00:00Z"}]})");
  EXPECT_EQ(host_.instance_calls, (std::vector<std::string>{"release", "claim"}));
}

// Each case spoils one thing and must stop before the swap. Every case must send one event, keep
// the archive and the 1.3.0 bundle, write no state file, leave the window visible but unfocused,
// and make no instance call.
TEST_F(UpdateApplyTest, FailuresBeforeTheSwapTellThePageAndKeepTheFile) {
  struct Case {
    const char* label;
    std::function<void(PendingUpdate&)> spoil;
    std::string reason;
    bool staging_left;
  };
  const Case cases[] = {
      {"no bundle", [this](PendingUpdate&) { updater_.bundle.reset(); }, "refused: not running from a bundle", false},
      {"no bundle at the path", [this](PendingUpdate&) { updater_.bundle = dir_.path() / "Elsewhere/Tavex.app"; },
       "refused: the folder holding Tavex is not writable", false},
      {"the file changed", [this](PendingUpdate&) { put_file_bytes(file(), "changed"); }, "", false},
      {"a root with another file",
       [this](PendingUpdate& pending) {
         // A plain tar whose root holds a README beside the bundle's executable.
         TarBuilder tar;
         const std::string archive = tar.file("Tavex.app/Contents/MacOS/tavex", "x").file("README", "x").finish();
         put_file_bytes(file(), archive);
         // The size and digest are updated to match, so the checksum passes and only the archive's
         // root layout fails.
         pending.candidate.update.size = archive.size();
         pending.candidate.update.sha256 = hex_digest(sha256(archive));
       },
       "integrity: archive root has README", true},
  };
  for (const Case& c : cases) {
    // A fresh SetUp and FakeHost for each case, so events and updater_ changes from the previous
    // case do not carry over.
    SetUp();
    FakeHost host;
    host.window_visible = true;
    // The program is never run, because every case fails before the swap.
    PendingUpdate pending = pending_with("exit 0");
    c.spoil(pending);
    run_apply(host, updater_, pending, kQuick);
    const auto events = host.events();
    ASSERT_EQ(events.size(), 1u) << c.label;
    // An empty reason, used for the changed file, checks only that one event was sent, not its
    // text.
    if (!c.reason.empty()) {
      EXPECT_EQ(events, undone(c.reason)) << c.label;
    }
    EXPECT_TRUE(host.window_visible) << c.label;
    EXPECT_FALSE(host.window_focused) << c.label;
    EXPECT_EQ(host.exit_code(), std::nullopt) << c.label;
    EXPECT_TRUE(std::filesystem::exists(file())) << c.label;
    // Only the archive-root case has already unpacked into staging-1.4.0 when it fails. The folder
    // is removed after each case so the next one starts without it.
    EXPECT_EQ(std::filesystem::exists(updates() / "staging-1.4.0"), c.staging_left) << c.label;
    EXPECT_FALSE(std::filesystem::exists(data() / "update-state.json")) << c.label;
    EXPECT_EQ(bundle_label(bundle()), "1.3.0") << c.label;
    EXPECT_TRUE(host.instance_calls.empty()) << c.label;
    std::filesystem::remove_all(updates() / "staging-1.4.0");
  }
}

TEST_F(UpdateApplyTest, AStateThatCannotBeSavedIsTheErrorOutcome) {
  // A directory in place of update-state.json.tmp makes saving the state fail once the new program
  // exits and a failure must be recorded.
  std::filesystem::create_directory(data() / "update-state.json.tmp");
  run_apply(host_, updater_, pending_with("exit 1"), kQuick);
  const auto events = host_.events();
  ASSERT_EQ(events.size(), 1u);
  // The one event carries the system's error text rather than an undone reason.
  EXPECT_NE(events[0].second.find("Is a directory"), std::string::npos) << events[0].second;
  EXPECT_TRUE(host_.window_visible);
  EXPECT_FALSE(host_.window_focused);
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_EQ(bundle_label(bundle()), "1.3.0");
  // The failure was still added to the in-memory state even though it could not be written.
  EXPECT_EQ(updater_.state.with([](const State& state) { return state.failed.size(); }), 1u);
}

}  // namespace
}  // namespace tavex::update
