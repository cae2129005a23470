/*
 * Integration tests of the libsecret-backed secret store, driven through the secret_get,
 * secret_set and secret_delete commands of a CommandDriver against a test Secret Service session:
 * gnome-keyring, or no service at all. Each scenario runs in a forked child by way of
 * run_in_child, with the session's bus address and HOME. The child sends a transcript of calls and
 * answers back over a pipe, and the test compares it with a literal. tavex_items lists what the
 * keyring holds through libsecret directly, apart from the store. One test also checks that the
 * child's own output streams show no secret value.
 */
#include "platform/linux/libsecret_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/command_driver.hpp"
#include "tests/support/secret_service.hpp"

namespace tavex {
namespace {

using test_support::SecretServiceSession;

// How long the parent waits for a child's text before killing it.
constexpr auto kChildLimit = std::chrono::seconds(30);

// libsecret keeps its bus connection for the life of the process and ends the process when that
// bus goes away, so every session runs in a child of its own. The child takes `environment`,
// sends its standard streams to `streams`, and hands back the text that `body` made.
std::string run_in_child(const std::map<std::string, std::string>& environment,
                         const std::function<std::string()>& body, const std::filesystem::path& streams) {
  // The child writes the body's text into the write end, and the parent reads until end of file.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    // Each side closes the end it does not use; the parent's close at 699 is what lets read return
    // 0 once the child exits.
    close(pipe_fds[0]);
    // Both standard streams go to the truncated log, which is where the first test looks for
    // leaked values.
    const int log = open(streams.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    // Without DISPLAY, libsecret cannot autolaunch a bus through X11; the last test expects
    // exactly that message when the bus address is removed.
    unsetenv("DISPLAY");
    for (const auto& [name, value] : environment) {
      // An empty value removes the variable, as the last test does with DBUS_SESSION_BUS_ADDRESS.
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    const std::string out = body();
    for (size_t done = 0; done < out.size();) {
      const ssize_t wrote = write(pipe_fds[1], out.data() + done, out.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    // _exit skips atexit handlers and stdio flushing inherited from the test process. Status 0 is
    // returned whatever the body did, so any failure travels in the returned text.
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  bool ended = false;
  while (!ended) {
    // The wait shrinks each pass. A poll that times out or is interrupted loops back, and the
    // deadline check ends the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{pipe_fds[0], POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    // A read of 0 means the child closed the pipe, normally by exiting; an error ends the loop the
    // same way.
    if (got <= 0) {
      ended = true;
    } else {
      out.append(buffer, static_cast<size_t>(got));
    }
  }
  close(pipe_fds[0]);
  // The child is killed only when the deadline passed; waitpid reaps it in either case.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended) return "the child did not finish in time";
  // For example, a child ended by a signal yields "the child failed: " followed by the raw wait
  // status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(status);
  return out;
}

// One line per call: the command, its arguments and the answer (rejections marked).
std::string transcript(CommandDriver& driver, const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string out;
  for (const auto& [name, args] : calls) {
    const auto answer = driver.call(name, args);
    out += name + " " + args + " -> ";
    if (!answer) {
      out += "unhandled";
    } else {
      out += (answer->kind == CallAnswer::Kind::Rejected ? "rejected " : "") + answer->text;
    }
    out += "\n";
  }
  return out;
}

// Every item of the service "Tavex" with the attributes it was given, sorted.
std::string tavex_items() {
  // Matches on the "service" attribute alone. SECRET_SCHEMA_DONT_MATCH_NAME keeps the schema name
  // out of the search, so items stored under any schema count. The entry with a null name ends the
  // attribute list.
  static const SecretSchema by_service = {
      "org.tavex.Secret", SECRET_SCHEMA_DONT_MATCH_NAME, {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every matching item rather than only the first.
  GList* found = secret_password_search_sync(&by_service, SECRET_SEARCH_ALL, nullptr, &error, "service", "Tavex", nullptr);
  if (error != nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return "search failed: " + message;
  }
  std::vector<std::string> items;
  // Each item becomes its sorted attribute pairs, for example
  // "{account=refresh:s1,service=Tavex}"; the size check skips the comma before the first pair.
  for (GList* node = found; node != nullptr; node = node->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(node->data));
    std::vector<std::string> pairs;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      const std::string pair = std::string(static_cast<const char*>(key)) + "=" + static_cast<const char*>(value);
      // gnome-keyring may tag an item that came without a schema with its generic one itself.
      if (pair != "xdg:schema=org.freedesktop.Secret.Generic") pairs.push_back(pair);
    }
    // Gives back the attribute table reference, and at 771 the list and each item in it.
    g_hash_table_unref(attributes);
    std::ranges::sort(pairs);
    std::string item = "{";
    for (const std::string& pair : pairs) item += (item.size() > 1 ? "," : "") + pair;
    items.push_back(item + "}");
  }
  g_list_free_full(found, g_object_unref);
  // Sorting the items removes any dependence on the order the service returns them in.
  std::ranges::sort(items);
  std::string out;
  for (const std::string& item : items) out += item + "\n";
  return out;
}

std::map<std::string, std::string> session_environment(const SecretServiceSession& session) {
  return {{"DBUS_SESSION_BUS_ADDRESS", session.bus_address()}, {"HOME", session.home().string()}};
}

TEST(LibsecretStoreTest, CommandsKeepOneItemPerNameInARealKeyring) {
  SecretServiceSession session(SecretServiceSession::Service::GnomeKeyring);
  TempDir dir;
  const auto streams = dir.path() / "streams.log";
  const std::string out = run_in_child(session_environment(session), [] {
    CommandDriver driver;
    auto store = std::make_shared<platform::LibsecretStore>();
    // The store is installed into the driver's core, so the secret commands go through it.
    driver.shared->core->secrets = store;
    std::string out = transcript(driver, {
        {"secret_get", R"({"name":"refresh:s1"})"},
        {"secret_set", R"({"name":"refresh:s1","value":"tok-first-9f2c"})"},
        {"secret_get", R"({"name":"refresh:s1"})"},
        {"secret_set", R"({"name":"refresh:s1","value":"tok-second-✓-77aa"})"},
        {"secret_set", R"({"name":"device:s1","value":""})"},
    });
    // After two sets of refresh:s1 and one of device:s1, exactly one item per name is expected.
    out += tavex_items();
    // Bypasses the commands to store bytes that are not valid UTF-8. The read-back below has
    // "\xff" and "\xc3(" each turned into U+FFFD, with "(" kept.
    const auto stored = store->set("device:bad", "ok\xff\xc3(");
    out += stored ? "" : "direct set failed: " + stored.error().display() + "\n";
    // An empty value comes back as "" rather than null. Deleting an absent name, twice or never
    // set, answers null like a success.
    out += transcript(driver, {
        {"secret_get", R"({"name":"refresh:s1"})"},
        {"secret_get", R"({"name":"device:s1"})"},
        {"secret_get", R"({"name":"device:bad"})"},
        {"secret_delete", R"({"name":"refresh:s1"})"},
        {"secret_get", R"({"name":"refresh:s1"})"},
        {"secret_delete", R"({"name":"refresh:s1"})"},
        {"secret_delete", R"({"name":"never:set"})"},
    });
    return out;
  }, streams);
  EXPECT_EQ(out,
            "secret_get {\"name\":\"refresh:s1\"} -> null\n"
            "secret_set {\"name\":\"refresh:s1\",\"value\":\"tok-first-9f2c\"} -> null\n"
            "secret_get {\"name\":\"refresh:s1\"} -> \"tok-first-9f2c\"\n"
            "secret_set {\"name\":\"refresh:s1\",\"value\":\"tok-second-✓-77aa\"} -> null\n"
            "secret_set {\"name\":\"device:s1\",\"value\":\"\"} -> null\n"
            "{account=device:s1,service=Tavex}\n"
            "{account=refresh:s1,service=Tavex}\n"
            "secret_get {\"name\":\"refresh:s1\"} -> \"tok-second-✓-77aa\"\n"
            "secret_get {\"name\":\"device:s1\"} -> \"\"\n"
            "secret_get {\"name\":\"device:bad\"} -> \"ok\xef\xbf\xbd\xef\xbf\xbd(\"\n"
            "secret_delete {\"name\":\"refresh:s1\"} -> null\n"
            "secret_get {\"name\":\"refresh:s1\"} -> null\n"
            "secret_delete {\"name\":\"refresh:s1\"} -> null\n"
            "secret_delete {\"name\":\"never:set\"} -> null\n");
  // The shell said nothing of the values on its own streams.
  const std::string said = test_support::read_text(streams);
  // "tok-" begins every value set in this test, so finding it would mean a value reached the
  // streams.
  EXPECT_EQ(said.find("tok-"), std::string::npos) << said;
}

TEST(LibsecretStoreTest, ASecretInALockedKeyringIsAnIoFailureNeverNotFoundAndStays) {
  SecretServiceSession session(SecretServiceSession::Service::GnomeKeyring);
  TempDir dir;
  const auto environment = session_environment(session);
  // Each run is a new child with the same bus and HOME, and its streams go to its own log file.
  const auto run = [&](const std::vector<std::pair<std::string, std::string>>& calls, const char* log) {
    return run_in_child(environment, [&] {
      CommandDriver driver;
      driver.shared->core->secrets = std::make_shared<platform::LibsecretStore>();
      return transcript(driver, calls);
    }, dir.path() / log);
  };
  EXPECT_EQ(run({{"secret_set", R"({"name":"refresh:s1","value":"tok-kept-4c1d"})"}}, "before.log"),
            "secret_set {\"name\":\"refresh:s1\",\"value\":\"tok-kept-4c1d\"} -> null\n");
  // The item written before locking stays in the keyring; the calls below meet it locked.
  session.lock_default_collection();
  const std::string locked = "rejected io: the keyring that holds the secret is locked";
  // Only calls that touch the existing item fail with the locked message. Names never set still
  // answer null, and the set is refused with the service's own text.
  EXPECT_EQ(run({{"secret_get", R"({"name":"refresh:s1"})"},
                 {"secret_delete", R"({"name":"refresh:s1"})"},
                 {"secret_get", R"({"name":"never:set"})"},
                 {"secret_delete", R"({"name":"never:set"})"},
                 {"secret_set", R"({"name":"refresh:s1","value":"tok-new-88e0"})"}},
                "locked.log"),
            "secret_get {\"name\":\"refresh:s1\"} -> " + locked + "\n"
            "secret_delete {\"name\":\"refresh:s1\"} -> " + locked + "\n"
            "secret_get {\"name\":\"never:set\"} -> null\n"
            "secret_delete {\"name\":\"never:set\"} -> null\n"
            "secret_set {\"name\":\"refresh:s1\",\"value\":\"tok-new-88e0\"} -> rejected io: "
            "Cannot create an item in a locked collection\n");
  // The refused removal left the item where it was.
  EXPECT_EQ(run_in_child(environment, tavex_items, dir.path() / "items.log"), "{account=refresh:s1,service=Tavex}\n");
}

TEST(LibsecretStoreTest, ANameWithANulByteIsRefusedAndNeverReachesTheShorterName) {
  SecretServiceSession session(SecretServiceSession::Service::GnomeKeyring);
  TempDir dir;
  const std::string refused = R"(rejected refused: refused: a secret name cannot hold a NUL byte: "refresh:s1\0x")";
  const std::string out = run_in_child(session_environment(session), [] {
    CommandDriver driver;
    driver.shared->core->secrets = std::make_shared<platform::LibsecretStore>();
    std::string out = transcript(driver, {
        {"secret_set", R"({"name":"refresh:s1","value":"tok-short-0b9a"})"},
        {"secret_set", R"({"name":"refresh:s1\u0000x","value":"tok-long-6d2e"})"},
        {"secret_get", R"({"name":"refresh:s1\u0000x"})"},
        {"secret_delete", R"({"name":"refresh:s1\u0000x"})"},
        {"secret_get", R"({"name":"refresh:s1"})"},
    });
    // The short name keeps its first value, and the keyring holds that one item only.
    return out + tavex_items();
  }, dir.path() / "streams.log");
  EXPECT_EQ(out,
            "secret_set {\"name\":\"refresh:s1\",\"value\":\"tok-short-0b9a\"} -> null\n"
            "secret_set {\"name\":\"refresh:s1\\u0000x\",\"value\":\"tok-long-6d2e\"} -> " + refused + "\n"
            "secret_get {\"name\":\"refresh:s1\\u0000x\"} -> " + refused + "\n"
            "secret_delete {\"name\":\"refresh:s1\\u0000x\"} -> " + refused + "\n"
            "secret_get {\"name\":\"refresh:s1\"} -> \"tok-short-0b9a\"\n"
            "{account=refresh:s1,service=Tavex}\n");
}

TEST(LibsecretStoreTest, WithoutASecretServiceEveryCommandFailsAsIoWithTheServiceMessage) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"secret_get", R"({"name":"refresh:s1"})"},
      {"secret_set", R"({"name":"refresh:s1","value":"tok-unsent-31"})"},
      {"secret_delete", R"({"name":"refresh:s1"})"},
  };
  // Builds the expected transcript: every call rejected as io with the same message.
  const auto expected = [&](const std::string& message) {
    std::string out;
    for (const auto& [name, args] : calls) out += name + " " + args + " -> rejected io: " + message + "\n";
    return out;
  };
  const auto run = [&] {
    CommandDriver driver;
    driver.shared->core->secrets = std::make_shared<platform::LibsecretStore>();
    return transcript(driver, calls);
  };
  TempDir dir;
  {
    // A bus with no secret service on it; the session ends with the block, before the second run.
    SecretServiceSession session(SecretServiceSession::Service::None);
    EXPECT_EQ(run_in_child(session_environment(session), run, dir.path() / "bus.log"),
              expected("The name org.freedesktop.secrets was not provided by any .service files"));
  }
  // The empty address removes DBUS_SESSION_BUS_ADDRESS in the child, and HOME points at the
  // temporary folder.
  EXPECT_EQ(run_in_child({{"DBUS_SESSION_BUS_ADDRESS", ""}, {"HOME", dir.path().string()}}, run, dir.path() / "none.log"),
            expected("Cannot autolaunch D-Bus without X11 $DISPLAY"));
}

}  // namespace
}  // namespace tavex
