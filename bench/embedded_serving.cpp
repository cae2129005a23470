// Embedded file serving benchmark: one script of the table served per request (looked up, its
// bytes decoded on the first request and shared after it, typed, headers made) and one page
// (with its policy header and nonces), each as p50/p99 over many requests, against the baseline
// of decoding the same record alone, measured in the same run. Prints whether the script meets
// its goal: p99 under 2 ms.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "core/web/content_policy.hpp"
#include "core/web/web_files.hpp"
#include "core/web/web_serving.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 3000;
constexpr std::string_view kOrigin = "app://localhost";
constexpr std::string_view kScript = "/assets/app-Bench001.js";
constexpr double kScriptGoalP99Micros = 2000;

struct Spread {
  double p50 = 0;
  double p99 = 0;
};

// Microseconds per call of `work`, as the median and the 99th percentile.
Spread measure(const std::function<size_t()>& work) {
  std::vector<double> micros;
  micros.reserve(kRequests);
  size_t sink = 0;
  for (int i = 0; i < kRequests; ++i) {
    const auto start = Clock::now();
    sink += work();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (sink == 0) std::puts("(empty bodies)");
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

void report(std::string_view name, const Spread& spread, const Spread& baseline) {
  std::printf("%-34s p50 %8.1f us  p99 %8.1f us   ratio to decoding alone: p50 %.4f  p99 %.4f\n",
              std::string(name).c_str(), spread.p50, spread.p99, spread.p50 / baseline.p50, spread.p99 / baseline.p99);
}

}  // namespace

int main() {
  const tavex::web::EmbeddedTable& table = tavex::web::embedded_files();
  for (std::string_view key : {kScript, std::string_view("/index.html")}) {
    const tavex::web::EmbeddedFile* file = table.find(key);
    if (file == nullptr) {
      std::fprintf(stderr, "no %s in the table\n", std::string(key).c_str());
      return 1;
    }
    const std::string address = fmt::format("{}{}", kOrigin, key);
    const Spread baseline = measure([&] { return tavex::web::decompress(*file).value().size(); });
    tavex::web::DecodedFiles decoded;
    const Spread served = measure([&] {
      return tavex::web::serve_embedded(table, decoded, address, kOrigin, tavex::web::random_nonce).body->size();
    });
    std::printf("%s: %zu bytes, %zu stored\n", std::string(key).c_str(), file->size, file->data.size());
    report("  decoding the record (baseline)", baseline, baseline);
    report("  served per request", served, baseline);
    if (key == kScript) {
      std::printf("  goal: p99 served per request under %.0f us: %s\n", kScriptGoalP99Micros,
                  served.p99 < kScriptGoalP99Micros ? "met" : "NOT met");
    }
  }
  return 0;
}
