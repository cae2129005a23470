#pragma once
// nginx serving a folder over HTTPS on 127.0.0.1 with the test CA's server certificate, run as
// a plain child process with its own prefix folder, on a free port; stopped when the object
// goes. It answers Range with 206, If-Range by ETag or date, and a range past the end with 416;
// "/healthz" answers "ok".

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_certificates.hpp"

namespace tavex::test_support {

class NginxServer {
 public:
  // Serves `root`; its workers run as the test's user, also under root, so the files need no
  // permissions beyond the test's own. `extra` is added inside the server block, e.g.
  // "location /x { return 301 /y; }". Throws std::runtime_error when nginx does not start.
  NginxServer(const TestCertificates& certificates, const std::filesystem::path& root, std::string_view extra = {});

  int port() const { return port_; }
  // "https://127.0.0.1:{port}{path}"; path begins with "/".
  std::string url(std::string_view path) const;
  std::filesystem::path access_log() const { return run_.path() / "access.log"; }

 private:
  TempDir run_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tavex::test_support
