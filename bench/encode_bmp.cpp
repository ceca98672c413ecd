// encode_bmp FILE: decodes the BMP file FILE and writes it to standard output
// as JPEG, the way the picture endpoint converts a stored picture. For timing
// the picture code against cjpeg on the same picture.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "picture/bitmap.h"
#include "picture/jpeg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.bmp > FILE.jpg\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<char> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  if (!in || !in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  try {
    talvinor::TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size());
    stream.SetPosition(0);
    talvinor::TJPEGImage jpeg;
    {
      talvinor::TBitmap bitmap;
      bitmap.LoadFromStream(stream);
      jpeg.Assign(bitmap);
    }
    stream.Clear();
    jpeg.SaveToStream(stream);
    const auto* data = stream.Memory();
    for (auto left = static_cast<std::size_t>(stream.Size()); left > 0;) {
      const ssize_t written = write(STDOUT_FILENO, data, left);
      if (written <= 0) return 1;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  } catch (const talvinor::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
