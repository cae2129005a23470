/*
 * Checks parse_manifest and validate on JSON texts that the helpers below build with fmt. Every
 * test parses first. The read tests inspect the Manifest, Release, Platform and Asset records. The
 * refusal tests match the JSON reader's error text under ErrorCode::Json. The validation tests
 * parse cleanly and then compare the whole Error that validate returns. Records may be written as
 * objects or as positional arrays, and the cases fix which parse faults are reported and the order
 * in which the validation rules fire.
 */
#include "core/update/release/manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavex::manifest {
namespace {

// Sixty-four lowercase hex digits, the digest that asset writes whenever its sha argument is
// empty.
const std::string kSha(64, 'a');

// Builds one asset object with size 5. Because an empty sha falls back to kSha, an empty digest
// cannot be written through this helper.
std::string asset(std::string_view name, std::string_view url = "https://dl/x", std::string_view sha = "") {
  // Doubled braces are fmt's escape for literal braces in the JSON.
  return fmt::format(R"({{"asset":"{}","url":"{}","size":5,"sha256":"{}"}})", name, url, sha.empty() ? kSha : sha);
}

std::string release(std::string_view version, std::string_view platforms) {
  // The platforms text goes between the braces verbatim, so callers pass comma-joined "key":{...}
  // members, or an empty string for a release with no platforms.
  return fmt::format(R"({{"version":"{}","channel":"stable","published":"p","platforms":{{{}}}}})", version, platforms);
}

std::string manifest(std::string_view releases, std::string_view schema = "1", std::string_view published = "2024-05-01T08:00:00Z") {
  // schema is inserted without quotes, so a case can put any JSON value there, such as 1.0, "1" or
  // 4294967296, to reach the reader's type and range checks. releases is comma-joined text placed
  // inside the array.
  return fmt::format(R"({{"schema":{},"published":"{}","releases":[{}]}})", schema, published, releases);
}

// The second release is an array in field order version, channel, published, min_from_version,
// platforms. Its platform is the array [min_os, min_sdk, install] with no update, and linux's
// install is a four-element asset array. Unknown keys such as extra and unknown, and nulls for
// optional fields, must not stop the read.
TEST(ManifestTest, ReadsEveryRecordInObjectAndArrayForm) {
  const std::string text = R"( {"schema": 1, "published": "2024-05-01T08:00:00Z", "extra": {"x": [1]},
    "releases": [
      {"version": "v1.4.0", "channel": "beta", "published": "yesterday", "min_from_version": "1.2.0", "unknown": null,
       "platforms": {
         "macos-arm64": {"min_os": "15.0", "min_sdk": 3, "install": )" + asset("i.dmg") + R"(, "update": )" + asset("u.tar.gz") + R"(},
         "linux": {"install": ["l.tar", "https://dl/l", 7, ")" + kSha + R"("], "update": null, "min_os": null}}},
      ["1.3.1", "stable", "p", null, {"macos-arm64": [null, null, )" + asset("i2") + R"(]}]]} )"
                           "\n";
  const auto read = parse_manifest(text);
  // display() is only reached when the read failed, and shows why.
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->schema, 1u);
  EXPECT_EQ(read->published, "2024-05-01T08:00:00Z");
  ASSERT_EQ(read->releases.size(), 2u);
  const Release& first = read->releases[0];
  EXPECT_EQ(first.version, "v1.4.0");
  EXPECT_EQ(first.channel, "beta");
  EXPECT_EQ(first.published, "yesterday");
  EXPECT_EQ(first.min_from_version, "1.2.0");
  ASSERT_EQ(first.platforms.size(), 2u);
  const Platform& mac = first.platforms.at("macos-arm64");
  EXPECT_EQ(mac.min_os, "15.0");
  EXPECT_EQ(mac.min_sdk, 3u);
  EXPECT_EQ(mac.install.asset, "i.dmg");
  ASSERT_TRUE(mac.update.has_value());
  EXPECT_EQ(mac.update->asset, "u.tar.gz");
  EXPECT_EQ(mac.update->size, 5u);
  const Platform& linux_entry = first.platforms.at("linux");
  EXPECT_EQ(linux_entry.install.size, 7u);
  // A null update and a null min_os both read as empty optionals.
  EXPECT_FALSE(linux_entry.update.has_value());
  EXPECT_FALSE(linux_entry.min_os.has_value());
  // The positional null in the second release gives no min_from_version.
  EXPECT_FALSE(read->releases[1].min_from_version.has_value());
  EXPECT_EQ(read->releases[1].platforms.at("macos-arm64").install.asset, "i2");
}

// Two "k" members in one platforms object are accepted and the later one stays. A repeated field
// inside a record is refused as a duplicate field instead, as the min_os case below shows.
TEST(ManifestTest, ARepeatedPlatformKeyKeepsTheLaterEntry) {
  const auto read = parse_manifest(manifest(release("1.0.0", R"("k":{"install":)" + asset("first") + R"(},"k":{"install":)" +
                                                                 asset("second") + "}")));
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->releases[0].platforms.at("k").install.asset, "second");
}

// Each case must fail with ErrorCode::Json, and its text must contain the message. The match is by
// substring, so the last case, a published string holding a byte that is never valid in UTF-8,
// only asserts the failure and the code.
TEST(ManifestTest, RefusesWithTheReadersMessage) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {manifest("", "1.0"), "invalid type: floating point `1`, expected u32"},
      {manifest("", "\"1\""), "invalid type: string \"1\", expected u32"},
      {manifest("", "-1"), "invalid value: integer `-1`, expected u32"},
      {manifest("", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema":1,"releases":[]})", "missing field `published`"},
      {R"({"schema":1,"schema":1,"published":"p","releases":[]})", "duplicate field `schema`"},
      {R"([1,"p"])", "invalid length 2, expected struct Manifest with 3 elements"},
      {R"([1,"p",[],4])", "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Manifest"},
      {manifest("", "1") + "x", "syntax error"},
      {R"({"schema":1,"published":"p","releases":{}})", "invalid type: map, expected a sequence"},
      {manifest("7"), "invalid type: integer `7`, expected struct Release"},
      {manifest(R"({"version":"1.0.0","channel":"s","published":"p","platforms":[]})"), "invalid type: sequence, expected a map"},
      {manifest(R"({"version":"1.0.0","channel":"s","published":"p"})"), "missing field `platforms`"},
      {manifest(release("1.0.0", R"("k":{"min_os":null,"min_os":null,"install":)" + asset("a") + "}")), "duplicate field `min_os`"},
      {manifest(release("1.0.0", R"("k":{"update":)" + asset("a") + "}")), "missing field `install`"},
      {manifest(release("1.0.0", R"("k":"x")")), "invalid type: string \"x\", expected struct Platform"},
      {manifest(release("1.0.0", R"("k":{"install":{"asset":"a","url":"u","size":-5,"sha256":"s"}})")), "expected u64"},
      {manifest(release("1.0.0", R"("k":{"install":{"asset":"a","url":"u","sha256":"s"}})")), "missing field `size`"},
      {manifest(release("1.0.0", R"("k":{"install":["a","u",1]})")), "invalid length 3, expected struct Asset with 4 elements"},
      {manifest(release("1.0.0", R"("k":{"install":7})")), "invalid type: integer `7`, expected struct Asset"},
      {manifest(release("1.0.0", R"("k":{"min_sdk":1.5,"install":)" + asset("a") + "}")), "expected u32"},
      {"{\"schema\":1,\"published\":\"\xff\",\"releases\":[]}", ""},
  };
  for (const auto& c : cases) {
    const auto read = parse_manifest(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().code(), ErrorCode::Json) << c.text;
    EXPECT_NE(read.error().text().find(c.message), std::string::npos) << c.text << " gave " << read.error().text();
  }
}

// The cases show validate's order. Schema comes before published: schema 2 with published "never"
// still reports the schema. Releases are checked one at a time, each version before its platforms,
// and platforms go by key in byte order ("B" before "a" before "z"). Install comes before update,
// and within one asset the sha256 comes before the URL. Digests accept uppercase hex, the https
// scheme is matched case-sensitively, and a published date without a time is refused.
TEST(ManifestTest, ValidatesInOrderWithTheRulesTexts) {
  // An asset that passes every rule, for cases that need one platform to be valid.
  const std::string good = asset("a");
  const struct {
    std::string text;
    std::optional<std::string> error;
  } cases[] = {
      {manifest(""), std::nullopt},
      {manifest(release("v1.2.3", R"("k":{"install":)" + asset("a", "https://x", std::string(64, 'F')) + "}") + "," +
                release("1.2.3-rc.4", R"("k":{"install":)" + good + "}")),
       std::nullopt},
      {manifest("", "2"), "native manifest schema 2 is not 1"},
      {manifest("", "2", "never"), "native manifest schema 2 is not 1"},
      {manifest("", "1", "2024-05-01"), "native manifest published 2024-05-01 is not a time"},
      {manifest(release("1.2", "")), "native manifest names a version that is no release: 1.2"},
      {manifest(release("1.2.3-beta", "")), "native manifest names a version that is no release: 1.2.3-beta"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("a", "https://x", std::string(63, 'a')) + "}")),
       "1.0.0/k: a has no sha256"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("a", "https://x", std::string(63, 'a') + "g") + "}")),
       "1.0.0/k: a has no sha256"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("a", "HTTPS://x") + "}")), "1.0.0/k: HTTPS://x is not an https URL"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("a", "http://x") + "}")), "1.0.0/k: http://x is not an https URL"},
      // Every platform counts; keys in byte order; install before update.
      {manifest(release("1.0.0", R"("z":{"install":)" + asset("zi", "http://z") + R"(},"B":{"install":)" + good +
                                     R"(,"update":)" + asset("bu", "ftp://b") + R"(},"a":{"install":)" + asset("ai", "http://a") + "}")),
       "1.0.0/B: ftp://b is not an https URL"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("i", "http://i") + R"(,"update":)" + asset("u", "x", "bad") + "}")),
       "1.0.0/k: http://i is not an https URL"},
      {manifest(release("1.0.0", R"("k":{"install":)" + good + R"(,"update":)" + asset("u", "x", "bad") + "}")),
       "1.0.0/k: u has no sha256"},
      {manifest(release("1.0.0", R"("k":{"install":)" + asset("i", "http://i") + "}") + "," + release("bad", "")),
       "1.0.0/k: http://i is not an https URL"},
      {manifest(release("1.0.0", R"("k":{"install":)" + good + "}") + "," + release("bad", "")),
       "native manifest names a version that is no release: bad"},
  };
  for (const auto& c : cases) {
    const auto read = parse_manifest(c.text);
    // Every case must parse, so only validate is under test here.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().display();
    const auto valid = validate(*read);
    if (!c.error) {
      EXPECT_TRUE(valid.has_value()) << c.text << ": " << valid.error().display();
    } else {
      ASSERT_FALSE(valid.has_value()) << c.text;
      // The whole Error is compared, so validation faults must carry the signature code and
      // exactly this text.
      EXPECT_EQ(valid.error(), Error::signature(*c.error));
    }
  }
}

}  // namespace
}  // namespace tavex::manifest
