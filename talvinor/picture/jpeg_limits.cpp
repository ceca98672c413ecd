/*
 * Turns libjpeg message numbers into exceptions and checks picture sides against libjpeg's own
 * limit: 65500 passes, 65501 throws.
 */
#include "picture/jpeg_limits.h"

#include <cstdio>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace talvinor {

EJPEG JPEGError(int message_code) { return EJPEG("JPEG error #" + std::to_string(message_code)); }

void CheckJPEGDimensions(std::int64_t width, std::int64_t height) {
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) throw JPEGError(JERR_IMAGE_TOO_BIG);
}

}  // namespace talvinor
