/*
 * Completes the record of one filter run and hands it to a per-sample loop that was instantiated
 * beforehand for that very case. ProcessFilterBlock trims the record to what the filter type uses,
 * puts block-constant values into the settings, switches the slot's block and, while the ranges
 * stay put, turns the shape into buffers of finished values. It then looks the loop up in one of
 * two compile-time tables of 480 function pointers (10 groups x 3 layouts x 16 combinations). The
 * scratch arrays are reused from call to call, so calls on one processor must not overlap.
 */
#include "modules/filtermodulation/RSweeperFilterProcessor.h"

#include "dsp/primitives/RPrimitives.h"
#include "modules/filtermodulation/RSweeperFilterKernel.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "platform/RPlatformVector.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <utility>

namespace {

using Kernel = RSweeperFilterProcessor::Kernel;

constexpr int32_t kGroups = 10;  // 1, 2, 4 .. 256, then the remainder group
constexpr int32_t kLayouts = 3;  // one channel, two channels, general
constexpr int32_t kCombinations = 16;

// Indexes 0 to 8 give 1 to 256; index 9 gives 0, which makes the kernel test its counter by
// remainder instead of by mask.
constexpr int32_t GroupOf(int32_t index)
{
    return index < 9 ? 1 << index : 0;
}

constexpr int32_t LayoutOf(int32_t index)
{
    return index == 0 ? 1 : index == 1 ? 2 : 0;
}

// Index = (group x 3 + layout) x 16 + combination.
template <int32_t... Indexes>
constexpr auto MakeMovingFamily(std::integer_sequence<int32_t, Indexes...>)
{
    // Index 100, for example, is group 100 / 48 = 2 (a refresh every 4 samples), layout 100 / 16 %
    // 3 = 0 (one channel) and combination 100 % 16 = 4 (the resonance alone varies).
    return std::array<Kernel, sizeof...(Indexes)>{
        &SweeperFilterKernel<true, GroupOf(Indexes / (kLayouts * kCombinations)), Indexes % kCombinations,
                             LayoutOf(Indexes / kCombinations % kLayouts)>...};
}

// With nothing varying both families do the same: combination 0 is the moving-range instance.
template <int32_t... Indexes>
constexpr auto MakeFixedFamily(std::integer_sequence<int32_t, Indexes...>)
{
    return std::array<Kernel, sizeof...(Indexes)>{
        (Indexes % kCombinations == 0
             ? &SweeperFilterKernel<true, GroupOf(Indexes / (kLayouts * kCombinations)), 0,
                                    LayoutOf(Indexes / kCombinations % kLayouts)>
             // (Both arms are instantiated: the unused one names combination 1 for index 0.)
             : &SweeperFilterKernel<false, GroupOf(Indexes / (kLayouts * kCombinations)),
                                    (Indexes % kCombinations == 0 ? 1 : Indexes % kCombinations),
                                    LayoutOf(Indexes / kCombinations % kLayouts)>)...};
}

constexpr auto kMovingKernels =
    MakeMovingFamily(std::make_integer_sequence<int32_t, kGroups * kLayouts * kCombinations>{});
constexpr auto kFixedKernels =
    MakeFixedFamily(std::make_integer_sequence<int32_t, kGroups * kLayouts * kCombinations>{});

int32_t GroupIndex(int32_t interval)
{
    for (int32_t g = 0; g < 9; ++g)
        if (interval == 1 << g)
            return g;
    return 9;
}

constexpr double kTiny = 1e-10;

} // namespace

RSweeperFilterProcessor::~RSweeperFilterProcessor() = default;

// Packs the axes in the order in which the two table builders unpack them, so both sides must
// change together. Interval 16 with two channels and combination 8 gives (4 x 3 + 1) x 16 + 8 =
// 216.
RSweeperFilterProcessor::Kernel RSweeperFilterProcessor::SelectKernel(bool movingRange, int32_t refreshInterval,
                                                                      int32_t channelCount, int32_t combination)
{
    const int32_t layout = channelCount == 1 ? 0 : channelCount == 2 ? 1 : 2;
    const int32_t index = (GroupIndex(refreshInterval) * kLayouts + layout) * kCombinations + (combination & 15);
    return movingRange ? kMovingKernels[index] : kFixedKernels[index];
}

// Both tables name the same instance for combination 0, in 10 x 3 = 30 places, so the 960 entries
// stand for 930 different functions.
int32_t RSweeperFilterProcessor::CountDistinctKernels()
{
    std::set<Kernel> distinct(kMovingKernels.begin(), kMovingKernels.end());
    distinct.insert(kFixedKernels.begin(), kFixedKernels.end());
    return static_cast<int32_t>(distinct.size());
}

bool RSweeperFilterProcessor::Grow(RScratchArray& array, int32_t count) noexcept
{
    // The count is not lowered for a shorter block, so a short block after a long one returns here
    // without touching the storage.
    if (array.GetCount() >= count)
        return true;
    try
    {
        const int32_t capacity = InlineArrayCapacityFor(count, 2);
        if (capacity > array.GetCapacity())
            array.Resize(capacity);
        array.SetCount(count);
        return true;
    }
    catch (...)
    {
        // The function is noexcept: a failed allocation has to end here as false, since an
        // exception leaving it would terminate the program.
        return false;
    }
}

void RSweeperFilterProcessor::Reserve(int32_t maximumSampleCount)
{
    for (RScratchArray& array : scratch)
        if (!Grow(array, maximumSampleCount))
            throw std::bad_alloc();
}

void RSweeperFilterProcessor::ProcessFilterBlock(RSweeperFilterBlockState& r)
{
    const int32_t t = r.filterType;
    const bool usesGain = t >= 42 && !(t >= 45 && t <= 56) && t != 90;
    const bool usesResonance = !(t == 0 || t == 11 || (t >= 91 && t <= 114));
    const bool usesCharacter = t >= 45;
    // The remainder kernels divide by the interval, so 0 must not reach them.
    if (r.refreshInterval < 1)
        r.refreshInterval = 1;

    // The polymorph structure depends on the character; it stays put within a block.
    if (t >= 115)
    {
        // A range of 0.2 to 0.6 becomes 0.4 at both ends, which also makes the character count as
        // constant below.
        const double middle = (r.characterLow + r.characterHigh) * 0.5;
        r.characterLow = r.characterHigh = middle;
        r.characterLowStep = r.characterHighStep = 0.0;
        r.characterMoving = false;
    }
    if (!usesGain)
        r.gainMoving = false;
    if (!usesResonance)
        r.resonanceMoving = false;
    if (!usesCharacter)
        r.characterMoving = false;
    // Taken after the flags of unused values are cleared; otherwise a moving gain would pick a
    // moving kernel for a type without gain.
    const bool moving = r.frequencyMoving || r.resonanceMoving || r.gainMoving || r.characterMoving;

    r.frequencyConstant = !r.frequencyMoving && std::fabs(r.frequencyLow - r.frequencyHigh) < kTiny;
    r.resonanceConstant = !usesResonance || (!r.resonanceMoving && std::fabs(r.resonanceLow - r.resonanceHigh) < kTiny);
    r.gainConstant = !usesGain || (!r.gainMoving && std::fabs(r.gainLow - r.gainHigh) < kTiny);
    r.characterConstant =
        !usesCharacter || (!r.characterMoving && std::fabs(r.characterLow - r.characterHigh) < kTiny);

    // The factor is ln 10, so a stored 3.0 gives exp(6.9078) = 1000 Hz.
    if (r.frequencyConstant)
        r.settings.frequency = std::exp(r.frequencyLow * 2.302585092994046);
    if (r.gainConstant)
        r.settings.gain = r.gainLow;
    if (r.resonanceConstant)
    {
        // Q follows the fourth power of the resonance: 0.5 with Q ends of 0.05 and 100 gives 0.05
        // + 99.95 x 0.0625 = 6.3.
        const double x2 = r.resonanceLow * r.resonanceLow;
        r.settings.q = r.minimumQ + (r.maximumQ - r.minimumQ) * (x2 * x2);
    }
    if (r.characterConstant)
        r.settings.character = r.characterLow;

    RSweeperFilterSlot& slot = *r.filterSlot;
    // Zero is a multiple of every interval, so the new block gets its Setup before its first
    // sample. The kernel counts on the first channel's state, hence index 0.
    if (slot.SetType(t))
        r.channelStates[0].refreshCounter = 0;

    auto passThrough = [&r]() {
        r.settings.sampleRate = r.sampleRate;
        for (int32_t k = 0; k < r.channelCount; ++k)
            if (r.inputs[k] != r.outputs[k] && r.sampleCount > 0)
                std::memmove(r.outputs[k], r.inputs[k], static_cast<size_t>(r.sampleCount) * sizeof(float));
    };
    if (!slot.block)
    {
        passThrough();
        return;
    }

    const int32_t n = r.sampleCount;
    // Moving kernels work from the shape and the range ends and do not read these three pointers.
    // A value that varies but does not move runs there with zero increments.
    if (moving)
    {
        if (!r.resonanceValues)
            r.resonanceValues = r.shape;
        if (!r.gainValues)
            r.gainValues = r.shape;
        if (!r.characterValues)
            r.characterValues = r.shape;
    }
    else if (n > 0)
    {
        // Storage for all needed buffers is secured before any is filled, so a failure leaves the
        // shape untouched and the audio passes unfiltered.
        const bool needed[3] = {!r.resonanceConstant, !r.gainConstant, !r.characterConstant};
        for (int32_t k = 0; k < 3; ++k)
            if (needed[k] && !Grow(scratch[k], n))
            {
                passThrough();
                return;
            }
        if (needed[0])
        {
            float* q = scratch[0].Data();
            VectorMultiplyAdd(q, r.shape, n, static_cast<float>(r.resonanceHigh - r.resonanceLow),
                              static_cast<float>(r.resonanceLow));
            RPlatform::VectorSquareInPlace(q, n);
            RPlatform::VectorSquareInPlace(q, n);
            VectorMultiplyAdd(q, q, n, static_cast<float>(r.maximumQ - r.minimumQ), static_cast<float>(r.minimumQ));
            r.resonanceValues = q;
        }
        if (needed[1])
        {
            VectorMultiplyAdd(scratch[1].Data(), r.shape, n, static_cast<float>(r.gainHigh - r.gainLow),
                              static_cast<float>(r.gainLow));
            r.gainValues = scratch[1].Data();
        }
        if (needed[2])
        {
            VectorMultiplyAdd(scratch[2].Data(), r.shape, n, static_cast<float>(r.characterHigh - r.characterLow),
                              static_cast<float>(r.characterLow));
            r.characterValues = scratch[2].Data();
        }
        // Last: the other buffers are computed from the unchanged shape.
        if (!r.frequencyConstant)
        {
            // Turns the shape into Hz in place: a range of 2 to 4 at shape 0.5 gives 3, then exp(3
            // x 2.3025851) = 1000 Hz. The caller's shape is lost after this.
            VectorMultiplyAdd(r.shape, r.shape, n, static_cast<float>(r.frequencyHigh - r.frequencyLow),
                              static_cast<float>(r.frequencyLow));
            RPlatform::VectorMultiplyConstantInPlace(r.shape, n, 2.3025851f);
            RPlatform::VectorExpInPlace(r.shape, n);
        }
    }

    // The bits must match the kernel's: frequency and gain varying gives 8 + 2 = 10. A constant
    // value has no bit, since the settings already hold it.
    const int32_t combination = (r.frequencyConstant ? 0 : 8) + (r.resonanceConstant ? 0 : 4) +
                                (r.gainConstant ? 0 : 2) + (r.characterConstant ? 0 : 1);
    SelectKernel(moving, r.refreshInterval, r.channelCount, combination)(*this, r);
}
