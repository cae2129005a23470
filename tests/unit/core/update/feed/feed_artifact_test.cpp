/*
 * Tests how feed artifact tars become name-to-bytes members. add_archive_members accepts regular
 * files at the archive root and strips ./ prefixes. It refuses other directories, links, rare
 * kinds, names seen twice even across calls, and damaged archives, comparing error code and text.
 * is_gzip and gunzip decide whether a layer is gzip and inflate it within a size bound.
 */
#include "core/update/feed/feed_artifact.hpp"

#include <gtest/gtest.h>

#include "core/update/feed/gzip.hpp"
#include "tests/support/tar_builder.hpp"

namespace tavex::update {
namespace {

using test_support::raw_tar_end;
using test_support::raw_tar_member;
using test_support::TarBuilder;

TEST(FeedArtifactTest, AcceptsRootFilesWithOrWithoutDotSlash) {
  // A 150-character name does not fit the 100-byte name field of a ustar header, so both formats
  // need their long-name records, and those records must not show up as members.
  const std::string long_name(150, 'n');
  for (const auto format : {TarBuilder::Format::Pax, TarBuilder::Format::Gnu}) {
    // Both formats must give the same members. The ./ root directory is allowed, ./ prefixes are
    // dropped even when repeated, and an empty file is kept with empty contents.
    const std::string tar = TarBuilder(format)
                                .directory("./")
                                .file("./native-manifest.json", "{}")
                                .file("././native-manifest.json.sig", "sig")
                                .file(long_name, "long")
                                .file("empty", "")
                                .finish();
    FeedMembers members;
    ASSERT_TRUE(add_archive_members(tar, members).has_value());
    EXPECT_EQ(members, (FeedMembers{{"native-manifest.json", "{}"}, {"native-manifest.json.sig", "sig"},
                                    {long_name, "long"}, {"empty", ""}}));
  }
}

// Anything other than a regular file at the root is refused, naming the member by its stripped
// name and its kind. For example, a and ./a count as the same name.
TEST(FeedArtifactTest, RefusesMembersByTheirKindAndPlace) {
  const struct {
    std::string tar;
    Error error;
  } cases[] = {
      {TarBuilder().file("sub/native-manifest.json", "{}").finish(),
       Error::integrity("feed artifact member \"sub/native-manifest.json\" is not at the root")},
      {TarBuilder().directory("sub/").file("sub/native-manifest.json", "{}").finish(),
       Error::integrity("feed artifact has a directory sub")},
      {TarBuilder().file("a", "1").directory("./docs/").finish(), Error::integrity("feed artifact has a directory docs")},
      {TarBuilder().symlink("link", "native-manifest.json").finish(), Error::integrity("feed artifact member link is a Symlink")},
      {TarBuilder().file("a", "1").hardlink("b", "a").finish(), Error::integrity("feed artifact member b is a Link")},
      {TarBuilder().fifo("pipe").finish(), Error::integrity("feed artifact member pipe is a Fifo")},
      {TarBuilder().file("a", "1").file("./a", "2").finish(), Error::integrity("feed artifact names a twice")},
  };
  for (const auto& c : cases) {
    FeedMembers members;
    const auto added = add_archive_members(c.tar, members);
    ASSERT_FALSE(added.has_value()) << c.error.text();
    EXPECT_EQ(added.error(), c.error) << added.error().display();
  }
}

// raw_tar_member writes a header with the given type byte. '0', a regular file, is accepted as the
// baseline, while 'g' pax global header, '7' contiguous file and an unknown 'Z' are refused; the
// last is reported as Other under its stripped name.
TEST(FeedArtifactTest, RareKindsAreRefusedByTheirTypeByte) {
  FeedMembers plain;
  ASSERT_TRUE(add_archive_members(raw_tar_member('0', "a", "1") + raw_tar_end(), plain).has_value());
  EXPECT_EQ(plain, (FeedMembers{{"a", "1"}}));
  const struct {
    std::string tar;
    Error error;
  } cases[] = {
      {raw_tar_member('g', "pax_global_header", "18 comment=hello\n") + raw_tar_member('0', "native-manifest.json", "{}"),
       Error::integrity("feed artifact member pax_global_header is a XGlobalHeader")},
      {raw_tar_member('0', "a", "1") + raw_tar_member('7', "contiguous", "cc"),
       Error::integrity("feed artifact member contiguous is a Continuous")},
      {raw_tar_member('Z', "./odd", "zz"), Error::integrity("feed artifact member odd is a Other")},
  };
  for (const auto& c : cases) {
    FeedMembers members;
    const auto added = add_archive_members(c.tar + raw_tar_end(), members);
    ASSERT_FALSE(added.has_value()) << c.error.text();
    EXPECT_EQ(added.error(), c.error) << added.error().display();
  }
}

// Members accumulate in the same FeedMembers across calls, so a name that one layer already added
// is refused in the next, after ./ is stripped.
TEST(FeedArtifactTest, ANameInTwoLayersIsRefused) {
  FeedMembers members;
  ASSERT_TRUE(add_archive_members(TarBuilder().file("native-manifest.json", "1").finish(), members).has_value());
  const auto second = add_archive_members(TarBuilder().file("./native-manifest.json", "2").finish(), members);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), Error::integrity("feed artifact names native-manifest.json twice"));
}

TEST(FeedArtifactTest, DamagedArchivesAreReaderErrors) {
  // With a 5000-byte member, the first 700 bytes hold a header and only part of the data, while
  // 512 bytes of x form a header block that cannot be parsed; both are Io errors.
  const std::string tar = TarBuilder().file("a", std::string(5000, 'x')).finish();
  for (const std::string& damaged : {tar.substr(0, 700), std::string(512, 'x')}) {
    FeedMembers members;
    const auto added = add_archive_members(damaged, members);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().code(), ErrorCode::Io);
    EXPECT_FALSE(added.error().text().empty());
  }
}

// is_gzip trusts a +gzip media type even for plain bytes and otherwise looks for the gzip magic,
// which a lone 0x1f byte does not complete. gunzip's second argument bounds the inflated size:
// going over it by one byte gives nullopt, and truncated or non-gzip input is an Io error.
TEST(GzipTest, DecidesByMediaTypeOrMagicAndInflates) {
  const std::string plain = TarBuilder().file("a", "1").finish();
  const std::string packed = TarBuilder(TarBuilder::Format::Pax, true).file("a", "1").finish();
  EXPECT_TRUE(is_gzip("application/vnd.oci.image.layer.v1.tar+gzip", plain));
  EXPECT_TRUE(is_gzip("application/octet-stream", packed));
  EXPECT_FALSE(is_gzip("application/vnd.oci.image.layer.v1.tar", plain));
  EXPECT_FALSE(is_gzip("", "\x1f"));
  EXPECT_EQ(gunzip(packed, plain.size()).value(), plain);
  EXPECT_EQ(gunzip(packed, plain.size() - 1).value(), std::nullopt);
  EXPECT_EQ(gunzip(packed.substr(0, packed.size() / 2), plain.size()).error().code(), ErrorCode::Io);
  EXPECT_EQ(gunzip(plain, plain.size()).error().code(), ErrorCode::Io);
}

}  // namespace
}  // namespace tavex::update
