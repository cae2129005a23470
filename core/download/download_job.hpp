#pragma once
// A download as the page starts it and as downloads.json keeps it, with the strict readers and
// the compact writer of that file. Plain data and pure functions: any thread may use them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json_record.hpp"

namespace tavex {

struct DownloadJob {
  std::string key;       // the page's identifier; names the worker thread
  std::string location;  // storage location id
  std::string name;      // file name directly inside the location's folder
  std::string url;
  uint64_t offset = 0;   // bytes already in the file, as the page counted them at start
  std::optional<std::string> if_range;
  uint64_t size = 0;     // expected total length; 0 is unknown
  std::vector<std::pair<std::string, std::string>> headers;  // further request headers

  bool operator==(const DownloadJob&) const = default;
};

namespace download {

// "key", "location", "name", "url" (texts) and "offset" (u64) are required; "if_range" may be
// missing or null; "size" may be missing (0); "headers" may be missing (empty), else an object
// of texts. Other members are ignored; a listed member twice is a json error.
Result<DownloadJob> parse_job(const json::Value& value);
// The members in field order; if_range null when absent.
json::Ordered job_json(const DownloadJob& job);
json::Ordered jobs_json(const std::vector<DownloadJob>& jobs);

// The saved list from the text of downloads.json: an object holding "jobs" once, an array of jobs.
Result<std::vector<DownloadJob>> parse_jobs_file(std::string_view text);
// The setup step's read: a missing file is the empty list; unreadable is io, malformed json.
Result<std::vector<DownloadJob>> load_jobs(const std::filesystem::path& file);
// Writes downloads.json whole and compact through its temporary file; a full disk is io too.
Result<void> save_jobs(const std::filesystem::path& file, const std::vector<DownloadJob>& jobs);

}  // namespace download
}  // namespace tavex
