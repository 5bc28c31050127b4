#pragma once

// The product editor's own images: one embedded block of RIMG containers with their names
// (tools/generate_product_images.py draws them at build time), registered in the framework's
// named-image map when the first editor opens, where the editor's controls find them by name.
// Threads: the user-interface thread (the map is not locked).

#include <span>

// Registers every image of the product's block, decoded at once, once per process (a plain flag:
// the flag is set first, so after a failure later editors do not try again). Raises the image
// container's errors ("RIMG file is corrupt.", "Unknown RIMG file type. Please update the
// software.") for a block that does not decode.
void RegisterProductImages();
// The same for a block of that form (tests): every image decoded and added under its name.
// Raises "RIMG file is corrupt." for a table that does not fit the block.
void RegisterImageBlock(std::span<const unsigned char> block);
