#pragma once
// What a command body answers: a JSON value, raw bytes (a span of an open file, which the
// transport hands over or which is read for it), or the whole text of a rejection.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/page_call.hpp"
#include "core/base/error.hpp"
#include "core/base/json_record.hpp"
#include "core/files/file_io.hpp"

namespace tavex::app {

// The whole text the page receives when its call is rejected.
using Rejection = std::string;

// A command step's value or the rejection it ends the call with; it cannot be dropped unread.
template <class T>
using CallResult = Checked<T, Rejection>;

struct Reply {
  enum class Kind { Json, File };
  Kind kind = Kind::Json;
  std::string data;  // compact JSON text
  FileSpan file;     // the bytes of a File reply

  static Reply null() { return {Kind::Json, "null", {}}; }
  static Reply file_bytes(FileSpan span) { return {Kind::File, {}, std::move(span)}; }
  static Reply json_text(std::string compact) { return {Kind::Json, std::move(compact), {}}; }
};

using CallOutcome = CallResult<Reply>;

// The rejection of a check that the command layer makes by itself: "refused: " and the reason,
// with the single prefix that such checks write (a library refusal reaches the page through
// command_error, with two).
Rejection refusal(std::string_view reason);

inline Rejection to_rejection(const Error& error) { return command_error(error); }
inline Rejection to_rejection(Rejection text) { return text; }

// A JSON value as the reply; a writer fault is rejected as json.
CallOutcome json_reply(const json::Ordered& value);

// Answers the call through its responder.
void answer(const CommandCall& call, CallOutcome outcome);

}  // namespace tavex::app

// TAVEX_CALL_TRY(auto name, expr) inside a command body: an Error becomes the command error text,
// a Rejection passes as it is.
#define TAVEX_CALL_TRY_WITH(tmp, lhs, expr)                                               \
  auto tmp = (expr);                                                                      \
  if (!tmp.has_value()) return std::unexpected(::tavex::app::to_rejection(std::move(tmp).error())); \
  lhs = std::move(*tmp)
#define TAVEX_CALL_TRY(lhs, expr) TAVEX_CALL_TRY_WITH(TAVEX_CONCAT(tavex_call_try_, __LINE__), lhs, expr)
#define TAVEX_CALL_CHECK(expr)                                                              \
  do {                                                                                      \
    if (auto tavex_call_check = (expr); !tavex_call_check.has_value())                      \
      return std::unexpected(::tavex::app::to_rejection(std::move(tavex_call_check).error())); \
  } while (false)
