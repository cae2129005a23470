#pragma once
// A certificate authority made for one test with the openssl command-line tool, and a server
// certificate it signed for "localhost" and 127.0.0.1. Clients trust it through ca_file();
// SSL_CERT_FILE set to it is what the shell's HTTP client honours.

#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace tavex::test_support {

class TestCertificates {
 public:
  // Throws std::runtime_error when openssl fails.
  TestCertificates();

  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.crt"; }
  std::filesystem::path server_certificate() const { return dir_.path() / "server.crt"; }
  std::filesystem::path server_key() const { return dir_.path() / "server.key"; }

 private:
  TempDir dir_;
};

}  // namespace tavex::test_support
