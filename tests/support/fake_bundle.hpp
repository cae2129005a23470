#pragma once
// Application bundles for tests of the apply and the restore: Contents/MacOS/tavex is a small
// shell script, and Contents/label names the bundle so that a test sees which one is where.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/file_bytes.hpp"

namespace tavex::test_support {

// Makes the bundle with its label and a program that runs `script` under /bin/sh.
inline void make_fake_bundle(const std::filesystem::path& bundle, std::string_view label, std::string_view script = "") {
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  put_file_bytes(bundle / "Contents/label", label);
  const std::filesystem::path program = bundle / "Contents/MacOS/tavex";
  put_file_bytes(program, "#!/bin/sh\n" + std::string(script) + "\n");
  ::chmod(program.c_str(), 0755);
}

// The bundle's label; empty when there is no bundle there.
inline std::string bundle_label(const std::filesystem::path& bundle) { return file_bytes(bundle / "Contents/label"); }

}  // namespace tavex::test_support
