#pragma once
// What the GTK shell needs to build the application: its identity, the one window and the
// framework commands that the page may call. Plain data without GTK, so the application's
// built-in configuration can be written and tested without a display.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavex::platform::gtk {

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible_when_created = false;
  bool resizable = true;
  // Files dropped onto the web view reach the page.
  bool drag_and_drop = true;
  bool javascript = true;
  // The window icon: icon_size rows of icon_size RGBA pixels; none when empty.
  std::span<const uint8_t> icon_rgba;
  int icon_size = 0;
};

struct ShellSettings {
  // The GApplication identifier: one running instance per identifier on the session bus.
  std::string application_id;
  // The scheme that serves the embedded web files on host "localhost"; the page's origin.
  std::string app_scheme;
  // The page that the window opens, a key of the embedded table ("/index.html").
  std::string start_page;
  WindowSettings window;
  // The framework's own commands that pages of the application's origin may call.
  std::vector<std::string> page_commands;
  // The program and leading arguments that open an https URL; the URL is appended.
  std::vector<std::string> url_launcher;
  // Empty for the native folder picker. Otherwise (the end-to-end build) a program that answers
  // in its place: the first line of its output is the chosen folder, no output is a cancel, and
  // a run that fails is the picker's failure, with the program's error output as its text.
  std::string folder_picker;
  // The folder of the page's web extension, which carries the large byte commands; empty, or a
  // folder without it: the page calls over the ipc scheme alone.
  std::string web_extension_folder;
};

}  // namespace tavex::platform::gtk
