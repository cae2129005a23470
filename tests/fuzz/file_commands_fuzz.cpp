// The granted-folder file commands themselves, in sequences, over a fixture tree with links that
// stay inside, lead out, or lead out once they are renamed elsewhere. Every input starts from a
// fresh tree and runs the commands it names; then everything outside the granted folder is
// compared with how it began. Any change there is a finding, and so is a granted folder that is
// no longer a folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "core/folders/folder_files.hpp"
#include "tests/support/file_bytes.hpp"

namespace fs = std::filesystem;

namespace {

// What one path outside the grant is: its kind and its bytes or link text.
using Snapshot = std::map<std::string, std::string>;

// The grant lies three folders down, and no link climbs more than two, so a link renamed to the
// grant's top still lands inside the fixture: nothing outside it is ever at stake.
struct Fixture {
  fs::path base;
  fs::path root;

  Fixture() {
    // A whole-file write syncs its file: on a memory file system that costs nothing.
    std::error_code no_shm;
    const fs::path scratch = fs::is_directory("/dev/shm", no_shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (scratch / "tavex-files-fuzz-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    root = base / "l1" / "l2" / "granted";
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  void reset() const {
    std::error_code ignored;
    fs::remove_all(base / "l1", ignored);
    fs::create_directories(root / "Show" / "season");
    fs::create_directories(root / "art");
    fs::create_directories(base / "l1" / "l2" / "art");
    fs::create_directories(base / "outside");
    tavex::put_file_bytes(base / "outside" / "precious", "outside");
    tavex::put_file_bytes(base / "l1" / "l2" / "art" / "poster.jpg", "outside poster");
    tavex::put_file_bytes(base / "l1" / "l2" / "granted.part", "a neighbour");
    tavex::put_file_bytes(base / "l1" / "neighbour", "a neighbour");
    tavex::put_file_bytes(root / "art" / "poster.jpg", "inside poster");
    tavex::put_file_bytes(root / "Show" / "season" / "ep.mkv", "episode");
    fs::create_symlink("../art/poster.jpg", root / "Show" / "poster.jpg");
    fs::create_directory_symlink("../..", root / "Show" / "season" / "up");
    fs::create_directory_symlink("Show", root / "inside");
    fs::create_directory_symlink(base / "outside", root / "out");
    fs::create_symlink(base / "outside" / "new", root / "dangling");
    fs::create_directory_symlink("../art", root / "back");
  }

  // Every path of the fixture outside the grant, without following links.
  Snapshot outside() const {
    Snapshot seen;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const fs::path& path = it->path();
      if (path == root) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::file_status status = fs::symlink_status(path);
      std::string& entry = seen[path.native()];
      if (fs::is_symlink(status)) {
        entry = "link " + fs::read_symlink(path).native();
      } else if (fs::is_regular_file(status)) {
        entry = "file " + tavex::file_bytes(path);
      } else {
        entry = "kind " + std::to_string(static_cast<int>(status.type()));
      }
    }
    if (error) __builtin_trap();
    return seen;
  }
};

// The paths the commands are given: the fixture's own, names beside them that a whole-file
// write would use for its part file, and names that lead nowhere or out.
constexpr std::string_view kPaths[] = {
    ".",          "Show/poster.jpg", "q",           "q.part",         "x",              "x.part",
    "dangling",   "dangling.part",   "art",         "art/poster.jpg", "Show",           "Show/season",
    "Show/season/ep.mkv", "Show/season/up", "Show/season/up/x", "inside",  "inside/poster.jpg", "out",
    "out/x",      "back",            "back/poster.jpg", "new/deep/file", "poster.jpg", "poster.jpg.part",
    "Show/q",     "Show/q.part",     "ep.mkv",      "ep.mkv.part",    "up",             "up.part",
    "..",         "x/q.part"};

// Each command is one byte (its kind in the low three bits, its path in the others), and a
// rename takes a second byte for its target.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  static std::string path(uint8_t byte) { return std::string(kPaths[(byte >> 3) % std::size(kPaths)]); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  fixture.reset();
  const Snapshot before = fixture.outside();
  namespace folders = tavex::folders;
  Input input(data, size);
  for (int step = 0; step < 16 && !input.done(); ++step) {
    const uint8_t command = input.next();
    const std::string path = Input::path(command);
    switch (command & 7) {
      case 0:
      case 1: (void)folders::write_file(fixture.root, path, "written whole"); break;
      case 2: (void)folders::append_at(fixture.root, path, input.next() % 16, "added"); break;
      case 3: (void)folders::rename_file(fixture.root, path, Input::path(input.next())); break;
      case 4: (void)folders::remove_path(fixture.root, path); break;
      case 5:
        if (auto span = folders::read_range(fixture.root, path, 0, 64); span && *span) (void)tavex::read_span(**span);
        break;
      case 6: (void)folders::list_folder(fixture.root, path); break;
      default: (void)folders::stat_file(fixture.root, path); break;
    }
  }
  std::error_code error;
  const fs::file_status grant = fs::symlink_status(fixture.root, error);
  if (fs::exists(grant) && !fs::is_directory(grant)) __builtin_trap();
  if (fixture.outside() != before) __builtin_trap();
  return 0;
}
