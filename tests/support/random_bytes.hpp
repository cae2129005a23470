#pragma once
// File contents for transfer tests: bytes without runs or patterns that a faulty transfer could
// reproduce by chance, the same for a seed in every run.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace tavex::test_support {

inline std::string random_bytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace tavex::test_support
