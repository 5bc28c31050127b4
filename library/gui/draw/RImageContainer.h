#pragma once

// RIMG, the framework's own image container: every embedded image and every ".rimg" file. A
// 36-byte little-endian header ("RIMG", width, height, frame height, type, first part size,
// alpha part size, 8 reserved bytes 0xFF) and then:
//   type 0: one zlib stream of width x height RColor values;
//   type 1: one JPEG stream (opaque);
//   type 2: a JPEG part (first part size bytes) and a zlib alpha plane (alpha part size bytes)
//           of width x height bytes. With a frame height F > 0 and F x width below the pixel
//           count, each alpha from F x width on is stored as (alpha - alpha of the same place in
//           the first frame + 128) mod 256.
// A type-0 strip (frame height below the height) may have a full flush before each frame's data
// and, after the stream, a frame table ("RFRM", uint32 frame count, per frame the uint32 offset
// of its deflate data in the stream), from which single frames decode (RImage::GetFrame); a
// reader of the whole picture ignores it.
// Width and height are 0 to 262144.

#include <cstdint>

class RBitmap;
class RStream;

inline constexpr int32_t kImageContainerHeaderBytes = 36;
inline constexpr int32_t kImageContainerMaxSide = 262144;

// Reads a whole block from the stream's position into the bitmap. Raises "RIMG file is
// corrupt." for a bad magic or size, "Unknown RIMG file type. Please update the software." for
// an unknown type, the stream read error for short data and the JPEG reader's errors.
void LoadImageContainer(RBitmap& bitmap, RStream& stream);
// Reads and checks the header only and stores its size in the bitmap without pixels; returns the
// header's frame height (0 or less for a picture that is not a strip of frames).
int32_t ReadImageContainerHeader(RBitmap& bitmap, RStream& stream);
