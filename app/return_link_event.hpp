#pragma once
// The run event by which the system hands the application the URLs it opens: each accepted
// sign-in return link goes to the page as "auth://return" and brings the window to the front.
// Main thread only.

#include <span>
#include <string>

#include "app/app_handle.hpp"

namespace tavex::app {

inline constexpr std::string_view kAuthReturnEvent = "auth://return";

// Handles the URLs in the order given, each on its own; a link that breaks a rule is skipped
// without a trace. Needs no managed state.
void open_urls(AppHandle& app, std::span<const std::string> urls);

}  // namespace tavex::app
