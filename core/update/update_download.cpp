/*
 * Fetches the chosen release's update file into the updates folder and hands back its path only
 * after its length and SHA-256 match the manifest. run_download checks the URL, the file name and
 * the folder, then takes the Updater's download turn. A target that verify_file already accepts is
 * returned without any request. Otherwise fetch sends one GET, creates the part file only after a
 * 200, and lets receive stream the body through a HashingWriter. After the checks pass, the part
 * file takes the final name. Any failure from the request on unlinks the part file.
 */
#include "core/update/update_download.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <span>
#include <system_error>

#include "core/files/file_name.hpp"
#include "core/files/hashing_writer.hpp"
#include "core/files/temporary_file.hpp"
#include "core/text/ascii.hpp"
#include "core/update/verify_file.hpp"

namespace tavex::update {
namespace {

Result<void> receive(platform::HttpBody& body, const manifest::Asset& asset, std::string_view name,
                     TemporaryFile& part, DownloadProgress& progress) {
  // Each writer.buffer() block must be committed or abandoned before the next one is asked for;
  // commit takes the filled count and digests and writes it.
  HashingWriter writer(part.fd(), kUpdateReadSize);
  uint64_t received = 0;
  bool ended = false;
  while (!ended) {
    // Each buffer is filled before it is handed over: the writer's few buffers then hold a
    // quarter of a MiB each rather than the few KiB that one read of the network gives, so the
    // receiving side does not wait on the digest at every read.
    const std::span<std::byte> block = writer.buffer();
    size_t filled = 0;
    while (filled < block.size()) {
      auto count = body.read(block.subspan(filled));
      if (!count) return fail(std::move(count).error());
      if (*count == 0) {
        ended = true;
        break;
      }
      filled += *count;
      // The overrun is caught inside the block, before any of it is committed. With size 100 and a
      // read of 120 bytes into an empty block, the call fails and nothing is written.
      if (received + filled > asset.size)
        return fail(Error::integrity(fmt::format("{}: longer than {} bytes", name, asset.size)));
    }
    // The body ended on a block boundary, so the last block is empty and nothing is committed.
    if (filled == 0) break;
    received += filled;
    TAVEX_CHECK(writer.commit(filled));
    // This runs once per committed block. The final block brings received to size, so that report
    // always passes the throttle.
    progress.emit_progress(received, asset.size);
  }
  // The writer is finished before the length check, so every committed block is digested and
  // written before the part file is closed.
  TAVEX_TRY(const Sha256Digest digest, writer.finish());
  TAVEX_CHECK(part.finish());
  // A body that ends early fails here, for example "name: 90 of 100 bytes".
  if (received != asset.size)
    return fail(Error::integrity(fmt::format("{}: {} of {} bytes", name, received, asset.size)));
  const std::string computed = hex_digest(digest);
  // The manifest's digest is lowered before comparing, so upper-case hex in the manifest still
  // matches.
  if (computed != ascii_lower(asset.sha256))
    return fail(Error::integrity(fmt::format("{}: sha256 {}, expected {}", name, computed, asset.sha256)));
  return {};
}

Result<void> fetch(platform::HttpClient& client, const manifest::Asset& asset, std::string_view name,
                   const std::filesystem::path& part_path, const std::filesystem::path& target,
                   DownloadProgress& progress) {
  auto response = client.get({asset.url, {}, {}});
  if (!response) return fail(std::move(response).error());
  // Only 200 is accepted. No part file exists yet when the request or the status fails.
  if (response->status != 200) return fail(Error::http(fmt::format("{}: HTTP {}", name, response->status)));
  TAVEX_TRY(TemporaryFile part, TemporaryFile::create(part_path));
  TAVEX_CHECK(receive(*response->body, asset, name, part, progress));
  return part.put_in_place(target);
}

}  // namespace

void DownloadProgress::emit_progress(uint64_t bytes, uint64_t size) {
  const auto now = Clock::now();
  // The first call passes because last_ starts a second back. Later calls within 300 ms are
  // dropped unless bytes equals size.
  if (bytes != size && now - last_ < kInterval) return;
  last_ = now;
  json::Ordered payload = json::Ordered::object();
  payload["version"] = version_;
  payload["bytes"] = bytes;
  payload["size"] = size;
  // last_ has already moved on, so a payload that fails to serialise still counts against the
  // interval.
  if (auto text = json::dump_compact(payload)) host_.emit("update://progress", std::move(*text));
}

Result<std::filesystem::path> run_download(const Candidate& candidate, Updater& updater, platform::Host& host) {
  const manifest::Asset& asset = candidate.update;
  if (!asset.url.starts_with("https://"))
    return fail(Error::refused(fmt::format("only https assets are fetched: {}", asset.url)));
  TAVEX_TRY(const std::string name, check_file_name(asset.asset));
  std::error_code failure;
  std::filesystem::create_directories(updater.updates_folder, failure);
  if (failure) return fail(Error::io(failure.value()));

  // The lock is held through verification and the fetch. A second caller waits here and then
  // usually returns at the check below with the first caller's file.
  const std::lock_guard turn(updater.download_turn);
  DownloadProgress progress(host, candidate.version);
  const std::filesystem::path target = updater.updates_folder / name;
  // Any failure here, including a missing file, a wrong length or a bad digest, leads to a fresh
  // download that may replace the target.
  if (apply::verify_file(target, asset.size, asset.sha256)) {
    progress.emit_progress(asset.size, asset.size);
    return target;
  }
  const std::filesystem::path part_path = updater.updates_folder / fmt::format("{}.part", name);
  // The unlink also runs when the part file was never created; its result is ignored.
  if (auto fetched = fetch(*updater.client, asset, name, part_path, target, progress); !fetched) {
    ::unlink(part_path.c_str());
    return fail(std::move(fetched).error());
  }
  return target;
}

}  // namespace tavex::update
