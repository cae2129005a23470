// The download worker against the curl command-line tool: one 1 GiB file over loopback HTTPS
// from nginx, each fetched the same way (whole file, written to disk), best of three runs each,
// alternating. Prints both rates, the ratio (goal >= 0.9) and the worker's peak memory growth.
//
//   build/bench/tavex_download_bench [MiB]

#include <sys/resource.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/download/download_worker.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nginx_server.hpp"

namespace {

using namespace tavex;
using Clock = std::chrono::steady_clock;

// ru_maxrss is the process's peak resident size, in KiB on Linux; it never falls, so a difference
// of two readings shows only growth past the earlier peak.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument parses to 0 MiB; with none given the file is 1024 MiB.
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const test_support::TestCertificates certificates;
  TempDir www;
  TempDir out;
  {
    // The fixed seed gives the same 1 MiB block on every run; it is written mib times, e.g. 1024
    // copies for the default.
    std::mt19937_64 random(1);
    std::string block(1024 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(random());
    std::FILE* file = std::fopen((www.path() / "big.bin").c_str(), "wb");
    for (uint64_t i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
  }
  // Grants every user full access to the folder and the file, so the server's access to them does
  // not depend on which user its processes run as.
  std::filesystem::permissions(www.path(), std::filesystem::perms::all);
  std::filesystem::permissions(www.path() / "big.bin", std::filesystem::perms::all);
  const test_support::NginxServer nginx(certificates, www.path());
  const std::string url = nginx.url("/big.bin");
  const auto bytes = static_cast<double>(mib) * 1024 * 1024;

  // The curl tool trusts only the test CA, whatever the machine exports.
  ::unsetenv("CURL_CA_BUNDLE");
  ::setenv("SSL_CERT_FILE", certificates.ca_file().c_str(), 1);

  bool done = false;
  // The event callback only sets done on a Done event and never clears it; the loop resets it
  // before each worker run and checks it after the run.
  auto manager = std::make_shared<DownloadManager>(
      out.path() / "downloads.json", nullptr, false,
      [&done](const DownloadEvent& event) { done = done || event.kind == DownloadEvent::Kind::Done; },
      std::make_shared<platform::CurlHttpClient>(download::kClientSettings), std::vector<DownloadJob>(), nullptr);

  // Both start far above any real time, so the first round's results become the best.
  double best_curl = 1e300;
  double best_worker = 1e300;
  long worker_growth_kib = 0;
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(out.path() / "curl.bin");
    auto start = Clock::now();
    // Timed from before the curl process starts, so its start-up is counted; a nonzero status
    // prints the tool's log and ends the bench with 1.
    const int status = test_support::run_command({"curl", "-sS", "--cacert", certificates.ca_file().string(), "-o",
                                                  (out.path() / "curl.bin").string(), url},
                                                 out.path() / "curl.log", std::chrono::minutes(10));
    const double curl_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
      std::fputs(("curl failed: " + test_support::read_text(out.path() / "curl.log")).c_str(), stderr);
      return 1;
    }
    best_curl = std::min(best_curl, curl_seconds);
    std::filesystem::remove(out.path() / "curl.bin");

    std::filesystem::remove(out.path() / "worker.bin");
    done = false;
    // The peak is read just before the run; the growth kept is the largest over the three rounds.
    const long before = peak_kib();
    start = Clock::now();
    download::run_worker(manager, {"bench", "internal", "worker.bin", url, 0, std::nullopt, 0, {}}, out.path(),
                         std::make_shared<RunningJob>());
    const double worker_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Requires both a Done event and exactly mib MiB on disk, e.g. 1073741824 bytes for 1024.
    if (!done || std::filesystem::file_size(out.path() / "worker.bin") != mib * 1024 * 1024) {
      std::fputs("the worker did not complete the file\n", stderr);
      return 1;
    }
    worker_growth_kib = std::max(worker_growth_kib, peak_kib() - before);
    best_worker = std::min(best_worker, worker_seconds);
    std::filesystem::remove(out.path() / "worker.bin");
  }

  // best_curl / best_worker equals the worker's throughput over curl's: curl 2.0 s and worker 2.2
  // s give 0.909; rates are bytes / seconds / 1048576, e.g. 1 GiB in 2.0 s is 512 MiB/s.
  std::printf("%s", fmt::format("download of {} MiB over loopback HTTPS from nginx, best of 3\n"
                                "  curl tool: {:.2f} s, {:.0f} MiB/s\n"
                                "  worker:    {:.2f} s, {:.0f} MiB/s\n"
                                "  ratio worker/curl (throughput): {:.3f} (goal >= 0.9)\n"
                                "  worker peak memory growth: {} KiB (process peak {} KiB)\n",
                                mib, best_curl, bytes / best_curl / 1048576, best_worker, bytes / best_worker / 1048576,
                                best_curl / best_worker, worker_growth_kib, peak_kib())
                        .c_str());
  return 0;
}
