#include "tests/support/media_clip.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace tavex::test_support {

void make_media_clip(const std::filesystem::path& file, const std::filesystem::path& log) {
  constexpr int kFrameRate = 30;
  constexpr int kSampleRate = 44100;
  constexpr int kSamplesPerBuffer = 1050;  // 42 buffers a second
  const auto seconds = static_cast<int>(kClipLength.count());
  const std::vector<std::string> command = {
      "gst-launch-1.0", "-q", "webmmux", "name=mux", "!", "filesink", "location=" + file.string(),
      "videotestsrc", "num-buffers=" + std::to_string(seconds * kFrameRate), "!",
      "video/x-raw,width=160,height=120,framerate=" + std::to_string(kFrameRate) + "/1", "!", "vp8enc", "deadline=1",
      "keyframe-max-dist=" + std::to_string(kFrameRate), "!", "queue", "!", "mux.",
      "audiotestsrc", "num-buffers=" + std::to_string(seconds * kSampleRate / kSamplesPerBuffer),
      "samplesperbuffer=" + std::to_string(kSamplesPerBuffer), "!", "audio/x-raw,rate=" + std::to_string(kSampleRate), "!",
      "audioconvert", "!", "vorbisenc", "!", "queue", "!", "mux."};
  if (run_command(command, log) != 0) throw std::runtime_error("gst-launch-1.0 could not make the test clip");
}

}  // namespace tavex::test_support
