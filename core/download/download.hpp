#pragma once
// The download engine: the saved jobs (downloads.json), the running workers with their pause
// and cancel flags, and the operations behind the download commands.
//
// Threads: one DownloadManager per process, shared by Core and by every worker. Its tables sit
// behind the named locks "jobs", "running" and "locator", each taken by the members themselves
// for one step and never two at a time; "locator" is held while the resolver takes "locations".
// Every member may be called from any thread; the commands call them on the main thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/download/download_event.hpp"
#include "core/download/download_job.hpp"
#include "core/base/error.hpp"
#include "core/base/live_count.hpp"
#include "core/base/named_lock.hpp"
#include "core/shell/servers.hpp"
#include "platform/http_client.hpp"

namespace tavex {

// The flags of one live worker. Both start false and are only ever set; the commands set them,
// the worker reads them between reads of the body.
struct RunningJob {
  std::atomic<bool> cancel = false;
  std::atomic<bool> pause = false;
};

// A storage location id to its folder, or the location's error.
using LocationResolver = std::function<Result<std::filesystem::path>(std::string_view)>;

class DownloadManager;

namespace download {

// The download client's time-outs: 20 s to connect, 60 s to the end of the response head.
inline constexpr platform::HttpClientSettings kClientSettings{};

// The body of one download thread (download_worker.hpp).
void run_worker(std::shared_ptr<DownloadManager> manager, DownloadJob job, std::filesystem::path folder,
                std::shared_ptr<RunningJob> flags);

}  // namespace download

// Made only with std::make_shared: each worker holds the engine while it runs.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  // `downloads_path` is downloads.json in the data folder; `origins` the saved servers' origins
  // and `dev` the development switch, both for the URL rule; `jobs` the saved jobs as loaded;
  // `locator` resolves a job's location (an empty one has no locations: every start is refused
  // "no locations yet").
  DownloadManager(std::filesystem::path downloads_path, std::shared_ptr<OriginList> origins, bool dev,
                  DownloadEventSink sink, std::shared_ptr<platform::HttpClient> client, std::vector<DownloadJob> jobs,
                  LocationResolver locator);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // download_start after its argument is read: the URL rule, the file name, the location, the job
  // saved in place of every job with its key, then a worker "download {key}" unless one already
  // runs for the key. A key with a NUL byte cannot name a thread and is refused before anything
  // is saved. A failed save keeps the list in memory and starts nothing; a thread that cannot
  // start is io and leaves the job saved.
  Result<void> start(const DownloadJob& job);
  // Sets the pause flag of the key's worker, when one runs.
  void pause(std::string_view key);
  // Sets the cancel flag of the key's worker, when one runs, then removes every saved job with the
  // key and writes downloads.json (also when nothing was removed).
  Result<void> cancel(std::string_view key);
  // A copy of the saved jobs in saved order.
  std::vector<DownloadJob> saved_jobs();
  // The number of live workers.
  size_t running_count();
  // Waits until every worker thread has ended, its final event sent; false when the time ran out.
  bool wait_for_workers(std::chrono::milliseconds timeout);

 private:
  friend struct CoreProbe;
  friend void download::run_worker(std::shared_ptr<DownloadManager> manager, DownloadJob job,
                                   std::filesystem::path folder, std::shared_ptr<RunningJob> flags);

  Result<std::filesystem::path> resolve(std::string_view location);
  Result<void> start_worker(const DownloadJob& job, const std::filesystem::path& folder,
                            std::shared_ptr<RunningJob> flags);

  const std::filesystem::path downloads_path_;
  const std::shared_ptr<OriginList> origins_;
  const bool dev_;
  const DownloadEventSink sink_;
  std::shared_ptr<platform::HttpClient> client_;
  NamedLock<std::vector<DownloadJob>> jobs_;
  NamedLock<std::map<std::string, std::shared_ptr<RunningJob>>> running_{"running"};
  NamedLock<LocationResolver> locator_;
  // The worker threads that have not ended; each leaves once its run and its clean-up are over.
  LiveCount workers_;
};

}  // namespace tavex
