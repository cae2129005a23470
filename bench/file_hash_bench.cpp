// Hashing and import of a large file against the system's tools, on the same file in the same
// run: file_hash's job against `openssl dgst -sha256` and `sha256sum`, and adopt's job against
// `cp` followed by `sha256sum` of the copy. The file is read once first, so every contender
// meets a warm page cache; each is timed as the best of a few rounds.
//
//   build/bench/tavex_file_hash_bench [MiB]     (default 1024, in the system's temporary folder)
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/import/adopt.hpp"
#include "core/import/file_hash.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;

double best_seconds(const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::exit(1);
  }
}

void report(std::string_view what, double seconds, double mib) {
  fmt::print("{:<44} {:8.3f} s {:9.1f} MiB/s\n", what, seconds, mib / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  std::string pattern = (fs::temp_directory_path() / "tavex-hash-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path granted = dir / "granted", stored = dir / "stored";
  fs::create_directories(granted);
  fs::create_directories(stored);
  const fs::path source = granted / "big.mkv";
  {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 4096);
    std::ofstream out(source, std::ios::binary);
    for (long i = 0; i < mib; ++i) {
      block[0] = static_cast<char>(i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const tavex::ProgressSink no_events = [](uint64_t, uint64_t) {};
  std::string digest;
  auto ours = [&] { digest = **tavex::parts::run_file_hash(granted, "big.mkv", no_events); };
  ours();  // warms the page cache for everyone

  const double hash = best_seconds(ours);
  const double openssl = best_seconds([&] { shell(fmt::format("openssl dgst -sha256 '{}' >/dev/null", source.native())); });
  const double sha256sum = best_seconds([&] { shell(fmt::format("sha256sum '{}' >/dev/null", source.native())); });
  fmt::print("{} MiB, SHA-256 {}\n", mib, digest);
  report("file_hash job", hash, mib);
  report("openssl dgst -sha256", openssl, mib);
  report("sha256sum", sha256sum, mib);
  fmt::print("file_hash throughput / openssl: {:.3f}   / sha256sum: {:.3f}\n", openssl / hash, sha256sum / hash);

  const tavex::adopt::Import import{granted, "big.mkv", stored, "big.tavex", digest};
  const double adopt = best_seconds([&] {
    if (!tavex::adopt::run_adopt(import, no_events)) std::exit(1);
  });
  const fs::path copy = stored / "copy.mkv";
  const double cp = best_seconds([&] {
    shell(fmt::format("cp '{}' '{}' && sync '{}' && sha256sum '{}' >/dev/null", source.native(), copy.native(),
                      copy.native(), copy.native()));
  });
  report("adopt job (copy, hash, sync, rename)", adopt, mib);
  report("cp + sync + sha256sum", cp, mib);
  fmt::print("adopt throughput / (cp + sync + sha256sum): {:.3f}\n", cp / adopt);
  fs::remove_all(dir);
  return 0;
}
