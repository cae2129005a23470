/*
 * Writes tar archives into a string through libarchive, and builds raw ustar members by hand for
 * types libarchive will not write. A TarBuilder opens a write handle whose callback, append, grows
 * out_. Each entry method goes through write_entry. finish closes the handle, which flushes the
 * end blocks and any gzip trailer into out_, then moves the bytes out; it must be the builder's
 * last call.
 */
#include "tests/support/tar_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <numeric>
#include <stdexcept>

namespace tavex::test_support {
namespace {

// Appends every byte libarchive writes to the string passed as client data (out_) and reports the
// whole size as written.
la_ssize_t append(::archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Warnings pass; failed and fatal results throw with libarchive's own error text.
void check(::archive* a, int rc) {
  if (rc < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

// A zero mode gives 0755 to directories and 0644 to the rest. The header size is the content's
// length, so links and special entries get size 0.
void write_entry(::archive* a, std::string_view name, unsigned type, std::string_view content = {},
                 std::string_view link = {}, bool hard = false, unsigned mode = 0) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, std::string(name).c_str());
  archive_entry_set_filetype(entry, type);
  archive_entry_set_perm(entry, mode != 0 ? mode : type == AE_IFDIR ? 0755 : 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
  archive_entry_set_mtime(entry, 1700000000, 0);
  if (!link.empty()) {
    if (hard) {
      archive_entry_set_hardlink(entry, std::string(link).c_str());
    } else {
      archive_entry_set_symlink(entry, std::string(link).c_str());
    }
  }
  check(a, archive_write_header(a, entry));
  // Passing ARCHIVE_FATAL turns a failed data write into a throw.
  if (!content.empty() && archive_write_data(a, content.data(), content.size()) < 0) check(a, ARCHIVE_FATAL);
  archive_entry_free(entry);
}

}  // namespace

// The size field is eleven octal digits, so 10 bytes of content gives "00000000012". Names are cut
// to 99 bytes. Content is NUL-padded to a multiple of 512, so 10 bytes become 512 and 513 become
// 1024.
std::string raw_tar_member(char type, std::string_view name, std::string_view content) {
  std::string header(512, '\0');
  const auto put = [&](size_t at, std::string_view text) { header.replace(at, text.size(), text); };
  put(0, name.substr(0, 99));
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  put(124, fmt::format("{:011o}", content.size()));
  put(136, "14546404400");
  header[156] = type;
  put(257, std::string_view("ustar\0" "00", 8));
  // The checksum is summed with its own field as eight spaces, then written as six octal digits
  // and a NUL, which leaves the field's last byte a space.
  put(148, "        ");
  const unsigned sum = std::accumulate(header.begin(), header.end(), 0u,
                                       [](unsigned total, char c) { return total + static_cast<unsigned char>(c); });
  put(148, fmt::format("{:06o}", sum));
  header[154] = '\0';
  std::string padded(content);
  padded.resize((content.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

std::string raw_tar_end() { return std::string(1024, '\0'); }

TarBuilder::TarBuilder(Format format, bool gzip) : archive_(archive_write_new()) {
  check(archive_, format == Format::Pax ? archive_write_set_format_pax_restricted(archive_)
                                        : archive_write_set_format_gnutar(archive_));
  if (gzip) check(archive_, archive_write_add_filter_gzip(archive_));
  // Stops libarchive from padding the last block out to a full record, so the output ends right
  // after the end-of-archive blocks.
  archive_write_set_bytes_in_last_block(archive_, 1);
  check(archive_, archive_write_open(archive_, &out_, nullptr, append, nullptr));
}

TarBuilder::~TarBuilder() {
  if (archive_ != nullptr) archive_write_free(archive_);
}

TarBuilder& TarBuilder::file(std::string_view name, std::string_view content, unsigned mode) {
  write_entry(archive_, name, AE_IFREG, content, {}, false, mode);
  return *this;
}
TarBuilder& TarBuilder::directory(std::string_view name) {
  write_entry(archive_, name, AE_IFDIR);
  return *this;
}
TarBuilder& TarBuilder::symlink(std::string_view name, std::string_view target) {
  write_entry(archive_, name, AE_IFLNK, {}, target);
  return *this;
}
TarBuilder& TarBuilder::hardlink(std::string_view name, std::string_view target) {
  write_entry(archive_, name, AE_IFREG, {}, target, true);
  return *this;
}
TarBuilder& TarBuilder::fifo(std::string_view name) {
  write_entry(archive_, name, AE_IFIFO);
  return *this;
}
TarBuilder& TarBuilder::device(std::string_view name, Device kind) {
  write_entry(archive_, name, kind == Device::Character ? AE_IFCHR : AE_IFBLK);
  return *this;
}

std::string TarBuilder::finish() {
  check(archive_, archive_write_close(archive_));
  archive_write_free(archive_);
  archive_ = nullptr;
  return std::move(out_);
}

}  // namespace tavex::test_support
