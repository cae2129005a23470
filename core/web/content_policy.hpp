#pragma once
// The content security policy of the pages served from the embedded files, and the header built
// from it for one page: the build's script hashes, the page's inline-script hashes and a fresh
// nonce for each nonce placeholder in the page. Pure functions, apart from random_nonce().

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavex::web {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' https: data: blob: asset: "
    "http://asset.localhost; media-src 'self' https: blob: asset: http://asset.localhost; connect-src 'self' "
    "https: wss: ipc: http://ipc.localhost; font-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'self'";

// Texts a page may carry (typically in a nonce attribute) to be given a fresh nonce per response.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TAVEX_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TAVEX_STYLE_NONCE__";

struct PageNonces {
  std::vector<uint64_t> scripts;
  std::vector<uint64_t> styles;
};

// Replaces every placeholder occurrence in the page with the decimal text of its own value from
// `next_nonce` and answers the values used, in page order.
PageNonces fill_nonces(std::string& page, const std::function<uint64_t()>& next_nonce);

// The policy's directives joined by "; ", each as its name and its sources separated by blanks;
// script-src gains the script hashes, the inline hashes and "'nonce-N'" per script nonce,
// style-src gains "'nonce-N'" per style nonce.
std::string policy_header(std::string_view policy, std::span<const std::string_view> script_hashes,
                          std::span<const std::string_view> inline_hashes, const PageNonces& nonces);

// Eight random bytes from the system's source, read as an unsigned 64-bit number.
uint64_t random_nonce();

}  // namespace tavex::web
