// A process that runs one download through the engine, for tests that kill it midway and start
// it again as a restarted shell would.
//
//   tavex_download_child DATA_DIR FOLDER URL ORIGIN OFFSET
//
// Prints the saved jobs that downloads.json in DATA_DIR held at start as one JSON line, then
// starts the job "movie" (file "movie.tavex" of the location "internal" = FOLDER) from OFFSET,
// prints every event as a JSON line and exits 0 once it is done, 1 when it ends otherwise.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/text/decimal.hpp"
#include "core/download/download.hpp"
#include "platform/linux/curl_http_client.hpp"

int main(int argc, char** argv) {
  using namespace tavex;
  if (argc != 6) {
    std::fputs("usage: tavex_download_child DATA_DIR FOLDER URL ORIGIN OFFSET\n", stderr);
    return 2;
  }
  const std::filesystem::path data_dir = argv[1];
  const std::filesystem::path folder = argv[2];
  const auto offset = parse_decimal_u64(argv[5]);
  auto saved = download::load_jobs(data_dir / "downloads.json");
  if (!saved || !offset) {
    std::fputs("unreadable downloads.json or offset\n", stderr);
    return 2;
  }
  std::printf("%s\n", download::jobs_json(*saved).dump().c_str());
  std::fflush(stdout);

  std::mutex mutex;
  std::condition_variable ended;
  std::optional<bool> done;
  const DownloadEventSink sink = [&](const DownloadEvent& event) {
    std::printf("%s\n", download::event_json(event).dump().c_str());
    std::fflush(stdout);
    if (event.kind == DownloadEvent::Kind::Progress || event.kind == DownloadEvent::Kind::Restarted) return;
    std::lock_guard lock(mutex);
    done = event.kind == DownloadEvent::Kind::Done;
    ended.notify_all();
  };
  auto manager = std::make_shared<DownloadManager>(
      data_dir / "downloads.json", std::make_shared<OriginList>("origins", std::vector<std::string>{argv[4]}), false, sink,
      std::make_shared<platform::CurlHttpClient>(download::kClientSettings), std::move(*saved),
      [folder](std::string_view id) -> Result<std::filesystem::path> {
        if (id != "internal") return fail(Error::refused("unknown location"));
        return folder;
      });
  const DownloadJob job{"movie", "internal", "movie.tavex", argv[3], *offset, std::nullopt, 0, {}};
  if (auto started = manager->start(job); !started) {
    std::fprintf(stderr, "%s\n", command_error(started.error()).c_str());
    return 3;
  }
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return done.has_value(); });
  return *done ? 0 : 1;
}
