#pragma once
// The content type of a served file: by the file name's extension, and by a look at the first
// bytes where the extension says nothing. Pure functions.

#include <string_view>

namespace tavex::web {

// "text/html", "text/javascript", "image/png", ... ; "application/octet-stream" when neither the
// extension nor the content tells.
std::string_view content_type(std::string_view file_name, std::string_view content);

// True for the names that are served as JavaScript (".js", ".mjs").
bool is_script(std::string_view file_name);

}  // namespace tavex::web
