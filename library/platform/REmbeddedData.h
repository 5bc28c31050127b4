#pragma once

#include <cstddef>
#include <span>

// Access to a file linked in with cadmira_embed_files (CMake). The bytes are followed by one 0
// byte that the span does not include, so embedded text can also be read as a C string.
#define R_EMBEDDED_DATA_DECLARE(symbol)                    \
    extern "C" const unsigned char symbol[];              \
    extern "C" const unsigned char symbol##_end[]

#define R_EMBEDDED_DATA(symbol)                                                    \
    std::span<const unsigned char>(symbol, static_cast<std::size_t>(symbol##_end - symbol))
