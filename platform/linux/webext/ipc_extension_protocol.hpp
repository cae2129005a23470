#pragma once
// The user messages between the page's web extension (in the web process) and the shell's IPC
// channel (in the UI process), which carry the large byte commands of the page. Everything else
// the page calls goes over the "ipc" scheme.
//
// A call: the command, its request headers as (name, value) pairs, the JSON text of the arguments
// and whether the body is raw instead; a raw body is the one descriptor that the call carries, a
// memory file sealed with kBodySeals (so its bytes cannot change while the shell reads them).
// An answer: its kind, a text (the JSON
// value, or the rejection's whole text), bytes, and for a file answer the offset and length of
// the range that the extension reads itself from the one descriptor that the answer carries.

#include <fcntl.h>

#include <array>
#include <string_view>

namespace tavex::platform::ipc_extension {

inline constexpr char kCallMessage[] = "tavex-ipc-call";
inline constexpr char kCallFormat[] = "(sa(ss)ayb)";
inline constexpr int kBodySeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
inline constexpr char kAnswerFormat[] = "(ssaytt)";

inline constexpr char kAnswerJson[] = "json";
inline constexpr char kAnswerBytes[] = "bytes";
inline constexpr char kAnswerFile[] = "file";
inline constexpr char kAnswerRejected[] = "rejected";

// The commands that the extension carries.
inline constexpr std::array<std::string_view, 4> kCarriedCommands = {"part_read", "files_read", "part_write",
                                                                     "files_write"};

// The page's global through which the IPC script reaches the extension: an object with
// `commands` (the carried names) and `call(command, headers, body, resolve, reject)`, where
// headers is a flat array of names and values and body a JSON text or an ArrayBuffer.
inline constexpr char kPageGlobal[] = "__SHELL_IPC_EXTENSION__";

}  // namespace tavex::platform::ipc_extension
