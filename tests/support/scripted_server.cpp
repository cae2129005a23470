/*
 * Runs the server script as a child and talks to it only through files in its temporary folder:
 * routes.json carries the routes in, the script writes its port to the port file once it listens,
 * and it appends one JSON line per request to requests.log.
 */
#include "tests/support/scripted_server.hpp"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/text/ascii.hpp"

namespace tavex::test_support {

const std::string* RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

ScriptedServer::ScriptedServer(const nlohmann::json& routes, const TestCertificates* certificates)
    : tls_(certificates != nullptr) {
  const auto& d = dir_.path();
  set_routes(routes);
  // An empty log exists before the server starts, so requests() can read it before any request
  // arrives.
  write_text(d / "requests.log", "");
  std::vector<std::string> argv = {TAVEX_TEST_PYTHON, TAVEX_TEST_FIXTURES "/scripted_http_server.py", "--routes",
                                   (d / "routes.json").string(), "--log", (d / "requests.log").string(),
                                   "--port-file", (d / "port").string()};
  if (certificates != nullptr) {
    argv.insert(argv.end(), {"--cert", certificates->server_certificate().string(), "--key",
                             certificates->server_key().string()});
  }
  process_ = std::make_unique<ChildProcess>(argv, d / "server.out");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms and stops early when the child exits, so a crash reports its output at once
  // instead of waiting out the deadline.
  while (std::chrono::steady_clock::now() < until && process_->running()) {
    if (std::filesystem::exists(d / "port")) {
      port_ = std::stoi(read_text(d / "port"));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the scripted server did not start: " + read_text(d / "server.out"));
}

void ScriptedServer::set_routes(const nlohmann::json& routes) {
  const auto& d = dir_.path();
  // Written under another name and renamed over routes.json, so the script, which may read at any
  // time, sees the old or the new routes whole and never a half-written file.
  write_text(d / "routes.json.tmp", routes.dump());
  std::filesystem::rename(d / "routes.json.tmp", d / "routes.json");
}

std::string ScriptedServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::vector<RecordedRequest> out;
  std::istringstream lines(read_text(dir_.path() / "requests.log"));
  for (std::string line; std::getline(lines, line);) {
    // Each non-empty line is one request as a JSON object; query and headers are arrays of
    // two-element name and value arrays.
    if (line.empty()) continue;
    const auto entry = nlohmann::json::parse(line);
    RecordedRequest request;
    request.path = entry.at("path");
    for (const auto& pair : entry.at("query")) request.query.emplace_back(pair.at(0), pair.at(1));
    for (const auto& pair : entry.at("headers")) request.headers.emplace_back(pair.at(0), pair.at(1));
    out.push_back(std::move(request));
  }
  return out;
}

}  // namespace tavex::test_support
