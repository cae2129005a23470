/*
 * Implements the stored-file commands. Each one reads its arguments, resolves the location id to a
 * folder through Core's location store, and hands the folder and name to the parts functions. It
 * answers with null, raw bytes or JSON. part_write reads its arguments from call headers and its
 * payload from the raw body; the others read named arguments through CommandArgs, with location
 * and name taken by the shared StoredFile helper.
 */
#include "app/commands/part_commands.hpp"

#include <system_error>

#include "app/commands/command_args.hpp"
#include "core/web/asset_url.hpp"
#include "core/core.hpp"
#include "core/storage/locations.hpp"
#include "core/storage/parts.hpp"

namespace tavex::app {
namespace {

// The two arguments that every stored-file command but part_write takes first.
struct StoredFile {
  std::string location;
  std::string name;
};

// Reads location before name. The first read that fails ends the call with its rejection, so only
// one missing argument is reported per call.
CallResult<StoredFile> stored_file(const CommandArgs& args) {
  TAVEX_CALL_TRY(std::string location, args.text("location"));
  TAVEX_CALL_TRY(std::string name, args.text("name"));
  return StoredFile{std::move(location), std::move(name)};
}

}  // namespace

CallOutcome part_write_command(AppHandle& app, const CommandCall& call) {
  // The headers and the body are read in this order, the location resolved in between.
  TAVEX_CALL_TRY(std::string location, header_text(call, "location"));
  TAVEX_CALL_TRY(const std::filesystem::path folder, app.state().core->locations->resolve(location));
  TAVEX_CALL_TRY(std::string name, header_text(call, "name"));
  TAVEX_CALL_TRY(uint64_t offset, header_offset(call));
  TAVEX_CALL_TRY(std::string_view bytes, raw_body(call));
  // The body's bytes go into the named part at the given offset; success answers null and carries
  // no data.
  TAVEX_CALL_CHECK(parts::write_at(folder, name, offset, bytes));
  return Reply::null();
}

CallOutcome part_read_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(StoredFile file, stored_file(args));
  TAVEX_CALL_TRY(uint64_t offset, args.u64("offset"));
  TAVEX_CALL_TRY(uint64_t length, args.u64("length"));
  TAVEX_CALL_TRY(const std::filesystem::path folder, app.state().core->locations->resolve(file.location));
  // The requested range goes back as raw file bytes, not as JSON.
  TAVEX_CALL_TRY(FileSpan span, parts::read_range(folder, file.name, offset, length));
  return Reply::file_bytes(std::move(span));
}

CallOutcome part_remove_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(StoredFile file, stored_file(CommandArgs(call)));
  TAVEX_CALL_TRY(const std::filesystem::path folder, app.state().core->locations->resolve(file.location));
  TAVEX_CALL_CHECK(parts::remove_part(folder, file.name));
  return Reply::null();
}

CallOutcome file_len_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(StoredFile file, stored_file(CommandArgs(call)));
  TAVEX_CALL_TRY(const std::filesystem::path folder, app.state().core->locations->resolve(file.location));
  TAVEX_CALL_TRY(std::optional<uint64_t> length, parts::file_len(folder, file.name));
  // A missing file answers null rather than an error, which the page can tell apart from an
  // existing empty file answering 0.
  return length ? json_reply(json::Ordered(*length)) : Reply::null();
}

CallOutcome file_url_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(StoredFile file, stored_file(CommandArgs(call)));
  TAVEX_CALL_TRY(const std::filesystem::path folder, app.state().core->locations->resolve(file.location));
  TAVEX_CALL_TRY(const std::filesystem::path path, parts::part_path(folder, file.name));
  // The link itself is judged, not what it names: the asset scope would refuse it anyway.
  std::error_code unreadable;
  // symlink_status does not follow links, so a link to a regular file answers not_found. A status
  // read that fails yields a type other than regular, so an unreadable path also answers
  // not_found.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, unreadable))) {
    return std::unexpected(Rejection("not_found: no such file"));
  }
  // The answer is the path's asset URL as a JSON string.
  return json_reply(json::Ordered(core::asset_url(path)));
}

}  // namespace tavex::app
