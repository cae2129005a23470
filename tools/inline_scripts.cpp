/*
 * Scans the page for "<script" start tags outside HTML comments, reads each tag's attributes to
 * find where its body starts and whether it has "src", and takes the body up to the next
 * "</script" in any letter case. The answers are views into html, which must outlive them; an
 * unclosed comment or start tag stops the scan.
 */
#include "tools/inline_scripts.hpp"

#include "core/text/ascii.hpp"

namespace tavex::tools {
namespace {

constexpr std::string_view kSpace = " \t\n\f\r";

// Answers the first position from at where the word begins in any letter case, or npos.
size_t find_lower(std::string_view text, size_t at, std::string_view lower_word) {
  for (; at < text.size(); ++at) {
    if (starts_with_ignoring_ascii_case(text.substr(at), lower_word)) return at;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return kSpace.find(c) != std::string_view::npos; }

// Reads the attributes of a start tag from just after its name; answers the position after ">"
// (or npos when the tag does not end) and whether one of them is named "src".
size_t read_attributes(std::string_view html, size_t at, bool& has_src) {
  has_src = false;
  while (at < html.size()) {
    char c = html[at];
    if (c == '>') return at + 1;
    if (is_space(c) || c == '/') {
      ++at;
      continue;
    }
    size_t name_start = at;
    while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') ++at;
    std::string_view name = html.substr(name_start, at - name_start);
    if (equals_ignoring_ascii_case(name, "src")) has_src = true;
    while (at < html.size() && is_space(html[at])) ++at;
    // A name with no "=" has no value; the loop resumes at the next character.
    if (at >= html.size() || html[at] != '=') continue;
    ++at;
    while (at < html.size() && is_space(html[at])) ++at;
    // A quoted value may hold ">" or spaces, so only its matching quote ends it; an unclosed quote
    // means the tag never ends.
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
      size_t close = html.find(html[at], at + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      at = close + 1;
    } else {
      while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  size_t at = 0;
  while (at < html.size()) {
    size_t open = html.find('<', at);
    if (open == std::string_view::npos) break;
    if (html.substr(open).starts_with("<!--")) {
      size_t close = html.find("-->", open + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    // Seven is the length of "<script"; the next character must end the name, so "<scripts" or a
    // cut-off "<script" is skipped.
    size_t after_name = open + 7;
    if (!starts_with_ignoring_ascii_case(html.substr(open), "<script") || after_name >= html.size() ||
        !(is_space(html[after_name]) || html[after_name] == '>' || html[after_name] == '/')) {
      at = open + 1;
      continue;
    }
    bool has_src = false;
    size_t body = read_attributes(html, after_name, has_src);
    if (body == std::string_view::npos) break;
    size_t end = find_lower(html, body, "</script");
    // A script never closed runs to the end of the page.
    if (end == std::string_view::npos) end = html.size();
    if (!has_src) scripts.push_back(html.substr(body, end - body));
    at = end;
  }
  return scripts;
}

}  // namespace tavex::tools
