#include "picture/jpeg.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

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

// What a picture hands libjpeg: its size and how its samples lie, or with
// raw set, its luminance and colour planes, already converted and halved.
struct Picture {
  JDIMENSION width;
  JDIMENSION height;
  J_COLOR_SPACE space;
  int components;
  bool raw = false;
};

// The one frame that calls into libjpeg; setjmp marks it as the landing
// place of every error exit. It holds nothing with a destructor, so a longjmp
// out of libjpeg skips no clean-up; the compressor itself lives in the
// caller. feed(c.info) hands libjpeg the whole picture, through
// jpeg_write_scanlines or, for a raw picture, jpeg_write_raw_data; nor may its
// frames hold anything with a destructor. Returns false when libjpeg stopped
// (its message code is then in c.error.msg_code) or the output could not be
// had or written (c.output_failure).
template <typename Feed>
bool Compress(Compressor& c, const Picture& picture, Feed& feed) {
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
  c.info.raw_data_in = picture.raw ? TRUE : FALSE;
  jpeg_start_compress(&c.info, TRUE);
  feed(c.info);
  jpeg_finish_compress(&c.info);
  return true;
}

// Hands libjpeg every row, a batch at a time; rows(first, count, into) puts
// the rows [first, first + count) into into.
template <typename Rows>
void WriteScanlines(jpeg_compress_struct& info, Rows& rows) {
  JSAMPROW batch[kRowsPerCall];
  while (info.next_scanline < info.image_height) {
    const JDIMENSION first = info.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.image_height - first);
    rows(first, count, batch);
    jpeg_write_scanlines(&info, batch, count);
  }
}

// A block of size bytes left unset, for rows and planes made a batch at a
// time. Throws EOutOfMemory("Out of memory").
std::unique_ptr<std::uint8_t[]> Batch(std::size_t size) {
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
  if (!bytes) throw EOutOfMemory("Out of memory");
  return bytes;
}

// A palette picture's colours as libjpeg's own conversion from R, G, B
// makes them (16-bit fixed point, rounded as it rounds), so that a picture
// handed over as planes gives the bytes it would give as colours: luminance
// by index, and the two colour samples of an index side by side, blue
// difference in the low half, so that four pixels add up in one sum.
struct PaletteSamples {
  std::array<std::uint8_t, 256> luminance;
  std::array<std::uint32_t, 256> colour;

  explicit PaletteSamples(const TBMPRows& source) {
    constexpr auto fix = [](double x) { return static_cast<std::int32_t>(x * 65536 + 0.5); };
    constexpr std::int32_t half = 1 << 15;
    constexpr std::int32_t centre = 128 << 16;
    for (int i = 0; i < 256; ++i) {
      const auto [r, g, b] = source.PaletteColour(i);
      const std::int32_t y = (fix(0.29900) * r + fix(0.58700) * g + fix(0.11400) * b + half) >> 16;
      const std::int32_t cb = (-fix(0.16874) * r - fix(0.33126) * g + fix(0.5) * b + centre + half - 1) >> 16;
      const std::int32_t cr = (fix(0.5) * r - fix(0.41869) * g - fix(0.08131) * b + centre + half - 1) >> 16;
      luminance[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(y);
      colour[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(cb) | static_cast<std::uint32_t>(cr) << 16;
    }
  }
};

// One row of luminance from a row of width indices, the last sample
// repeated out to the plane's columns, as libjpeg widens a row to whole
// blocks. The restrict pointers let the compiler keep the table and the
// rows in registers across the byte stores, which could otherwise alias
// them.
void LuminanceRow(const PaletteSamples& samples, const std::uint8_t* indices, std::size_t width, std::size_t columns,
                  std::uint8_t* out) {
  const std::uint8_t* __restrict table = samples.luminance.data();
  const std::uint8_t* __restrict in = indices;
  std::uint8_t* __restrict to = out;
#pragma GCC unroll 4
  for (std::size_t x = 0; x < width; ++x) to[x] = table[in[x]];
  std::memset(out + width, out[width - 1], columns - width);
}

// One row of each colour plane from two rows of indices: each sample the
// mean of a 2 x 2 square, rounded down and up by turns (libjpeg's halving:
// a bias of 1, then 2), with the last column standing in for those past the
// picture's right edge.
void ColourRow(const PaletteSamples& samples, const std::uint8_t* upper, const std::uint8_t* lower, std::size_t width,
               std::size_t columns, std::uint8_t* blue, std::uint8_t* red) {
  const std::uint32_t* __restrict colour = samples.colour.data();
  const std::uint8_t* __restrict up = upper;
  const std::uint8_t* __restrict low = lower;
  std::uint8_t* __restrict to_blue = blue;
  std::uint8_t* __restrict to_red = red;
  auto put = [&](std::size_t c, std::size_t left, std::size_t right, std::uint32_t bias) {
    const std::uint32_t sum = colour[up[left]] + colour[up[right]] + colour[low[left]] + colour[low[right]] + bias;
    to_blue[c] = static_cast<std::uint8_t>((sum & 0xFFFF) >> 2);
    to_red[c] = static_cast<std::uint8_t>(sum >> 18);
  };
  constexpr std::uint32_t kDown = 0x10001;
  constexpr std::uint32_t kUp = 0x20002;
  // Squares that lie within the picture, two at a time so that the bias
  // need not be chosen.
  const std::size_t whole = width / 2;
  std::size_t c = 0;
  for (; c + 1 < whole; c += 2) {
    put(c, 2 * c, 2 * c + 1, kDown);
    put(c + 1, 2 * c + 2, 2 * c + 3, kUp);
  }
  for (; c < columns; ++c)
    put(c, std::min(2 * c, width - 1), std::min(2 * c + 1, width - 1), (c & 1) != 0 ? kUp : kDown);
}

// The planes of a palette picture, one block row of colour (16 rows of
// luminance, 8 of each colour plane) at a time.
class PalettePlanes {
 public:
  explicit PalettePlanes(const TBMPRows& source)
      : source_(source),
        samples_(source),
        width_(static_cast<std::size_t>(source.Width())),
        luminance_columns_((width_ + 7) / 8 * 8),
        colour_columns_((width_ + 15) / 16 * 8),
        memory_(Batch(16 * luminance_columns_ + 16 * colour_columns_ + 2 * width_)) {
    planes_[0] = luminance_rows_;
    planes_[1] = blue_rows_;
    planes_[2] = red_rows_;
  }

  // Hands libjpeg the whole picture. Holds nothing with a destructor.
  void Feed(jpeg_compress_struct& info) {
    const auto height = static_cast<std::size_t>(source_.Height());
    std::uint8_t* const luminance = memory_.get();
    std::uint8_t* const blue = luminance + 16 * luminance_columns_;
    std::uint8_t* const red = blue + 8 * colour_columns_;
    std::uint8_t* const scratch = red + 8 * colour_columns_;
    for (std::size_t top = 0; top < height; top += 16) {
      for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t row = top + 2 * k;
        if (row >= height) {
          // Past the bottom, libjpeg repeats the last row of each plane.
          luminance_rows_[2 * k] = luminance_rows_[2 * k + 1] = luminance_rows_[2 * k - 1];
          blue_rows_[k] = blue_rows_[k - 1];
          red_rows_[k] = red_rows_[k - 1];
          continue;
        }
        luminance_rows_[2 * k] = luminance + 2 * k * luminance_columns_;
        luminance_rows_[2 * k + 1] = luminance_rows_[2 * k] + luminance_columns_;
        blue_rows_[k] = blue + k * colour_columns_;
        red_rows_[k] = red + k * colour_columns_;
        const std::uint8_t* upper = source_.Row(static_cast<int>(row), scratch);
        // An odd last row is paired with itself.
        const std::uint8_t* lower = row + 1 < height ? source_.Row(static_cast<int>(row + 1), scratch + width_) : upper;
        LuminanceRow(samples_, upper, width_, luminance_columns_, luminance_rows_[2 * k]);
        LuminanceRow(samples_, lower, width_, luminance_columns_, luminance_rows_[2 * k + 1]);
        ColourRow(samples_, upper, lower, width_, colour_columns_, blue_rows_[k], red_rows_[k]);
      }
      jpeg_write_raw_data(&info, planes_, 16);
    }
  }

 private:
  const TBMPRows& source_;
  PaletteSamples samples_;
  std::size_t width_;
  std::size_t luminance_columns_;  // whole blocks of 8
  std::size_t colour_columns_;     // whole blocks of 8 at half the width
  std::unique_ptr<std::uint8_t[]> memory_;
  JSAMPROW luminance_rows_[16]{};
  JSAMPROW blue_rows_[8]{};
  JSAMPROW red_rows_[8]{};
  JSAMPARRAY planes_[3]{};
};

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
    auto feed = [&rows](jpeg_compress_struct& info) { WriteScanlines(info, rows); };
    const Picture picture{static_cast<JDIMENSION>(bitmap.Width()), static_cast<JDIMENSION>(bitmap.Height()), JCS_RGB,
                          3};
    if (!Compress(compressor, picture, feed)) Fail(compressor);
    data_ = std::move(compressor.output);
    encoded_ = true;
  }
  stream.Write(data_.Data(), data_.Size());
}

void WriteBMPAsJPEG(TStream& bmp, TStream& out) {
  const TBMPRows source(bmp);
  if (source.Empty()) return;
  Compressor compressor(ExpectedSize(source.Width(), source.Height()));
  compressor.stream = &out;
  const auto width = static_cast<JDIMENSION>(source.Width());
  const auto height = static_cast<JDIMENSION>(source.Height());
  if (source.SampleOrder() == TBMPRows::Samples::kIndexed) {
    // Palette indices become luminance and colour here, by table, rather
    // than colours that libjpeg then converts and halves.
    PalettePlanes planes(source);
    auto feed = [&planes](jpeg_compress_struct& info) { planes.Feed(info); };
    if (!Compress(compressor, Picture{width, height, JCS_RGB, 3, true}, feed)) Fail(compressor);
    return;
  }
  // Rows that do not lie in the file as libjpeg takes them are made here, a
  // batch at a time. Left unset: a picture whose rows all lie in the file
  // never touches its pages.
  const std::unique_ptr<std::uint8_t[]> scratch = Batch(source.RowSize() * kRowsPerCall);
  auto rows = [&source, &scratch](JDIMENSION first, JDIMENSION count, JSAMPROW* into) {
    for (JDIMENSION i = 0; i < count; ++i)
      into[i] = const_cast<JSAMPROW>(source.Row(static_cast<int>(first + i), scratch.get() + i * source.RowSize()));
  };
  auto feed = [&rows](jpeg_compress_struct& info) { WriteScanlines(info, rows); };
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
  switch (source.SampleOrder()) {
    case TBMPRows::Samples::kRGB:
    case TBMPRows::Samples::kIndexed: break;
    case TBMPRows::Samples::kBGR: space = JCS_EXT_BGR; break;
    case TBMPRows::Samples::kBGRX:
      space = JCS_EXT_BGRX;
      components = 4;
      break;
  }
  if (!Compress(compressor, Picture{width, height, space, components}, feed)) Fail(compressor);
}

}  // namespace talvinor
