#pragma once
// The short WebM clip of tests/fixtures/make-media-clip (VP8 and Vorbis, a key frame every
// second), for tests that play stored media.

#include <chrono>
#include <filesystem>

namespace tavex::test_support {

inline constexpr std::chrono::seconds kClipLength{5};

// Writes the clip to `file`; the tool's output goes to `log`. Throws when the tool fails.
void make_media_clip(const std::filesystem::path& file, const std::filesystem::path& log);

}  // namespace tavex::test_support
