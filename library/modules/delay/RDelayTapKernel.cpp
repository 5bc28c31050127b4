/*
 * Turns the state of one tap into the kernel instance that serves it, by constant table lookups.
 * DecideDelayTapKey reduces runtime values to a key, whose DelayTapKeyIndex is the index
 * GetDelayTapKeyKernel takes. That index goes through a compile-time table to a feature
 * combination, and SelectDelayTapKernel fetches its function pointer. Callers that already hold a
 * feature set can enter at the last step.
 */
#include "modules/delay/RDelayTapKernel.h"

#include <array>

// The six tables, one per mode and algorithm, live in their own translation units.
#define DELAY_TAP_KERNEL_TABLE_DECLARATION(MODE, ALGORITHM) \
    extern const std::array<DelayTapKernel, 256> kDelayTapKernels##MODE##ALGORITHM;
DELAY_TAP_KERNEL_TABLE_DECLARATION(Default, Tape)
DELAY_TAP_KERNEL_TABLE_DECLARATION(Default, Modern)
DELAY_TAP_KERNEL_TABLE_DECLARATION(Classic, Tape)
DELAY_TAP_KERNEL_TABLE_DECLARATION(Classic, Modern)
DELAY_TAP_KERNEL_TABLE_DECLARATION(PingPong, Tape)
DELAY_TAP_KERNEL_TABLE_DECLARATION(PingPong, Modern)
#undef DELAY_TAP_KERNEL_TABLE_DECLARATION

namespace {

// Rows follow the values of DelayMode and columns those of DelayAlgorithm, because both enums are
// used directly as subscripts. Only addresses are stored, so the tables' contents need not be
// visible here.
constexpr const std::array<DelayTapKernel, 256>* kTables[3][2] = {
    {&kDelayTapKernelsDefaultTape, &kDelayTapKernelsDefaultModern},
    {&kDelayTapKernelsClassicTape, &kDelayTapKernelsClassicModern},
    {&kDelayTapKernelsPingPongTape, &kDelayTapKernelsPingPongModern}};

// For every key of the state path, the position of its combination among the 1536.
constexpr std::array<int16_t, kDelayTapKeyCount> BuildKeyTable()
{
    std::array<int16_t, kDelayTapKeyCount> table{};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t m = 0; m < 3; ++m)
            for (int32_t l = 0; l < 2; ++l)
                for (int32_t p = 0; p < 2; ++p)
                    for (int32_t f = 0; f < 4; ++f)
                        for (int32_t s = 0; s < 2; ++s)
                            for (int32_t ls = 0; ls < 3; ++ls)
                                for (int32_t a = 0; a < 2; ++a)
                                {
                                    // A key has one line state, so silence and freeze fade never
                                    // occur together: 1152 keys reach only part of the 1536
                                    // combinations.
                                    const DelayTapKey key{r != 0,
                                                          static_cast<DelayMode>(m),
                                                          l != 0,
                                                          p != 0,
                                                          static_cast<DelayLoopFilters>(f),
                                                          s != 0,
                                                          static_cast<DelayLineState>(ls),
                                                          static_cast<DelayAlgorithm>(a)};
                                    // The largest position, 1535, fits int16_t. Example: with only
                                    // `saturated` set, key index 6 maps to feature index 8.
                                    table[DelayTapKeyIndex(key)] =
                                        static_cast<int16_t>(DelayTapFeatureIndex(DelayTapKeyFeatures(key)));
                                }
    return table;
}

constexpr std::array<int16_t, kDelayTapKeyCount> kKeyTable = BuildKeyTable();

}  // namespace

DelayTapKernel SelectDelayTapKernel(const DelayTapFeatures& f)
{
    // The weights must match the bit order DelayTapKernelTable::At decodes; saturate with silence
    // gives 4 + 1 = 5.
    const int32_t sub = (f.ramped ? 128 : 0) + (f.leftPredelayed ? 64 : 0) + (f.rightPredelayed ? 32 : 0) +
                        (f.loopHighPass ? 16 : 0) + (f.loopLowPass ? 8 : 0) + (f.saturate ? 4 : 0) +
                        (f.freezeFade ? 2 : 0) + (f.silence ? 1 : 0);
    return (*kTables[static_cast<int32_t>(f.mode)][static_cast<int32_t>(f.algorithm)])[sub];
}

std::optional<DelayTapKey> DecideDelayTapKey(const DelayTapInputs& in)
{
    DelayTapKey key;
    key.ramped = in.perSampleModulation;
    // An unknown mode must stop here, since it would index past the three rows of kTables.
    if (in.mode == 2)
        key.mode = DelayMode::PingPong;
    else if (in.mode == 1)
        key.mode = DelayMode::Classic;
    else if (in.mode == 0)
        key.mode = DelayMode::Default;
    else
        return std::nullopt;
    key.leftPredelay = in.leftPredelayLength >= 1;
    key.rightPredelay = in.rightPredelayLength >= 1;
    // Filters outside the feedback path leave None, even when active. The sum matches the enum: 2
    // + 1 is Both.
    if (in.filtersInFeedback)
        key.loopFilters = static_cast<DelayLoopFilters>((in.highPassActive ? 2 : 0) + (in.lowPassActive ? 1 : 0));
    key.saturated = !in.saturationOff;
    // Silence wins over a running freeze fade, as in CanonicalDelayTapFeatures.
    key.lineState = in.silence             ? DelayLineState::Silence
                    : in.freezeFadeActive ? DelayLineState::Freeze
                                           : DelayLineState::Normal;
    // Any non-zero value means Modern, the same test SetTapLine uses to choose a crossfade.
    key.algorithm = in.algorithm != 0 ? DelayAlgorithm::Modern : DelayAlgorithm::Tape;
    return key;
}

DelayTapKernel GetDelayTapKeyKernel(int32_t index)
{
    // The index is not checked, so the caller must keep it in range.
    return SelectDelayTapKernel(DelayTapFeaturesAt(kKeyTable[static_cast<size_t>(index)]));
}
