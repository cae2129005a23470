#pragma once
// A bound on the garbage that the page's dead answer buffers leave in the web process.
//
// Why: JavaScriptCore frees a dead ArrayBuffer only in a full collection, and asks for one only
// after about 256 MiB of buffers were allocated in its cycle; the extension fills its buffers fast
// enough to reach that cap on every large read, so the web process grows by that much. Counting
// what the extension fills and collecting past kAnswerGarbageBound keeps it within the bound
// (plus a buffer in flight) however much the page reads.
//
// Threads: the web process's main thread, like the rest of the extension.

#include <webkit2/webkit-web-extension.h>

#include <cstddef>

namespace tavex::platform::ipc_extension {

// Measured with bench/part_io.py (1 GiB in 8 MiB pieces): a full collection of the page's heap
// takes about 2 ms, under a tenth of the time the extension takes to fill 32 MiB, and the
// buffers' memory stays reused within 40 MiB of where a read started; at 64 MiB the collections
// cost half as much for 32 MiB more held, at 16 MiB twice as much for 16 MiB less.
inline constexpr std::size_t kAnswerGarbageBound = 32 << 20;

// Called before the extension allocates an answer buffer of `size` bytes for the page: runs a
// full, synchronous collection first when kAnswerGarbageBound bytes were filled since the last
// one. Does nothing in a WebKit without that collection.
void before_answer_buffer(WebKitWebPage* page, std::size_t size);

}  // namespace tavex::platform::ipc_extension
