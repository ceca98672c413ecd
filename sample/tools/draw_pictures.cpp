// Draws every species picture and writes, into the folder named on the
// command line, <species no>.bmp (the form stored in the database),
// <species no>.ppm (the same pixels, plain) and manifest.txt, one line per
// species: number, BMP file name, common name and BMP kind, tab-separated.
// The manifest is written last, so its presence means all pictures are there.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "bmp_writer.h"
#include "file_output.h"
#include "ppm_writer.h"
#include "species_catalogue.h"

namespace {

void DrawAll(const std::filesystem::path& folder) {
  using namespace talvinor::sample;
  std::filesystem::create_directories(folder);
  std::string manifest;
  for (const SpeciesPicture& species : SpeciesPictures()) {
    const IndexedPicture stored = StoredForm(species.draw(species.width, species.height), species.kind);
    const std::string stem = std::to_string(species.species_no);
    WriteFileAtomically(folder / (stem + ".bmp"), EncodeBmp(stored, species.kind));
    WriteFileAtomically(folder / (stem + ".ppm"), EncodePpm(stored));
    manifest += stem + "\t" + stem + ".bmp\t" + std::string(species.common_name) + "\t" +
                std::string(BmpKindName(species.kind)) + "\n";
  }
  WriteFileAtomically(folder / "manifest.txt",
                      std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sample_draw_pictures OUTPUT_FOLDER\n";
    return 2;
  }
  try {
    DrawAll(argv[1]);
  } catch (const std::exception& failure) {
    std::cerr << "sample_draw_pictures: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
