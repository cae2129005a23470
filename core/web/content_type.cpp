/*
 * Picks a served file's MIME type. The extension of the name's last path segment is looked up in a
 * fixed table, ignoring ASCII case. Only when there is no extension, or the table lacks it, are
 * the content's leading bytes checked for known signatures, an HTML or SVG start, or NUL-free
 * valid UTF-8 text. is_script runs the same lookup with empty content, so only the extension
 * decides its answer.
 */
#include "core/web/content_type.hpp"

#include <array>
#include <utility>

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

namespace tavex::web {
namespace {

// The "js" and "mjs" entries use this one value, and is_script compares against it.
constexpr std::string_view kJavaScript = "text/javascript";

// Compared with the extension in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 41> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", kJavaScript},
    {"mjs", kJavaScript},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"gz", "application/gzip"},
    {"zip", "application/zip"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"flac", "audio/flac"},
    {"wav", "audio/wav"},
}};

// Only the text after the last "/" counts, so a dot in a folder name is ignored: "a.b/c" has no
// extension and "x.tar.gz" gives "gz". "name." gives an empty view, which matches no table key.
std::string_view extension_of(std::string_view file_name) {
  size_t slash = file_name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A name that only begins with a dot (".env") has no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return base.substr(dot + 1);
}

std::string_view sniff(std::string_view content) {
  struct Magic {
    size_t offset;
    std::string_view bytes;
    std::string_view type;
  };
  static constexpr Magic kMagic[] = {
      {0, "\x89PNG\r\n\x1a\n", "image/png"},
      {0, "\xff\xd8\xff", "image/jpeg"},
      {0, "GIF87a", "image/gif"},
      {0, "GIF89a", "image/gif"},
      {0, "%PDF-", "application/pdf"},
      {0, "wOFF", "font/woff"},
      {0, "wOF2", "font/woff2"},
      {0, "\x1f\x8b", "application/gzip"},
      {0, "\x1a\x45\xdf\xa3", "video/webm"},
      {0, "OggS", "audio/ogg"},
      {0, "fLaC", "audio/flac"},
      {0, "ID3", "audio/mpeg"},
      {4, "ftyp", "video/mp4"},
      {0, {"\0asm", 4}, "application/wasm"},
  };
  for (const Magic& magic : kMagic) {
    // The length check comes first, so substr never reads past short content; "ftyp" at offset 4
    // needs at least 8 bytes.
    if (content.size() >= magic.offset + magic.bytes.size() &&
        content.substr(magic.offset, magic.bytes.size()) == magic.bytes)
      return magic.type;
  }
  // RIFF containers share a four-byte header, and the form type sits at offset 8, so 12 bytes are
  // needed before either check.
  if (content.size() >= 12 && content.substr(0, 4) == "RIFF") {
    if (content.substr(8, 4) == "WEBP") return "image/webp";
    if (content.substr(8, 4) == "WAVE") return "audio/wav";
  }
  // Leading blanks are skipped only for the markup checks; the binary signatures above are matched
  // at fixed offsets.
  size_t start = content.find_first_not_of(" \t\r\n");
  std::string_view text = start == std::string_view::npos ? std::string_view{} : content.substr(start);
  if (starts_with_ignoring_ascii_case(text, "<!doctype html") || starts_with_ignoring_ascii_case(text, "<html")) return "text/html";
  if (starts_with_ignoring_ascii_case(text, "<svg")) return "image/svg+xml";
  // Empty content falls through to octet-stream, and any NUL byte rules out text even when the
  // bytes are valid UTF-8.
  if (!content.empty() && content.find('\0') == std::string_view::npos && utf8::is_valid(content)) return "text/plain";
  return "application/octet-stream";
}

}  // namespace

// An empty extension matches no table key, so such names go straight to sniffing.
std::string_view content_type(std::string_view file_name, std::string_view content) {
  std::string_view extension = extension_of(file_name);
  for (const auto& [known, type] : kByExtension) {
    if (equals_ignoring_ascii_case(extension, known)) return type;
  }
  return sniff(content);
}

// With empty content, sniff can only answer octet-stream, which never equals kJavaScript.
bool is_script(std::string_view file_name) { return content_type(file_name, {}) == kJavaScript; }

}  // namespace tavex::web
