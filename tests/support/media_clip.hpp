#pragma once
// A short WebM clip (VP8 video, Vorbis audio, a key frame every second) made with GStreamer's
// own tools, for tests that play stored media.

#include <chrono>
#include <filesystem>

namespace tavex::test_support {

inline constexpr std::chrono::seconds kClipLength{5};

// Writes the clip to `file`; the tool's output goes to `log`. Throws when the tool fails.
void make_media_clip(const std::filesystem::path& file, const std::filesystem::path& log);

}  // namespace tavex::test_support
