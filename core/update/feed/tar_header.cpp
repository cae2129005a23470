/*
 * Walks raw 512-byte tar header blocks from a given offset, skipping pax extended headers and GNU
 * long-name and long-link records along with their padded content. It returns the type byte and
 * name of the first other header; the field offsets follow the ustar layout.
 */
#include "core/update/feed/tar_header.hpp"

namespace tavex::update {
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kNameField = 0;
constexpr size_t kNameLength = 100;
constexpr size_t kSizeField = 124;
constexpr size_t kSizeLength = 12;
constexpr size_t kTypeField = 156;
constexpr size_t kMagicField = 257;
constexpr size_t kPrefixField = 345;
constexpr size_t kPrefixLength = 155;

// A field's text up to its first NUL byte.
std::string_view field(std::string_view block, size_t at, size_t length) {
  const std::string_view text = block.substr(at, length);
  return text.substr(0, text.find('\0'));
}

// The content length: octal digits after optional blanks, or base-256 when the first byte has
// its high bit set (values too large for this reader are nullopt).
std::optional<uint64_t> content_size(std::string_view block) {
  const std::string_view text = block.substr(kSizeField, kSizeLength);
  uint64_t value = 0;
  // Base-256: the other 11 bytes are the big-endian value, and the first byte may carry only the
  // flag bit; a value needing over 64 bits is refused by the >> 56 check.
  if ((static_cast<unsigned char>(text[0]) & 0x80) != 0) {
    for (size_t i = 1; i < text.size(); ++i) {
      if (value >> 56 != 0) return std::nullopt;
      value = value << 8 | static_cast<unsigned char>(text[i]);
    }
    return (static_cast<unsigned char>(text[0]) & 0x7f) == 0 ? std::optional<uint64_t>(value) : std::nullopt;
  }
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Octal digits stop at the first other byte, so a NUL- or space-terminated field reads cleanly.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i) value = value << 3 | static_cast<uint64_t>(text[i] - '0');
  return value;
}

std::string header_name(std::string_view block) {
  const std::string_view name = field(block, kNameField, kNameLength);
  // Only a header with the POSIX magic "ustar" plus NUL has its prefix field joined before the
  // name.
  if (block.substr(kMagicField, 6) != std::string_view("ustar\0", 6)) return std::string(name);
  const std::string_view prefix = field(block, kPrefixField, kPrefixLength);
  return prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
}

}  // namespace

std::optional<RawMemberHeader> raw_member_header(std::string_view tar_stream, uint64_t position) {
  while (position <= tar_stream.size() && tar_stream.size() - position >= kBlock) {
    const std::string_view block = tar_stream.substr(position, kBlock);
    const char type = block[kTypeField];
    if (type != 'x' && type != 'L' && type != 'K') return RawMemberHeader{type, header_name(block)};
    const std::optional<uint64_t> size = content_size(block);
    if (!size || *size > tar_stream.size()) return std::nullopt;
    // Skips the header and its content padded to whole blocks: a 700-byte record moves the
    // position by 512 + 1024.
    position += kBlock + (*size + kBlock - 1) / kBlock * kBlock;
  }
  return std::nullopt;
}

}  // namespace tavex::update
