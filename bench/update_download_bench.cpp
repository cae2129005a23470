// The update download and the update file's verification against the tools that do the same:
// update_download's job fetching a 1 GiB archive over loopback HTTPS from nginx into the
// updates folder (digest while receiving, one full sync, the rename) against the curl tool
// writing the same file followed by `sync` on it; and apply::verify_file against
// `openssl dgst -sha256` on the same file. Best of three runs each, alternating. Goals: the
// download >= 0.9x curl's throughput, the verification >= 0.95x openssl's.
//
//   build/bench/tavex_update_download_bench [MiB]

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/files/sha256.hpp"
#include "core/update/update_download.hpp"
#include "core/update/verify_file.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/nginx_server.hpp"

namespace {

using namespace tavex;
using Clock = std::chrono::steady_clock;

// Wall time since start, in seconds, on the monotonic clock, so clock changes cannot skew a round.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the tool with a ten-minute limit; on a nonzero result it prints the tool's log to the error
// stream and answers false, and main then returns 1.
bool run(const std::vector<std::string>& command, const std::filesystem::path& log) {
  if (test_support::run_command(command, log, std::chrono::minutes(10)) == 0) return true;
  std::fputs(fmt::format("{} failed: {}", command.front(), test_support::read_text(log)).c_str(), stderr);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Size in MiB from the first argument, 1024 when none is given; text that is not a number gives
  // 0.
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  // Bytes in the archive, e.g. 1024 MiB gives 1073741824, the size the job and verify_file are
  // told to expect.
  const uint64_t size = mib * 1024 * 1024;
  const test_support::TestCertificates certificates;
  TempDir www;
  TempDir out;
  const std::filesystem::path archive = www.path() / "Tavex.tar.gz";
  // The digest is computed while the archive is written, so the candidate carries the expected
  // SHA-256 without reading the file again.
  Sha256Stream digest;
  {
    // A fixed seed gives the same content on every run of the bench.
    std::mt19937_64 random(3);
    std::string block(1024 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(random());
    std::FILE* file = std::fopen(archive.c_str(), "wb");
    for (uint64_t i = 0; i < mib; ++i) {
      // Block i has byte i % 1 MiB set to i's low byte (block 1 gets byte 1 set to 1), and earlier
      // changes stay, so consecutive MiB differ.
      block[i % block.size()] = static_cast<char>(i);
      digest.update(block);
      std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
  }
  const std::string sha256 = hex_digest(digest.finish());
  // Every permission bit on the served folder and archive, so the nginx process can read them.
  std::filesystem::permissions(www.path(), std::filesystem::perms::all);
  std::filesystem::permissions(archive, std::filesystem::perms::all);
  const test_support::NginxServer nginx(certificates, www.path());
  const std::string url = nginx.url("/Tavex.tar.gz");

  // The curl tool and the shell's client trust only the test CA, whatever the machine exports.
  ::unsetenv("CURL_CA_BUNDLE");
  ::setenv("SSL_CERT_FILE", certificates.ca_file().c_str(), 1);

  Updater updater;
  updater.updates_folder = out.path() / "updates";
  // The same client settings the update job uses for the update file, so the job is measured as it
  // downloads.
  updater.client = std::make_shared<platform::CurlHttpClient>(update::kUpdateFileClientSettings);
  update::Candidate candidate;
  candidate.version = "1.4.0";
  // Name, URL, size and digest; the job checks the received file against the last two.
  candidate.update = {"Tavex.tar.gz", url, size, sha256};
  FakeHost host;

  const std::filesystem::path curl_file = out.path() / "curl.tar.gz";
  const std::filesystem::path log = out.path() / "tool.log";
  // Far above any real time, so the first round's times always replace them.
  double best_curl = 1e300, best_download = 1e300, best_openssl = 1e300, best_verify = 1e300;
  // Each round times curl, then the job, then openssl, then verify_file, so both sides of each
  // ratio see similar cache and machine conditions.
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(curl_file);
    auto start = Clock::now();
    if (!run({"curl", "-sS", "--cacert", certificates.ca_file().string(), "-o", curl_file.string(), url}, log)) return 1;
    // Timed together with curl, so curl's figure includes flushing to disk as the job's full sync
    // does.
    if (!run({"sync", curl_file.string()}, log)) return 1;
    best_curl = std::min(best_curl, seconds_since(start));
    // Deleting curl's copy leaves only the job's file in the output folder.
    std::filesystem::remove(curl_file);

    // The job starts from a missing updates folder in every round.
    std::filesystem::remove_all(updater.updates_folder);
    start = Clock::now();
    // The timed span covers the whole job: transfer with digest, sync and rename; it answers the
    // path of the finished file.
    const auto downloaded = update::run_download(candidate, updater, host);
    const double download_seconds = seconds_since(start);
    if (!downloaded) {
      std::fputs(fmt::format("the download failed: {}\n", downloaded.error().display()).c_str(), stderr);
      return 1;
    }
    best_download = std::min(best_download, download_seconds);

    start = Clock::now();
    // openssl reads the very file the job just wrote, as verify_file does next.
    if (!run({"openssl", "dgst", "-sha256", downloaded->string()}, log)) return 1;
    best_openssl = std::min(best_openssl, seconds_since(start));
    start = Clock::now();
    // Checks the file against the expected size and SHA-256; a mismatch ends the bench with 1.
    if (const auto verified = apply::verify_file(*downloaded, size, sha256); !verified) {
      std::fputs(fmt::format("the verification failed: {}\n", verified.error().display()).c_str(), stderr);
      return 1;
    }
    best_verify = std::min(best_verify, seconds_since(start));
  }

  // Size in MiB; dividing by a time gives MiB/s. Both sides of a ratio move the same size, so time
  // curl / time job is the throughput ratio: 2.0 s against 2.2 s gives 0.909.
  const double rate = static_cast<double>(size) / 1048576;
  std::printf("%s", fmt::format("update archive of {} MiB, best of 3\n"
                                "  curl tool + sync:       {:.2f} s, {:.0f} MiB/s\n"
                                "  update download job:    {:.2f} s, {:.0f} MiB/s\n"
                                "  ratio download/curl (throughput): {:.3f} (goal >= 0.9)\n"
                                "  openssl dgst -sha256:   {:.2f} s, {:.0f} MiB/s\n"
                                "  apply::verify_file:     {:.2f} s, {:.0f} MiB/s\n"
                                "  ratio verify/openssl (throughput): {:.3f} (goal >= 0.95)\n",
                                mib, best_curl, rate / best_curl, best_download, rate / best_download,
                                best_curl / best_download, best_openssl, rate / best_openssl, best_verify,
                                rate / best_verify, best_openssl / best_verify)
                        .c_str());
  return 0;
}
