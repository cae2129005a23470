/*
 * Two task commands, file_hash and adopt, that read and resolve their arguments on the task worker
 * and return a blocking job for the heavy file work. Each job reports progress as host events
 * through a sink built here. The hash job answers its digest or null; the adopt job answers null.
 */
#include "app/commands/import_commands.hpp"

#include "app/commands/command_args.hpp"
#include "core/import/adopt.hpp"
#include "core/core.hpp"
#include "core/import/file_hash.hpp"
#include "core/folders/folders.hpp"
#include "core/storage/locations.hpp"

namespace tavex::app {
namespace {

// Emits the event with {key_name: key, "bytes", "size"}; an event that cannot be made is dropped
// and the job goes on.
ProgressSink progress_events(platform::Host& host, std::string event, std::string key_name, std::string key) {
  // The sink captures the host by reference and copies the strings, because it runs inside the
  // blocking job after the command body has returned; the host must outlive the job.
  return [&host, event = std::move(event), key_name = std::move(key_name), key = std::move(key)](uint64_t bytes,
                                                                                                    uint64_t size) {
    json::Ordered payload = json::Ordered::object();
    payload[key_name] = key;
    payload["bytes"] = bytes;
    payload["size"] = size;
    // Example: with key_name "name" and key "a.bin", progress 512 of 2048 emits
    // {"name":"a.bin","bytes":512,"size":2048}; if the text cannot be made, no event is sent.
    if (auto text = json::dump_compact(payload)) host.emit(event, std::move(*text));
  };
}

}  // namespace

CallResult<BlockingJob> file_hash_task(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string location, args.text("location"));
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  TAVEX_CALL_TRY(std::filesystem::path folder, app.state().core->locations->resolve(location));
  return BlockingJob([folder = std::move(folder), name = std::move(name), &host = app.host()]() -> CallOutcome {
    TAVEX_CALL_TRY(std::optional<std::string> digest,
                   parts::run_file_hash(folder, name, progress_events(host, "hash://progress", "name", name)));
    // An empty digest answers null rather than a rejection.
    return digest ? json_reply(json::Ordered(*digest)) : Reply::null();
  });
}

CallResult<BlockingJob> adopt_task(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string token, args.text("token"));
  TAVEX_CALL_TRY(std::string path, args.text("path"));
  TAVEX_CALL_TRY(std::string location, args.text("location"));
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  TAVEX_CALL_TRY(std::string sha256, args.text("sha256"));
  Core& core = *app.state().core;
  // Any grant may be the source of an import: reading is all it does there.
  TAVEX_CALL_TRY(std::filesystem::path granted, core.folders.lookup(token, folders::Access::Read));
  // The grant and the location both resolve before the job is built, so a bad token or location is
  // rejected without using the blocking pool.
  TAVEX_CALL_TRY(std::filesystem::path folder, core.locations->resolve(location));
  adopt::Import import{std::move(granted), std::move(path), std::move(folder), std::move(name), std::move(sha256)};
  return BlockingJob([import = std::move(import), &host = app.host()]() -> CallOutcome {
    TAVEX_CALL_CHECK(adopt::run_adopt(import, progress_events(host, "adopt://progress", "key", import.name)));
    return Reply::null();
  });
}

}  // namespace tavex::app
