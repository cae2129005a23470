#pragma once

#include <memory>
#include <string_view>

#include "core/text/hex_digest.hpp"

namespace tavex {

// The SHA-256 digest of these bytes.
Sha256Digest sha256(std::string_view bytes);

// A running SHA-256 computation over bytes that arrive in blocks. One thread at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given so far; the stream is done afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavex
