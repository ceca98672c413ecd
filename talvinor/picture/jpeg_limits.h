#pragma once
// What the JPEG encoder refuses, and the failure it gives. The decoder uses
// these to refuse an oversized picture before it allocates one.
#include <cstdint>

#include "base/exceptions.h"

namespace talvinor {

// The failure for one of libjpeg's message codes: EJPEG("JPEG error #N").
EJPEG JPEGError(int message_code);

// Throws JPEGError with libjpeg's "image too big" code when width or height
// exceeds the largest libjpeg takes (JPEG_MAX_DIMENSION, 65500): the failure
// the encoder itself would give.
void CheckJPEGDimensions(std::int64_t width, std::int64_t height);

}  // namespace talvinor
