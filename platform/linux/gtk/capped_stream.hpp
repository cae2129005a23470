#pragma once
// The body of every answer on the web view's custom schemes: a pollable GInputStream whose reads
// never return more than kInlineReadBytes, over bytes held in memory or over a range of an open
// file.
//
// Why the cap: WebKit reads a scheme answer in blocks and sends each block to the web process in
// one IPC message. A block small enough travels inside the message; a larger one gets a shared
// memory segment of its own (created, mapped, unmapped per block), whose unmapping flushes the
// TLB of every CPU and costs several times the copy. Why pollable: WebKit then reads the stream
// on its own thread as fast as the web process takes the blocks, instead of one worker hop per
// block. A WebKit whose inline limit differs only makes the answers slower, never different.
//
// Why a file is read ahead (file_read_ahead.hpp): WebKit reads a pollable stream on the main
// thread, so a read of the disk inside the stream's read would hold the window for as long as
// the disk takes. Over a file the stream is readable only while the worker has bytes buffered.
//
// Threads: a stream is read by one thread at a time (WebKit's); it owns what it reads.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>

#include "core/base/unique_fd.hpp"

namespace tavex::platform::gtk {

// The most that one read returns: below WebKit's 4 KiB inline message limit, with room for the
// message's own fields.
inline constexpr size_t kInlineReadBytes = 4000;

// A stream over the bytes; it keeps a reference to them.
GInputStream* capped_stream_new_from_bytes(GBytes* bytes);

// A stream over `length` bytes of the open file from `offset` on, read ahead by a file-work
// thread; it owns the descriptor. A file that ends early ends the stream early; a failed read
// fails the read that reaches it.
GInputStream* capped_stream_new_from_file(UniqueFd file, uint64_t offset, uint64_t length);

}  // namespace tavex::platform::gtk
