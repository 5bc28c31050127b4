/*
 * Keeps one filter block alive in storage inside the slot and swaps it when the type number
 * changes. SetType maps the number to a block class and its constructor arguments; Emplace ends
 * the old block and builds the new one in the same bytes, and the destructor ends the last one.
 * Pointers to the previous block are therefore stale after a change, and callers have to go
 * through the slot's block pointer again.
 */
#include "modules/filtermodulation/RSweeperFilterSlot.h"

#include "modules/filtermodulation/RSweeperCombBlock.h"
#include "modules/filtermodulation/RSweeperPolymorphBlock.h"

#include <new>

namespace {

// One vowel's row, passed field by field to RSweeperFormantBlock. The first row puts the second
// formant at 220 x 2.5758 = 566.7 Hz when the first is at its base.
struct RFormantConstants
{
    double base;
    double exponent;
    double ratio;
};

// "Formant A" .. "Formant U": the first formant at 20 Hz, its tracking exponent (it reaches 9 or
// 10 times the base at 20 kHz) and the ratio of the second formant to the first.
constexpr RFormantConstants kFormants[5] = {
    {220.0, 0.3180808364797749, 2.5757575757575757},
    {176.66666666666666, 0.3180808364797751, 3.490566037735849},
    {133.33333333333334, 0.3180808364797749, 5.0},
    {100.0, 0.3180808364797749, 2.9},
    {160.0, 0.33333333333333337, 1.875},
};

} // namespace

// The block was built by placement new, so it is ended by an explicit destructor call; delete
// would try to free the slot's own bytes.
RSweeperFilterSlot::~RSweeperFilterSlot()
{
    if (block)
        block->~RSweeperFilterBlock();
}

// Takes its arguments by value, which is why the callers pass plain numbers. The old block must be
// ended first, because both occupy the same storage.
template <typename T, typename... Arguments>
void RSweeperFilterSlot::Emplace(Arguments... arguments)
{
    static_assert(sizeof(T) <= kStorageBytes, "a filter block outgrew the slot's storage");
    static_assert(alignof(T) <= 64, "a filter block needs more alignment than the slot gives");
    if (block)
        block->~RSweeperFilterBlock();
    block = new (storage) T(arguments...);
}

bool RSweeperFilterSlot::SetType(int32_t newType)
{
    if (newType == type)
        return false;
    type = newType;
    const int32_t t = newType;
    // The number is already stored, so a second call with the same outside value returns false.
    // The first returns true although the block stays.
    if (t < 0 || t >= kSweeperTypeCount)
        return true;
    // Each test relies on the ones above having taken the lower numbers, so the order matters. The
    // subtraction turns a type into its place within its range: type 2 passes 2, type 13 passes 13
    // - 11 = 2 and type 22 passes 22 - 21 = 1.
    if (t == 0)
        Emplace<RSweeperBiquadBlock>(int32_t(kBiquadLowPass6));
    else if (t == 1)
        Emplace<RSweeperBiquadBlock>(int32_t(kBiquadLowPass));
    else if (t <= 10)
        Emplace<RSweeperCascadeBlock>(int32_t(kBiquadLowPass), t);
    else if (t == 11)
        Emplace<RSweeperBiquadBlock>(int32_t(kBiquadHighPass6));
    else if (t == 12)
        Emplace<RSweeperBiquadBlock>(int32_t(kBiquadHighPass));
    else if (t <= 21)
        Emplace<RSweeperCascadeBlock>(int32_t(kBiquadHighPass), t - 11);
    else if (t <= 31)
        Emplace<RSweeperCascadeBlock>(int32_t(kBiquadBandPass), t - 21);
    else if (t <= 41)
        Emplace<RSweeperCascadeBlock>(int32_t(kBiquadNotch), t - 31);
    else if (t <= 44)
        Emplace<RSweeperBiquadBlock>(t == 42 ? int32_t(kBiquadPeak) : t == 43 ? int32_t(kBiquadLowShelf)
                                                                               : int32_t(kBiquadHighShelf));
    else if (t <= 48)
        Emplace<RSweeperFadeBlock>(int32_t(kBiquadLowPass), int32_t(kBiquadHighPass), t - 44);
    else if (t <= 52)
        Emplace<RSweeperFadeThreeBlock>(t - 48);
    else if (t <= 56)
        Emplace<RSweeperFadeBlock>(int32_t(kBiquadBandPass), int32_t(kBiquadNotch), t - 52);
    else if (t <= 58)
        Emplace<RSweeperHarmonicsBlock>(t, false);
    else if (t <= 60)
        Emplace<RSweeperHarmonicsBlock>(t, true);
    else if (t <= 64)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Octave, int32_t(kBiquadLowPass), t - 60);
    else if (t <= 68)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Linear, int32_t(kBiquadLowPass), t - 64);
    // "Over-X linear" and "Band-X linear" build the octave-spaced blocks: stored states rely on
    // that sound.
    else if (t <= 72)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Octave, int32_t(kBiquadHighPass), t - 68);
    else if (t <= 76)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Octave, int32_t(kBiquadHighPass), t - 72);
    else if (t <= 80)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Band, int32_t(kBiquadLowPass), t - 76);
    else if (t <= 84)
        Emplace<RSweeperSubXBlock>(RSweeperSubXBlock::Kind::Band, int32_t(kBiquadLowPass), t - 80);
    else if (t <= 89)
        Emplace<RSweeperFormantBlock>(kFormants[t - 85].base, kFormants[t - 85].exponent, kFormants[t - 85].ratio);
    else if (t == 90)
        Emplace<RSweeperVowelBlock>();
    else if (t <= 114)
    {
        // Types 91 to 114 share one table of rows. Within them 99 to 106 build the BComb class,
        // while 91 to 98 and 107 to 114 build the plain comb class.
        const RSweeperTapRow& row = GetSweeperTapRow(t);
        if (t >= 99 && t <= 106)
            Emplace<RSweeperBCombBlock>(row.ratios, row.gains, row.taps, row.factor);
        else
            Emplace<RSweeperCombBlock>(row.ratios, row.gains, row.taps, row.factor);
    }
    else if (t == 115)
        Emplace<RSweeperPolymorphBlock>();
    else
        Emplace<RSweeperPolymorphCombBlock>(t);
    return true;
}
