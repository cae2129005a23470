/*
 * Converts the update State to and from its JSON file. parse_state reads the root record and hands
 * "failed" to read_failed_list. load_state turns every read or parse fault into the empty State.
 * save_state serialises through state_json and writes through write_state_file. record_failure
 * edits the in-memory list only.
 */
#include "core/update/update_state.hpp"

#include "core/files/state_file.hpp"

namespace tavex::update {

Result<std::vector<Failed>> read_failed_list(const json::Value& value) {
  if (value.kind != json::Value::Kind::Array) return fail(json::invalid_type(value, "a sequence"));
  std::vector<Failed> failed;
  failed.reserve(value.items.size());
  for (const json::Value& item : value.items) {
    // Each item is opened against the two field names, and both are then required as text.
    TAVEX_TRY(const json::Record record, json::Record::open(item, expecting_failed, {"version", "published"}));
    Failed entry;
    TAVEX_TRY(entry.version, record.text("version"));
    TAVEX_TRY(entry.published, record.text("published"));
    failed.push_back(std::move(entry));
  }
  return failed;
}

Result<State> parse_state(std::string_view text) {
  TAVEX_TRY(const json::Value root, json::parse(text));
  TAVEX_TRY(const json::Record record, json::Record::open(root, expecting_state, {"last_published", "failed"}));
  State state;
  TAVEX_TRY(state.last_published, record.optional_text("last_published"));
  // A missing "failed" leaves the list empty.
  if (const json::Value* failed = record.find("failed")) {
    TAVEX_TRY(state.failed, read_failed_list(*failed));
  }
  return state;
}

State load_state(const std::filesystem::path& data_folder) {
  const auto text = read_state_file(data_folder / kStateFileName);
  // Both a failed read and an empty result give the empty state.
  if (!text || !*text) return {};
  auto state = parse_state(**text);
  // A corrupt file gives the empty state, so last_published is lost as if no manifest had been
  // accepted.
  return state ? std::move(*state) : State{};
}

Result<std::string> state_json(const State& state) {
  json::Ordered failed = json::Ordered::array();
  for (const Failed& entry : state.failed) {
    json::Ordered item = json::Ordered::object();
    item["version"] = entry.version;
    item["published"] = entry.published;
    failed.push_back(std::move(item));
  }
  json::Ordered out = json::Ordered::object();
  // An absent mark is written as null, which parse_state reads back as nullopt.
  out["last_published"] = state.last_published ? json::Ordered(*state.last_published) : json::Ordered(nullptr);
  out["failed"] = std::move(failed);
  return json::dump_compact(out);
}

Result<void> save_state(const State& state, const std::filesystem::path& data_folder) {
  TAVEX_TRY(const std::string text, state_json(state));
  return write_state_file(data_folder / kStateFileName, text);
}

void record_failure(State& state, std::string_view version, std::string_view published) {
  // The new entry always goes last. With [A, B], recording A again gives [B, A].
  std::erase_if(state.failed, [&](const Failed& entry) { return entry.version == version; });
  state.failed.push_back({std::string(version), std::string(published)});
}

}  // namespace tavex::update
