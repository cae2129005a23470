/*
 * Tests choose_release, which picks at most one release from a manifest for the running app, given
 * the OS version when known and the list of failed updates. It also tests candidate_json, which
 * writes the chosen candidate out. The helpers build manifests in memory rather than from JSON.
 * Each ReleaseSpec becomes a release with one platform, an install asset and, by default, an
 * update asset, both named after the version. chosen reduces the result to its version text.
 */
#include "core/update/release_choice.hpp"

#include <gtest/gtest.h>

namespace tavex::update {
namespace {

constexpr std::string_view kPublished = "2024-05-01T08:00:00Z";

// Assets differ only by name; each has an https URL, size 5 and a 64-character digest.
manifest::Asset asset(std::string name) { return {std::move(name), "https://dl/x", 5, std::string(64, 'a')}; }

// The defaults give a stable release for macos-arm64 with an update asset, so each case changes
// one field, often through designated initializers.
struct ReleaseSpec {
  std::string version;
  std::string channel = "stable";
  std::optional<std::string> min_from_version;
  std::optional<std::string> min_os;
  std::string platform = "macos-arm64";
  bool with_update = true;
};

// The release's published text is "r" plus the version, which lets a test tell apart entries whose
// versions compare equal.
manifest::Release release(const ReleaseSpec& spec) {
  manifest::Platform platform;
  platform.min_os = spec.min_os;
  platform.install = asset(spec.version + ".dmg");
  if (spec.with_update) platform.update = asset(spec.version + ".tar.gz");
  manifest::Release out{spec.version, spec.channel, "r" + spec.version, spec.min_from_version, {}};
  out.platforms.emplace(spec.platform, std::move(platform));
  return out;
}

manifest::Manifest offering(const std::vector<ReleaseSpec>& specs, std::string_view published = kPublished) {
  // Schema 1 and the given published time; releases keep the order of the specs.
  manifest::Manifest manifest{1, std::string(published), {}};
  for (const ReleaseSpec& spec : specs) manifest.releases.push_back(release(spec));
  return manifest;
}

// Only the version varies between tests; the data path is always /data.
AppInfo shell(std::string_view version) { return make_app_info(version, "/data"); }

// Returns nullopt when no release qualifies, otherwise the chosen entry's version text exactly as
// written in the manifest.
std::optional<std::string> chosen(const manifest::Manifest& manifest, const AppInfo& app,
                                  const std::optional<std::string>& os = std::nullopt,
                                  const std::vector<Failed>& failed = {}) {
  const auto candidate = choose_release(manifest, app, os, failed);
  return candidate ? std::optional(candidate->version) : std::nullopt;
}

// One release per case. A stable shell takes only stable releases, a shell running an rc takes
// stable and beta, and channel names and platform keys match case-sensitively. The release needs
// an update asset and a version above the running one: 1.3.0-rc.3 is above 1.3.0-rc.2 but below
// 1.3.0. min_os counts only when the OS is known, and min_from_version may not exceed the running
// version.
TEST(ReleaseChoiceTest, EachEligibilityRuleOnItsOwn) {
  const AppInfo stable = shell("1.3.0");
  const AppInfo beta = shell("1.3.0-rc.2");
  const std::optional<std::string> none;
  const struct {
    std::string_view what;
    ReleaseSpec spec;
    const AppInfo& app;
    std::optional<std::string> os;
    bool eligible;
  } cases[] = {
      {"stable release, stable shell", {"1.4.0"}, stable, none, true},
      {"beta release, stable shell", {"1.4.0", "beta"}, stable, none, false},
      {"beta release, beta shell", {"1.4.0", "beta"}, beta, none, true},
      {"stable release, beta shell", {"1.3.0"}, beta, none, true},
      {"other channel, beta shell", {"1.4.0", "Beta"}, beta, none, false},
      {"other channel, stable shell", {"1.4.0", "nightly"}, stable, none, false},
      {"platform key differs", {.version = "1.4.0", .platform = "macos-x64"}, stable, none, false},
      {"platform key in capitals", {.version = "1.4.0", .platform = "MACOS-ARM64"}, stable, none, false},
      {"no update asset", {.version = "1.4.0", .with_update = false}, stable, none, false},
      {"same version", {"1.3.0"}, stable, none, false},
      {"older version", {"1.2.9"}, stable, none, false},
      {"own release candidate", {"1.3.0-rc.3", "beta"}, stable, none, false},
      {"later release candidate, beta shell", {"1.3.0-rc.3", "beta"}, beta, none, true},
      {"min_os above a known OS", {.version = "1.4.0", .min_os = "15.2"}, stable, "15.1", false},
      {"min_os met", {.version = "1.4.0", .min_os = "15.2"}, stable, "15.2", true},
      {"min_os with the OS unknown", {.version = "1.4.0", .min_os = "99"}, stable, none, true},
      {"min_from_version above the running release", {.version = "1.5.0", .min_from_version = "1.3.1"}, stable, none, false},
      {"min_from_version equal to the running release", {.version = "1.5.0", .min_from_version = "1.3.0"}, stable, none, true},
  };
  for (const auto& c : cases) {
    const auto got = chosen(offering({c.spec}), c.app, c.os);
    EXPECT_EQ(got.has_value(), c.eligible) << c.what;
  }
}

TEST(ReleaseChoiceTest, MinFromVersionAgainstTheRunningRelease) {
  // 1.1.9 is below min_from_version 1.2.0 and gets nothing; 1.2.0 itself qualifies.
  const manifest::Manifest manifest = offering({{.version = "1.5.0", .min_from_version = "1.2.0"}});
  EXPECT_EQ(chosen(manifest, shell("1.1.9")), std::nullopt);
  EXPECT_EQ(chosen(manifest, shell("1.2.0")), "1.5.0");
}

TEST(ReleaseChoiceTest, TheGreatestVersionWinsAndOfEqualOnesTheFirstListed) {
  const AppInfo stable = shell("1.3.0");
  // The order in the manifest does not decide between different versions: 1.6.0 wins though it is
  // listed second.
  auto manifest = offering({{"1.4.0"}, {"1.6.0"}, {"1.5.0"}});
  EXPECT_EQ(chosen(manifest, stable), "1.6.0");

  // 1.5.0 and v1.5.0 compare equal, and the first listed must win, as its published text r1.5.0
  // shows.
  manifest = offering({{"1.5.0"}, {"v1.5.0"}});
  manifest.releases[1].published = "second";
  const auto candidate = choose_release(manifest, stable, std::nullopt, {});
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(candidate->published, "r1.5.0");

  // A beta shell weighs both channels; a release ranks above its own release candidates.
  EXPECT_EQ(chosen(offering({{"1.4.0-rc.1", "beta"}, {"1.4.0"}, {"1.4.0-rc.9", "beta"}}), shell("1.3.0-rc.2")), "1.4.0");
  // 1.5.0-rc.1 beats 1.4.0 because the numeric parts decide before the rc tag does.
  EXPECT_EQ(chosen(offering({{"1.4.0"}, {"1.5.0-rc.1", "beta"}}), shell("1.3.0-rc.2")), "1.5.0-rc.1");
}

// Failed pairs a version text with a manifest published time, and the release is skipped only when
// both match exactly. Here 1.4.0 falls back to 1.3.5 in the manifest it failed in, and becomes
// eligible again in a manifest published a day later.
TEST(ReleaseChoiceTest, AFailedReleaseIsSkippedOnlyInTheManifestItFailedIn) {
  const AppInfo stable = shell("1.3.0");
  const std::vector<Failed> failed = {{"1.4.0", std::string(kPublished)}};
  EXPECT_EQ(chosen(offering({{"1.3.5"}, {"1.4.0"}}), stable, std::nullopt, failed), "1.3.5");
  EXPECT_EQ(chosen(offering({{"1.3.5"}, {"1.4.0"}}, "2024-05-02T08:00:00Z"), stable, std::nullopt, failed), "1.4.0");
  // Exact texts: the same version written otherwise is not the failed one.
  EXPECT_EQ(chosen(offering({{"v1.4.0"}}), stable, std::nullopt, failed), "v1.4.0");
}

// The candidate copies the entry's fields, holds update as a plain asset rather than an optional,
// and adds the manifest's published time. candidate_json writes the keys in the order checked
// below.
TEST(ReleaseChoiceTest, TheCandidateCarriesTheEntryAndTheManifestTime) {
  auto manifest = offering({{.version = "1.4.0", .channel = "stable", .min_os = "15.1"}});
  const auto candidate = choose_release(manifest, shell("1.3.0"), std::nullopt, {});
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(candidate->channel, "stable");
  EXPECT_EQ(candidate->published, "r1.4.0");
  EXPECT_EQ(candidate->min_os, "15.1");
  EXPECT_EQ(candidate->install.asset, "1.4.0.dmg");
  EXPECT_EQ(candidate->update.asset, "1.4.0.tar.gz");
  EXPECT_EQ(candidate->manifest_published, kPublished);
  EXPECT_EQ(candidate_json(*candidate).dump(),
            R"({"version":"1.4.0","channel":"stable","published":"r1.4.0","min_os":"15.1",)"
            R"("install":{"asset":"1.4.0.dmg","url":"https://dl/x","size":5,"sha256":")" + std::string(64, 'a') + R"("},)"
            R"("update":{"asset":"1.4.0.tar.gz","url":"https://dl/x","size":5,"sha256":")" + std::string(64, 'a') + R"("},)"
            R"("manifest_published":"2024-05-01T08:00:00Z"})");

  // A running version of "1.3" is not in release form, so nothing is offered, even though 1.4.0
  // qualifies for 1.3.0.
  EXPECT_EQ(chosen(manifest, shell("1.3")), std::nullopt) << "a development build";
}

}  // namespace
}  // namespace tavex::update
