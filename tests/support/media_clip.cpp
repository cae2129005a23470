/*
 * Makes the clip by running the fixtures' make-media-clip tool on `file` through run_command, with
 * its default 60-second limit; a nonzero status becomes an exception.
 */
#include "tests/support/media_clip.hpp"

#include <stdexcept>

#include "tests/support/child_process.hpp"

namespace tavex::test_support {

void make_media_clip(const std::filesystem::path& file, const std::filesystem::path& log) {
  const std::filesystem::path tool = std::filesystem::path(TAVEX_TEST_FIXTURES) / "make-media-clip";
  if (run_command({tool.string(), file.string()}, log) != 0) throw std::runtime_error("the test clip could not be made");
}

}  // namespace tavex::test_support
