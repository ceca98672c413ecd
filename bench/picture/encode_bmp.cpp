// encode_bmp FILE: writes the BMP file FILE to standard output as JPEG, the
// way the picture endpoint converts a stored picture: the file's bytes go
// into one memory stream, as the stored value does, and WriteBMPAsJPEG
// hands their rows to the encoder, whose bytes go into a second stream. For
// timing the picture code against cjpeg on the same picture.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "picture/jpeg.h"

namespace {

// Appends the file's bytes to the stream, mapped rather than read, so they
// are copied once, into the stream.
bool ReadInto(const char* path, talvinor::TStream& stream) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ok = bytes != MAP_FAILED;
    if (ok) {
      stream.Write(bytes, size);
      munmap(bytes, size);
    }
  }
  close(fd);
  return ok;
}

bool WriteAll(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.bmp > FILE.jpg\n", argv[0]);
    return 2;
  }
  try {
    talvinor::TMemoryStream stream;
    if (!ReadInto(argv[1], stream)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
      return 1;
    }
    stream.SetPosition(0);
    talvinor::TMemoryStream jpeg;
    talvinor::WriteBMPAsJPEG(stream, jpeg);
    if (!WriteAll(jpeg.Memory(), static_cast<std::size_t>(jpeg.Size()))) return 1;
  } catch (const talvinor::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
