/*
 * Builds a throwaway CA and a server certificate for localhost by running the openssl tool in
 * three steps in a fresh temporary folder. The steps make a self-signed P-256 CA, then a server
 * key and signing request, then the CA's signature with the extensions from server.ext.
 */
#include "tests/support/test_certificates.hpp"

#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/child_process.hpp"

namespace tavex::test_support {

TestCertificates::TestCertificates() {
  const auto& d = dir_.path();
  // Servers that drop their privileges must still be able to read the key and certificate.
  chmod(d.c_str(), 0755);
  const auto log = d / "openssl.log";
  write_text(d / "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d / "ca.key", "-out", d / "ca.crt", "-days", "2", "-subj", "/CN=Tavex test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d / "server.key", "-out", d / "server.csr", "-subj", "/CN=localhost"},
      {"openssl", "x509", "-req", "-in", d / "server.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key",
       "-CAcreateserial", "-out", d / "server.crt", "-days", "2", "-extfile", d / "server.ext"},
  };
  // Each step's output goes to openssl.log, and the first nonzero exit throws with that log's
  // text.
  for (const auto& step : steps)
    if (run_command(step, log) != 0) throw std::runtime_error("openssl failed: " + read_text(log));
  chmod((d / "server.key").c_str(), 0644);
}

}  // namespace tavex::test_support
