#pragma once
// The download engine: the saved jobs (downloads.json), the running workers with their pause
// and cancel flags, and the operations behind the download commands.
//
// Threads: one DownloadManager per process, shared by Core and by every worker. Its tables sit
// behind the named locks "jobs", "running" and "locator", each held for one step and never two
// at a time; "locator" is held while the resolver takes "locations". Every function here may be
// called from any thread; the commands call them on the main thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

struct LocationStore;

// The flags of one live worker. Both start false and are only ever set; the commands set them,
// the worker reads them between reads of the body.
struct RunningJob {
  std::atomic<bool> cancel = false;
  std::atomic<bool> pause = false;
};

// A storage location id to its folder, or the location's error.
using LocationResolver = std::function<Result<std::filesystem::path>(std::string_view)>;

struct DownloadManager {
  std::filesystem::path downloads_path;  // downloads.json in the data folder
  std::shared_ptr<OriginList> origins;
  bool dev = false;  // handed to the URL rule
  DownloadEventSink sink;
  NamedLock<std::vector<DownloadJob>> jobs{"jobs"};
  NamedLock<std::map<std::string, std::shared_ptr<RunningJob>>> running{"running"};
  // Installed once by the setup step, after Core exists.
  NamedLock<std::optional<LocationResolver>> locator{"locator"};
  std::shared_ptr<platform::HttpClient> client;
  // The worker threads that have not ended; each leaves once its run and its clean-up are over.
  LiveCount workers;
};

namespace download {

// The download client's time-outs: 20 s to connect, 60 s to the end of the response head.
inline constexpr platform::HttpClientSettings kClientSettings{};

// Installs the resolver of the core's storage locations: it takes "locations" and resolves the
// id there. Core owns both the locations and the engine, so the resolver holds the locations
// without keeping them alive.
void install_locator(DownloadManager& manager, std::weak_ptr<NamedLock<LocationStore>> locations);

// download_start after its argument is read: the URL rule, the file name, the location, the job
// saved in place of every job with its key, then a worker "download {key}" unless one already
// runs for the key. A key with a NUL byte cannot name a thread and is refused before anything
// is saved. A failed save keeps the list in memory and starts nothing; a thread that cannot
// start is io and leaves the job saved.
Result<void> start(const std::shared_ptr<DownloadManager>& manager, const DownloadJob& job);
// Sets the pause flag of the key's worker, when one runs.
void pause(DownloadManager& manager, std::string_view key);
// Sets the cancel flag of the key's worker, when one runs, then removes every saved job with the
// key and writes downloads.json (also when nothing was removed).
Result<void> cancel(DownloadManager& manager, std::string_view key);
// A copy of the saved jobs in saved order.
std::vector<DownloadJob> saved_jobs(DownloadManager& manager);
// The number of live workers.
size_t running_count(DownloadManager& manager);
// Waits until every worker thread has ended, its final event sent; false when the time ran out.
bool wait_for_workers(DownloadManager& manager, std::chrono::milliseconds timeout);

}  // namespace download
}  // namespace tavex
