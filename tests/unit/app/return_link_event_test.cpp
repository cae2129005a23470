#include "app/return_link_event.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_host.hpp"

namespace tavex::app {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

struct Opened {
  Events events;
  bool visible = false;
  bool focused = false;
};

Opened open(const std::vector<std::string>& urls) {
  FakeHost host;
  TaskRuntime tasks;
  AppHandle app(host, tasks);
  open_urls(app, urls);
  // Returns the events and the window flags as they stood once open_urls came back.
  return {host.events(), host.window_visible, host.window_focused};
}

TEST(ReturnLinkEventTest, EmitsEachAcceptedQueryInOrderAndRaisesTheWindow) {
  const Opened two = open({"tavex://auth/oidc?provider=example&code=abc", "tavex://auth/oidc?error=denied&provider=b"});
  // Each query is sent as a JSON string, exactly as it came after the "?" and in link order.
  EXPECT_EQ(two.events, (Events{{"auth://return", R"("provider=example&code=abc")"},
                                {"auth://return", R"("error=denied&provider=b")"}}));
  EXPECT_TRUE(two.visible);
  EXPECT_TRUE(two.focused);

  const Opened mixed = open({"tavex://auth/oidc?code=abc", "tavex://auth/oidc?provider=a%20b"});
  // The code-only query sends no event. The percent escape in the other is passed on undecoded.
  EXPECT_EQ(mixed.events, (Events{{"auth://return", R"("provider=a%20b")"}}));
}

TEST(ReturnLinkEventTest, SkippedLinksLeaveNoTrace) {
  const Opened none = open({"tavex://auth/other?provider=x", "tavex://auth/oidc?provider=x&state=s", ""});
  // No event was sent and the window was not raised, so rejected links leave no sign at all.
  EXPECT_TRUE(none.events.empty());
  EXPECT_FALSE(none.visible);
  EXPECT_FALSE(none.focused);
}

}  // namespace
}  // namespace tavex::app
