#pragma once
// Finding the inline scripts of an HTML page, whose hashes the page's content policy must carry.
// A build-time reader: it follows the HTML rules that matter for script elements (comments,
// quoted attribute values, letter case of tag and attribute names), not the whole HTML grammar.

#include <string_view>
#include <vector>

namespace tavex::tools {

// The text of every script element without a "src" attribute, exactly as written, in page order.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace tavex::tools
