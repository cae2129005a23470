/*
 * Checks four pieces against tables of cases or fixed values: the built-in application context,
 * the semantic version check, the smoke switch and the XDG base folder rule.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include "app/smoke_mode.hpp"
#include "platform/os.hpp"

namespace tavex {
namespace {

TEST(AppConfigTest, TheContextCarriesTheBuiltInWindowAndGrant) {
  auto context = app::application_context();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->application_id, "org.tavex.macos");
  EXPECT_EQ(context->start_page, "/index.html");
  const auto& window = context->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Tavex");
  EXPECT_EQ(std::make_tuple(window.width, window.height, window.min_width, window.min_height),
            std::make_tuple(1280, 800, 900, 600));
  EXPECT_FALSE(window.visible_when_created);
  EXPECT_EQ(context->page_commands, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten"}));
}

TEST(AppConfigTest, SemanticVersions) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // Leading zeros are refused in the numeric core and in numeric pre-release parts, while a hyphen
  // inside a pre-release identifier is allowed. Empty parts and a dangling "-" or "+" fail.
  for (const Case& c : {Case{"1.3.0", true}, Case{"0.0.0", true}, Case{"10.20.30-rc.1+build.5", true},
                        Case{"1.0.0-alpha-1", true}, Case{"1.3", false}, Case{"1.3.0.0", false}, Case{"01.3.0", false},
                        Case{"1.3.0-01", false}, Case{"1.3.0-", false}, Case{"1.3.0+", false}, Case{"v1.3.0", false},
                        Case{"1..0", false}, Case{"1.3.0-a..b", false}, Case{"", false}}) {
    EXPECT_EQ(app::is_semantic_version(c.text), c.valid) << c.text;
  }
}

TEST(SmokeModeTest, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool smoke;
  };
  // The switch counts in any position, argv[0] included, but only as the exact text "--smoke".
  // Extra spaces, upper case, a single dash or "=value" all miss.
  for (Case c : {Case{{"tavex", "--smoke"}, true}, Case{{"tavex", "--smoke", "x"}, true}, Case{{"tavex", "a", "--smoke", "b"}, true},
                 Case{{"--smoke"}, true}, Case{{"tavex", "--smoke "}, false}, Case{{"tavex", "--SMOKE"}, false},
                 Case{{"tavex", "-smoke"}, false}, Case{{"tavex", "--smoke=1"}, false}, Case{{"tavex", " --smoke"}, false},
                 Case{{"tavex"}, false}}) {
    // c is a copy, so its strings can lend the mutable char pointers that argv needs.
    std::vector<char*> argv;
    for (std::string& arg : c.args) argv.push_back(arg.data());
    EXPECT_EQ(app::smoke_switch(argv), c.smoke) << ::testing::PrintToString(c.args);
  }
}

TEST(OsFoldersTest, XdgBaseFolderRule) {
  using platform::xdg_base_folder;
  // A set absolute value is used as it stands; otherwise the answer is the home folder joined with
  // the fallback suffix.
  EXPECT_EQ(xdg_base_folder("/x/data", "/home/u", ".local/share"), std::filesystem::path("/x/data"));
  EXPECT_EQ(xdg_base_folder(nullptr, "/home/u", ".local/share"), std::filesystem::path("/home/u/.local/share"));
  // A relative or empty value is not a base folder.
  EXPECT_EQ(xdg_base_folder("rel/data", "/home/u", ".cache"), std::filesystem::path("/home/u/.cache"));
  EXPECT_EQ(xdg_base_folder("", "/home/u", ".cache"), std::filesystem::path("/home/u/.cache"));
  // With no usable home, null or empty, there is no folder at all.
  EXPECT_EQ(xdg_base_folder(nullptr, nullptr, ".cache"), std::nullopt);
  EXPECT_EQ(xdg_base_folder(nullptr, "", ".cache"), std::nullopt);
}

}  // namespace
}  // namespace tavex
