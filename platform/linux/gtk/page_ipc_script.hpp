#pragma once
// The script that every page of the web view gets at document start: the IPC global
// `__SHELL_IPC__` with invoke(command, args, {headers}) → Promise, listen(event, handler) →
// Promise of an unlisten function, unlisten(event, id), and deliver(event, payload), through
// which the shell hands events to the page's listeners.
//
// A raw body (ArrayBuffer, a typed array or a Blob) is always sent as an ArrayBuffer: a Blob
// body would crash the web view's UI process. A byte answer resolves to an ArrayBuffer of exactly
// the announced length; a body of another length rejects the call with an io text.
//
// The commands that the web extension carries go through it when the page has its global (see
// webext/ipc_extension_protocol.hpp), with the same answers and rejections; every other call,
// and every call without it, goes over the ipc scheme.

#include <webkit2/webkit2.h>

#include <string_view>

namespace tavex::platform::gtk {

extern const std::string_view kPageIpcScript;

// A new content manager (the caller owns its reference) that gives the top frame of every page
// the script at document start.
WebKitUserContentManager* new_page_ipc_content();

}  // namespace tavex::platform::gtk
