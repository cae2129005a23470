#include "app/commands/command_reply.hpp"

namespace tavex::app {

CallOutcome json_reply(const json::Ordered& value) {
  TAVEX_CALL_TRY(std::string text, json::dump_compact(value));
  return Reply::json_text(std::move(text));
}

void answer(const CommandCall& call, CallOutcome outcome) {
  if (!outcome) {
    call.responder->reject(std::move(outcome).error());
  } else if (outcome->kind == Reply::Kind::Bytes) {
    call.responder->answer_bytes(std::move(outcome->data));
  } else {
    call.responder->answer_json(std::move(outcome->data));
  }
}

}  // namespace tavex::app
