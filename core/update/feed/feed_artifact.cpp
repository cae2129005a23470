#include "core/update/feed/feed_artifact.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>

#include "core/text/quoted.hpp"
#include "core/text/utf8.hpp"
#include "core/update/feed/tar_header.hpp"

namespace tavex::update {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

Error reader_error(archive* a) {
  const char* text = archive_error_string(a);
  return Error::io_message(text != nullptr ? text : "the tar archive cannot be read");
}

std::string member_name(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  return utf8::lossy(name);
}

std::string member_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  return member_name(raw != nullptr ? raw : "");
}

// The kind's name as the refusal shows it, for members that are neither regular files nor
// folders; empty for those two. The type byte decides: the tar reader would report a contiguous
// file or an unknown type as a regular file.
std::string_view other_kind(char raw_type, archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return "Link";
  switch (raw_type) {
    // A regular type byte; an old archive's folder has one too, with a name that ends in "/".
    case '0':
    case '\0': return archive_entry_sparse_count(entry) > 0 ? "GNUSparse" : "";
    case '5': return "";
    case '1': return "Link";
    case '2': return "Symlink";
    case '3': return "Char";
    case '4': return "Block";
    case '6': return "Fifo";
    case '7': return "Continuous";
    case 'g': return "XGlobalHeader";
    case 'S': return "GNUSparse";
    default: return "Other";
  }
}

}  // namespace

Result<void> add_archive_members(std::string_view tar_stream, FeedMembers& members) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  archive* a = reader.get();
  if (a == nullptr) return fail(Error::io_message("cannot start the tar reader"));
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, tar_stream.data(), tar_stream.size()) != ARCHIVE_OK) return fail(reader_error(a));
  while (true) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return fail(reader_error(a));
    const std::optional<RawMemberHeader> raw = raw_member_header(tar_stream, archive_read_header_position(a));
    if (!raw) return fail(Error::io_message("the tar archive's headers do not fit in it"));
    // A pax global header is a member of its own, which the reader folded into the next one.
    const std::string name = raw->type == 'g' ? member_name(raw->name) : member_name(entry);
    if (const std::string_view kind = other_kind(raw->type, entry); !kind.empty())
      return fail(Error::integrity(fmt::format("feed artifact member {} is a {}", name, kind)));
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (name.empty()) continue;
      return fail(Error::integrity(fmt::format("feed artifact has a directory {}", name)));
    }
    if (name.empty() || name.find('/') != std::string::npos)
      return fail(Error::integrity(fmt::format("feed artifact member {} is not at the root", quoted(name))));
    std::string content;
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n < 0) return fail(reader_error(a));
      if (n == 0) break;
      content.append(buffer, static_cast<size_t>(n));
    }
    if (members.contains(name)) return fail(Error::integrity(fmt::format("feed artifact names {} twice", name)));
    members.emplace(name, std::move(content));
  }
}

}  // namespace tavex::update
