#include "picture/jpeg.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "picture/bmp.h"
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

// Bytes of JPEG output gathered before each write to a stream.
constexpr std::size_t kChunkSize = 8192;

// One compression and everything libjpeg's callbacks reach, found again
// through client_data, which libjpeg leaves alone. libjpeg writes the JPEG
// bytes straight into `output`, which grows as they come, or, when `stream`
// is set, into `chunk`, which is written to the stream each time it fills.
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
  TStream* stream = nullptr;
  std::array<std::uint8_t, kChunkSize> chunk;
  // A failure to get output memory or to write to the stream, held while
  // libjpeg's frames are left.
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

// The streaming destination: the chunk starts empty and is written out
// whenever it fills, and once more at the end.
void StartChunk(Compressor& c) {
  c.destination.next_output_byte = c.chunk.data();
  c.destination.free_in_buffer = c.chunk.size();
}

void WriteChunk(Compressor& c, std::size_t size) {
  try {
    c.stream->Write(c.chunk.data(), size);
  } catch (...) {
    c.output_failure = std::current_exception();
  }
  if (c.output_failure) std::longjmp(c.trap, 1);
}

void InitChunk(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  try {
    c.stream->Reserve(c.stream->Position() + static_cast<std::int64_t>(c.expected_size));
  } catch (...) {
    c.output_failure = std::current_exception();
  }
  if (c.output_failure) std::longjmp(c.trap, 1);
  StartChunk(c);
}

boolean EmptyChunk(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  WriteChunk(c, c.chunk.size());
  StartChunk(c);
  return TRUE;
}

void TermChunk(j_compress_ptr info) {
  Compressor& c = CompressorOf(info);
  WriteChunk(c, c.chunk.size() - c.destination.free_in_buffer);
}

// What a picture hands libjpeg: its size, how its samples lie, and its rows.
struct Picture {
  JDIMENSION width;
  JDIMENSION height;
  J_COLOR_SPACE space;
  int components;
};

// The one frame that calls into libjpeg; setjmp marks it as the landing
// place of every error exit. It holds nothing with a destructor, so a longjmp
// out of libjpeg skips no clean-up; the compressor itself lives in the
// caller. rows(first, count, into) puts the rows [first, first + count) into
// into. Returns false when libjpeg stopped (its message code is then in
// c.error.msg_code) or the output could not be had or written
// (c.output_failure).
template <typename Rows>
bool Compress(Compressor& c, const Picture& picture, Rows& rows) {
  if (setjmp(c.trap) != 0) return false;

  c.info.err = jpeg_std_error(&c.error);
  c.error.error_exit = ErrorExit;
  c.error.output_message = OutputMessage;
  c.info.client_data = &c;
  jpeg_create_compress(&c.info);

  if (c.stream == nullptr) {
    c.destination.init_destination = InitDestination;
    c.destination.empty_output_buffer = EmptyOutputBuffer;
    c.destination.term_destination = TermDestination;
  } else {
    c.destination.init_destination = InitChunk;
    c.destination.empty_output_buffer = EmptyChunk;
    c.destination.term_destination = TermChunk;
  }
  c.info.dest = &c.destination;

  c.info.image_width = picture.width;
  c.info.image_height = picture.height;
  c.info.input_components = picture.components;
  c.info.in_color_space = picture.space;
  // Every order of samples given here turns into the same luminance and
  // colour, so the same picture gives the same bytes whichever way it comes.
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, kQuality, TRUE);
  c.info.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&c.info, TRUE);

  JSAMPROW batch[kRowsPerCall];
  while (c.info.next_scanline < c.info.image_height) {
    const JDIMENSION first = c.info.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, c.info.image_height - first);
    rows(first, count, batch);
    jpeg_write_scanlines(&c.info, batch, count);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

// Throws the failure that stopped a compression.
[[noreturn]] void Fail(const Compressor& c) {
  if (c.output_failure) std::rethrow_exception(c.output_failure);
  throw JPEGError(c.error.msg_code);
}

// A quarter of a byte per sample, past the tables, holds the JPEG of most
// pictures at this quality; the memory grows for the others.
std::size_t ExpectedSize(int width, int height) {
  return kTablesSize + std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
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
    Compressor compressor(ExpectedSize(bitmap_.Width(), bitmap_.Height()));
    const TBitmap& bitmap = bitmap_;
    auto rows = [&bitmap](JDIMENSION first, JDIMENSION count, JSAMPROW* into) {
      for (JDIMENSION i = 0; i < count; ++i)
        // libjpeg only reads the rows; its interface just lacks the const.
        into[i] = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(first + i)));
    };
    const Picture picture{static_cast<JDIMENSION>(bitmap.Width()), static_cast<JDIMENSION>(bitmap.Height()), JCS_RGB,
                          3};
    if (!Compress(compressor, picture, rows)) Fail(compressor);
    data_ = std::move(compressor.output);
    encoded_ = true;
  }
  stream.Write(data_.Data(), data_.Size());
}

void WriteBMPAsJPEG(TStream& bmp, TStream& out) {
  const TBMPRows source(bmp);
  if (source.Empty()) return;
  // Rows that do not lie in the file as libjpeg takes them are made here, a
  // batch at a time.
  std::vector<std::uint8_t> scratch(source.RowSize() * kRowsPerCall);
  Compressor compressor(ExpectedSize(source.Width(), source.Height()));
  compressor.stream = &out;
  auto rows = [&source, &scratch](JDIMENSION first, JDIMENSION count, JSAMPROW* into) {
    for (JDIMENSION i = 0; i < count; ++i)
      into[i] = const_cast<JSAMPROW>(source.Row(static_cast<int>(first + i), scratch.data() + i * source.RowSize()));
  };
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
  switch (source.SampleOrder()) {
    case TBMPRows::Samples::kRGB: break;
    case TBMPRows::Samples::kBGR: space = JCS_EXT_BGR; break;
    case TBMPRows::Samples::kBGRX:
      space = JCS_EXT_BGRX;
      components = 4;
      break;
  }
  const Picture picture{static_cast<JDIMENSION>(source.Width()), static_cast<JDIMENSION>(source.Height()), space,
                        components};
  if (!Compress(compressor, picture, rows)) Fail(compressor);
}

}  // namespace talvinor
