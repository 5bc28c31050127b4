#pragma once

// Painting small bitmaps over rectangles of any size through an RDrawer: the nine-part layout of
// style backgrounds, frames and buttons (corners kept, edges and centre spread by a layout code
// each, corners scaled with the zoom but never overlapping), a bitmap stretched round a centre
// point, and a bitmap fitted to a rectangle's width. Plain functions over the drawer interface.

#include <cstdint>

#include "gui/draw/RDrawer.h"

// Layout codes of one bitmap part: 0 stretched (StretchBlt), 1 stretched vertically
// (StretchBltV), 2 stretched horizontally (StretchBltH), 3 tiled (PatBlt); any code with bit 2
// set is not drawn. Other codes raise "Invalid bitmap layout flags specified for processing.".
void PaintBitmapPart(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, const RRect& source, uint8_t code,
                     uint8_t alpha, DrawingMode mode);

// Paints the source part of the bitmap over dest as nine parts with corners of cornerWidth x
// cornerHeight (limited to less than half the bitmap). At scale 1 corners that fit are copied
// 1:1; otherwise they are stretched by the scale, shrunk so that opposite corners never overlap.
// Returns the scale applied to the corners. An invalid code raises after the parts drawn so far.
double PaintBitmapLayout(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, const RRect& source,
                         int32_t cornerWidth, int32_t cornerHeight, uint8_t centerCode, uint8_t topBottomCode,
                         uint8_t leftRightCode, uint8_t alpha, DrawingMode mode, double scale);

// The whole bitmap stretched to width x height round the centre point.
void StretchBltCentered(RDrawer& drawer, RPoint centre, RBitmap& bitmap, int32_t width, int32_t height,
                        uint8_t alpha, DrawingMode mode);

// The bitmap stretched to dest's width at its own aspect, from dest's top. With cropRows > 0 its
// last cropRows rows are stretched over whatever of dest lies below; otherwise that part is
// filled with fillColor (alpha scaled by the opacity) unless fillColor is transparent. The bitmap
// must have pixels.
void PaintBitmapFitWidth(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, int32_t cropRows, RColor fillColor,
                         uint8_t alpha, DrawingMode mode);

// The source part of the bitmap into dest: at its own size (BitBlt) when it fits, otherwise
// shrunk keeping its aspect ratio (StretchBlt, sizes truncated, at least one pixel). Flags 0x01 and
// 0x02 put it at the left or right, 0x04 stretches it to dest's width; 0x08 and 0x10 put it at the
// top or bottom, 0x20 stretches it to dest's height; without a flag of an axis it is centred there
// (offsets truncated). `size`, when not null, receives the size drawn.
void DrawBitmapFitted(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, const RRect& source, uint8_t flags,
                      uint8_t alpha, DrawingMode mode, RPoint* size = nullptr);
// A part of an alpha mask painted in a colour the same way: RDrawer::DrawAlphaMaskFitted.
