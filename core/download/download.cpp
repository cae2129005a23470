/*
 * Runs the download commands on the engine's three locked tables. start checks a job, saves it to
 * the list and to downloads.json, claims its key in the running map, then starts a detached worker
 * thread counted by workers_. pause and cancel only set flags that the worker reads; cancel also
 * drops the saved job. Each table is taken for one step, and a worker removes its own running
 * entry when it ends.
 */
#include "core/download/download.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "core/download/download_worker.hpp"
#include "core/files/file_name.hpp"
#include "core/text/quoted.hpp"
#include "platform/os.hpp"

namespace tavex {
DownloadManager::DownloadManager(std::filesystem::path downloads_path, std::shared_ptr<OriginList> origins, bool dev,
                                 DownloadEventSink sink, std::shared_ptr<platform::HttpClient> client,
                                 std::vector<DownloadJob> jobs, LocationResolver locator)
    : downloads_path_(std::move(downloads_path)),
      origins_(std::move(origins)),
      dev_(dev),
      sink_(std::move(sink)),
      client_(std::move(client)),
      jobs_("jobs", std::move(jobs)),
      locator_("locator", std::move(locator)) {}

// The locator lock is held while the resolver runs. An empty resolver means no locations have been
// set, so it is refused rather than called.
Result<std::filesystem::path> DownloadManager::resolve(std::string_view location) {
  return locator_.with([&](const LocationResolver& resolver) -> Result<std::filesystem::path> {
    if (!resolver) return fail(Error::refused("no locations yet"));
    return resolver(location);
  });
}

Result<void> DownloadManager::start_worker(const DownloadJob& job, const std::filesystem::path& folder,
                                           std::shared_ptr<RunningJob> flags) {
  // The count goes up before the thread exists, so a waiter cannot see zero while a worker is
  // starting. The catch undoes the count when the thread cannot be made.
  workers_.enter();
  try {
    // The thread holds the engine through shared_from_this, so the manager must already be owned
    // by a shared_ptr. It leaves the count only after run_worker has sent its final event.
    std::thread([manager = shared_from_this(), job, folder, flags = std::move(flags)]() mutable {
      platform::name_this_thread("download " + job.key);
      download::run_worker(manager, std::move(job), std::move(folder), std::move(flags));
      manager->workers_.leave();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    workers_.leave();
    return fail(Error::io(e.code().value()));
  }
}

Result<void> DownloadManager::start(const DownloadJob& job) {
  TAVEX_CHECK(servers::check_url(origins_, dev_, job.url));
  TAVEX_CHECK(check_file_name(job.name));
  TAVEX_TRY(const std::filesystem::path folder, resolve(job.location));
  // Refused before it is saved: a job that can never get its thread would stay listed for ever.
  if (job.key.find('\0') != std::string::npos)
    return fail(Error::refused(fmt::format("a download key cannot name a thread: {}", tavex::quoted(job.key))));
  // A saved job with the same key is replaced and moved to the end. A failed save returns its
  // error with the list already changed in memory and no worker started.
  TAVEX_CHECK(jobs_.with([&](std::vector<DownloadJob>& jobs) {
    std::erase_if(jobs, [&](const DownloadJob& saved) { return saved.key == job.key; });
    jobs.push_back(job);
    return download::save_jobs(downloads_path_, jobs);
  }));
  // Claims the key. When a worker already runs for it, the result is nullptr and start ends with
  // success after the save; the running worker keeps the job it was started with.
  auto flags = running_.with([&](auto& running) -> std::shared_ptr<RunningJob> {
    if (running.contains(job.key)) return nullptr;
    auto fresh = std::make_shared<RunningJob>();
    running.emplace(job.key, fresh);
    return fresh;
  });
  if (!flags) return {};
  if (auto started = start_worker(job, folder, std::move(flags)); !started) {
    // Frees the key so a later start can claim it again. The job stays saved.
    running_.with([&](auto& running) { running.erase(job.key); });
    return started;
  }
  return {};
}

void DownloadManager::pause(std::string_view key) {
  running_.with([&](auto& running) {
    if (auto found = running.find(std::string(key)); found != running.end()) found->second->pause = true;
  });
}

Result<void> DownloadManager::cancel(std::string_view key) {
  // The flag only takes effect when the worker next checks it. The saved job is removed at once
  // either way.
  running_.with([&](auto& running) {
    if (auto found = running.find(std::string(key)); found != running.end()) found->second->cancel = true;
  });
  return jobs_.with([&](std::vector<DownloadJob>& jobs) {
    std::erase_if(jobs, [&](const DownloadJob& saved) { return saved.key == key; });
    return download::save_jobs(downloads_path_, jobs);
  });
}

std::vector<DownloadJob> DownloadManager::saved_jobs() {
  return jobs_.with([](const std::vector<DownloadJob>& jobs) { return jobs; });
}

size_t DownloadManager::running_count() {
  return running_.with([](const auto& running) { return running.size(); });
}

bool DownloadManager::wait_for_workers(std::chrono::milliseconds timeout) { return workers_.wait_for_zero(timeout); }

}  // namespace tavex
