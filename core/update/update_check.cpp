#include "core/update/update_check.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_io.hpp"
#include "core/files/state_file.hpp"
#include "core/update/feed/feed.hpp"
#include "core/update/release/rfc3339.hpp"
#include "core/update/release_choice.hpp"
#include "core/update/trust/signature.hpp"

namespace tavex::update {
namespace {

UpdateCheck without_candidate(bool in_place, std::string reason) { return {std::nullopt, in_place, std::move(reason)}; }

// The replay guard: a manifest strictly older than the last accepted one is refused; an equal
// time passes, and so does a last time that is absent or no time.
Result<void> guard_replay(const State& state, const manifest::Manifest& manifest) {
  if (!state.last_published) return {};
  const std::optional<int64_t> accepted = manifest::parse_rfc3339(*state.last_published);
  const std::optional<int64_t> published = manifest::parse_rfc3339(manifest.published);
  if (accepted && published && *published < *accepted) {
    return fail(Error::signature(fmt::format("replayed native manifest: published {}, already accepted {}",
                                             manifest.published, *state.last_published)));
  }
  return {};
}

// The copy of the accepted member beside the state; nothing reads it back, so a failure is
// of no consequence. It is written while "update state" is held: a pipe at its name must not
// hold the lock (the open does not wait), and a link there must not carry the write elsewhere.
void copy_manifest(const std::filesystem::path& data_folder, std::string_view bytes) {
  auto file = open_regular(data_folder / kManifestCopyName, O_WRONLY | O_CREAT | O_NOFOLLOW);
  if (file && ::ftruncate(file->fd.get(), 0) == 0) (void)write_all(file->fd.get(), bytes);
}

}  // namespace

bool probe_writable(const std::filesystem::path& bundle) {
  if (bundle.relative_path().empty() || bundle.parent_path().empty()) return false;
  struct stat st {};
  if (::stat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::filesystem::path probe = bundle.parent_path() / fmt::format(".tavex-update-probe-{}", ::getpid());
  // Never through a link or into a pipe that happens to have the name.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
  const bool written = fd >= 0 && ::close(fd) == 0;
  ::unlink(probe.c_str());
  return written && ::access(bundle.c_str(), W_OK) == 0;
}

UpdateCheck newest_status(bool in_place) { return without_candidate(in_place, "newest"); }

Result<UpdateCheck> check(Updater& updater, const std::optional<std::string>& os_version) {
  const bool in_place = updater.bundle && probe_writable(*updater.bundle);
  if (updater.app_info.dev) return without_candidate(in_place, "dev");
  if (!updater.feed) return without_candidate(in_place, "feed_unavailable");
  TAVEX_TRY(std::optional<FeedMembers> members, fetch_feed(*updater.feed));
  if (!members) return without_candidate(in_place, "feed_unavailable");
  TAVEX_TRY(const SignedManifest signed_manifest, take_signed_manifest(*members));
  TAVEX_TRY(const std::string_view signature, sig::signature_text(signed_manifest.signature));
  TAVEX_CHECK(sig::verify_manifest_signature(signed_manifest.manifest, signature, updater.signing_key));
  TAVEX_TRY(const manifest::Manifest manifest, manifest::parse_manifest(signed_manifest.manifest));
  TAVEX_CHECK(manifest::validate(manifest));

  const std::filesystem::path& data_folder = updater.app_info.data_dir;
  {
    auto state = updater.state.lock();
    TAVEX_CHECK(guard_replay(*state, manifest));
    state->last_published = manifest.published;
    TAVEX_CHECK(save_state(*state, data_folder));
    copy_manifest(data_folder, signed_manifest.manifest);
  }
  std::optional<Candidate> candidate = [&] {
    auto state = updater.state.lock();
    return choose_release(manifest, updater.app_info, os_version, state->failed);
  }();
  if (!candidate) return newest_status(in_place);
  return UpdateCheck{std::move(candidate), in_place, std::nullopt};
}

Result<UpdateCheck> run_check(Updater& updater) {
  return check(updater, updater.read_os_version ? updater.read_os_version() : std::nullopt);
}

json::Ordered update_check_json(const UpdateCheck& answer) {
  json::Ordered out = json::Ordered::object();
  out["candidate"] = answer.candidate ? candidate_json(*answer.candidate) : json::Ordered(nullptr);
  out["in_place"] = answer.in_place;
  out["reason"] = answer.reason ? json::Ordered(*answer.reason) : json::Ordered(nullptr);
  return out;
}

}  // namespace tavex::update
