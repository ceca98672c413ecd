#pragma once
// Builds small BMP files for the decoder's tests, and decodes them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace picture_test {

struct BmpLayout {
  std::uint32_t header_size = 40;  // 12 writes a core header
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::uint32_t used_colours = 0;
  // Written behind a 40-byte header, or into a larger one.
  std::vector<std::uint32_t> masks;
  // Colour table entries as 0xRRGGBB, written as B, G, R (and 0 behind an
  // information header).
  std::vector<std::uint32_t> palette;
  // Bytes between the colour table and the pixel data.
  std::string gap;
  std::string pixels;
  // The file header's data offset; by default where the pixels start.
  std::optional<std::uint32_t> data_offset;
};

std::string MakeBmp(const BmpLayout& layout);

// Decodes bytes from a memory stream, starting at position.
talvinor::TBitmap Decode(const std::string& bytes, std::int64_t position = 0);

// The bitmap's pixels as "RRGGBB" hex texts, row by row from the top,
// blank-separated, rows separated by "|": easy to read in a failed assertion.
std::string Hex(const talvinor::TBitmap& bitmap);

// The failure's message when decoding fails, "" when it decodes.
std::string DecodeFailure(const std::string& bytes);

// What the picture endpoint would answer for a BMP file: its JPEG bytes, or
// "failed: " and the failure's message. EncodeWhole decodes the whole bitmap
// and saves it through TJPEGImage; EncodeByRows hands the rows to the encoder
// as they are read (WriteBMPAsJPEG). The two must always agree.
std::string EncodeWhole(const std::string& bytes);
std::string EncodeByRows(const std::string& bytes);

// Little-endian byte texts.
std::string U16(std::uint32_t value);
std::string U32(std::uint32_t value);

}  // namespace picture_test
