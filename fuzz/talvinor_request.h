#pragma once
// One whole request served in process by a fresh application with a fresh
// web module, as the program serves it, with the answer collected in memory.
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

struct TAnswer {
  std::string Bytes;
  // Whether the request named a protocol, so that the answer has a header
  // block; without one the answer is the bare body.
  bool WithHeader = false;
};

// Serves the request of environment (the first pair of a name counts) and
// body; checks the answer's shape when it has a header block.
TAnswer ServeTalvinor(std::vector<std::pair<std::string, std::string>> environment, std::string body);

}  // namespace fuzz
