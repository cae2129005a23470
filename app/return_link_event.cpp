#include "app/return_link_event.hpp"

#include "core/base/json_record.hpp"
#include "core/shell/return_link.hpp"

namespace tavex::app {

void open_urls(AppHandle& app, std::span<const std::string> urls) {
  for (const std::string& url : urls) {
    const auto query = return_link::accepted_query(url);
    if (!query) continue;
    // The query is ASCII by the link rules, so writing it cannot fail.
    if (auto payload = json::dump_compact(json::Ordered(std::string(*query)))) app.host().emit(kAuthReturnEvent, std::move(*payload));
    app.host().show_window();
    app.host().focus_window();
  }
}

}  // namespace tavex::app
