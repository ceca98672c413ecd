#include "picture/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "picture/jpeg_limits.h"

namespace talvinor {
namespace {

static_assert(JPEG_LIB_VERSION == 62, "the encoder is written for libjpeg's interface version 62");
// The bitmap's rows are R, G, B samples, the order in which the libjpeg we
// build against reads JCS_RGB (its RGB_RED, RGB_GREEN, RGB_BLUE are fixed at
// 0, 1, 2); the tests check the colours of a decoded result.

constexpr int kQuality = 90;
// Room for the markers and tables before the first compressed byte.
constexpr std::size_t kTablesSize = 1024;
// Rows handed to libjpeg per call: its largest block height.
constexpr int kRowsPerCall = 16;

// One compression and everything libjpeg's callbacks reach, found again
// through client_data, which libjpeg leaves alone. libjpeg writes the JPEG
// bytes straight into `output`, which grows as they come.
struct Compressor {
  explicit Compressor(std::size_t expected) : expected_size(expected) {}
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // Destroying is safe at any state, even after a failed creation, as long as
  // the struct started zeroed.
  ~Compressor() { jpeg_destroy_compress(&info); }

  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  jpeg_destination_mgr destination{};
  std::jmp_buf trap{};
  TJPEGImage::TEncodedBytes output;
  std::size_t expected_size;  // the output's first room
  // A failure to get output memory, held while libjpeg's frames are left.
  std::exception_ptr output_failure;
};

// The compression that a libjpeg callback is called for.
Compressor& CompressorOf(j_common_ptr info) { return *static_cast<Compressor*>(info->client_data); }
Compressor& CompressorOf(j_compress_ptr info) { return *static_cast<Compressor*>(info->client_data); }

// libjpeg calls this on a fatal error and must not get control back; leaving
// by longjmp to Compress keeps C++ unwinding out of libjpeg's C frames.
void ErrorExit(j_common_ptr info) { std::longjmp(CompressorOf(info).trap, 1); }

void OutputMessage(j_common_ptr) {}

// Gives libjpeg the output memory past the bytes it has written, with room
// for capacity bytes in all. Memory that is reserved but never written costs
// no page of RAM, so the first guess may be generous.
void Provide(Compressor& c, std::size_t capacity) {
  try {
    c.output.Reserve(capacity);
  } catch (...) {
    c.output_failure = std::current_exception();
  }
  // Out of the handler first: a longjmp must not skip the end of a catch.
  if (c.output_failure) std::longjmp(c.trap, 1);
  c.destination.next_output_byte = c.output.Data() + c.output.Size();
  c.destination.free_in_buffer = capacity - c.output.Size();
}

void InitDestination(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  Provide(c, c.expected_size);
}

// Called when the memory is full: all of it holds JPEG bytes.
boolean EmptyOutputBuffer(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  c.output.Resize(c.output.Capacity());
  Provide(c, 2 * c.output.Capacity());
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  c.output.Resize(c.output.Capacity() - c.destination.free_in_buffer);
}

// The one frame that calls into libjpeg; setjmp marks it as the landing
// place of every error exit. It holds nothing with a destructor, so a longjmp
// out of libjpeg skips no clean-up; the compressor itself lives in the
// caller. Returns false when libjpeg stopped (its message code is then in
// c.error.msg_code) or the output memory could not be had (c.output_failure).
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

void TJPEGImage::TEncodedBytes::Free::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

void TJPEGImage::TEncodedBytes::Reserve(std::size_t capacity) {
  if (capacity == capacity_) return;
  if (capacity == 0) return Clear();
  // realloc keeps the bytes and, at the heap's end, often the place too.
  auto* moved = static_cast<std::uint8_t*>(std::realloc(data_.get(), capacity));
  if (moved == nullptr) throw EOutOfMemory("Out of memory");
  static_cast<void>(data_.release());
  data_.reset(moved);
  capacity_ = capacity;
  size_ = std::min(size_, capacity);
}

void TJPEGImage::TEncodedBytes::Resize(std::size_t size) {
  if (size > capacity_) Reserve(size);
  size_ = size;
}

void TJPEGImage::TEncodedBytes::Clear() noexcept {
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

void TJPEGImage::Assign(const TBitmap& bitmap) {
  bitmap_ = bitmap;
  data_.Clear();
  encoded_ = false;
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (bitmap_.Empty()) return;
  if (!encoded_) {
    data_.Clear();
    // A quarter of a byte per sample, past the tables, holds the JPEG of most
    // pictures at this quality; the memory grows for the others.
    const std::size_t samples = bitmap_.RowStride() * static_cast<std::size_t>(bitmap_.Height());
    Compressor compressor(kTablesSize + samples / 4);
    if (!Compress(compressor, bitmap_)) {
      if (compressor.output_failure) std::rethrow_exception(compressor.output_failure);
      throw JPEGError(compressor.error.msg_code);
    }
    data_ = std::move(compressor.output);
    encoded_ = true;
  }
  stream.Write(data_.Data(), data_.Size());
}

}  // namespace talvinor
