// Request bodies as WebKit hands them over: a stream that may fail partway or run long.

#include "platform/linux/gtk/request_body.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace tavex::platform::gtk {
namespace {

GInputStream* memory_stream(const std::string& bytes) {
  return g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), static_cast<gssize>(bytes.size()), g_free);
}

// A body whose first bytes arrive and whose rest cannot be read: gzip cut off midway, read
// through the decompressor, ends with an error after it has given what it could.
GInputStream* stream_failing_after_some_bytes(const std::string& bytes) {
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  GConverter* compressor = G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1));
  GOutputStream* packing = g_converter_output_stream_new(memory, compressor);
  EXPECT_TRUE(g_output_stream_write_all(packing, bytes.data(), bytes.size(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(g_output_stream_close(packing, nullptr, nullptr));
  GBytes* packed = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(memory));
  const std::string gzip(static_cast<const char*>(g_bytes_get_data(packed, nullptr)), g_bytes_get_size(packed));
  g_bytes_unref(packed);
  g_object_unref(packing);
  g_object_unref(compressor);
  g_object_unref(memory);
  GInputStream* cut = memory_stream(gzip.substr(0, gzip.size() / 2));
  GConverter* decompressor = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  GInputStream* failing = g_converter_input_stream_new(cut, decompressor);
  g_object_unref(decompressor);
  g_object_unref(cut);
  return failing;
}

TEST(RequestBodyTest, ReadsTheWholeBodyUpToTheBound) {
  EXPECT_EQ(read_request_body(nullptr).value(), "");
  GInputStream* three = memory_stream("abc");
  EXPECT_EQ(read_request_body(three, 3).value(), "abc");
  g_object_unref(three);
  GInputStream* four = memory_stream("abcd");
  EXPECT_EQ(read_request_body(four, 3).error(), Error::refused("the request body is over 3 bytes"));
  g_object_unref(four);
  EXPECT_EQ(kMaxRequestBody, 64u << 20);
}

TEST(RequestBodyTest, ABodyThatCannotBeReadToItsEndIsAnIoErrorNotItsFirstBytes) {
  std::string bytes(4 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  GInputStream* stream = stream_failing_after_some_bytes(bytes);
  const auto body = read_request_body(stream);
  g_object_unref(stream);
  ASSERT_FALSE(body.has_value()) << body->size() << " bytes read as a whole body";
  EXPECT_EQ(body.error().code(), ErrorCode::Io);
  EXPECT_FALSE(body.error().text().empty());
}

}  // namespace
}  // namespace tavex::platform::gtk
