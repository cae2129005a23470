// Unpacking the update archive against the tar tool, on the same file in the same run:
// apply::unpack_archive into a staging folder against `tar -xzf` into an empty folder. The
// archive is made here from a bundle-shaped tree of about 200 MiB (an executable and plug-ins
// that compress like machine code, many small web files that compress well, media that does not)
// packed with `tar -czf`, as the update archive is. The file is read once first, so both meet a
// warm page cache; dirty pages are synced before each run, outside its time. Best of three runs
// each, alternating. Goal: tar's time / ours >= 0.9.
//
//   build/bench/tavex_unpack_bench [MiB]     (default 200, in the system's temporary folder)

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/update/apply/archive_unpack.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
constexpr size_t kChunk = 4096;

// Content that compresses the way its kind does: `random_share` of the 4 KiB chunks are random
// bytes, the rest words drawn from a small vocabulary.
class ContentMaker {
 public:
  explicit ContentMaker(uint64_t seed) : random_(seed) {}

  std::string make(size_t size, double random_share) {
    static constexpr std::string_view kWords[] = {
        "function ", "return ",  "const ",   "value",   "=> ",     "if (",   ") {\n",  "}\n",  "export ",
        "import ",   "from ",    "this.",    "await ",  "async ",  "null",   "true",   "0x00", "mov ",
        "push ",     "call ",    "rax, ",    "rbx",     "\x00\x00", "\x48\x89", "\xe8", "\x0f\x1f"};
    std::uniform_real_distribution<double> share(0, 1);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
      const size_t length = std::min(kChunk, size - out.size());
      if (share(random_) < random_share) {
        for (size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(random_()));
      } else {
        const size_t end = out.size() + length;
        while (out.size() < end) {
          const std::string_view word = kWords[random_() % std::size(kWords)];
          out.append(word.substr(0, end - out.size()));
        }
      }
    }
    return out;
  }

 private:
  std::mt19937_64 random_;
};

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    fmt::print(stderr, "cannot write {}\n", path.native());
    std::exit(1);
  }
}

// The shell's bundle, scaled to about `mib` MiB: a quarter executable, four tenths plug-ins, a
// tenth small web files and the rest media.
void make_bundle(const fs::path& bundle, uint64_t mib) {
  const size_t total = mib << 20;
  ContentMaker content(7);
  write_file(bundle / "Contents/Info.plist", content.make(1500, 0));
  write_file(bundle / "Contents/MacOS/tavex", content.make(total / 4, 0.3));
  const size_t plugins = 40;
  for (size_t i = 0; i < plugins; ++i)
    write_file(bundle / fmt::format("Contents/MacOS/gst-plugins/libgstplugin{:02}.so", i),
               content.make(total * 4 / 10 / plugins, 0.3));
  const size_t web = 2000;
  for (size_t i = 0; i < web; ++i)
    write_file(bundle / fmt::format("Contents/Resources/web/assets/{:02}/chunk-{:04}.js", i % 20, i),
               content.make(total / 10 / web, 0));
  const size_t media = 4;
  for (size_t i = 0; i < media; ++i)
    write_file(bundle / fmt::format("Contents/Resources/media/intro-{}.mp4", i), content.make(total / 4 / media, 1));
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::exit(1);
  }
}

// The time of `run` alone: `prepare` (clearing the target and syncing) is not counted.
double timed(const std::function<void()>& prepare, const std::function<void()>& run) {
  prepare();
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t tree_bytes(const fs::path& root) {
  uint64_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  tavex::TempDir dir;
  const fs::path source = dir.path() / "source";
  const fs::path archive = dir.path() / "Tavex-1.4.0.tar.gz";
  const fs::path staging = dir.path() / "updates/staging-1.4.0";
  const fs::path tar_out = dir.path() / "tar-out";
  make_bundle(source / "Tavex.app", mib);
  shell(fmt::format("tar -C '{}' -czf '{}' Tavex.app", source.native(), archive.native()));
  const uint64_t bundle_bytes = tree_bytes(source);
  fs::remove_all(source);
  shell(fmt::format("cat '{}' >/dev/null", archive.native()));

  const auto clear = [](const fs::path& target) {
    return [target] {
      fs::remove_all(target);
      shell("sync");
    };
  };
  const auto ours = [&] {
    const tavex::Result<fs::path> bundle = tavex::apply::unpack_archive(archive, staging);
    if (!bundle) {
      fmt::print(stderr, "unpack_archive: {}\n", bundle.error().display());
      std::exit(1);
    }
  };
  const auto tar = [&] {
    fs::create_directories(tar_out);
    shell(fmt::format("tar -C '{}' -xzf '{}'", tar_out.native(), archive.native()));
  };
  double best_ours = 1e300;
  double best_tar = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    best_ours = std::min(best_ours, timed(clear(staging), ours));
    best_tar = std::min(best_tar, timed(clear(tar_out), tar));
  }
  if (tree_bytes(staging) != bundle_bytes || tree_bytes(tar_out) != bundle_bytes) {
    fmt::print(stderr, "the unpacked trees do not hold the bundle's {} bytes\n", bundle_bytes);
    return 1;
  }

  const double archive_mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
  const double bundle_mib = static_cast<double>(bundle_bytes) / (1 << 20);
  fmt::print("bundle {:.1f} MiB, archive {:.1f} MiB (gzip)\n", bundle_mib, archive_mib);
  fmt::print("{:<24} {:8.3f} s {:9.1f} MiB/s unpacked\n", "apply::unpack_archive", best_ours, bundle_mib / best_ours);
  fmt::print("{:<24} {:8.3f} s {:9.1f} MiB/s unpacked\n", "tar -xzf", best_tar, bundle_mib / best_tar);
  fmt::print("unpack_archive speed / tar: {:.3f} (goal >= 0.9)\n", best_tar / best_ours);
  return 0;
}
