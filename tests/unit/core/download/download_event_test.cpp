#include "core/download/download_event.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_host.hpp"

namespace tavex::download {
namespace {

TEST(DownloadEventTest, WritesTheMembersOfEachKindInOrder) {
  const struct {
    DownloadEvent event;
    const char* text;
  } cases[] = {
      {DownloadEvent::progress("k", 1, 2, 3), R"({"kind":"progress","key":"k","bytes":1,"stored":2,"size":3})"},
      {DownloadEvent::restarted("k"), R"({"kind":"restarted","key":"k"})"},
      {DownloadEvent::done("k", 2, 0), R"({"kind":"done","key":"k","stored":2,"size":0})"},
      {DownloadEvent::paused("k", 4), R"({"kind":"paused","key":"k","stored":4})"},
      {DownloadEvent::failed("k", "HTTP 416", 416), R"({"kind":"failed","key":"k","reason":"HTTP 416","status":416})"},
  };
  // FakeHost records each emitted event as a channel and payload pair, in the order of emission.
  FakeHost host;
  for (const auto& c : cases) emit_event(host, c.event);
  ASSERT_EQ(host.events().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(host.events()[i].first, "download://event");
    // Payloads are compared as exact text, so member order and spacing matter, not just the
    // values.
    EXPECT_EQ(host.events()[i].second, cases[i].text);
  }
}

}  // namespace
}  // namespace tavex::download
