#include "core/download/download.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "core/storage/locations.hpp"
#include "core/download/download_worker.hpp"
#include "core/files/file_name.hpp"
#include "core/text/quoted.hpp"

namespace tavex::download {
namespace {

// The system keeps at most this many bytes of a thread's name (Linux: 16 with the final NUL).
constexpr size_t kThreadNameBytes = 15;

void name_this_thread(const std::string& name) {
  (void)pthread_setname_np(pthread_self(), name.substr(0, kThreadNameBytes).c_str());
}

Result<std::filesystem::path> resolve(DownloadManager& manager, std::string_view location) {
  return manager.locator.with([&](const std::optional<LocationResolver>& resolver) -> Result<std::filesystem::path> {
    if (!resolver) return fail(Error::refused("no locations yet"));
    return (*resolver)(location);
  });
}

Result<void> start_worker(const std::shared_ptr<DownloadManager>& manager, const DownloadJob& job,
                          const std::filesystem::path& folder, std::shared_ptr<RunningJob> flags) {
  manager->workers.enter();
  try {
    std::thread([manager, job, folder, flags = std::move(flags)]() mutable {
      name_this_thread("download " + job.key);
      run_worker(manager, std::move(job), std::move(folder), std::move(flags));
      manager->workers.leave();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    manager->workers.leave();
    return fail(Error::io(e.code().value()));
  }
}

}  // namespace

void install_locator(DownloadManager& manager, std::weak_ptr<NamedLock<LocationStore>> locations) {
  manager.locator.with([weak = std::move(locations)](std::optional<LocationResolver>& slot) {
    slot = [weak](std::string_view id) -> Result<std::filesystem::path> {
      const std::shared_ptr<NamedLock<LocationStore>> live = weak.lock();
      if (!live) return fail(Error::refused("no locations yet"));
      return locations::resolve_locked(*live, id);
    };
  });
}

Result<void> start(const std::shared_ptr<DownloadManager>& manager, const DownloadJob& job) {
  TAVEX_CHECK(servers::check_url(manager->origins, manager->dev, job.url));
  TAVEX_CHECK(check_file_name(job.name));
  TAVEX_TRY(const std::filesystem::path folder, resolve(*manager, job.location));
  // Refused before it is saved: a job that can never get its thread would stay listed for ever.
  if (job.key.find('\0') != std::string::npos)
    return fail(Error::refused(fmt::format("a download key cannot name a thread: {}", tavex::quoted(job.key))));
  TAVEX_CHECK(manager->jobs.with([&](std::vector<DownloadJob>& jobs) {
    std::erase_if(jobs, [&](const DownloadJob& saved) { return saved.key == job.key; });
    jobs.push_back(job);
    return save_jobs(manager->downloads_path, jobs);
  }));
  auto flags = manager->running.with([&](auto& running) -> std::shared_ptr<RunningJob> {
    if (running.contains(job.key)) return nullptr;
    auto fresh = std::make_shared<RunningJob>();
    running.emplace(job.key, fresh);
    return fresh;
  });
  if (!flags) return {};
  if (auto started = start_worker(manager, job, folder, std::move(flags)); !started) {
    manager->running.with([&](auto& running) { running.erase(job.key); });
    return started;
  }
  return {};
}

void pause(DownloadManager& manager, std::string_view key) {
  manager.running.with([&](auto& running) {
    if (auto found = running.find(std::string(key)); found != running.end()) found->second->pause = true;
  });
}

Result<void> cancel(DownloadManager& manager, std::string_view key) {
  manager.running.with([&](auto& running) {
    if (auto found = running.find(std::string(key)); found != running.end()) found->second->cancel = true;
  });
  return manager.jobs.with([&](std::vector<DownloadJob>& jobs) {
    std::erase_if(jobs, [&](const DownloadJob& saved) { return saved.key == key; });
    return save_jobs(manager.downloads_path, jobs);
  });
}

std::vector<DownloadJob> saved_jobs(DownloadManager& manager) {
  return manager.jobs.with([](const std::vector<DownloadJob>& jobs) { return jobs; });
}

size_t running_count(DownloadManager& manager) {
  return manager.running.with([](const auto& running) { return running.size(); });
}

bool wait_for_workers(DownloadManager& manager, std::chrono::milliseconds timeout) {
  return manager.workers.wait_for_zero(timeout);
}

}  // namespace tavex::download
