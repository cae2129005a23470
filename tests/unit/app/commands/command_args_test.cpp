/*
 * Exercises the helpers that read a command call's arguments: the Offset header as an unsigned
 * 64-bit number, printable header text, the raw body and u64 fields of a JSON body.
 */
#include "app/commands/command_args.hpp"

#include <gtest/gtest.h>

namespace tavex::app {
namespace {

// Builds a call with a raw body and the given headers under a fixed command name; tests add the
// body when they need one.
CommandCall raw_call(std::vector<std::pair<std::string, std::string>> headers) {
  CommandCall call;
  call.name = "part_write";
  call.body_kind = CommandCall::BodyKind::Raw;
  call.headers = std::move(headers);
  return call;
}

TEST(CommandArgsTest, HeaderOffsets) {
  // A leading + and leading zeros are accepted, and UINT64_MAX is the largest value taken. One
  // more than that, a minus sign, spaces or an exponent make the header not a number.
  const struct {
    std::string value;
    std::optional<uint64_t> offset;
  } cases[] = {
      {"+0", 0}, {"00012", 12}, {"18446744073709551615", UINT64_MAX},
      {"1e3", std::nullopt}, {"-0", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto offset = header_offset(raw_call({{"Offset", c.value}}));
    if (c.offset) {
      ASSERT_TRUE(offset.has_value()) << c.value;
      EXPECT_EQ(*offset, *c.offset);
    } else {
      ASSERT_FALSE(offset.has_value()) << c.value;
      EXPECT_EQ(offset.error(), "refused: header offset is not a number");
    }
  }
  // A missing header gives a different text from a malformed one.
  EXPECT_EQ(header_offset(raw_call({})).error(), "refused: missing header offset");
}

TEST(CommandArgsTest, HeaderTextAcceptsOnlyTabAndPrintableAscii) {
  // Header names match without regard to case, and a tab counts as printable.
  EXPECT_EQ(header_text(raw_call({{"LOCATION", "internal\tx ~"}}), "location"), "internal\tx ~");
  // A DEL, non-ASCII bytes, a newline or a NUL make the header count as missing.
  for (const std::string& bad : std::vector<std::string>{"a\x7f", "\xd1\x84", "a\nb", std::string("a\0b", 3)}) {
    EXPECT_EQ(header_text(raw_call({{"location", bad}}), "location").error(), "refused: missing header location");
  }
}

TEST(CommandArgsTest, RawBodyRefusesJson) {
  CommandCall call = raw_call({});
  call.body = "bytes";
  EXPECT_EQ(raw_body(call), "bytes");
  call.body_kind = CommandCall::BodyKind::Json;
  EXPECT_EQ(raw_body(call).error(), "refused: the body must be raw bytes");
}

TEST(CommandArgsTest, U64ArgumentsMustBeWholeNonNegativeNumbers) {
  CommandCall call;
  call.name = "part_read";
  // A quoted number, a negative value or a fraction each fail with the layer's prefix, which names
  // the field and the command.
  for (const std::string& body : std::vector<std::string>{R"({"offset":"5"})", R"({"offset":-1})", R"({"offset":1.5})"}) {
    call.body = body;
    const auto offset = CommandArgs(call).u64("offset");
    ASSERT_FALSE(offset.has_value());
    EXPECT_TRUE(offset.error().starts_with("invalid args `offset` for command `part_read`: ")) << offset.error();
  }
  call.body = R"({"offset":7})";
  EXPECT_EQ(CommandArgs(call).u64("offset"), 7u);
}

}  // namespace
}  // namespace tavex::app
