/*
 * Builds a private D-Bus session bus from a generated configuration and, when asked, starts
 * gnome-keyring on it with its home and XDG folders all inside the session's temporary folder.
 * Startup is polled with a bounded wait: first until the bus socket appears, then until
 * org.freedesktop.secrets has an owner. Calls to the bus go through the dbus-send and gdbus
 * command-line tools, each writing its output to a log file that is then read back.
 */
#include "tests/support/secret_service.hpp"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavex::test_support {
namespace {

namespace fs = std::filesystem;

// Each wait below gives up after 10 s, checking every 20 ms.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// A session bus on this socket that activates nothing: whatever the test needs it starts itself.
std::string bus_config(const fs::path& socket) {
  // The policy lets any client send to and own any name, so the keyring may claim its service name
  // on this bus.
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

bool name_has_owner(const std::string& address, const fs::path& folder) {
  const fs::path answer = folder / "name-has-owner.log";
  // Removed first so that the reply of an earlier poll cannot be read as this one's.
  fs::remove(answer);
  const int status = run_command({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.secrets"},
                                 answer, std::chrono::seconds(5));
  // dbus-send prints the reply's value, so "boolean true" in it means the name is owned; a failed
  // call or a false reply counts as not ready yet.
  return status == 0 && read_text(answer).find("boolean true") != std::string::npos;
}

template <class Ready>
void wait_until(Ready ready, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!ready()) {
    // Checked only after ready() fails, so a condition that already holds never throws.
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(what);
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace

SecretServiceSession::SecretServiceSession(Service service) {
  const fs::path run = dir_.path() / "run";
  for (const char* folder : {"home", "run", "data", "config"}) fs::create_directory(dir_.path() / folder);
  // The runtime folder, which holds the bus socket, is kept to its owner alone.
  fs::permissions(run, fs::perms::owner_all);
  const fs::path config = dir_.path() / "bus.conf";
  const fs::path socket = run / "bus";
  write_text(config, bus_config(socket));
  bus_address_ = "unix:path=" + socket.string();
  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()},
      dir_.path() / "bus.log");
  // The socket file appears once dbus-daemon listens on it.
  wait_until([&] { return fs::exists(socket); }, "the session bus did not start");
  // With no service the session is only the bus.
  if (service == Service::None) return;

  // gnome-keyring reads the login password from its standard input; the heredoc gives it one.
  keyring_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<EOF\n"
                               "test-login\nEOF\n"},
      dir_.path() / "keyring.log",
      std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                                                       {"HOME", home().string()},
                                                       {"XDG_RUNTIME_DIR", run.string()},
                                                       {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                                                       {"XDG_CONFIG_HOME", (dir_.path() / "config").string()}});
  wait_until([&] { return name_has_owner(bus_address_, dir_.path()); }, "the Secret Service did not start");
}

void SecretServiceSession::lock_default_collection() {
  const fs::path answer = dir_.path() / "lock.log";
  // Lock takes a list of object paths; the default alias names whichever collection is the default
  // one.
  const int status = run_command({"gdbus", "call", "--address", bus_address_, "--dest", "org.freedesktop.secrets",
                                  "--object-path", "/org/freedesktop/secrets", "--method",
                                  "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/aliases/default']"},
                                 answer, std::chrono::seconds(10));
  if (status != 0) throw std::runtime_error("the Secret Service did not lock its collection: " + read_text(answer));
}

}  // namespace tavex::test_support
