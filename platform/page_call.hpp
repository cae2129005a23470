#pragma once
// One command call of the page as the web-view layer hands it to the dispatcher.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavex::app {

// Answers one call. Exactly one member is called, once; any thread may call it (the web-view
// layer finishes the request on its main thread).
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void answer_json(std::string compact_json) = 0;
  virtual void answer_bytes(std::string bytes) = 0;
  virtual void reject(std::string text) = 0;
  // Answers with `length` bytes of the open file `fd` from `offset` on, which the page reads
  // itself, when this transport can hand a file over (it keeps a duplicate of the descriptor);
  // false, with nothing answered, when it cannot: the caller then answers the bytes.
  virtual bool answer_file(int fd, uint64_t offset, uint64_t length) {
    (void)fd, (void)offset, (void)length;
    return false;
  }
};

struct CommandCall {
  enum class BodyKind { Json, Raw };

  std::string name;
  BodyKind body_kind = BodyKind::Json;
  // JSON text of the argument object (empty means no arguments), or the raw bytes.
  std::string body;
  // Request headers as received; names compare without regard to case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<Responder> responder;

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace tavex::app
