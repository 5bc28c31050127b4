/*
 * Holds each step's allowed semitones as a row of booleans and converts the row to a single
 * integer mask for storage. Store works in both directions, and its storer decides which: saving
 * writes the counts, the mode text and sixteen masks, while loading brings outside values into
 * range before the grain players can read them. GetStepBits and SetStepBits must stay exact
 * inverses, with flag j at bit j, or saved steps would come back as other pitches.
 */
#include "modules/granular/RVoicePitchSequencer.h"

#include <algorithm>
#include <string>

#include "core/RString.h"
#include "io/RXmlElement.h"

const char* const RVoicePitchSequencer::kModeTexts[kModeCount] = {
    "Any pitch (no sequencer)", "Random (limited)", "Lowest (limited)",   "Highest (limited)",
    "Random (unlimited)",       "Lowest (unlimited)", "Highest (unlimited)"};

namespace {

std::string StepKey(int32_t k)
{
    return "Step" + std::to_string(k);
}

// The lengths are compared first because the range comparison covers only the given text's length:
// "Random" alone would otherwise match "Random (limited)". Case is ignored, and an empty text
// matches no mode.
int32_t FindMode(const RString& text)
{
    for (int32_t m = 0; m < RVoicePitchSequencer::kModeCount; ++m)
    {
        const RString candidate(RVoicePitchSequencer::kModeTexts[m]);
        if (candidate.GetLength() == text.GetLength() &&
            candidate.CompareRangeNoCase(0, text, 0, text.GetLength()) == 0)
            return m;
    }
    return -1;
}

}  // namespace

RVoicePitchSequencer::RVoicePitchSequencer()
{
    for (int32_t k = 0; k < kStepCount; ++k)
        SetStepBits(k, kDefaultStep);
}

int64_t RVoicePitchSequencer::GetStepBits(int32_t step) const
{
    int64_t bits = 0;
    // The shifted one is 64 bits wide because j runs up to 48, past the width of a 32-bit integer.
    for (int32_t j = 0; j < kFlagCount; ++j)
        if (Steps[step][j])
            bits |= int64_t{1} << j;
    return bits;
}

// Writes all 49 flags, so a mask of 0 also clears what the step held before.
void RVoicePitchSequencer::SetStepBits(int32_t step, int64_t bits)
{
    for (int32_t j = 0; j < kFlagCount; ++j)
        Steps[step][j] = ((bits >> j) & 1) != 0;
}

void RVoicePitchSequencer::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring())
    {
        RVariant value;
        value.SetInt32(Count);
        element.SetAttribute(RAttributeKey("Count"), value);
        value.SetInt32(GrainsPerInc);
        element.SetAttribute(RAttributeKey("GrainsPerInc"), value);
        value.SetString(RString(kModeTexts[std::clamp(RandomMode, 0, kModeCount - 1)]));
        element.SetAttribute(RAttributeKey("RandomMode"), value);
        for (int32_t k = 0; k < kStepCount; ++k)
        {
            value.SetInt64(GetStepBits(k));
            element.SetAttribute(RAttributeKey(StepKey(k).c_str()), value);
        }
        return;
    }
    // Stored counts come from outside: a count of 0 would divide by zero in the players, and a
    // grains-per-step count beyond the parameter's range would be reset at the first block anyway.
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey("Count")))
        Count = std::clamp(node->GetValue().GetInt32(), 1, kStepCount);
    // An absent count or mode keeps its present value, unlike an absent step, which is cleared
    // below.
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey("GrainsPerInc")))
        GrainsPerInc = std::clamp(node->GetValue().GetInt32(), 1, 64);
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey("RandomMode")))
    {
        const int32_t mode = FindMode(node->GetValue().GetString());
        RandomMode = mode < 0 ? 1 : mode;
    }
    for (int32_t k = 0; k < kStepCount; ++k)
    {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey(StepKey(k).c_str()));
        SetStepBits(k, node ? node->GetValue().GetInt64() : 0);
    }
}
