/*
 * Starts nginx for a test from a configuration written into its own run folder. Each attempt picks
 * a free port, writes the configuration, checks it with "nginx -t", starts nginx as a ChildProcess
 * and waits for the port. Five attempts cover another process taking the port between free_port()
 * and nginx's listen.
 */
#include "tests/support/nginx_server.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace tavex::test_support {

NginxServer::NginxServer(const TestCertificates& certificates, const std::filesystem::path& root, std::string_view extra) {
  const auto& run = run_.path();
  std::filesystem::create_directories(run / "tmp");
  chmod(run.c_str(), 0755);
  // As root, workers would run as nobody; keeping them root spares every test the permissions.
  const std::string user = geteuid() == 0 ? "user root;\n" : "";
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // "daemon off" keeps nginx in the foreground, so the child's pid is the master that stop()
    // signals. Every temp path and log points into the run folder. Doubled braces are fmt's
    // escapes for literal braces.
    const std::string config = fmt::format(
        "{0}daemon off; pid {1}/nginx.pid; error_log {1}/error.log warn;\n"
        "events {{}}\n"
        "http {{ access_log {1}/access.log; client_body_temp_path {1}/tmp; proxy_temp_path {1}/tmp;\n"
        "  fastcgi_temp_path {1}/tmp; uwsgi_temp_path {1}/tmp; scgi_temp_path {1}/tmp; sendfile on;\n"
        "  default_type application/octet-stream;\n"
        "  server {{ listen 127.0.0.1:{2} ssl; ssl_certificate {3}; ssl_certificate_key {4};\n"
        "    ssl_protocols TLSv1.2 TLSv1.3; root {5};\n"
        "    location = /healthz {{ return 200 \"ok\\n\"; }}\n"
        "    {6}\n"
        "  }}\n"
        "}}\n",
        user, run.string(), port_, certificates.server_certificate().string(), certificates.server_key().string(),
        root.string(), extra);
    write_text(run / "nginx.conf", config);
    const auto log = run / "nginx.out";
    // A refused configuration throws at once, because a new port would not fix it.
    if (run_command({"nginx", "-t", "-q", "-p", run.string(), "-c", (run / "nginx.conf").string()}, log) != 0)
      throw std::runtime_error("nginx refused its configuration: " + read_text(log));
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", run.string(), "-c", (run / "nginx.conf").string()}, log);
    // A port taken meanwhile by someone else makes nginx exit at once; then try another.
    if (wait_for_port(port_) && process_->running()) return;
    // Stops and reaps the failed child before the next attempt replaces process_.
    process_->stop();
  }
  throw std::runtime_error("nginx did not start: " + read_text(run / "error.log"));
}

std::string NginxServer::url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

}  // namespace tavex::test_support
