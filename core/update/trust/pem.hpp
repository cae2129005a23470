#pragma once
// PEM blocks of RFC 7468 labelled PUBLIC KEY: the collector that finds them in the signing-key
// text, and the strict decoder of one block. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::sig {

// The PUBLIC KEY blocks of the text in order, each as its trimmed lines (begin line, body,
// end line) ending in line feeds. Lines end at line feeds and lose White_Space at both ends;
// a begin line drops a block still open, an end line without an open block is skipped, lines
// outside a block are skipped, and a block never closed is lost.
std::vector<std::string> collect_public_key_blocks(std::string_view text);

// The DER bytes of one collected block, or a signature error whose text says why it is not a
// strict block:
// exactly the begin line, one or more base64 lines and the end line, each ending in a line
// feed; no header lines; every base64 line but the last of 64 symbols, the last of 1 to 64;
// the body strict padded base64.
Result<std::string> decode_public_key_block(std::string_view block);

}  // namespace tavex::sig
