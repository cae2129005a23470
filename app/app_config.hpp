#pragma once
// The built-in application configuration: the identity, the one window "main", the page's
// permissions and the web-view settings that the GTK shell builds the application from. The
// shell reads no configuration file; everything here is compiled in.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/shell_settings.hpp"

namespace tavex::app {

inline constexpr std::string_view kProductName = "Tavex";
inline constexpr std::string_view kIdentifier = "org.tavex.macos";
inline constexpr std::string_view kPackageName = "tavex-macos";
inline constexpr std::string_view kPackageDescription = "The Tavex desktop application";
inline constexpr std::string_view kMainWindowLabel = "main";
// The scheme that serves the embedded web files: the page's origin is "app://localhost".
inline constexpr std::string_view kAppScheme = "app";

// The default window icon: kWindowIconSize rows of kWindowIconSize RGBA pixels.
inline constexpr int kWindowIconSize = 32;
std::span<const uint8_t> window_icon_rgba();

// The application context, created once at start. Fails when the built-in version is not a
// semantic version (which "1.3.0" always is).
Result<platform::gtk::ShellSettings> application_context();

// True when the text is a semantic version: MAJOR.MINOR.PATCH without leading zeros, then an
// optional "-" pre-release and "+" build metadata of dot-separated [0-9A-Za-z-] identifiers.
bool is_semantic_version(std::string_view text);

}  // namespace tavex::app
