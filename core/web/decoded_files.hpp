#pragma once
// The decoded bytes of embedded files, each decoded on its first request and then kept for the
// run, so that serving a file again costs no decoding and no copy: every answer shares them.
//
// Threads: any thread may call body(); one lock guards the kept bytes.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/base/error.hpp"
#include "core/web/web_files.hpp"

namespace tavex::web {

class DecodedFiles {
 public:
  // The file's bytes; io when the stored data does not decompress to its recorded size (nothing
  // is kept then).
  Result<std::shared_ptr<const std::string>> body(const EmbeddedFile& file);

 private:
  std::mutex mutex_;
  std::unordered_map<const EmbeddedFile*, std::shared_ptr<const std::string>> bodies_;
};

}  // namespace tavex::web
