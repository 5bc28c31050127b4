#pragma once

// The product editor's own images: one embedded block of RIMG containers with their names
// (tools/generate_product_images.py draws them at build time), registered in the framework's
// named-image map when the first editor opens, where the editor's controls find them by name.
// Threads: the user-interface thread (the map is not locked).

#include <cstdint>
#include <span>

// Registers every image of the product's block once per process (a plain flag: the flag is set
// first, so after a failure later editors do not try again). Only the headers are read: an image
// decodes when a control first draws it, a strip frame by frame. Raises the image container's
// errors ("RIMG file is corrupt.", "Unknown RIMG file type. Please update the software.") for a
// header that does not read.
void RegisterProductImages();
// The same for a block of that form (tests): every image added under its name, undecoded.
// Raises "RIMG file is corrupt." for a table that does not fit the block.
void RegisterImageBlock(std::span<const unsigned char> block);
// Frees what the registered images decoded (pixels and drawn frames); they decode again when next
// drawn. The product's editor calls it when it closes.
void ReleaseProductImagePixels();
// Bytes the registered images hold decoded.
int64_t GetProductImageDecodedBytes();
