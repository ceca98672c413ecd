#include "picture/jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "picture/jpeg_limits.h"

namespace talvinor {
namespace {

static_assert(JPEG_LIB_VERSION == 62, "the encoder is written for libjpeg's interface version 62");
// The bitmap's rows are R, G, B samples, the order in which the libjpeg we
// build against reads JCS_RGB (its RGB_RED, RGB_GREEN, RGB_BLUE are fixed at
// 0, 1, 2); the tests check the colours of a decoded result.

constexpr int kQuality = 90;
constexpr std::size_t kOutputChunk = 16384;
// Rows handed to libjpeg per call: its largest block height.
constexpr int kRowsPerCall = 16;

// One compression and everything libjpeg's callbacks reach, found again
// through client_data, which libjpeg leaves alone.
struct Compressor {
  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // Destroying is safe at any state, even after a failed creation, as long as
  // the struct started zeroed.
  ~Compressor() { jpeg_destroy_compress(&info); }

  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  jpeg_destination_mgr destination{};
  std::jmp_buf trap{};
  TStream* output = nullptr;
  // A failure of the output stream, held while libjpeg's frames are left.
  std::exception_ptr output_failure;
  JOCTET buffer[kOutputChunk];
};

Compressor& Of(j_common_ptr info) { return *static_cast<Compressor*>(info->client_data); }
Compressor& Of(j_compress_ptr info) { return *static_cast<Compressor*>(info->client_data); }

// libjpeg calls this on a fatal error and must not get control back; leaving
// by longjmp to Compress keeps C++ unwinding out of libjpeg's C frames.
void ErrorExit(j_common_ptr info) { std::longjmp(Of(info).trap, 1); }

void OutputMessage(j_common_ptr) {}

void InitDestination(j_compress_ptr info) {
  Compressor& c = Of(info);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kOutputChunk;
}

// Appends count bytes of the buffer to the output. Write may throw; the
// failure is held and libjpeg is left the way its own errors leave it.
void Flush(Compressor& c, std::size_t count) {
  try {
    c.output->Write(c.buffer, count);
  } catch (...) {
    c.output_failure = std::current_exception();
  }
  if (c.output_failure) std::longjmp(c.trap, 1);
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  Compressor& c = Of(info);
  Flush(c, kOutputChunk);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  Compressor& c = Of(info);
  Flush(c, kOutputChunk - c.destination.free_in_buffer);
}

// The one frame that calls into libjpeg; setjmp marks it as the landing
// place of every error exit. It holds nothing with a destructor, so a longjmp
// out of libjpeg skips no clean-up; the compressor itself lives in the
// caller. Returns false when libjpeg stopped (its message code is then in
// c.error.msg_code) or the output failed (c.output_failure).
bool Compress(Compressor& c, const TBitmap& bitmap) {
  if (setjmp(c.trap) != 0) return false;

  c.info.err = jpeg_std_error(&c.error);
  c.error.error_exit = ErrorExit;
  c.error.output_message = OutputMessage;
  c.info.client_data = &c;
  jpeg_create_compress(&c.info);

  c.destination.init_destination = InitDestination;
  c.destination.empty_output_buffer = EmptyOutputBuffer;
  c.destination.term_destination = TermDestination;
  c.info.dest = &c.destination;

  c.info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  c.info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  c.info.input_components = 3;
  c.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, kQuality, TRUE);
  c.info.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&c.info, TRUE);

  JSAMPROW rows[kRowsPerCall];
  while (c.info.next_scanline < c.info.image_height) {
    const JDIMENSION first = c.info.next_scanline;
    JDIMENSION count = 0;
    for (; count < kRowsPerCall && first + count < c.info.image_height; ++count)
      // libjpeg only reads the rows; its interface just lacks the const.
      rows[count] = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(first + count)));
    jpeg_write_scanlines(&c.info, rows, count);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

void TJPEGImage::Assign(const TBitmap& bitmap) {
  bitmap_ = bitmap;
  data_.Clear();
  encoded_ = false;
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (bitmap_.Empty()) return;
  if (!encoded_) {
    data_.Clear();
    auto compressor = std::make_unique<Compressor>();
    compressor->output = &data_;
    if (!Compress(*compressor, bitmap_)) {
      data_.Clear();
      if (compressor->output_failure) std::rethrow_exception(compressor->output_failure);
      throw JPEGError(compressor->error.msg_code);
    }
    encoded_ = true;
  }
  stream.Write(data_.Memory(), static_cast<std::size_t>(data_.Size()));
}

}  // namespace talvinor
