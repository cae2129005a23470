// The update check against a real OCI registry with a bearer-token issuer, over manifests signed
// by a key made for the test.
#include "core/update/update_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>

#include "core/files/sha256.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/named_pipe.hpp"
#include "tests/support/oci_registry.hpp"
#include "tests/support/signing_key.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::update {
namespace {

using test_support::OciRegistry;
using test_support::TarBuilder;
using test_support::TestSigningKey;

// Repository path used both for the feed address (registry host, a slash, then this) and for every
// artifact push.
constexpr std::string_view kRepository = "tavex/desktop";
// Published time of the first accepted manifest; the replay guard later compares other manifests
// against it, and the tests expect it back byte for byte in the state file and in memory.
constexpr std::string_view kTime = "2024-05-01T08:00:00Z";

// Builds one release entry with only a macos-arm64 platform; the 64-character 'a' and 'b' strings
// have the length of a hex SHA-256 digest, and only the version and update asset vary between
// tests. Doubled braces are fmt escapes for literal braces.
std::string release(std::string_view version, std::string_view asset) {
  return fmt::format(R"({{"version":"{}","channel":"stable","published":"r","platforms":{{"macos-arm64":{{
    "install":{{"asset":"i.dmg","url":"https://dl/i","size":1,"sha256":"{}"}},
    "update":{{"asset":"{}","url":"https://dl/u","size":2,"sha256":"{}"}}}}}}}})",
                     version, std::string(64, 'a'), asset, std::string(64, 'b'));
}

// An empty `releases` gives an empty array, which the check answers as "newest"; the trailing
// newline is part of the signed bytes and of the copy compared later.
std::string manifest(std::string_view published, std::string_view releases) {
  return fmt::format("{{\"schema\":1,\"published\":\"{}\",\"releases\":[{}]}}\n", published, releases);
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The registry is started with token auth, so the feed client must pass the bearer-token
  // exchange. The installed version is 1.3.0, and the data folder receives the state file and the
  // manifest copy.
  UpdateCheckTest() : registry(/*token_auth=*/true) {
    updater.app_info = make_app_info("1.3.0", data.path());
    updater.signing_key = key.public_pem();
    // The factory builds a real curl client from whatever settings the feed hands it.
    updater.feed = make_feed_config(fmt::format("{}/{}", registry.host(), kRepository), updater.signing_key,
                                    [](const platform::HttpClientSettings& settings) {
                                      return std::make_shared<platform::CurlHttpClient>(settings);
                                    });
  }

  // Publishes the manifest under the tag with the signature the test key makes, or `signature`.
  void publish(const std::string& manifest_bytes, std::optional<std::string> signature = std::nullopt) {
    // Gzip-compressed PAX tar holding the manifest and its detached signature as two files.
    TarBuilder tar(TarBuilder::Format::Pax, /*gzip=*/true);
    tar.file("native-manifest.json", manifest_bytes);
    // By default the signature file is the base64 of the test key's signature over the exact
    // manifest bytes, plus a newline; a given `signature` replaces the whole file text, which lets
    // tests supply signatures that fail to verify or are not text.
    tar.file("native-manifest.json.sig", signature.value_or(test_support::base64_text(key.sign(manifest_bytes)) + "\n"));
    // Tests publish again and expect the next check to see only the newest push.
    registry.push_artifact(kRepository, {tar.finish()});
  }

  // Reads the state file as raw bytes, so tests compare the exact JSON the updater wrote.
  std::string state_file() const { return file_bytes(data.path() / "update-state.json"); }

  OciRegistry registry;
  TestSigningKey key;
  TempDir data;
  // Default-constructed; the constructor body fills its app info and feed from `key` and `data`,
  // which are constructed before that body runs.
  Updater updater;
};

TEST_F(UpdateCheckTest, AnAcceptedManifestIsSavedCopiedAndChosenFrom) {
  // Both releases are newer than the installed 1.3.0, so the higher one, 1.4.0, is expected as the
  // candidate.
  const std::string offered = manifest(kTime, release("1.3.5", "old.tar.gz") + "," + release("1.4.0", "new.tar.gz"));
  publish(offered);
  const auto answer = check(updater, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  ASSERT_TRUE(answer->candidate.has_value());
  EXPECT_EQ(answer->candidate->version, "1.4.0");
  EXPECT_EQ(answer->candidate->update.asset, "new.tar.gz");
  EXPECT_EQ(answer->candidate->manifest_published, kTime);
  EXPECT_FALSE(answer->in_place) << "no bundle";
  EXPECT_EQ(answer->reason, std::nullopt);
  // Accepting the manifest saves its published time with an empty failure list, and the verified
  // manifest bytes are copied next to the state.
  EXPECT_EQ(state_file(), R"({"last_published":"2024-05-01T08:00:00Z","failed":[]})");
  EXPECT_EQ(file_bytes(data.path() / "native-manifest.json"), offered);
  EXPECT_EQ(*updater.state.lock()->last_published, kTime);

  // The same release failed in this very manifest: the next one down is offered instead.
  record_failure(*updater.state.lock(), "1.4.0", kTime);
  // The failure is recorded only in memory; the check must consult it and skip 1.4.0 for the same
  // manifest time.
  const auto again = check(updater, std::nullopt);
  ASSERT_TRUE(again.has_value() && again->candidate.has_value());
  EXPECT_EQ(again->candidate->version, "1.3.5");
}

TEST_F(UpdateCheckTest, TheReplayGuardRefusesOnlyAnOlderManifest) {
  publish(manifest(kTime, ""));
  ASSERT_TRUE(check(updater, std::nullopt).has_value());
  const std::string saved = state_file();

  // The same time again is accepted and answers "newest", with the state saved all the same.
  std::filesystem::remove(data.path() / "update-state.json");
  // With the state file removed, a manifest whose time equals the stored one still passes and
  // writes an identical state again.
  const auto same = check(updater, std::nullopt);
  ASSERT_TRUE(same.has_value()) << same.error().display();
  EXPECT_EQ(same->reason, "newest");
  EXPECT_EQ(state_file(), saved);

  // One second older than the accepted time, and carrying a release that would otherwise be
  // chosen.
  publish(manifest("2024-05-01T07:59:59Z", release("1.9.0", "u")));
  const auto replayed = check(updater, std::nullopt);
  ASSERT_FALSE(replayed.has_value());
  // A replay is reported as a signature error naming both times; neither the state file nor the
  // in-memory time changes.
  EXPECT_EQ(replayed.error(), Error::signature("replayed native manifest: published 2024-05-01T07:59:59Z, already "
                                               "accepted 2024-05-01T08:00:00Z"));
  EXPECT_EQ(state_file(), saved);
  EXPECT_EQ(*updater.state.lock()->last_published, kTime);

  // A last time that is no time does not guard.
  updater.state.lock()->last_published = "not a time";
  // With an unparsable stored time the older manifest is accepted, and its time replaces the
  // stored one.
  const auto unguarded = check(updater, std::nullopt);
  ASSERT_TRUE(unguarded.has_value()) << unguarded.error().display();
  EXPECT_EQ(unguarded->candidate->version, "1.9.0");
  EXPECT_EQ(state_file(), R"({"last_published":"2024-05-01T07:59:59Z","failed":[]})");
}

TEST_F(UpdateCheckTest, AMissingTagIsTheUnavailableFeedAndWritesNothing) {
  const auto answer = check(updater, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  // A tag that was never pushed is not an error: the check succeeds with no candidate and the
  // reason feed_unavailable, and nothing is written to the data folder.
  EXPECT_EQ(update_check_json(*answer).dump(), R"({"candidate":null,"in_place":false,"reason":"feed_unavailable"})");
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(UpdateCheckTest, TheSignatureIsCheckedBeforeTheManifestIsRead) {
  const struct {
    std::string what;
    std::string manifest;
    std::optional<std::string> signature;
    Error error;
  } cases[] = {
      {"a signature over other bytes", "not json", test_support::base64_text(key.sign("other")),
       Error::signature("signature does not verify")},
      {"a signature that is not text", manifest(kTime, ""), std::string("\xff\xfe"), Error::signature("signature is not text")},
      {"a signed manifest that breaks a rule", manifest(kTime, release("1.4", "u")), std::nullopt,
       Error::signature("native manifest names a version that is no release: 1.4")},
  };
  for (const auto& c : cases) {
    publish(c.manifest, c.signature);
    const auto answer = check(updater, std::nullopt);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
  }
  const auto unreadable = [&] {
    publish("not json");
    return check(updater, std::nullopt);
  }();
  ASSERT_FALSE(unreadable.has_value());
  // The same "not json" bytes, once properly signed, get through verification and fail as a JSON
  // error.
  EXPECT_EQ(unreadable.error().code(), ErrorCode::Json);

  // A default tar with only the manifest and no signature file.
  registry.push_artifact(kRepository, {TarBuilder().file("native-manifest.json", "{}").finish()});
  EXPECT_EQ(check(updater, std::nullopt).error(), Error::signature("the feed tag has no native-manifest.json.sig"));
  // None of the rejected manifests wrote a file or set the accepted time.
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
  EXPECT_FALSE(updater.state.lock()->last_published.has_value());
}

TEST_F(UpdateCheckTest, AStateThatCannotBeSavedEndsTheCheck) {
  publish(manifest(kTime, release("1.4.0", "u")));
  // A directory at the state file's name makes saving fail; the check then stops with an Io error
  // before the manifest copy is written.
  std::filesystem::create_directory(data.path() / "update-state.json");
  const auto answer = check(updater, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code(), ErrorCode::Io);
  EXPECT_FALSE(std::filesystem::exists(data.path() / "native-manifest.json"));
  // The accepted time stays in memory.
  EXPECT_EQ(*updater.state.lock()->last_published, kTime);
}

// The copy is written while "update state" is held: a named pipe at its name cannot hold this
// check nor, through the lock, the next one; a link there does not carry the write to its
// target; a longer copy from before is replaced whole.
TEST_F(UpdateCheckTest, TheManifestCopyIsWrittenOnlyIntoARegularFile) {
  const std::string offered = manifest(kTime, "");
  publish(offered);
  const std::filesystem::path copy = data.path() / "native-manifest.json";
  // Turns each check into text, the answer JSON or the rejection message, so every case below
  // compares plain strings.
  const auto checked = [&] {
    const auto answer = check(updater, std::nullopt);
    return answer ? CallAnswer{CallAnswer::Kind::Json, update_check_json(*answer).dump()}
                  : CallAnswer{CallAnswer::Kind::Rejected, answer.error().display()};
  };
  constexpr std::string_view kNewest = R"({"candidate":null,"in_place":false,"reason":"newest"})";
  {
    // As in the shell: a write into the pipe after its reader left fails instead of ending the process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const NamedPipe pipe(copy);
    for (const char* which : {"first", "following"}) {
      // An empty result is reported as "no answer"; both runs must answer "newest", so the first
      // leaves nothing held that would block the second.
      const std::optional<CallAnswer> answer = pipe.call_within_bound([&] { return std::optional(checked()); });
      EXPECT_EQ(answer ? answer->text : "no answer", kNewest) << which;
    }
    // Restores the SIGPIPE handler that was in place before.
    std::signal(SIGPIPE, previous);
  }
  std::filesystem::remove(copy);

  const TempDir outside;
  const std::filesystem::path target = outside.path() / "target";
  put_file_bytes(target, "keep");
  // A symlink at the copy's name points to a file in another folder, which must keep its "keep"
  // content.
  std::filesystem::create_symlink(target, copy);
  EXPECT_EQ(checked().text, kNewest);
  EXPECT_EQ(file_bytes(target), "keep");
  std::filesystem::remove(copy);

  // An earlier copy twice as long as the manifest; afterwards the file must equal the manifest
  // exactly, with no leftover tail of 'x'.
  put_file_bytes(copy, std::string(offered.size() * 2, 'x'));
  EXPECT_EQ(checked().text, kNewest);
  EXPECT_EQ(file_bytes(copy), offered);
}

}  // namespace
}  // namespace tavex::update
