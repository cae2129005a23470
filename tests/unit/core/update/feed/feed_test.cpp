/*
 * Tests fetch_feed against a fake registry. It requests the native manifest, fetches each listed
 * layer blob by digest, checks the blob's sha256 against that digest, inflates gzip layers and
 * merges every layer's root files into one FeedMembers. A non-2xx answer gives a successful
 * nullopt. Bad manifests, mismatched digests and oversized blobs are errors. take_signed_manifest
 * then picks out the manifest and its signature.
 */
#include "core/update/feed/feed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files/sha256.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/tar_builder.hpp"

namespace tavex::update {
namespace {

using test_support::CannedResponse;
using test_support::FakeHttpClient;
using test_support::TarBuilder;

constexpr const char* kManifestUrl = "https://reg/v2/feed/manifests/native";

std::string digest_of(std::string_view bytes) { return "sha256:" + hex_digest(sha256(bytes)); }

// The fixture's feed is host reg and repository feed over https, which gives the manifest and blob
// URLs used below.
class FeedTest : public ::testing::Test {
 protected:
  void serve_manifest(const std::string& body) { client_->answer(kManifestUrl, {{200, {}, body}}); }
  void serve_blob(const std::string& digest, CannedResponse answer) {
    client_->answer("https://reg/v2/feed/blobs/" + digest, {std::move(answer)});
  }

  std::shared_ptr<FakeHttpClient> client_ = std::make_shared<FakeHttpClient>();
  FeedConfig feed_{"reg", "feed", "https", client_};
};

TEST_F(FeedTest, AsksForTheTagWithBothManifestTypesAndGathersEveryLayer) {
  const std::string gz = TarBuilder(TarBuilder::Format::Pax, true).file("native-manifest.json", "{}").finish();
  const std::string plain = TarBuilder().file("native-manifest.json.sig", "sig").finish();
  // The manifest lists layers in both accepted shapes: an object with a digest, and a two-element
  // array of digest and media type. The object's size of 1 does not match its blob yet is not
  // refused, and its gzip is found by the bytes alone.
  serve_manifest(fmt::format(R"({{"schemaVersion":2,"layers":[{{"digest":"{}","size":1}},["{}","application/vnd.oci.image.layer.v1.tar"]]}})",
                             digest_of(gz), digest_of(plain)));
  serve_blob(digest_of(gz), {200, {}, gz});
  serve_blob(digest_of(plain), {200, {}, plain});
  const auto members = fetch_feed(feed_);
  ASSERT_TRUE(members.has_value()) << members.error().display();
  ASSERT_TRUE(members->has_value());
  EXPECT_EQ(**members, (FeedMembers{{"native-manifest.json", "{}"}, {"native-manifest.json.sig", "sig"}}));
  // One manifest request is followed by one request per layer. The manifest asks for both manifest
  // media types, while blob requests accept anything.
  const auto requests = client_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers[0].value,
            "application/vnd.oci.image.manifest.v1+json, application/vnd.docker.distribution.manifest.v2+json");
  EXPECT_EQ(requests[1].headers[0].value, "*/*");
}

TEST_F(FeedTest, StatusesOutside2xxMakeTheFeedUnavailable) {
  client_->answer(kManifestUrl, {{404, {}, "{}"}});
  // A 404 manifest gives a successful result holding nullopt, meaning no feed rather than an
  // error.
  EXPECT_EQ(fetch_feed(feed_).value(), std::nullopt);
  const std::string tar = TarBuilder().file("a", "1").finish();
  // The second layer's digest has an x appended and its blob answers 500, so one failing layer
  // makes the whole feed unavailable even after the first layer was fetched.
  serve_manifest(fmt::format(R"({{"layers":[{{"digest":"{0}"}},{{"digest":"{0}x"}}]}})", digest_of(tar)));
  serve_blob(digest_of(tar), {200, {}, tar});
  serve_blob(digest_of(tar) + "x", {500, {}, ""});
  EXPECT_EQ(fetch_feed(feed_).value(), std::nullopt);
}

TEST_F(FeedTest, RefusesManifestsAndLayersThatDoNotFit) {
  const std::string tar = TarBuilder().file("a", "1").finish();
  const std::string good = digest_of(tar);
  std::string upper = good;
  // Uppercasing the hex after the 7-character sha256: prefix names the same bytes, yet it does not
  // match the computed lowercase digest. The check is therefore case-sensitive, and the error
  // shows the digest actually computed.
  std::transform(upper.begin() + 7, upper.end(), upper.begin() + 7, [](char c) { return std::toupper(c); });
  serve_blob(good, {200, {}, tar});
  serve_blob(upper, {200, {}, tar});
  serve_blob("sha256:00", {200, {}, tar});
  // An empty layer list, an empty manifests list and a bare array are all http errors for having
  // no layer. Wrong layer shapes are json errors, and a prefix other than lowercase sha256: is an
  // http error.
  const struct {
    std::string manifest;
    Error error;
  } cases[] = {
      {R"({"manifests":[]})", Error::http("reg/feed:native has no layer")},
      {R"({"layers":[]})", Error::http("reg/feed:native has no layer")},
      {"[]", Error::http("reg/feed:native has no layer")},
      {R"({"layers":{}})", Error::json("invalid type: map, expected a sequence")},
      {R"({"layers":[{"mediaType":"x"}]})", Error::json("missing field `digest`")},
      {R"({"layers":[{"digest":"a","digest":"b"}]})", Error::json("duplicate field `digest`")},
      {"not json", Error::json("")},
      {R"({"layers":[{"digest":"SHA256:ab"}]})", Error::http("layer digest SHA256:ab is not sha256")},
      {fmt::format(R"({{"layers":[{{"digest":"{}"}}]}})", upper), Error::integrity(fmt::format("layer {}: digest {}", upper, good))},
      {R"({"layers":[{"digest":"sha256:00"}]})", Error::integrity(fmt::format("layer sha256:00: digest {}", good))},
  };
  for (const auto& c : cases) {
    serve_manifest(c.manifest);
    const auto members = fetch_feed(feed_);
    ASSERT_FALSE(members.has_value()) << c.manifest;
    EXPECT_EQ(members.error().code(), c.error.code()) << c.manifest;
    // Only the code is compared when the expected text is empty, which leaves the parser's message
    // for the not-json case unchecked.
    if (!c.error.text().empty()) {
      EXPECT_EQ(members.error().text(), c.error.text()) << c.manifest;
    }
  }
}

TEST_F(FeedTest, BlobsOverTheLimitAreRefused) {
  // One byte over kFeedBlobLimit; the message gives the limit as 8388608 bytes.
  const std::string big(kFeedBlobLimit + 1, 'x');
  serve_manifest(fmt::format(R"({{"layers":[{{"digest":"{}"}}]}})", digest_of(big)));
  serve_blob(digest_of(big), {200, {}, big});
  EXPECT_EQ(fetch_feed(feed_).error(), Error::http("body over 8388608 bytes"));
}

TEST_F(FeedTest, AGzipLayerThatInflatesBeyondItsBoundIsRefused) {
  // A file of zeros packs to a small blob; with its tar header it inflates past the bound.
  const std::string packed =
      TarBuilder(TarBuilder::Format::Pax, true).file("native-manifest.json", std::string(kFeedLayerInflatedLimit, '\0')).finish();
  // Keeps the blob under the download limit, so the refusal can only come from inflation.
  ASSERT_LT(packed.size(), kFeedBlobLimit);
  serve_manifest(fmt::format(R"({{"layers":[{{"digest":"{}","mediaType":"application/vnd.oci.image.layer.v1.tar+gzip"}}]}})",
                             digest_of(packed)));
  serve_blob(digest_of(packed), {200, {}, packed});
  const auto members = fetch_feed(feed_);
  ASSERT_FALSE(members.has_value());
  // The message names the layer digest and the inflated bound, 67108864 bytes.
  EXPECT_EQ(members.error(), Error::integrity(fmt::format("layer {} inflates to more than 67108864 bytes", digest_of(packed))));
}

// The manifest and signature are taken out and other members are ignored. With one of the two
// absent, the error names the missing one.
TEST(SignedManifestTest, NamesTheFirstMissingMember) {
  FeedMembers both{{"native-manifest.json", "m"}, {"native-manifest.json.sig", "s"}, {"other", "o"}};
  const auto taken = take_signed_manifest(both);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->manifest, "m");
  EXPECT_EQ(taken->signature, "s");
  FeedMembers no_signature{{"native-manifest.json", "m"}};
  EXPECT_EQ(take_signed_manifest(no_signature).error(), Error::signature("the feed tag has no native-manifest.json.sig"));
  FeedMembers none{{"native-manifest.json.sig", "s"}};
  EXPECT_EQ(take_signed_manifest(none).error(), Error::signature("the feed tag has no native-manifest.json"));
}

}  // namespace
}  // namespace tavex::update
