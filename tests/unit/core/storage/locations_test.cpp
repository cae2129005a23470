/*
 * Tests the storage locations: the internal downloads folder plus external volumes saved in
 * locations.json, each with an id, label and path. It covers parsing and writing that file,
 * resolving an id to a mounted folder, and building volume ids and labels. It also covers the
 * storage_locations, storage_add, storage_forget and location_free commands, including how they
 * change the asset scope's allowed and forbidden paths. The helpers set or read the volume list
 * directly through CoreProbe instead of going through commands.
 */
#include "core/storage/locations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/core.hpp"
#include "tests/support/command_driver.hpp"
#include "tests/support/core_probe.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/full_volume.hpp"

namespace tavex {
namespace {

namespace fs = std::filesystem;

// Builds the id expected for the disk holding folder from its stat device number, in the volume_id
// form that storage_add answers with.
std::string device_id(const fs::path& folder) {
  struct stat st {};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0);
  return locations::volume_id(static_cast<int32_t>(st.st_dev));
}

void set_volumes(CommandDriver& driver, std::vector<Volume> volumes) {
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) { store.volumes = std::move(volumes); });
}

std::vector<Volume> volumes_of(CommandDriver& driver) {
  return CoreProbe::store(*driver.shared->core->locations).with([](const LocationStore& store) { return store.volumes; });
}

// Leading whitespace, a trailing newline and unknown keys at both levels are all accepted.
TEST(LocationsTest, ReadsLocationsFileByTheStrictRules) {
  const std::string kept = "{\"volumes\": [{\"id\":\"disk:2a\",\"label\":\"USB\",\"path\":\"/m/Tavex\",\"x\":1}], \"y\": 2}\n";
  const auto read = locations::parse_volumes(" \n" + kept);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(*read, (std::vector<Volume>{{"disk:2a", "USB", "/m/Tavex"}}));
  // Nothing is de-duplicated or tested on reading.
  const auto twice = locations::parse_volumes(R"({"volumes":[{"id":"internal","label":"","path":"/a"},{"id":"internal","label":"","path":"/a"}]})");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->size(), 2u);

  // Only the listed phrase must appear in each Json error's display, not the whole message.
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {"", "unexpected end of input"},
      {"  \n ", "unexpected end of input"},
      {R"({"volumes":[]} {})", "syntax error"},
      {R"({})", "missing field `volumes`"},
      {R"({"volumes":[],"volumes":[]})", "duplicate field `volumes`"},
      {R"({"volumes":{}})", "invalid type: map, expected a sequence"},
      {R"("x")", "expected struct LocationsFile"},
      {R"({"volumes":[{"id":"a","label":"b"}]})", "missing field `path`"},
      {R"({"volumes":[{"id":"a","id":"a","label":"b","path":"c"}]})", "duplicate field `id`"},
      {R"({"volumes":[{"id":"a","label":5,"path":"c"}]})", "invalid type: integer `5`, expected a string"},
      {R"({"volumes":[7]})", "expected struct Volume"},
  };
  for (const auto& c : refused) {
    const auto volumes = locations::parse_volumes(c.text);
    ASSERT_FALSE(volumes.has_value()) << c.text;
    EXPECT_EQ(volumes.error().code(), ErrorCode::Json) << c.text;
    EXPECT_NE(volumes.error().display().find(c.error), std::string::npos) << c.text << ": " << volumes.error().display();
  }
}

// A missing file loads as an empty list, while a directory at the path fails as io.
TEST(LocationsTest, LoadsMissingAsEmptyAndUnreadableAsIo) {
  TempDir dir;
  const auto file = dir.path() / "locations.json";
  auto loaded = locations::load_volumes(file);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->empty());

  fs::create_directory(file);
  loaded = locations::load_volumes(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(command_error(loaded.error()), "io: Is a directory (os error 21)");
}

TEST(LocationsTest, WritesTheFileIndentedWithAnEmptyListOnOneLine) {
  EXPECT_EQ(*locations::volumes_json({}), "{\n  \"volumes\": []\n}");
  EXPECT_EQ(*locations::volumes_json({{"disk:2a", "My Disk", "/m/My Disk/Tavex"}, {"disk:ff", "B", "/b/Tavex"}}),
            "{\n"
            "  \"volumes\": [\n"
            "    {\n"
            "      \"id\": \"disk:2a\",\n"
            "      \"label\": \"My Disk\",\n"
            "      \"path\": \"/m/My Disk/Tavex\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"disk:ff\",\n"
            "      \"label\": \"B\",\n"
            "      \"path\": \"/b/Tavex\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// internal always resolves to the store's own folder, whether it exists or not; a volume entry
// with id internal is not used for it. An external id resolves only when its path is an existing
// directory, so a missing path, a plain file or a NUL byte makes it "not mounted". With two disk:1
// entries the first wins, and ids must match exactly.
TEST(LocationsTest, ResolvesByTheRule) {
  TempDir dir;
  fs::create_directory(dir.path() / "mounted");
  put_file_bytes(dir.path() / "plain-file", "x");
  fs::create_directory(dir.path() / "second");
  StorageLocations locations({dir.path() / "not-created-internal", dir.path() / "locations.json",
                      {{"disk:1", "A", (dir.path() / "mounted").string()},
                       {"disk:2", "B", (dir.path() / "unplugged").string()},
                       {"disk:3", "C", (dir.path() / "plain-file").string()},
                       {"internal", "", (dir.path() / "mounted").string()},
                       {"disk:1", "A2", (dir.path() / "second").string()},
                       {"disk:4", "N", (dir.path() / "mounted").string() + std::string(1, '\0') + "x"}}},
                             std::make_shared<AssetScope>());
  const struct {
    std::string id;
    std::string answer;  // the folder, or the command error text
  } cases[] = {
      {"internal", (dir.path() / "not-created-internal").string()},
      {"disk:1", (dir.path() / "mounted").string()},
      {"disk:2", "not_found: not found: location disk:2 is not mounted"},
      {"disk:3", "not_found: not found: location disk:3 is not mounted"},
      {"disk:4", "not_found: not found: location disk:4 is not mounted"},
      {"disk:9", "refused: refused: unknown location disk:9"},
      {"Internal", "refused: refused: unknown location Internal"},
      {"disk:1 ", "refused: refused: unknown location disk:1 "},
  };
  for (const auto& c : cases) {
    const auto folder = locations.resolve(c.id);
    EXPECT_EQ(folder ? folder->string() : command_error(folder.error()), c.answer) << c.id;
  }
}

// volume_id sign-extends the 32-bit device number to 64 bits and writes unpadded lowercase hex: 42
// gives 2a, -1 gives sixteen f digits, and INT32_MIN gives ffffffff80000000.
TEST(LocationsTest, VolumeIdsAndLabels) {
  EXPECT_EQ(locations::volume_id(42), "disk:2a");
  EXPECT_EQ(locations::volume_id(0), "disk:0");
  EXPECT_EQ(locations::volume_id(0x1000004), "disk:1000004");
  EXPECT_EQ(locations::volume_id(-1), "disk:ffffffffffffffff");
  EXPECT_EQ(locations::volume_id(INT32_MIN), "disk:ffffffff80000000");

  // volume_label takes the last path part, ignoring trailing slashes and a final dot. It falls
  // back to Volume for a root, a .. ending or only slashes, and replaces invalid UTF-8 bytes.
  const struct {
    std::string picked;
    std::string label;
  } labels[] = {
      {"/", "Volume"},           {"/media/usb", "usb"}, {"/media/My Disk/", "My Disk"}, {"/media/usb/.", "usb"},
      {"/media/..", "Volume"},   {"usb", "usb"},        {"/m/\xff" "x", "\xEF\xBF\xBDx"},  {"//", "Volume"},
  };
  for (const auto& c : labels) EXPECT_EQ(locations::volume_label(c.picked), c.label) << c.picked;
}

// Internal is listed first, mounted and with its path, followed by the saved volumes in order,
// each external and removable. mounted and path are decided on each call, so an unmounted volume
// shows path null. A saved entry with id internal is listed like any other external one.
TEST(LocationsTest, ListsInternalFirstAndDecidesMountedEachTime) {
  CommandDriver driver;
  auto answer = driver.call("storage_locations");
  ASSERT_TRUE(answer.has_value());
  const std::string internal = R"({"id":"internal","kind":"internal","label":"","removable":false,"path":")" +
                               (driver.dir.path() / "downloads").string() + R"(","mounted":true})";
  EXPECT_EQ(answer->text, "[" + internal + "]");

  const fs::path disk = driver.dir.path() / "disk" / "Tavex";
  const fs::path file = driver.dir.path() / "a-file";
  put_file_bytes(file, "");
  set_volumes(driver, {{"disk:2a", "disk", disk.string()}, {"internal", "odd", file.string()}});
  const std::string odd = R"({"id":"internal","kind":"external","label":"odd","removable":true,"path":null,"mounted":false})";
  answer = driver.call("storage_locations");
  EXPECT_EQ(answer->text,
            "[" + internal + R"(,{"id":"disk:2a","kind":"external","label":"disk","removable":true,"path":null,"mounted":false},)" + odd + "]");
  EXPECT_EQ(driver.call("file_len", R"({"location":"disk:2a","name":"x"})")->text,
            "not_found: not found: location disk:2a is not mounted");

  fs::create_directories(disk);  // the disk is plugged in again: no command needed
  answer = driver.call("storage_locations");
  EXPECT_EQ(answer->text, "[" + internal + R"(,{"id":"disk:2a","kind":"external","label":"disk","removable":true,"path":")" +
                              disk.string() + R"(","mounted":true},)" + odd + "]");
  // Once the disk is mounted, file_len answers null for the missing file instead of failing on the
  // location.
  EXPECT_EQ(driver.call("file_len", R"({"location":"disk:2a","name":"x"})")->text, "null");
}

// storage_add asks the host picker. A cancel answers null, a picker error passes its text through
// as a rejection, and a path that is not a directory is refused; none of these writes
// locations.json.
TEST(LocationsTest, AddCreatesTheFolderSavesAndGrants) {
  CommandDriver driver;
  // Cancelled, and a failing picker whose text passes unchanged.
  auto answer = driver.call("storage_add");
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Json);
  EXPECT_EQ(answer->text, "null");
  driver.host.picker_answer = fail(Error::io_message("the picker broke"));
  answer = driver.call("storage_add");
  EXPECT_EQ(answer->kind, CallAnswer::Kind::Rejected);
  EXPECT_EQ(answer->text, "the picker broke");
  driver.host.picker_answer = std::optional<fs::path>(driver.dir.path() / "missing");
  EXPECT_EQ(driver.call("storage_add")->text, "refused: refused: not a directory: " + (driver.dir.path() / "missing").string());
  EXPECT_FALSE(fs::exists(driver.dir.path() / "locations.json"));

  // A picked folder reached through a link: the scope gets both path forms.
  const fs::path real = driver.dir.path() / "real";
  fs::create_directories(real / "first");
  fs::create_directories(real / "My Media");
  fs::create_directory_symlink(real, driver.dir.path() / "link");
  const std::string id = device_id(real);

  driver.host.picker_answer = std::optional<fs::path>(driver.dir.path() / "link" / "first");
  answer = driver.call("storage_add");
  ASSERT_EQ(answer->kind, CallAnswer::Kind::Json) << answer->text;
  // storage_add makes a Tavex folder inside the picked one, keeps the picked path in its link
  // form, and labels the location with the picked folder's name.
  const fs::path first = driver.dir.path() / "link" / "first" / "Tavex";
  EXPECT_EQ(answer->text, R"({"id":")" + id + R"(","kind":"external","label":"first","removable":true,"path":")" +
                              first.string() + R"(","mounted":true})");
  EXPECT_TRUE(fs::is_directory(real / "first" / "Tavex"));
  EXPECT_EQ(CoreProbe::allowed(*driver.scope), (std::vector<fs::path>{first, real / "first" / "Tavex"}));
  EXPECT_EQ(file_bytes(driver.dir.path() / "locations.json"), *locations::volumes_json({{id, "first", first.string()}}));

  // A second folder on the same disk moves the location; the first folder stays granted.
  set_volumes(driver, {{"disk:other", "O", "/nowhere"}, volumes_of(driver)[0]});
  driver.host.picker_answer = std::optional<fs::path>(real / "My Media");
  answer = driver.call("storage_add");
  const fs::path second = real / "My Media" / "Tavex";
  EXPECT_EQ(answer->text, R"({"id":")" + id + R"(","kind":"external","label":"My Media","removable":true,"path":")" +
                              second.string() + R"(","mounted":true})");
  EXPECT_EQ(volumes_of(driver), (std::vector<Volume>{{"disk:other", "O", "/nowhere"}, {id, "My Media", second.string()}}));
  EXPECT_TRUE(CoreProbe::forbidden(*driver.scope).empty());
  EXPECT_EQ(CoreProbe::allowed(*driver.scope).back(), second);

  // An existing "Tavex" folder is fine; a file of that name is an io failure.
  driver.host.picker_answer = std::optional<fs::path>(real / "My Media");
  EXPECT_EQ(driver.call("storage_add")->kind, CallAnswer::Kind::Json);
  fs::create_directory(real / "blocked");
  put_file_bytes(real / "blocked" / "Tavex", "");
  driver.host.picker_answer = std::optional<fs::path>(real / "blocked");
  // A file named Tavex blocks creating the folder, and the OS error text comes back.
  EXPECT_EQ(driver.call("storage_add")->text, "io: Not a directory (os error 20)");
}

// The internal location can never be forgotten, and a call without an id key is a command error.
TEST(LocationsTest, ForgetRemovesSavesAndForbidsUnderTheLock) {
  CommandDriver driver;
  EXPECT_EQ(driver.call("storage_forget", R"({"id":"internal"})")->text, "refused: the internal location stays");
  EXPECT_FALSE(fs::exists(driver.dir.path() / "locations.json"));
  EXPECT_EQ(driver.call("storage_forget", "{}")->text, "command storage_forget missing required key id");

  const fs::path real = driver.dir.path() / "real" / "Tavex";
  fs::create_directories(real);
  fs::create_directory_symlink(driver.dir.path() / "real", driver.dir.path() / "link");
  const fs::path linked = driver.dir.path() / "link" / "Tavex";
  const std::vector<Volume> saved = {{"disk:1", "A", linked.string()}, {"disk:2", "B", "/unplugged/Tavex"}};
  set_volumes(driver, saved);

  // Unknown: nothing removed, the file written unchanged.
  EXPECT_EQ(driver.call("storage_forget", R"({"id":"disk:9"})")->text, "null");
  // Even an unknown id rewrites the file with the list unchanged.
  EXPECT_EQ(file_bytes(driver.dir.path() / "locations.json"), *locations::volumes_json(saved));
  // Unmounted: removed, nothing forbidden.
  EXPECT_EQ(driver.call("storage_forget", R"({"id":"disk:2"})")->text, "null");
  EXPECT_EQ(volumes_of(driver), (std::vector<Volume>{saved[0]}));
  EXPECT_TRUE(CoreProbe::forbidden(*driver.scope).empty());
  // Mounted: forbidden under the path and its canonical form; the files stay.
  EXPECT_EQ(driver.call("storage_forget", R"({"id":"disk:1"})")->text, "null");
  EXPECT_TRUE(volumes_of(driver).empty());
  // Forbidden holds the saved link path first, then its canonical form under real.
  EXPECT_EQ(CoreProbe::forbidden(*driver.scope), (std::vector<fs::path>{linked, real}));
  EXPECT_TRUE(fs::is_directory(real));
  EXPECT_EQ(file_bytes(driver.dir.path() / "locations.json"), "{\n  \"volumes\": []\n}");
}

TEST(LocationsTest, FailedScopeChangesAreReportedAndTheCallGoesOn) {
  // The scope refuses a folder that is not absolute.
  TempDir dir;
  const fs::path relative = "no-such-relative-folder/downloads";
  StorageLocations locations({relative, dir.path() / "locations.json", {}}, std::make_shared<AssetScope>());
  // The failed grant is written to stderr and grant_storage_folders still returns, so the captured
  // text is the only trace.
  testing::internal::CaptureStderr();
  locations.grant_storage_folders();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "asset scope: " + relative.string() + ": not an absolute path: " + relative.string() + "\n");
}

// Setup grants the internal folder and each mounted volume in list order, skipping the unplugged
// one.
TEST(LocationsTest, SetupGrantsInternalAndMountedFolders) {
  CommandDriver driver;
  const fs::path mounted = driver.dir.path() / "m" / "Tavex";
  fs::create_directories(mounted);
  set_volumes(driver, {{"disk:1", "U", "/unplugged/Tavex"}, {"disk:2", "M", mounted.string()}});
  driver.shared->core->locations->grant_storage_folders();
  EXPECT_EQ(CoreProbe::allowed(*driver.scope), (std::vector<fs::path>{driver.dir.path() / "downloads", mounted}));
}

// location_free answers a JSON array whose last item is the volume's total size, f_frsize times
// f_blocks from statvfs; the earlier items depend on free space and are not fixed.
TEST(LocationsTest, FreeSpaceOfTheVolume) {
  CommandDriver driver;
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs((driver.dir.path() / "downloads").c_str(), &vfs), 0);
  const auto answer = driver.call("location_free", R"({"id":"internal"})");
  ASSERT_EQ(answer->kind, CallAnswer::Kind::Json);
  const uint64_t total = uint64_t{vfs.f_frsize} * vfs.f_blocks;
  EXPECT_TRUE(answer->text.starts_with("[")) << answer->text;
  EXPECT_TRUE(answer->text.ends_with("," + std::to_string(total) + "]")) << answer->text;
  EXPECT_EQ(driver.call("location_free", R"({"id":"disk:7"})")->text, "refused: refused: unknown location disk:7");

  // The 6-byte string holds /tmp, a NUL and x; free_space refuses it instead of cutting the path
  // at the NUL.
  const auto nul = locations::free_space(std::string("/tmp\0x", 6));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(command_error(nul.error()), "refused: refused: path with a NUL byte");
  EXPECT_EQ(command_error(locations::free_space("/no/such/folder").error()), "io: No such file or directory (os error 2)");
}

// The store's file is pointed at a filled volume, so saving fails with the OS no-space error. No
// grant is made, yet the new location stays in the in-memory list that storage_locations reports.
TEST(LocationsTest, SavingOnAFullVolumeIsIoAndKeepsTheChangeInMemory) {
  FullVolume volume;
  if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
  ASSERT_TRUE(volume.fill());
  CommandDriver driver;
  CoreProbe::store(*driver.shared->core->locations).with([&](LocationStore& store) { store.file = volume.path() / "locations.json"; });
  const fs::path picked = driver.dir.path() / "usb";
  fs::create_directory(picked);
  driver.host.picker_answer = std::optional<fs::path>(picked);

  const auto answer = driver.call("storage_add");
  EXPECT_EQ(answer->text, "io: No space left on device (os error 28)");
  EXPECT_TRUE(CoreProbe::allowed(*driver.scope).empty());
  const auto listed = driver.call("storage_locations")->text;
  EXPECT_NE(listed.find(R"("label":"usb")"), std::string::npos) << listed;
}

}  // namespace
}  // namespace tavex
