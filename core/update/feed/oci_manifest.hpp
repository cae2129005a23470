#pragma once
// The parts of an OCI image manifest that the release feed reads. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::manifest {

struct Layer {
  std::string digest;
  std::string media_type;  // "" when absent
};

// The `layers` of an OCI manifest body ("struct OciManifest" of "struct Layer" records; no
// `layers` is an empty list). Json with the reader's message when the body does not match.
Result<std::vector<Layer>> read_layers(std::string_view body);

}  // namespace tavex::manifest
