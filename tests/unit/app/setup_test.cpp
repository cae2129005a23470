/*
 * Runs app::setup against an environment built from a temporary folder, fake HTTP clients, an
 * in-memory secret store and a host that records dialogs and window calls. Setup goes through the
 * version gate, then the possible restore of a previous bundle, then the folders and the saved
 * state files. Only after the shared state is registered does it show the window and start the
 * smoke watchdog. A refusal or failure before that point leaves no state registered and the window
 * hidden.
 */
#include "app/setup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/task_runtime.hpp"
#include "core/core.hpp"
#include "core/download/download.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/fake_bundle.hpp"
#include "tests/support/fake_host.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/memory_secret_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

// Records whether the managed state was registered when the window was shown.
class OrderHost : public FakeHost {
 public:
  void show_window() override {
    FakeHost::show_window();
    // Checks the handle at the moment the window is shown, so a test can prove the state was
    // registered first.
    state_when_shown = app != nullptr && app->try_state() != nullptr;
  }
  app::AppHandle* app = nullptr;
  bool state_when_shown = false;
};

class SetupTest : public ::testing::Test {
 protected:
  // Points the host at the handle before any test runs setup, so show_window can inspect it.
  SetupTest() : handle(host, tasks) { host.app = &handle; }

  app::SetupEnvironment environment(std::optional<std::string> os_version = std::nullopt) {
    // Each call gives a fresh environment. Every HTTP client it makes is a new fake, and the
    // watchdog hook counts its starts and records whether the state was already registered when it
    // started.
    return {.os_version = std::move(os_version),
            .data_folder = data(),
            .cache_folder = dir.path() / "cache" / "org.tavex.macos",
            .make_http_client = [](const platform::HttpClientSettings&) { return std::make_shared<test_support::FakeHttpClient>(); },
            .asset_scope = scope,
            .secret_store = secrets,
            .start_smoke_watchdog = [this] { watchdog_state_registered = handle.try_state() != nullptr; ++watchdogs; }};
  }
  fs::path data() const { return dir.path() / "data" / "org.tavex.macos"; }
  // Creates the parent folders first, so state files can be written before setup has made the data
  // folder.
  void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  TempDir dir;
  std::shared_ptr<AssetScope> scope = std::make_shared<AssetScope>();
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  OrderHost host;
  app::TaskRuntime tasks;
  app::AppHandle handle;
  int watchdogs = 0;
  bool watchdog_state_registered = false;
};

TEST_F(SetupTest, VersionGateRefusesOlderSystemsBeforeTouchingAnything) {
  // Passes an OS version below the 15.0 minimum.
  auto end = app::setup(handle, true, environment("14.7"));
  ASSERT_TRUE(end.has_value());
  // A version refusal is an ordinary outcome, not an error.
  EXPECT_EQ(*end, app::SetupEnd::RefusedByVersionGate);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].first, "Tavex");
  EXPECT_EQ(host.dialogs[0].second, "Tavex needs macOS 15.0 or newer (this Mac runs 14.7).");
  EXPECT_FALSE(host.window_visible);
  // The gate runs first: no data folder, no state and no watchdog exist afterwards.
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_EQ(handle.try_state(), nullptr);
  EXPECT_EQ(watchdogs, 0);
}

TEST_F(SetupTest, VersionGatePassesTheMinimumNewerAndUnknownVersions) {
  // "15" counts as meeting 15.0, and an unknown version is let through rather than refused.
  for (std::optional<std::string> version : {std::optional<std::string>("15.0"), std::optional<std::string>("15"),
                                             std::optional<std::string>("26.1"), std::optional<std::string>()}) {
    SCOPED_TRACE(version.value_or("unknown"));
    TempDir fresh;
    OrderHost host;
    // Each version gets its own folder, host and handle, because a handle keeps the state from a
    // successful start.
    app::AppHandle other(host, tasks);
    auto env = environment(version);
    env.data_folder = fresh.path() / "data";
    auto end = app::setup(other, false, env);
    ASSERT_TRUE(end.has_value()) << end.error().display();
    EXPECT_EQ(*end, app::SetupEnd::Running);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(host.window_visible);
  }
}

TEST_F(SetupTest, FirstStartCreatesTheFoldersWritesNoFileAndShowsTheWindowLast) {
  auto end = app::setup(handle, true, environment());
  ASSERT_TRUE(end.has_value()) << end.error().display();
  EXPECT_TRUE(fs::is_directory(data() / "downloads"));
  // The downloads folder is the only entry in the data folder, so a first start writes no state
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1);
  // The cache folder is not created at start.
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));

  ASSERT_NE(handle.try_state(), nullptr);
  app::Shared& shared = *handle.try_state();
  EXPECT_TRUE(shared.smoke);
  EXPECT_EQ(shared.core->app_info.data_dir, data());
  EXPECT_EQ(shared.core->app_info.version, "1.3.0");
  EXPECT_TRUE(host.window_visible);
  // The window was shown only after the state was registered.
  EXPECT_TRUE(host.state_when_shown);
  EXPECT_EQ(watchdogs, 1);
  EXPECT_TRUE(watchdog_state_registered);
  // The internal folder is open to the page from the start.
  const std::vector<fs::path> allowed = CoreProbe::allowed(*scope);
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), data() / "downloads"), allowed.end());
}

TEST_F(SetupTest, ACreatedDataFolderIsTheUsersAloneAnExistingOneKeepsItsMode) {
  ASSERT_TRUE(app::setup(handle, false, environment()).has_value());
  // A folder that setup creates is given owner-only access.
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);

  TempDir other;
  const fs::path existing = other.path() / "org.tavex.macos";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  OrderHost second_host;
  app::AppHandle second(second_host, tasks);
  auto env = environment();
  env.data_folder = existing;
  ASSERT_TRUE(app::setup(second, false, env).has_value());
  // A folder that already existed keeps its group bits, so setup does not change its mode.
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(SetupTest, WithoutSmokeModeNoWatchdogStarts) {
  ASSERT_TRUE(app::setup(handle, false, environment()).has_value());
  // With smoke off, the flag is recorded as false and the watchdog hook is never called.
  EXPECT_FALSE(handle.try_state()->smoke);
  EXPECT_EQ(watchdogs, 0);
}

TEST_F(SetupTest, SavedLocationsAreLoaded) {
  write(data() / "locations.json",
        R"({"volumes": [{"id": "disk:2a", "label": "Disk", "path": "/nowhere/Tavex"}]})"
        "\n\n");
  ASSERT_TRUE(app::setup(handle, false, environment()).has_value());
  CoreProbe::store(*handle.try_state()->core->locations).with([](const LocationStore& store) {
    ASSERT_EQ(store.volumes.size(), 1u);
    EXPECT_EQ(store.volumes[0].id, "disk:2a");
  });
}

TEST_F(SetupTest, SavedJobsAreLoadedAndTheLocatorIsInstalled) {
  write(data() / "downloads.json", R"({"jobs":[{"key":"k","location":"internal","name":"k.tavex","url":"https://s/k","offset":7}]})");
  ASSERT_TRUE(app::setup(handle, false, environment()).has_value());
  DownloadManager& engine = *handle.try_state()->core->downloads;
  const std::vector<DownloadJob> saved = engine.saved_jobs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].offset, 7u);
  // Saved jobs are loaded but not resumed, so none is running after start.
  EXPECT_EQ(engine.running_count(), 0u);
  CoreProbe::locator(engine).with([&](const LocationResolver& resolver) {
    ASSERT_TRUE(static_cast<bool>(resolver));
    // The locator turns the "internal" location into the data folder's downloads folder.
    EXPECT_EQ(resolver("internal"), Result<fs::path>(data() / "downloads"));
  });
}

TEST_F(SetupTest, SavedServersAreLoadedWithTheirOriginsAndTheSecretStoreIsHeld) {
  write(data() / "servers.json",
        R"({"servers": [{"id": "a", "origin": "https://a.example", "name": "A", "current": true},
                        {"id": "b", "origin": "https://b.example:8443", "path": "/b/", "name": "", "current": false}]})"
        "\n \n");
  ASSERT_TRUE(app::setup(handle, false, environment()).has_value());
  Core& core = *handle.try_state()->core;
  CoreProbe::list(core.servers).with([&](const ServerList& list) {
    // An entry without a path gets "/".
    EXPECT_EQ(list.servers, (std::vector<Server>{{"a", "https://a.example", "/", "A", true},
                                                 {"b", "https://b.example:8443", "/b/", "", false}}));
  });
  EXPECT_EQ(*core.servers.origins()->read(), (std::vector<std::string>{"https://a.example", "https://b.example:8443"}));
  // One list: what a save writes is what the download engine checks against.
  EXPECT_EQ(core.servers.origins(), CoreProbe::origins(*core.downloads));
  // The secret store is held as the same shared object that was passed in.
  EXPECT_EQ(core.secrets, secrets);
}

TEST_F(SetupTest, MalformedServersFileFailsTheStart) {
  // The three inputs are two JSON values in a row, an object without "servers", and an entry
  // without an id.
  for (std::string_view text : {std::string_view(R"({"servers": []} {"servers": []})"), std::string_view(R"({})"),
                                std::string_view(R"({"servers": [{"origin": "o", "name": "n", "current": true}]})")}) {
    SCOPED_TRACE(text);
    TempDir fresh;
    OrderHost host;
    app::AppHandle other(host, tasks);
    auto env = environment();
    env.data_folder = fresh.path();
    write(fresh.path() / "servers.json", text);
    auto end = app::setup(other, false, env);
    ASSERT_FALSE(end.has_value());
    // Each is reported as a Json error, and nothing is registered or shown.
    EXPECT_EQ(end.error().code(), ErrorCode::Json);
    EXPECT_EQ(other.try_state(), nullptr);
    EXPECT_FALSE(host.window_visible);
  }
}

TEST_F(SetupTest, MalformedStateFileFailsTheStartWithTheReadersText) {
  for (std::string_view text : {std::string_view(""), std::string_view(" \n\t "),
                                std::string_view(R"({"volumes": []} {"volumes": []})"), std::string_view("[]")})
    for (std::string_view file : {"locations.json", "downloads.json"}) {
      SCOPED_TRACE(fmt::format("{}: {}", file, text));
      TempDir fresh;
      OrderHost host;
      app::AppHandle other(host, tasks);
      auto env = environment();
      env.data_folder = fresh.path();
      write(fresh.path() / file, text);
      auto end = app::setup(other, true, env);
      ASSERT_FALSE(end.has_value());
      EXPECT_EQ(end.error().code(), ErrorCode::Json);
      EXPECT_FALSE(end.error().display().empty());
      EXPECT_FALSE(host.window_visible);
      EXPECT_EQ(other.try_state(), nullptr);
    }
  // Smoke mode was on, yet no failed start reached the watchdog.
  EXPECT_EQ(watchdogs, 0);
}

TEST_F(SetupTest, FolderFailuresFailTheStart) {
  auto no_home = environment();
  // Without a data folder the start fails with "unknown path", and a missing cache folder does the
  // same.
  no_home.data_folder.reset();
  auto end = app::setup(handle, false, no_home);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().display(), "unknown path");

  auto no_cache = environment();
  no_cache.cache_folder.reset();
  end = app::setup(handle, false, no_cache);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().display(), "unknown path");

  // "downloads" cannot be created where a file of that name stands; a folder named like the
  // state file cannot be read.
  write(data() / "downloads", "x");
  end = app::setup(handle, false, environment());
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().code(), ErrorCode::Io);
  fs::remove(data() / "downloads");
  // A folder where locations.json should be cannot be read as a file, which is also an Io error
  // rather than a Json one.
  fs::create_directories(data() / "locations.json");
  end = app::setup(handle, false, environment());
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().code(), ErrorCode::Io);
  EXPECT_FALSE(host.window_visible);
}

TEST_F(SetupTest, TheUpdaterTakesTheFeedTheStateTheBundleAndItsOwnClient) {
  std::vector<platform::HttpClientSettings> made;
  auto env = environment();
  env.make_http_client = [&made](const platform::HttpClientSettings& settings) {
    made.push_back(settings);
    return std::make_shared<test_support::FakeHttpClient>();
  };
  env.executable = dir.path() / "Apps" / "Tavex.app" / "Contents" / "MacOS" / "tavex";
  // The spaces around the feed text and its trailing slash are dropped, and the text is split at
  // the first "/" into host and repository.
  env.feed_text = " registry.example/tavex/desktop/ ";
  env.signing_key_text = "-----BEGIN PUBLIC KEY-----";
  env.read_os_version = [] { return std::optional<std::string>("15.1"); };
  // update-state.json is read at start, unlike the download cache.
  write(data() / "update-state.json", R"({"last_published":"2024-05-01T08:00:00Z","failed":[["1.4.0","P"]]})");
  ASSERT_TRUE(app::setup(handle, false, env).has_value());

  app::Shared& shared = *handle.try_state();
  ASSERT_NE(shared.updater, nullptr);
  Updater& updater = *shared.updater;
  ASSERT_TRUE(updater.feed.has_value());
  EXPECT_EQ(updater.feed->host, "registry.example");
  EXPECT_EQ(updater.feed->repository, "tavex/desktop");
  EXPECT_EQ(updater.signing_key, env.signing_key_text);
  EXPECT_EQ(updater.app_info.data_dir, data());
  EXPECT_EQ(updater.updates_folder, dir.path() / "cache" / "org.tavex.macos" / "updates");
  // The bundle is the .app folder that contains the executable.
  EXPECT_EQ(updater.bundle, dir.path() / "Apps" / "Tavex.app");
  EXPECT_EQ(*updater.state.lock(), (update::State{"2024-05-01T08:00:00Z", {{"1.4.0", "P"}}}));
  // The updater keeps the read_os_version hook and calls it when needed.
  EXPECT_EQ(updater.read_os_version(), "15.1");
  EXPECT_FALSE(shared.pending.lock()->has_value());
  // The feed client, the update-file client, then the download client; the cache folder is
  // not created.
  ASSERT_EQ(made.size(), 3u);
  // Three clients are made in this order. Only the timeouts checked here are fixed by this test.
  EXPECT_EQ(made[0].head_timeout, std::chrono::seconds(60));
  EXPECT_EQ(made[1].connect_timeout, std::chrono::seconds(20));
  EXPECT_EQ(made[1].head_timeout, std::chrono::seconds(120));
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

TEST_F(SetupTest, AnUnusableFeedOrAMalformedStateStartsWithout) {
  auto env = environment();
  env.executable = dir.path() / "build" / "tavex";
  // A feed given as an https URL is not usable, so the updater starts without one.
  env.feed_text = "https://registry.example/tavex";
  env.signing_key_text = "key";
  write(data() / "update-state.json", R"({"failed":null})");
  ASSERT_TRUE(app::setup(handle, false, env).has_value());
  Updater& updater = *handle.try_state()->updater;
  EXPECT_FALSE(updater.feed.has_value());
  // An executable outside a .app folder leaves the updater with no bundle.
  EXPECT_FALSE(updater.bundle.has_value());
  // A malformed update state falls back to the default state instead of failing the start.
  EXPECT_EQ(*updater.state.lock(), update::State{});
}

}  // namespace
}  // namespace tavex

namespace tavex {
namespace {

// A start from a bundle whose swap was never confirmed puts the previous version back, starts it
// and ends before any state file is read: even a malformed servers.json does not stop it.
TEST_F(SetupTest, ARestoreAtLaunchStartsThePreviousVersionAndEndsTheStart) {
  const fs::path bundle = dir.path() / "Apps" / "Tavex.app";
  const fs::path launched = dir.path() / "launched";
  test_support::make_fake_bundle(bundle, "1.4.0");
  // The previous bundle is labelled 1.3.0, and the launched marker file appears only once that
  // bundle has been started.
  test_support::make_fake_bundle(dir.path() / "Apps" / "Tavex.app.previous", "1.3.0", "touch " + launched.string());
  // A malformed servers.json that would fail a normal start, to show the restore happens before it
  // is read.
  write(data() / "servers.json", "not json");
  auto env = environment();
  env.executable = bundle / "Contents" / "MacOS" / "tavex";
  const auto end = app::setup(handle, false, env);
  ASSERT_TRUE(end.has_value()) << end.error().display();
  EXPECT_EQ(*end, app::SetupEnd::Relaunched);
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(handle.try_state(), nullptr);
  EXPECT_FALSE(host.window_visible);
  // The only instance call is "release", so the single-instance hold is given up before the start
  // ends.
  EXPECT_EQ(host.instance_calls, std::vector<std::string>{"release"});
  EXPECT_EQ(test_support::bundle_label(bundle), "1.3.0");
  // The bundles swap: the previous version takes the app's place, and the unconfirmed one is kept
  // as Tavex.app.failed.
  EXPECT_EQ(test_support::bundle_label(dir.path() / "Apps" / "Tavex.app.failed"), "1.4.0");
  // Polls for up to about five seconds, because the restored version is started as a separate
  // process.
  for (int i = 0; i < 500 && !fs::exists(launched); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(launched));
}

// The supervisor that started this version still lives: it decides, and the start goes on.
TEST_F(SetupTest, ALiveSupervisorLetsTheStartGoOn) {
  const fs::path bundle = dir.path() / "Apps" / "Tavex.app";
  test_support::make_fake_bundle(bundle, "1.4.0");
  test_support::make_fake_bundle(dir.path() / "Apps" / "Tavex.app.previous", "1.3.0");
  auto env = environment();
  env.executable = bundle / "Contents" / "MacOS" / "tavex";
  // The variable names this test's own process, which is certainly alive, so the supervisor counts
  // as running.
  env.supervisor_variable = std::to_string(::getpid());
  const auto end = app::setup(handle, false, env);
  ASSERT_TRUE(end.has_value()) << end.error().display();
  EXPECT_EQ(*end, app::SetupEnd::Running);
  EXPECT_NE(handle.try_state(), nullptr);
  // The restore is left to the supervisor, so the previous bundle is still in place.
  EXPECT_EQ(test_support::bundle_label(dir.path() / "Apps" / "Tavex.app.previous"), "1.3.0");
}

}  // namespace
}  // namespace tavex
