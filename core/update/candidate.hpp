#pragma once
// The release an update check chose, as it is held under "pending" and sent to the page.
// Plain values; copies may go to any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/json_record.hpp"
#include "core/update/release/manifest.hpp"

namespace tavex::update {

struct Candidate {
  std::string version;
  std::string channel;
  std::string published;  // the release's own
  std::optional<std::string> min_os;
  manifest::Asset install;
  manifest::Asset update;
  std::string manifest_published;
};

// The content of "pending": the candidate of the last check with one, and the verified update
// file once update_download has finished.
struct PendingUpdate {
  Candidate candidate;
  std::optional<std::filesystem::path> file;
};

Candidate clone_candidate(const Candidate& candidate);

// {"asset","url","size" (a number),"sha256"}.
json::Ordered serialize_asset(const manifest::Asset& asset);

// {"version","channel","published","min_os" (text or null),"install","update","manifest_published"}.
json::Ordered candidate_json(const Candidate& candidate);

}  // namespace tavex::update
