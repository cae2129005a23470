#pragma once
// A private D-Bus session bus for one test, with gnome-keyring's Secret Service on it (unlocked,
// secrets component only) or with no Secret Service at all. Both daemons are children of the
// test, stopped when the object goes. Not thread-safe; one test thread owns it.

#include <memory>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::test_support {

class SecretServiceSession {
 public:
  enum class Service { GnomeKeyring, None };

  // Starts the bus and, for GnomeKeyring, the keyring; waits (bounded) until the bus accepts
  // connections and org.freedesktop.secrets has an owner. Throws std::runtime_error otherwise.
  explicit SecretServiceSession(Service service);
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& bus_address() const { return bus_address_; }
  // A home folder that exists (libsecret clients wait long without one).
  std::filesystem::path home() const { return dir_.path() / "home"; }
  // Locks the keyring's default collection through the service's Lock method, as the desktop
  // does when the screen locks. The bus activates no prompter, so a later unlock request is
  // dismissed. Throws std::runtime_error when the service refuses.
  void lock_default_collection();

 private:
  TempDir dir_;
  std::string bus_address_;
  // Declared so that the keyring stops before its bus.
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> keyring_;
};

}  // namespace tavex::test_support
