#pragma once
// The update download: the chosen release's update archive fetched over HTTPS into the
// "updates" folder, its SHA-256 computed while it arrives, its length and digest checked against
// the signed manifest, and only then given its final name. The digest and the writes run on a
// thread of their own beside the receiving one. Runs on the task runtime's blocking
// pool and reports update://progress from there. Downloads take turns through the Updater, so
// two never write the same part file; a second one then finds the first one's verified file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/update/candidate.hpp"
#include "core/update/updater.hpp"
#include "platform/host.hpp"
#include "platform/http_client.hpp"

namespace tavex::update {

// The update-file client: 20 s to connect, 120 s to the end of the response head, the body
// never timed out.
inline constexpr platform::HttpClientSettings kUpdateFileClientSettings{.head_timeout = std::chrono::seconds(120)};
// The most read from the body at once.
inline constexpr size_t kUpdateReadSize = 262144;

// update://progress {"version","bytes","size"} for one download: at most one event per 300 ms,
// except that the last one (bytes equal to size) always goes. The clock starts one second in
// the past, so the first call reports too.
class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{300};

  DownloadProgress(platform::Host& host, std::string version)
      : host_(host), version_(std::move(version)), last_(Clock::now() - std::chrono::seconds(1)) {}

  void emit_progress(uint64_t bytes, uint64_t size);

 private:
  platform::Host& host_;
  std::string version_;
  Clock::time_point last_;
};

// The path of the candidate's verified update file, "updates/{asset}". An https URL only
// (refused "only https assets are fetched: {}"), a plain file name (refused), the folder made
// (io); a target already there with the right length and digest is taken without a request.
// Otherwise one GET: http with the client's text when no response comes, "{asset}: HTTP {}"
// for a status other than 200, the error text of a failed read; integrity "{asset}: longer than
// {size} bytes", "{asset}: {received} of {size} bytes" and "{asset}: sha256 {}, expected {}";
// no_space or io while writing "{asset}.part" and syncing it; io for the rename. After any
// failure from the request on, the part file is gone and an earlier target is left as it was.
Result<std::filesystem::path> run_download(const Candidate& candidate, Updater& updater, platform::Host& host);

}  // namespace tavex::update
