#pragma once
// The media element's side of the asset broker: asks the running shell for an open descriptor
// of the file behind an "asset://localhost/" address. The element never opens such a file
// itself, so the shell's asset scope stays the one authority over what the page can load.
//
// Linux only: the broker listens on an abstract AF_UNIX socket (SOCK_SEQPACKET) whose name the
// shell passes to its child processes in TAVEX_ASSET_BROKER. One request per connection: the
// address as one message; the answer "ok" with the descriptor attached (SCM_RIGHTS), or the
// refusal's text without one. Free of GLib and of the shell library's compiled code (it uses
// only the inline parts of the error and descriptor headers), so that the element can carry it.
// Any thread may call it.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex::platform {

inline constexpr char kAssetBrokerVariable[] = "TAVEX_ASSET_BROKER";
// The longest address that the broker reads; a longer one is refused.
inline constexpr size_t kMaxAssetAddress = 16 * 1024;
inline constexpr std::string_view kAssetGranted = "ok";

// The descriptor (open for reading) of the file at `address`, or an io error whose text says
// why there is none: the broker's refusal ("refused: outside the asset scope", ...) or the
// failure to reach it.
Result<UniqueFd> request_asset_file(std::string_view socket_name, std::string_view address);

}  // namespace tavex::platform
