#pragma once
// The update state: the time of the last manifest accepted (the replay guard's mark) and the
// releases that failed to start, kept in update-state.json in the data folder. Pure data and
// functions; the Updater keeps the one live State behind its lock "update state".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"

namespace tavex::update {

inline constexpr std::string_view kStateFileName = "update-state.json";
// The record names in the JSON reader's messages.
inline constexpr std::string_view expecting_state = "struct State";
inline constexpr std::string_view expecting_failed = "struct Failed";

struct Failed {
  std::string version;    // as the manifest wrote it
  std::string published;  // the `published` of the manifest it was chosen from
  bool operator==(const Failed&) const = default;
};

struct State {
  std::optional<std::string> last_published;
  std::vector<Failed> failed;
  bool operator==(const State&) const = default;
};

// The `failed` list: an array of Failed, each an object with "version" and "published" (both
// required) or the array of the two.
Result<std::vector<Failed>> read_failed_list(const json::Value& value);

// The state from the file's text: "last_published" may be absent or null, "failed" absent;
// unknown keys are ignored; json on any fault (a duplicated key, trailing text, a wrong type).
Result<State> parse_state(std::string_view text);

// The state as the setup step reads it: the empty state, silently, when the file in the data
// folder is missing, unreadable or not a valid State.
State load_state(const std::filesystem::path& data_folder);

// The compact text: {"last_published":text or null,"failed":[{"version":…,"published":…},…]}.
Result<std::string> state_json(const State& state);

// Writes update-state.json through update-state.json.tmp and a rename, with no sync. io with
// the system's text on either step (a full disk too); the temporary file is left behind.
Result<void> save_state(const State& state, const std::filesystem::path& data_folder);

// A failed start of `version` chosen from the manifest published at `published`: every entry of
// that version goes, the new one is appended. The caller saves the state.
void record_failure(State& state, std::string_view version, std::string_view published);

}  // namespace tavex::update
