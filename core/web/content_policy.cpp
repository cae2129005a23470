/*
 * Fills a page's nonce placeholders and builds its Content-Security-Policy header from a policy
 * text. The nonces that fill_nonces answers are what policy_header appends as "'nonce-N'" sources,
 * beside the build's script hashes and the page's inline hashes. random_nonce supplies nonce
 * values from the system's random device.
 */
#include "core/web/content_policy.hpp"

#include <fmt/format.h>

#include <random>

#include "core/text/split.hpp"

namespace tavex::web {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f";

// Splits on the blanks in kBlanks and skips runs of them, so " script-src  'self' " gives
// {"script-src", "'self'"}; an empty or blank-only text gives no words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = text.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    size_t end = text.find_first_of(kBlanks, at);
    out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return out;
}

}  // namespace

PageNonces fill_nonces(std::string& page, const std::function<uint64_t()>& next_nonce) {
  PageNonces nonces;
  std::string out;
  size_t at = 0;
  while (true) {
    size_t script = page.find(kScriptNoncePlaceholder, at);
    size_t style = page.find(kStyleNoncePlaceholder, at);
    // npos is the largest size_t, so min picks whichever placeholder comes first and is npos only
    // when neither is left.
    size_t next = std::min(script, style);
    if (next == std::string::npos) break;
    bool is_script = next == script;
    uint64_t nonce = next_nonce();
    (is_script ? nonces.scripts : nonces.styles).push_back(nonce);
    out.append(page, at, next - at);
    out += fmt::format("{}", nonce);
    // The search resumes just past the replaced placeholder, so a nonce's digits are never scanned
    // again.
    at = next + (is_script ? kScriptNoncePlaceholder.size() : kStyleNoncePlaceholder.size());
  }
  // at stays 0 only when no placeholder was found, so the page is left as it is and nothing is
  // copied; a placeholder at offset 0 still moves at past its length.
  if (at == 0) return nonces;
  out.append(page, at);
  page = std::move(out);
  return nonces;
}

std::string policy_header(std::string_view policy, std::span<const std::string_view> script_hashes,
                          std::span<const std::string_view> inline_hashes, const PageNonces& nonces) {
  std::string header;
  for (const std::string_view directive : split(policy, ';')) {
    std::vector<std::string_view> parts = words(directive);
    // Empty directives, such as the one after a trailing ";" or between ";;", are dropped rather
    // than written as blank names.
    if (parts.empty()) continue;
    std::vector<std::string> sources(parts.begin() + 1, parts.end());
    if (parts[0] == "script-src") {
      sources.insert(sources.end(), script_hashes.begin(), script_hashes.end());
      sources.insert(sources.end(), inline_hashes.begin(), inline_hashes.end());
      for (uint64_t nonce : nonces.scripts) sources.push_back(fmt::format("'nonce-{}'", nonce));
    } else if (parts[0] == "style-src") {
      for (uint64_t nonce : nonces.styles) sources.push_back(fmt::format("'nonce-{}'", nonce));
    }
    if (!header.empty()) header += "; ";
    header += parts[0];
    for (const std::string& source : sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

uint64_t random_nonce() {
  std::random_device source;
  // Two draws from random_device make the high and low halves of the result.
  return (static_cast<uint64_t>(source()) << 32) | source();
}

}  // namespace tavex::web
