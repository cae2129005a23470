#pragma once
// The raw header blocks of a tar stream, read where the tar reader cannot tell: it reports rare
// kinds (contiguous files, unknown type bytes) as regular files and folds a pax global header
// into the member after it. Pure functions of their input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavex::update {

struct RawMemberHeader {
  char type = 0;     // the type byte of the member's own header ('0', '5', '7', ...)
  std::string name;  // the name in that header, without the long-name records before it
};

// The header of the member whose records begin at `position` (the tar reader's header
// position): the first header that is not a pax extended header ('x') or a GNU long name or
// link ('L', 'K'), or a pax global header ('g') met on the way, which is a member of its own.
// nullopt when the records do not fit in the stream.
std::optional<RawMemberHeader> raw_member_header(std::string_view tar_stream, uint64_t position);

}  // namespace tavex::update
