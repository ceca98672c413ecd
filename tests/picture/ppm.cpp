/*
 * Turns the bytes of a binary PPM into a width, a height and raw samples, and loads whole files
 * into strings for that purpose. ParsePpm moves a single index through the magic, three decimal
 * numbers and the samples, and fills its output only once the header has passed.
 */
#include "ppm.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace picture_test {

bool ParsePpm(const std::string& bytes, Ppm& ppm) {
  std::size_t at = 2;
  if (bytes.compare(0, 2, "P6") != 0) return false;
  int numbers[3];
  for (int& number : numbers) {
    while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    if (at >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[at]))) return false;
    number = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      number = number * 10 + (bytes[at++] - '0');
  }
  if (numbers[2] != 255 || at >= bytes.size()) return false;
  ++at;  // the one blank after the maximum
  ppm.width = numbers[0];
  ppm.height = numbers[1];
  ppm.samples = bytes.substr(at);
  // The sample count must match exactly: a 2 by 1 picture needs 6 bytes, and 5 or 7 give false.
  return ppm.samples.size() == std::size_t{3} * ppm.width * ppm.height;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace picture_test
