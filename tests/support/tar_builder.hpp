#pragma once
// Tar archives built in memory with libarchive, for tests of archive readers: files,
// directories, links, FIFOs, device nodes and long names, as pax (with extended headers) or GNU
// tar, plain or gzip.

#include <string>
#include <string_view>

struct archive;

namespace tavex::test_support {

// One member as a raw ustar header block and its padded content, with any type byte: the kinds
// that libarchive cannot write (a pax global header 'g', a contiguous file '7', an unknown
// byte). Such members are joined as they stand and the stream closed with raw_tar_end().
std::string raw_tar_member(char type, std::string_view name, std::string_view content);
std::string raw_tar_end();

class TarBuilder {
 public:
  enum class Format { Pax, Gnu };
  explicit TarBuilder(Format format = Format::Pax, bool gzip = false);
  ~TarBuilder();
  TarBuilder(const TarBuilder&) = delete;
  TarBuilder& operator=(const TarBuilder&) = delete;

  TarBuilder& file(std::string_view name, std::string_view content, unsigned mode = 0644);
  TarBuilder& directory(std::string_view name);
  TarBuilder& symlink(std::string_view name, std::string_view target);
  TarBuilder& hardlink(std::string_view name, std::string_view target);
  TarBuilder& fifo(std::string_view name);
  enum class Device { Character, Block };
  TarBuilder& device(std::string_view name, Device kind);
  // Ends the archive and answers its bytes; the builder takes no more entries.
  std::string finish();

 private:
  ::archive* archive_;
  std::string out_;
};

}  // namespace tavex::test_support
