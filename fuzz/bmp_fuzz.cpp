// Feeds arbitrary bytes to the BMP decoder, as a stored picture's bytes reach
// it, and encodes what decodes. Besides the sanitizers' findings, a failure
// with any message but the decoder's four is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "picture/bitmap.h"
#include "picture/jpeg.h"

namespace {

// Encoding is libjpeg's work, not the decoder's; small pictures keep the
// runs fast while still checking that every decoded picture encodes.
constexpr std::int64_t kEncodedPixels = 1 << 16;

bool Expected(const std::string& message) {
  return message == "Stream read error" || message == "Bitmap image is not valid" || message == "Out of memory" ||
         message == "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvinor::TMemoryStream stream;
  stream.Write(data, size);
  stream.SetPosition(0);
  try {
    talvinor::TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    if (bitmap.Empty() || std::int64_t{bitmap.Width()} * bitmap.Height() > kEncodedPixels) return 0;
    talvinor::TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    stream.Clear();
    jpeg.SaveToStream(stream);
    if (stream.Size() < 4 || stream.Memory()[0] != 0xFF || stream.Memory()[1] != 0xD8) std::abort();
  } catch (const talvinor::Exception& e) {
    if (!Expected(e.Message())) std::abort();
  }
  return 0;
}
