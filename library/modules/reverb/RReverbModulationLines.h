#pragma once

// RReverbModulationLines: the per-channel rings of a generator's input modulation (a short delay
// read with a sine-modulated, Catmull-Rom interpolated position) and the modulation phase. Each
// early and late generator owns one; RBriskReverbPlugin::ModulateGeneratorInput runs it.
//
// Threads: Setup on the module's set-up path (allocates); the block reads and writes the rings
// on the audio thread without allocating.

#include <cstdint>
#include <vector>

class RReverbModulationLines
{
public:
    // Rings of the power-of-two length that holds a delay of 3 + 2 x maxDepth samples and the
    // interpolation's neighbours; emptied, write positions 0. The phase is kept.
    void Setup(int32_t channels, int32_t maxDepth);

    int32_t GetLength() const { return length; }
    int32_t GetChannelCount() const { return static_cast<int32_t>(writePositions.size()); }

    std::vector<float> rings;  // channel c at c x length
    std::vector<int32_t> writePositions;
    int32_t length = 0;
    double phase = 0.0;  // radians
};
