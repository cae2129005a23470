/*
 * Command bodies for folders the user granted through the picker. Each looks up a grant token with
 * the access it needs, gets the granted root, and hands that root and a page-given path to the
 * core folder functions. Stat, list and read need Read access; write, rename and remove need
 * Write. files_write takes its token, path and offset from headers and its data from the raw body,
 * while the other commands read JSON arguments. pick_folder answers later, when the host's picker
 * reports back.
 */
#include "app/commands/folder_commands.hpp"

#include "app/commands/command_args.hpp"
#include "app/commands/command_guard.hpp"
#include "core/core.hpp"
#include "core/folders/folder_files.hpp"
#include "core/folders/folders.hpp"

namespace tavex::app {
namespace {

// The grant's folder and the path argument that every command but rename and write takes.
struct GrantedPath {
  std::filesystem::path root;
  std::string path;
};

// Token and path are read before the lookup, so a missing argument is reported ahead of an unknown
// or under-privileged token.
CallResult<GrantedPath> granted_path(AppHandle& app, const CommandCall& call, folders::Access access) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string token, args.text("token"));
  TAVEX_CALL_TRY(std::string path, args.text("path"));
  TAVEX_CALL_TRY(std::filesystem::path root, app.state().core->folders.lookup(token, access));
  return GrantedPath{std::move(root), std::move(path)};
}

// Any text the core parser does not accept becomes one refusal that lists read and readwrite.
CallResult<FolderPurpose> purpose_of(const CommandCall& call) {
  TAVEX_CALL_TRY(std::string purpose_text, CommandArgs(call).text("purpose"));
  const std::optional<FolderPurpose> purpose = folders::parse_purpose(purpose_text);
  if (!purpose) return std::unexpected(refusal("purpose is read or readwrite"));
  return *purpose;
}

// picked has three outcomes. A picker error is rejected with its own text, an empty value answers
// null, and a folder is granted and answered as the grant's JSON.
CallOutcome grant_picked(AppHandle& app, FolderPurpose purpose, platform::PickedFolder picked) {
  if (!picked) return std::unexpected(picked.error().text());
  if (!*picked) return Reply::null();
  TAVEX_CALL_TRY(FolderGrant grant, app.state().core->folders.grant(**picked, purpose));
  return json_reply(folders::grant_json(grant));
}

}  // namespace

void pick_folder_command(AppHandle& app, const CommandCall& call, AnswerLater done) {
  // The purpose is checked before the picker opens, so a bad purpose answers at once and no picker
  // is shown.
  CallResult<FolderPurpose> purpose = purpose_of(call);
  if (!purpose) {
    done(std::unexpected(std::move(purpose).error()));
    return;
  }
  // "folders" is not held while the picker is open.
  app.host().pick_folder([&app, purpose = *purpose, done = std::move(done)](platform::PickedFolder picked) {
    done(guard_command("pick_folder", [&] { return grant_picked(app, purpose, std::move(picked)); }));
  });
}

CallOutcome folder_forget_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(std::string token, CommandArgs(call).text("token"));
  app.state().core->folders.forget(token);
  return Reply::null();
}

CallOutcome files_stat_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(GrantedPath at, granted_path(app, call, folders::Access::Read));
  TAVEX_CALL_TRY(std::optional<uint64_t> length, folders::stat_file(at.root, at.path));
  // A missing file gives an empty length and answers null rather than a rejection; a zero-byte
  // file still answers 0.
  return length ? json_reply(json::Ordered(*length)) : Reply::null();
}

CallOutcome files_list_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(GrantedPath at, granted_path(app, call, folders::Access::Read));
  TAVEX_CALL_TRY(std::vector<folders::FileEntry> entries, folders::list_folder(at.root, at.path));
  return json_reply(folders::entries_json(entries));
}

CallOutcome files_read_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string token, args.text("token"));
  TAVEX_CALL_TRY(std::string path, args.text("path"));
  TAVEX_CALL_TRY(uint64_t offset, args.u64("offset"));
  TAVEX_CALL_TRY(uint64_t length, args.u64("length"));
  TAVEX_CALL_TRY(std::filesystem::path root, app.state().core->folders.lookup(token, folders::Access::Read));
  TAVEX_CALL_TRY(std::optional<FileSpan> span, folders::read_range(root, path, offset, length));
  // Unlike stat, a missing file here is a rejection with the not_found text, not null.
  if (!span) return std::unexpected(Rejection("not_found: no such file"));
  return Reply::file_bytes(std::move(*span));
}

CallOutcome files_write_command(AppHandle& app, const CommandCall& call) {
  // The token is looked up before the path header or body is read, so an unknown token is reported
  // even when the path header is missing.
  TAVEX_CALL_TRY(std::string token, header_text(call, "token"));
  TAVEX_CALL_TRY(std::filesystem::path root, app.state().core->folders.lookup(token, folders::Access::Write));
  TAVEX_CALL_TRY(std::string path, header_text(call, "path"));
  TAVEX_CALL_TRY(std::string_view bytes, raw_body(call));
  // Any offset header selects the append path. Once present it must parse, so a bad value is
  // refused rather than falling back to a whole-file write.
  if (call.header("offset")) {
    TAVEX_CALL_TRY(uint64_t offset, header_offset(call));
    TAVEX_CALL_CHECK(folders::append_at(root, path, offset, bytes));
  } else {
    TAVEX_CALL_CHECK(folders::write_file(root, path, bytes));
  }
  return Reply::null();
}

CallOutcome files_rename_command(AppHandle& app, const CommandCall& call) {
  const CommandArgs args(call);
  TAVEX_CALL_TRY(std::string token, args.text("token"));
  TAVEX_CALL_TRY(std::string from, args.text("from"));
  TAVEX_CALL_TRY(std::string to, args.text("to"));
  // The Write lookup comes after all three arguments are read, so argument faults are reported
  // before token faults.
  TAVEX_CALL_TRY(std::filesystem::path root, app.state().core->folders.lookup(token, folders::Access::Write));
  TAVEX_CALL_CHECK(folders::rename_file(root, from, to));
  return Reply::null();
}

CallOutcome files_remove_command(AppHandle& app, const CommandCall& call) {
  TAVEX_CALL_TRY(GrantedPath at, granted_path(app, call, folders::Access::Write));
  TAVEX_CALL_CHECK(folders::remove_path(at.root, at.path));
  return Reply::null();
}

}  // namespace tavex::app
