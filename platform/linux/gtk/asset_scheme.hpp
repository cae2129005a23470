#pragma once
// The web view's "asset" scheme: "asset://localhost/" addresses of local files, answered from the
// asset scope with Range support (core/asset_serving). The body is read ahead from the open file
// as WebKit takes it, so a large media file is never held in memory.
//
// Threads: registered and asked on the main thread, which never touches the disk for an answer:
// the file is opened, its type sniffed and its body read as file work (file_work.hpp), and the
// request finished on the main thread. The scope may change from any thread.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "core/web/asset_scope.hpp"

namespace tavex::platform::gtk {

inline constexpr char kAssetScheme[] = "asset";

// Registers the scheme on the context, as secure and CORS-enabled so that the page at `origin`
// ("scheme://localhost") can fetch from it; every answer allows that origin.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetScope> scope, std::string origin);

}  // namespace tavex::platform::gtk
