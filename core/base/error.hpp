#pragma once
// The shell library's error value and the text in which a failure reaches the page.
// Values are immutable and may be copied and passed between threads freely.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>

namespace tavex {

enum class ErrorCode { Refused, NotFound, NoSpace, Integrity, Http, Signature, Io, Json };

class Error {
 public:
  static Error refused(std::string text) { return {ErrorCode::Refused, std::move(text), 0}; }
  static Error not_found(std::string text) { return {ErrorCode::NotFound, std::move(text), 0}; }
  static Error no_space() { return {ErrorCode::NoSpace, {}, 0}; }
  static Error integrity(std::string text) { return {ErrorCode::Integrity, std::move(text), 0}; }
  static Error http(std::string text) { return {ErrorCode::Http, std::move(text), 0}; }
  static Error signature(std::string text) { return {ErrorCode::Signature, std::move(text), 0}; }
  // An input/output error reported by the system with this error number (the plain conversion).
  static Error io(int os_errno);
  // The plain conversion of the calling thread's current errno.
  static Error last_io();
  // An input/output error with a message of its own, e.g. "failed to fill whole buffer".
  static Error io_message(std::string message) { return {ErrorCode::Io, std::move(message), 0}; }
  // A fault of the JSON reader or writer, with its description.
  static Error json(std::string description) { return {ErrorCode::Json, std::move(description), 0}; }

  ErrorCode code() const { return code_; }
  // "refused", "not_found", "no_space", "integrity", "http", "signature", "io" or "json".
  std::string_view code_text() const;
  // The text the variant carries: the reason, the io description or the JSON description.
  const std::string& text() const { return text_; }
  // The system error number of an io error reported by the system, otherwise 0.
  int os_errno() const { return os_errno_; }
  // "refused: {}", "not found: {}", "no space left on the volume", ... as the page's reason.
  std::string display() const;

  bool operator==(const Error&) const = default;

 private:
  Error(ErrorCode code, std::string text, int os_errno)
      : code_(code), text_(std::move(text)), os_errno_(os_errno) {}

  ErrorCode code_;
  std::string text_;
  int os_errno_;
};

// The conversion used where file contents that the page or the user will use are written:
// errno 28 (no space left on the device) becomes NoSpace, anything else is Io.
Error error_from_io(int os_errno);
// error_from_io of the calling thread's current errno.
Error last_content_io();

// "{code}: {display}", the text with which a command rejects the page's call.
std::string command_error(const Error& error);

// The system's text for an error number followed by " (os error N)".
std::string os_error_text(int os_errno);

// A value or the error E that cannot be dropped unread (libstdc++ 12's std::expected is not
// [[nodiscard]]); a caller that ignores one on purpose casts it to void and says why.
template <class T, class E>
class [[nodiscard]] Checked : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;

  // Without it std::expected's comparison with a plain value would take the other one as that
  // value.
  template <std::same_as<Checked> Left, std::same_as<Checked> Right>
  friend bool operator==(const Left& a, const Right& b) {
    return static_cast<const std::expected<T, E>&>(a) == static_cast<const std::expected<T, E>&>(b);
  }
};

// What a function that can fail answers: its value or the Error.
template <class T>
using Result = Checked<T, Error>;

// Shorthand for returning a failure from a function that answers Result<T>.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace tavex

// g++ 12's std::expected has no and_then/transform; these two keep early returns short.
// TAVEX_TRY(auto name, expr): evaluates an expected, returns its error, else binds its value.
// TAVEX_CHECK(expr): evaluates an expected (of any value) and returns its error.
#define TAVEX_CONCAT_INNER(a, b) a##b
#define TAVEX_CONCAT(a, b) TAVEX_CONCAT_INNER(a, b)
#define TAVEX_TRY_WITH(tmp, lhs, expr)                                    \
  auto tmp = (expr);                                                      \
  if (!tmp.has_value()) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
#define TAVEX_TRY(lhs, expr) TAVEX_TRY_WITH(TAVEX_CONCAT(tavex_try_, __LINE__), lhs, expr)
#define TAVEX_CHECK(expr)                                                          \
  do {                                                                             \
    if (auto tavex_check = (expr); !tavex_check.has_value())                       \
      return std::unexpected(std::move(tavex_check).error());                       \
  } while (false)
