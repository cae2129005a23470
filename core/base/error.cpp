/*
 * Turns Error values into text: os_error_text joins the system's message with the number,
 * code_text gives the code's short name, and display gives the reason shown to the page.
 * error_from_io maps ENOSPC to NoSpace and any other error number to Io, for code that writes file
 * contents.
 */
#include "core/base/error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace tavex {

std::string os_error_text(int os_errno) {
  char buffer[256];
  // GNU strerror_r may answer a static text instead of filling the buffer.
  const char* text = strerror_r(os_errno, buffer, sizeof buffer);
  // E.g. io(ENOENT) carries "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", text, os_errno);
}

Error Error::io(int os_errno) { return {ErrorCode::Io, os_error_text(os_errno), os_errno}; }

Error Error::last_io() { return io(errno); }

std::string_view Error::code_text() const {
  switch (code_) {
    case ErrorCode::Refused: return "refused";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::NoSpace: return "no_space";
    case ErrorCode::Integrity: return "integrity";
    case ErrorCode::Http: return "http";
    case ErrorCode::Signature: return "signature";
    case ErrorCode::Io: return "io";
    case ErrorCode::Json: return "json";
  }
  // Reached only for a value outside the enum's named codes.
  return "io";
}

std::string Error::display() const {
  switch (code_) {
    case ErrorCode::Refused: return "refused: " + text_;
    case ErrorCode::NotFound: return "not found: " + text_;
    // no_space() leaves the text empty, so the fixed sentence is the whole reason.
    case ErrorCode::NoSpace: return "no space left on the volume";
    case ErrorCode::Integrity: return "integrity: " + text_;
    case ErrorCode::Http: return "http: " + text_;
    case ErrorCode::Signature: return "signature: " + text_;
    case ErrorCode::Io:
    // Io and Json texts are already complete descriptions and get no prefix.
    case ErrorCode::Json: return text_;
  }
  return text_;
}

Error error_from_io(int os_errno) { return os_errno == ENOSPC ? Error::no_space() : Error::io(os_errno); }

Error last_content_io() { return error_from_io(errno); }

std::string command_error(const Error& error) { return fmt::format("{}: {}", error.code_text(), error.display()); }

}  // namespace tavex
