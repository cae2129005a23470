/*
 * Reads and writes downloads.json. parse_job turns one record into a DownloadJob through Record's
 * field rules. parse_jobs_file checks that the file holds a single jobs array and reads each entry
 * in turn. save_jobs builds the ordered object and writes it through the state-file helper.
 */
#include "core/download/download_job.hpp"

#include "core/files/state_file.hpp"

namespace tavex::download {

Result<DownloadJob> parse_job(const json::Value& value) {
  // This field order is also the positional order used when a job record is a JSON array.
  TAVEX_TRY(const json::Record record,
            json::Record::open(value, "struct DownloadJob", {"key", "location", "name", "url", "offset", "if_range", "size", "headers"}));
  DownloadJob job;
  TAVEX_TRY(job.key, record.text("key"));
  TAVEX_TRY(job.location, record.text("location"));
  TAVEX_TRY(job.name, record.text("name"));
  TAVEX_TRY(job.url, record.text("url"));
  TAVEX_TRY(job.offset, record.u64("offset"));
  TAVEX_TRY(job.if_range, record.optional_text("if_range"));
  // Absent means the default; a null given for either is a type error like any other value.
  if (const json::Value* size = record.find("size")) {
    TAVEX_TRY(job.size, json::as_u64(*size));
  }
  if (const json::Value* headers = record.find("headers")) {
    TAVEX_TRY(job.headers, json::as_text_map(*headers));
  }
  return job;
}

json::Ordered job_json(const DownloadJob& job) {
  json::Ordered headers = json::Ordered::object();
  // A repeated header name keeps its first position and its last value. For example, ("A","1")
  // then ("A","2") writes {"A":"2"}.
  for (const auto& [name, value] : job.headers) headers[name] = value;
  json::Ordered out;
  out["key"] = job.key;
  out["location"] = job.location;
  out["name"] = job.name;
  out["url"] = job.url;
  out["offset"] = job.offset;
  out["if_range"] = job.if_range ? json::Ordered(*job.if_range) : json::Ordered(nullptr);
  out["size"] = job.size;
  out["headers"] = std::move(headers);
  return out;
}

json::Ordered jobs_json(const std::vector<DownloadJob>& jobs) {
  json::Ordered list = json::Ordered::array();
  for (const DownloadJob& job : jobs) list.push_back(job_json(job));
  return list;
}

Result<std::vector<DownloadJob>> parse_jobs_file(std::string_view text) {
  TAVEX_TRY(const json::Value root, json::parse(text));
  TAVEX_TRY(const json::Record file, json::Record::open(root, "struct File", {"jobs"}));
  TAVEX_TRY(const json::Value* list, file.required("jobs"));
  // required lets null through as present, so a null jobs member is refused here, expected a
  // sequence.
  if (list->kind != json::Value::Kind::Array) return fail(json::invalid_type(*list, "a sequence"));
  std::vector<DownloadJob> jobs;
  jobs.reserve(list->items.size());
  // The first bad entry fails the whole file; no partial list is returned.
  for (const json::Value& item : list->items) {
    TAVEX_TRY(DownloadJob job, parse_job(item));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

Result<std::vector<DownloadJob>> load_jobs(const std::filesystem::path& file) {
  return load_state_file(file, parse_jobs_file);
}

Result<void> save_jobs(const std::filesystem::path& file, const std::vector<DownloadJob>& jobs) {
  json::Ordered root;
  root["jobs"] = jobs_json(jobs);
  // A text that is not valid UTF-8 in any job fails here, and nothing is written.
  TAVEX_TRY(const std::string text, json::dump_compact(root));
  return write_state_file(file, text);
}

}  // namespace tavex::download
