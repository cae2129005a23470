/*
 * Keeps the table of granted folders and the helpers that turn purposes and grants to and from
 * text. grant checks that the path is a directory, draws a random value and reads the free space
 * before taking the lock, then inside table_.with advances the counter, builds the token and
 * stores the path with its purpose. lookup and forget read and change the same table under that
 * lock. The counter makes each token distinct within the run, and the random hex keeps it from
 * being guessed.
 */
#include "core/folders/folders.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include "core/storage/locations.hpp"
#include "core/files/file_name.hpp"

namespace tavex {
namespace folders {
namespace {

// A fresh 64-bit value from the operating system's random source, so tokens cannot be guessed.
Result<uint64_t> random_u64() {
  uint64_t value = 0;
  // RAND_bytes returns 1 only on success; any other value means the bytes cannot be used.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    return fail(Error::io_message("no random numbers are available"));
  }
  return value;
}

}  // namespace

std::optional<FolderPurpose> parse_purpose(std::string_view text) {
  if (text == "read") return FolderPurpose::Read;
  if (text == "readwrite") return FolderPurpose::ReadWrite;
  return std::nullopt;
}

json::Ordered grant_json(const FolderGrant& grant) {
  json::Ordered out = json::Ordered::object();
  out["token"] = grant.token;
  out["name"] = grant.name;
  // free is absent when free_space gives nothing, and is then written as JSON null.
  out["free"] = grant.free ? json::Ordered(*grant.free) : json::Ordered(nullptr);
  return out;
}

}  // namespace folders

Result<FolderGrant> GrantedFolders::grant(const std::filesystem::path& path, FolderPurpose purpose) {
  struct stat st {};
  // stat follows links, so a link to a folder is accepted and stored as given.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(Error::refused(fmt::format("not a directory: {}", path.native())));
  }
  // The random value is drawn before the lock, so its failure leaves the counter unchanged and the
  // lock covers only the table update.
  TAVEX_TRY(const uint64_t random, folders::random_u64());
  FolderGrant grant;
  grant.name = last_component(path);
  if (auto space = locations::free_space(path)) grant.free = space->free;
  return table_.with([&](FolderTable& table) {
    table.counter += 1;
    // A counter of 3 and a random value of 0xab give "folder-3-ab"; {:x} adds no padding, so the
    // hex part varies in length.
    grant.token = fmt::format("folder-{}-{:x}", table.counter, random);
    table.grants.insert_or_assign(grant.token, GrantedFolder{path, purpose});
    return grant;
  });
}

void GrantedFolders::forget(std::string_view token) {
  table_.with([&](FolderTable& table) {
    if (auto found = table.grants.find(std::string(token)); found != table.grants.end()) table.grants.erase(found);
  });
}

Result<std::filesystem::path> GrantedFolders::lookup(std::string_view token, folders::Access access) {
  return table_.with([&](const FolderTable& table) -> Result<std::filesystem::path> {
    const auto found = table.grants.find(std::string(token));
    if (found == table.grants.end()) return fail(Error::refused(fmt::format("unknown folder {}", token)));
    // Read access is granted by either purpose; only write access checks for ReadWrite.
    if (access == folders::Access::Write && found->second.purpose != FolderPurpose::ReadWrite) {
      return fail(Error::refused(fmt::format("folder {} was granted for reading only", token)));
    }
    // The path is returned by value, so it stays usable after the lock is released.
    return found->second.path;
  });
}

}  // namespace tavex
