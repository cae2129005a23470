/*
 * Finds and decodes PUBLIC KEY PEM blocks. collect_public_key_blocks rebuilds each block from
 * trimmed lines, each ending in a line feed. decode_public_key_block expects exactly that shape,
 * so a collected block passes its line-feed and begin/end checks and only its body can fail. Both
 * functions split text with split_lines.
 */
#include "core/update/trust/pem.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>

#include "core/update/trust/base64.hpp"
#include "core/text/white_space.hpp"

namespace tavex::sig {
namespace {

constexpr std::string_view kBeginLine = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEndLine = "-----END PUBLIC KEY-----";
constexpr size_t kLineWidth = 64;

// The text's lines split at line feeds; a text ending in a line feed has no empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop ends on empty text, so "a\n" gives one line and "" gives none.
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    // With no feed left, substr takes the rest of the text as the last line.
    lines.push_back(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace

std::vector<std::string> collect_public_key_blocks(std::string_view text) {
  std::vector<std::string> blocks;
  std::optional<std::string> open;
  for (const std::string_view raw : split_lines(text)) {
    const std::string_view line = trim_white_space(raw);
    if (line == kBeginLine) {
      // A second begin line replaces the open block and drops what it had collected.
      open = fmt::format("{}\n", line);
    } else if (line == kEndLine) {
      if (!open) continue;
      blocks.push_back(fmt::format("{}{}\n", *open, line));
      open.reset();
    } else if (open) {
      fmt::format_to(std::back_inserter(*open), "{}\n", line);
    }
  }
  return blocks;
}

Result<std::string> decode_public_key_block(std::string_view block) {
  if (!block.ends_with('\n')) return fail(Error::signature("PEM block does not end with a line feed"));
  const std::vector<std::string_view> lines = split_lines(block);
  // An empty block gives no lines, hence the emptiness check before front.
  if (lines.empty() || lines.front() != kBeginLine) return fail(Error::signature("PEM block does not begin with its begin line"));
  if (lines.size() < 2 || lines.back() != kEndLine) return fail(Error::signature("PEM block does not end with its end line"));
  // At least three lines are needed: the begin line, one body line and the end line.
  if (lines.size() < 3) return fail(Error::signature("PEM block has no base64 lines"));
  std::string body;
  const size_t last = lines.size() - 2;
  for (size_t i = 1; i <= last; ++i) {
    const std::string_view line = lines[i];
    // Any colon marks a header line, so such a line is refused even inside base64 text.
    if (line.find(':') != std::string_view::npos) return fail(Error::signature("PEM header lines are not allowed"));
    if (line.empty() || line.size() > kLineWidth || (i < last && line.size() != kLineWidth))
      return fail(Error::signature(fmt::format("PEM line {} is {} characters long, not {}", i + 1, line.size(),
                                               i < last ? "64" : "1 to 64")));
    body += line;
  }
  auto der = decode_base64(body);
  // The base64 error text is kept after the PEM prefix, so the offset it names is within the
  // joined body, not the block.
  if (!der) return fail(Error::signature(fmt::format("PEM body is not base64: {}", der.error().text())));
  return der;
}

}  // namespace tavex::sig
