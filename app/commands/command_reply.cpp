/*
 * Turns a command's outcome into one responder call: a rejection, JSON text or file bytes. File
 * replies first try the responder's file handoff and fall back to reading the span into memory.
 */
#include "app/commands/command_reply.hpp"

#include <fmt/format.h>

namespace tavex::app {

Rejection refusal(std::string_view reason) { return fmt::format("refused: {}", reason); }

CallOutcome json_reply(const json::Ordered& value) {
  TAVEX_CALL_TRY(std::string text, json::dump_compact(value));
  return Reply::json_text(std::move(text));
}

void answer(const CommandCall& call, CallOutcome outcome) {
  if (!outcome) {
    call.responder->reject(std::move(outcome).error());
  } else if (outcome->kind == Reply::Kind::File) {
    const FileSpan& span = outcome->file;
    // A zero-length span never goes to answer_file; it, and any span the responder declines, is
    // read through read_span and answered as bytes.
    if (span.length > 0 && call.responder->answer_file(span.fd.get(), span.offset, span.length)) return;
    Result<std::string> bytes = read_span(span);
    if (!bytes) {
      call.responder->reject(command_error(bytes.error()));
    } else {
      call.responder->answer_bytes(std::move(*bytes));
    }
  } else {
    call.responder->answer_json(std::move(outcome->data));
  }
}

}  // namespace tavex::app
