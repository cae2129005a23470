/*
 * Runs the secret commands through a command driver whose in-memory secret store can be preloaded
 * or made to fail. The tests check three things: stored bytes come back as lossy UTF-8 JSON, store
 * failures become io rejections, and bad arguments are refused before the store is reached.
 */
#include "app/commands/secret_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/command_driver.hpp"

namespace tavex {
namespace {

// Flattens an answer into one string so each check is a single comparison: "unhandled" when no
// command took the call, and a "rejected " prefix on rejections.
std::string answer_text(CommandDriver& driver, const std::string& name, const std::string& args) {
  const auto answer = driver.call(name, args);
  if (!answer) return "unhandled";
  return answer->kind == CallAnswer::Kind::Rejected ? "rejected " + answer->text : answer->text;
}

TEST(SecretCommandsTest, StoredBytesAreReadAsLossyUtf8) {
  CommandDriver driver;
  driver.secrets->items["refresh:a"] = "ok\xff\xc3(";
  // The invalid bytes do not fail the call. Each bad sequence becomes one replacement character,
  // and the valid text around it is kept.
  EXPECT_EQ(answer_text(driver, "secret_get", R"({"name":"refresh:a"})"), "\"ok\xef\xbf\xbd\xef\xbf\xbd(\"");
}

TEST(SecretCommandsTest, StoreFailuresAreIoWithTheServiceMessageOnly) {
  CommandDriver driver;
  driver.secrets->failure = "The name org.freedesktop.secrets was not provided by any .service files";
  // The store's message follows the io: prefix with nothing added, and get, set and delete all
  // report it the same way.
  const std::string rejection = "rejected io: " + *driver.secrets->failure;
  EXPECT_EQ(answer_text(driver, "secret_get", R"({"name":"device:a"})"), rejection);
  EXPECT_EQ(answer_text(driver, "secret_set", R"({"name":"device:a","value":"s3cret"})"), rejection);
  EXPECT_EQ(answer_text(driver, "secret_delete", R"({"name":"device:a"})"), rejection);
}

TEST(SecretCommandsTest, ArgumentsAreCheckedByTheCommandLayer) {
  CommandDriver driver;
  EXPECT_EQ(answer_text(driver, "secret_set", R"({"name":"a"})"), "rejected command secret_set missing required key value");
  EXPECT_EQ(answer_text(driver, "secret_get", R"({"name":5})"),
            "rejected invalid args `name` for command `secret_get`: invalid type: integer `5`, expected a string");
  // Neither rejected call reached the store, so it is still empty.
  EXPECT_TRUE(driver.secrets->items.empty());
}

}  // namespace
}  // namespace tavex
