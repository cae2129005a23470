// The granted-folder path rule on arbitrary relative paths over a fixture tree with links that
// stay inside, lead out (absolute, relative, to the parent, to a sibling whose name begins with
// the root's), dangle or loop. Whatever it accepts must lie inside the root once every existing
// link is followed, judged by the standard library's own canonicalisation.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/folders/folder_paths.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path base;
  fs::path root;
  fs::path canonical_root;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tavex-path-fuzz-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    root = base / "granted";
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(base / "outside");
    fs::create_directories(base / "grantedx");
    std::ofstream(root / "sub" / "file") << "x";
    fs::create_directory_symlink("sub", root / "inside");
    fs::create_directory_symlink("../..", root / "sub" / "deeper" / "up-to-root");
    fs::create_directory_symlink("../../..", root / "sub" / "deeper" / "up-and-out");
    fs::create_directory_symlink(base / "outside", root / "out");
    fs::create_directory_symlink("..", root / "parent");
    fs::create_directory_symlink("/", root / "slash");
    fs::create_directory_symlink("../grantedx", root / "prefix");
    fs::create_symlink("missing", root / "dangling");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    fs::create_symlink("sub/file", root / "file-link");
    canonical_root = fs::canonical(root);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
};

// Inputs whose first byte is odd are read as pieces of the fixture's names, so the fuzzer walks
// the links from the start; the others are taken as raw text.
std::string relative_text(const uint8_t* data, size_t size) {
  static constexpr std::string_view kPieces[] = {
      "sub",  "deeper", "file",  "inside", "up-to-root", "up-and-out", "out",      "parent",    "slash",
      "prefix", "dangling", "loop-a", "file-link", "granted", "outside", "grantedx", "new",  ".",
      "..",   "",       "tmp",   "x"};
  if (size == 0 || data[0] % 2 == 0) return std::string(reinterpret_cast<const char*>(data), size);
  std::string text;
  for (size_t i = 1; i < size; ++i) {
    if (i > 1) text += '/';
    text += kPieces[data[i] % std::size(kPieces)];
  }
  return text;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  const std::string rel = relative_text(data, size);
  const auto resolved = tavex::folders::resolve_path(fixture.root, rel);
  if (!resolved) return 0;
  if (rel == ".") {
    if (*resolved != fixture.root) __builtin_trap();
    return 0;
  }
  for (const fs::path& part : *resolved) {
    if (part == "..") __builtin_trap();
  }
  // A path that cannot exist (a component longer than the system allows, a file taken for a
  // folder) is judged by the longest leading part that the standard library can resolve.
  fs::path probe = *resolved;
  std::error_code error;
  fs::path real = fs::weakly_canonical(probe, error);
  while (error && probe.has_relative_path()) {
    probe = probe.parent_path();
    real = fs::weakly_canonical(probe, error);
  }
  if (error || !inside(real, fixture.canonical_root)) __builtin_trap();
  return 0;
}
