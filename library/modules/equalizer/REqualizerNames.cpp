#include "modules/equalizer/REqualizerNames.h"

const char* const kEqualizerBandTypeNames[kEqualizerBandTypeCount] = {
    "Peak",        "PeakAnalog", "BandShelfHO", "BandShelfOrderHO", "LowShelfHO",
    "HighShelfHO", "LowShelf",   "HighShelf",   "LowSlope",         "HighSlope",
    "BandPass",    "Notch",      "LowPass",     "HighPass",         "AllPass"};

const char* const kEqualizerDetectorModeNames[3] = {"Filtered compensated", "Filtered", "Entire spectrum"};

const char* const kEqualizerDetectorShapeNames[3] = {"Linear", "Squared", "Logarithmic"};

const char* const HighPassSlopeNames[kSlopeChoiceCount] = {"Off",   "HP 6",  "HP 12",  "HP 24",
                                                           "HP 36", "HP 48", "HP 60",  "HP 72",
                                                           "HP 84", "HP 96", "HP 108", "HP 120"};

const char* const LowPassSlopeNames[kSlopeChoiceCount] = {"Off",   "LP 6",  "LP 12",  "LP 24",
                                                          "LP 36", "LP 48", "LP 60",  "LP 72",
                                                          "LP 84", "LP 96", "LP 108", "LP 120"};

const RKeywordTable<kEqualizerBandTypeCount>& GetEqualizerBandTypeKeywords()
{
    static const RKeywordTable<kEqualizerBandTypeCount> table(kEqualizerBandTypeNames);
    return table;
}

const RKeywordTable<3>& GetEqualizerDetectorModeKeywords()
{
    static const RKeywordTable<3> table(kEqualizerDetectorModeNames);
    return table;
}

const RKeywordTable<3>& GetEqualizerDetectorShapeKeywords()
{
    static const RKeywordTable<3> table(kEqualizerDetectorShapeNames);
    return table;
}

const RKeywordTable<kSlopeChoiceCount>& GetHighPassSlopeKeywords()
{
    static const RKeywordTable<kSlopeChoiceCount> table(HighPassSlopeNames);
    return table;
}

const RKeywordTable<kSlopeChoiceCount>& GetLowPassSlopeKeywords()
{
    static const RKeywordTable<kSlopeChoiceCount> table(LowPassSlopeNames);
    return table;
}
