#pragma once
// The scripted HTTP(S) server of tests/fixtures/scripted_http_server.py on 127.0.0.1: answers
// each path as the test's routes say (statuses, headers, bodies, slow heads, stalled or cut
// bodies, registry tokens), records every request, and is stopped when the object goes. The
// routes are a JSON object; see the script for their form. They may be replaced at any time.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_certificates.hpp"

namespace tavex::test_support {

struct RecordedRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // in the order sent, decoded
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header with this name ignoring case, or nullptr.
  const std::string* header(std::string_view name) const;
};

class ScriptedServer {
 public:
  // Plain HTTP, or HTTPS with the test CA's server certificate. Throws std::runtime_error when
  // the server does not start within 10 s.
  explicit ScriptedServer(const nlohmann::json& routes = nlohmann::json::object(),
                          const TestCertificates* certificates = nullptr);

  void set_routes(const nlohmann::json& routes);
  int port() const { return port_; }
  // "{scheme}://127.0.0.1:{port}{path}"
  std::string url(std::string_view path) const;
  // Every request received so far, oldest first.
  std::vector<RecordedRequest> requests() const;
  // A folder for files that answers refer to (body_file, token keys).
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool tls_ = false;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tavex::test_support
