#pragma once
// The content-policy source that admits a script by its content.

#include <string>
#include <string_view>

namespace tavex::tools {

// "'sha256-" + the standard base64 (with padding) of the SHA-256 of the bytes + "'".
std::string policy_hash(std::string_view bytes);

}  // namespace tavex::tools
