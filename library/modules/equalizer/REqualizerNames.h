#pragma once

// The names under which the equalizer modules store their choices, and the keyword tables that
// turn a stored name back into its index. Each table is a function-local static built by its
// constructor, so the first lookups (from settings loads on any thread) never race.

#include "core/RKeywordTable.h"

// Band types by stored name; index = REqualizerBand::Type (0 "Peak" .. 14 "AllPass").
inline constexpr int32_t kEqualizerBandTypeCount = 15;
extern const char* const kEqualizerBandTypeNames[kEqualizerBandTypeCount];
const RKeywordTable<kEqualizerBandTypeCount>& GetEqualizerBandTypeKeywords();

// Detector source of a dynamic band: "Filtered compensated", "Filtered", "Entire spectrum".
extern const char* const kEqualizerDetectorModeNames[3];
const RKeywordTable<3>& GetEqualizerDetectorModeKeywords();

// Detector curve of a dynamic band: "Linear", "Squared", "Logarithmic".
extern const char* const kEqualizerDetectorShapeNames[3];
const RKeywordTable<3>& GetEqualizerDetectorShapeKeywords();

// Slope choices of a high-pass and a low-pass ("Off", "HP 6", "HP 12", "HP 24" .. "HP 120" and
// the "LP" forms). The index is the slope code: 0 no filter, 1 one first-order section, 2 one
// second-order section, 3..11 the Butterworth row code - 2.
inline constexpr int32_t kSlopeChoiceCount = 12;
extern const char* const HighPassSlopeNames[kSlopeChoiceCount];
extern const char* const LowPassSlopeNames[kSlopeChoiceCount];
const RKeywordTable<kSlopeChoiceCount>& GetHighPassSlopeKeywords();
const RKeywordTable<kSlopeChoiceCount>& GetLowPassSlopeKeywords();
