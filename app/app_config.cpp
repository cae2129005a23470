#include "app/app_config.hpp"

#include <fmt/format.h>

#include "core/shell/app_info.hpp"
#include "core/text/split.hpp"

namespace tavex::app {
namespace {

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Dot-separated non-empty identifiers; numeric ones without leading zeros when `numeric_rule`.
bool identifiers(std::string_view text, bool numeric_rule) {
  for (const std::string_view piece : split(text, '.')) {
    if (piece.empty()) return false;
    bool digits = true;
    for (char c : piece) {
      if (!identifier_char(c)) return false;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_rule && digits && piece.size() > 1 && piece.front() == '0') return false;
  }
  return true;
}

}  // namespace

bool is_semantic_version(std::string_view text) {
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return false;
    text = text.substr(0, plus);
  }
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    if (!identifiers(text.substr(dash + 1), true)) return false;
    text = text.substr(0, dash);
  }
  // MAJOR.MINOR.PATCH: three numbers, none with a leading zero.
  const std::vector<std::string_view> numbers = split(text, '.');
  if (numbers.size() != 3) return false;
  for (const std::string_view piece : numbers) {
    if (piece.empty() || (piece.size() > 1 && piece.front() == '0')) return false;
    for (char c : piece)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<platform::gtk::ShellSettings> application_context() {
  if (!is_semantic_version(kShellVersion))
    return fail(Error::io_message(fmt::format("the version {} is not a semantic version", kShellVersion)));
  platform::gtk::ShellSettings settings;
  settings.application_id = std::string(kIdentifier);
  settings.app_scheme = std::string(kAppScheme);
  settings.start_page = "/index.html";
  // Zoom keyboard shortcuts stay off: the web view binds no zoom keys and the shell adds none.
  settings.window = {
      .label = std::string(kMainWindowLabel),
      .title = std::string(kProductName),
      .width = 1280,
      .height = 800,
      .min_width = 900,
      .min_height = 600,
      .visible_when_created = false,
      .resizable = true,
      .drag_and_drop = true,
      .javascript = true,
      .icon_rgba = window_icon_rgba(),
      .icon_size = kWindowIconSize,
  };
  // Of the framework's own commands the page needs only the event subscription.
  settings.page_commands = {"plugin:event|listen", "plugin:event|unlisten"};
  settings.url_launcher = {"xdg-open"};
  return settings;
}

}  // namespace tavex::app
