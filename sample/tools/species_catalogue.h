// The species of the marine-life table and how each one's picture is made:
// its drawing, its size in pixels and the kind of BMP it is stored as.
#pragma once

#include <span>
#include <string_view>

#include "bmp_writer.h"
#include "picture.h"

namespace talvinor::sample {

struct SpeciesPicture {
  int species_no;                // "Species No" of the record
  std::string_view common_name;  // its "Common_Name", checked when the database is built
  BmpKind kind;
  int width;
  int height;
  IndexedPicture (*draw)(int width, int height);
};

// Every species, in order of species number. The table lives for the whole
// program.
std::span<const SpeciesPicture> SpeciesPictures();

}  // namespace talvinor::sample
