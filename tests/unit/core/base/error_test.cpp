/*
 * Pins the text that command_error hands the page for each error kind: a code name, a colon, then
 * the error's display text. It also pins which I/O errors map to NoSpace.
 */
#include "core/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavex {
namespace {

struct PageText {
  Error error;
  std::string expected;
};

TEST(ErrorTest, PageReceivesCodeAndDisplayText) {
  // For refused, not_found, integrity, http and signature, the display text starts with the kind,
  // so the kind shows twice. io and json show only their message, and io built from an errno adds
  // the OS error number.
  const PageText cases[] = {
      {Error::refused("unknown location x"), "refused: refused: unknown location x"},
      {Error::not_found("location x is not mounted"), "not_found: not found: location x is not mounted"},
      {Error::no_space(), "no_space: no space left on the volume"},
      {Error::integrity("t"), "integrity: integrity: t"},
      {Error::http("t"), "http: http: t"},
      {Error::signature("t"), "signature: signature: t"},
      {Error::io(ENOENT), "io: No such file or directory (os error 2)"},
      {Error::io_message("failed to fill whole buffer"), "io: failed to fill whole buffer"},
      {Error::json("missing field `id`"), "json: missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_error(c.error), c.expected);
}

// Only error_from_io turns ENOSPC into NoSpace. A plain Error::io keeps code Io even for ENOSPC
// and shows the system message with errno 28.
TEST(ErrorTest, OnlyContentWritesTurnFullDiskIntoNoSpace) {
  EXPECT_EQ(error_from_io(ENOSPC).code(), ErrorCode::NoSpace);
  EXPECT_EQ(error_from_io(EIO).code(), ErrorCode::Io);
  const Error plain = Error::io(ENOSPC);
  EXPECT_EQ(plain.code(), ErrorCode::Io);
  EXPECT_EQ(plain.display(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace tavex
