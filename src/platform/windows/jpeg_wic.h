#pragma once
// JPEG for the Windows build: the Windows Imaging Component's encoder behind screen/jpeg.h.
#include "screen/jpeg.h"

namespace vantrel::platform::windows {

// A baseline JPEG with chroma subsampled 2 by 2 at `quality` (1 to 100); the fourth byte of each
// pixel is ignored. encode_jpeg() is this at JPEG_QUALITY. COM is initialised on the calling
// thread for the call when it is not already, and uninitialised again afterwards.
Result<screen::JpegImage> encode_jpeg_wic(const screen::PixelView& pixels, int quality);

}  // namespace vantrel::platform::windows
