#pragma once
// The strict standard base64 of the signature and key texts: the RFC 4648 alphabet with "+"
// and "/", padding required, nothing else accepted. Pure functions.

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::sig {

// The decoded bytes, or a signature error whose text describes the first fault: "invalid symbol {byte} at offset
// {offset}" (also for "=" before the final padding, white space and the URL-safe symbols),
// "invalid length" (a last group of one symbol), "invalid padding" (a length, padding
// included, that is not a multiple of 4, or the wrong count of "="), or "invalid last symbol
// {byte} at offset {offset}" (bits that carry no data are not zero). The empty text decodes
// to no bytes.
Result<std::string> decode_base64(std::string_view text);

}  // namespace tavex::sig
