#pragma once
// Reads binary PPM (P6, 8-bit samples) pictures: the corpus references and
// djpeg's output.
#include <cstdint>
#include <string>

namespace picture_test {

struct Ppm {
  int width = 0;
  int height = 0;
  std::string samples;  // R, G, B, rows top-down
};

// Parses a P6 picture; false when the bytes are not one.
bool ParsePpm(const std::string& bytes, Ppm& ppm);

// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace picture_test
