/*
 * Runs one download on its worker thread. Exchange sends a GET that resumes from the job's offset.
 * From the status it settles where the file's bytes start and how many are expected, then writes
 * the body block by block into the part file. Between blocks it checks the pause and cancel flags
 * and sends progress events at most every half second. run_worker then drops the key from the
 * running map, removes a finished job from downloads.json and sends the final event; a cancelled
 * run sends none.
 */
#include "core/download/download_worker.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "core/text/decimal.hpp"
#include "core/storage/parts.hpp"
#include "core/files/file_io.hpp"
#include "core/text/ascii.hpp"
#include "core/files/state_file.hpp"
#include "core/text/white_space.hpp"

namespace tavex::download {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReportEvery = std::chrono::milliseconds(500);

// How a run ended. stored and total are set only for done and paused; reason and status only for
// failed.
struct Outcome {
  enum class Kind { Done, Paused, Cancelled, Failed };
  Kind kind = Kind::Failed;
  uint64_t stored = 0;
  uint64_t total = 0;
  std::string reason;
  uint16_t status = 0;

  static Outcome done(uint64_t stored, uint64_t total) { return {Kind::Done, stored, total, {}, 0}; }
  static Outcome paused(uint64_t stored) { return {Kind::Paused, stored, 0, {}, 0}; }
  static Outcome cancelled() { return {Kind::Cancelled, 0, 0, {}, 0}; }
  static Outcome failed(std::string reason, uint16_t status) { return {Kind::Failed, 0, 0, std::move(reason), status}; }
};

// An absent header, or one whose value fails is_header_text, reads as empty text.
std::string_view header_text(const platform::HttpResponse& response, std::string_view name) {
  const platform::HttpHeader* header = response.header(name);
  if (header == nullptr || !is_header_text(header->value)) return {};
  return header->value;
}

struct ContentRange {
  uint64_t first = 0;
  std::optional<uint64_t> total;
};

// "bytes FIRST-LAST/TOTAL" read leniently: anything unreadable in FIRST counts as 0, and a TOTAL
// that is "*" or missing is unknown.
ContentRange read_content_range(std::string_view value) {
  std::string_view rest = trim_white_space(value);
  rest = rest.starts_with("bytes ") ? rest.substr(6) : std::string_view();
  const size_t slash = rest.find('/');
  const std::string_view range = rest.substr(0, slash);
  const std::string_view total = slash == std::string_view::npos ? std::string_view("*") : rest.substr(slash + 1);
  return {parse_decimal_u64(range.substr(0, range.find('-'))).value_or(0), parse_decimal_u64(total)};
}

// Empties the file after a server answered a ranged request with the whole resource.
Result<void> empty_file(const std::filesystem::path& folder, std::string_view name) {
  TAVEX_TRY(const std::filesystem::path path, parts::part_path(folder, name));
  // O_NOFOLLOW refuses a symbolic link in place of the part file; O_CREAT makes a missing file
  // count as emptied.
  TAVEX_TRY(const OpenedFile file, open_regular(path, O_WRONLY | O_CREAT | O_NOFOLLOW));
  if (::ftruncate(file.fd.get(), 0) != 0) return fail(Error::last_io());
  return {};
}

class Exchange {
 public:
  Exchange(platform::HttpClient& client, const DownloadEventSink& sink, const DownloadJob& job,
           const std::filesystem::path& folder, RunningJob& flags)
      : client_(client), sink_(sink), job_(job), folder_(folder), flags_(flags), stored_(job.offset), total_(job.size) {}

  Outcome run() {
    // The job's own headers go first. Range and If-Range are added only when resuming; for
    // example, offset 4096 asks "bytes=4096-", while a fresh job asks for the whole resource.
    platform::HttpRequest request{job_.url, {}, {}};
    for (const auto& [name, value] : job_.headers) request.headers.push_back({name, value});
    if (job_.offset > 0) {
      request.headers.push_back({"Range", fmt::format("bytes={}-", job_.offset)});
      if (job_.if_range) request.headers.push_back({"If-Range", *job_.if_range});
    }
    auto response = client_.get(request);
    // A request that fails before any status arrives carries status 0.
    if (!response) return Outcome::failed(response.error().text(), 0);
    if (auto refused = take_status(*response)) return std::move(*refused);
    return receive(*response->body);
  }

 private:
  // Settles stored and total from the status and headers; an outcome when the body is not wanted.
  std::optional<Outcome> take_status(const platform::HttpResponse& response) {
    // A 200 answer to a ranged request means the server sent everything. The file is emptied and
    // Restarted is sent before any body byte, and a readable Content-Length replaces the job's
    // size.
    if (response.status == 200) {
      if (job_.offset > 0) {
        if (auto emptied = empty_file(folder_, job_.name); !emptied) return Outcome::failed(emptied.error().display(), 0);
        stored_ = 0;
        send(DownloadEvent::restarted(job_.key));
      }
      if (auto length = parse_decimal_u64(header_text(response, "Content-Length"))) total_ = *length;
      return std::nullopt;
    }
    if (response.status == 206) {
      const ContentRange range = read_content_range(header_text(response, "Content-Range"));
      // For example, asked 4096 and answered from 0: writing would put bytes in the wrong place,
      // so the run fails with status 206.
      if (range.first != job_.offset)
        return Outcome::failed(fmt::format("range answered from {}, asked {}", range.first, job_.offset), 206);
      // An unknown total keeps the job's size.
      if (range.total) total_ = *range.total;
      return std::nullopt;
    }
    if (response.status == 416 && job_.offset > 0) {
      // "bytes */N" with N the offset: the file already holds every byte (a run that ended after
      // its last write, before its clean-up), so the job is complete, not failed.
      const ContentRange range = read_content_range(header_text(response, "Content-Range"));
      if (range.total == job_.offset) return Outcome::done(job_.offset, job_.offset);
    }
    return Outcome::failed(fmt::format("HTTP {}", response.status), response.status);
  }

  Outcome receive(platform::HttpBody& body) {
    std::vector<std::byte> buffer(platform::HttpBody::kBlockSize);
    // Starting one period back makes the first written block report at once.
    auto last_report = Clock::now() - kReportEvery;
    // Cancel is checked before the first read. Pause is checked before every read, so a run paused
    // at once reports the offset, or 0 after a restart.
    if (flags_.cancel) return Outcome::cancelled();
    uint64_t bytes = 0;
    for (;;) {
      if (flags_.pause) return Outcome::paused(stored_);
      auto count = body.read(buffer);
      if (!count) return Outcome::failed(count.error().text(), 0);
      if (*count == 0) {
        // An end short of a known total fails, for example 800 of 1000 bytes; with total 0, any
        // end counts as done. The last progress event is sent without the time limit.
        if (total_ > 0 && stored_ < total_)
          return Outcome::failed(fmt::format("the connection ended at {} of {} bytes", stored_, total_), 0);
        send(DownloadEvent::progress(job_.key, bytes, stored_, total_));
        return Outcome::done(stored_, total_);
      }
      const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), *count);
      // stored_ is the file position: 0 after a restart, otherwise the job's offset plus what this
      // run has written.
      if (auto written = parts::write_at(folder_, job_.name, stored_, chunk); !written)
        return Outcome::failed(written.error().display(), 0);
      stored_ += *count;
      bytes += *count;
      if (const auto now = Clock::now(); now - last_report >= kReportEvery) {
        last_report = now;
        send(DownloadEvent::progress(job_.key, bytes, stored_, total_));
      }
      // A cancel seen here stops after the block is written and sends no event.
      if (flags_.cancel) return Outcome::cancelled();
    }
  }

  // Called on this worker thread.
  void send(const DownloadEvent& event) const { sink_(event); }

  // These refer to run_worker's locals and the manager it holds, all of which outlive the
  // Exchange.
  platform::HttpClient& client_;
  const DownloadEventSink& sink_;
  const DownloadJob& job_;
  const std::filesystem::path& folder_;
  RunningJob& flags_;
  uint64_t stored_;
  uint64_t total_;
};

}  // namespace

void run_worker(std::shared_ptr<DownloadManager> manager, DownloadJob job, std::filesystem::path folder,
                std::shared_ptr<RunningJob> flags) {
  const Outcome outcome = Exchange(*manager->client_, manager->sink_, job, folder, *flags).run();
  // The key leaves the running map before the final event, so a start for the same key can claim a
  // new worker at once.
  manager->running_.with([&](auto& running) { running.erase(job.key); });
  switch (outcome.kind) {
    case Outcome::Kind::Done:
      // Only a finished job leaves the saved list; a paused or failed job stays for a later start.
      manager->jobs_.with([&](std::vector<DownloadJob>& jobs) {
        std::erase_if(jobs, [&](const DownloadJob& saved) { return saved.key == job.key; });
        // The file is complete either way; a stale entry only lists it once more.
        (void)save_jobs(manager->downloads_path_, jobs);
      });
      manager->sink_(DownloadEvent::done(job.key, outcome.stored, outcome.total));
      break;
    case Outcome::Kind::Paused: manager->sink_(DownloadEvent::paused(job.key, outcome.stored)); break;
    case Outcome::Kind::Failed: manager->sink_(DownloadEvent::failed(job.key, outcome.reason, outcome.status)); break;
    // cancel has already removed the saved job, and no event is sent.
    case Outcome::Kind::Cancelled: break;
  }
}

}  // namespace tavex::download
