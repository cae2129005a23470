// The built-in version text, alone in its file so that a build of the shell at another version
// is this file compiled again with another TAVEX_VERSION and one more link.

#include "core/shell/app_info.hpp"

namespace tavex {

const std::string_view kShellVersion = TAVEX_VERSION;

}  // namespace tavex
