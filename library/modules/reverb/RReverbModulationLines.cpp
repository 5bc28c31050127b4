#include "modules/reverb/RReverbModulationLines.h"

#include <algorithm>

void RReverbModulationLines::Setup(int32_t channels, int32_t maxDepth)
{
    const int32_t n = std::max(channels, 0);
    // The read position runs from L - 3 - 2 maxDepth to L - 3 and reads one sample either side.
    const int32_t needed = 2 * std::max(maxDepth, 0) + 8;
    length = 8;
    while (length < needed)
        length *= 2;
    rings.assign(static_cast<size_t>(n) * static_cast<size_t>(length), 0.0f);
    writePositions.assign(static_cast<size_t>(n), 0);
}
