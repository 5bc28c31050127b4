#pragma once

// The Sweeper's per-sample filter loop, written once and instantiated over four axes so that the
// loop carries no test for what a call does not need:
//   Moving       the ranges move during the block (values come from the shape and the running
//                range ends) or stay (values come ready from the dispatcher's buffers);
//   Group        refresh every Group samples (1, 2, 4 .. 256) or 0: every refreshInterval samples;
//   Combination  8 x frequency + 4 x resonance + 2 x gain + character, a bit set for each value
//                that varies within the block;
//   Layout       1 or 2 channels, or 0: channelCount channels.
// Only the dispatcher calls these (RSweeperFilterProcessor); audio thread, no allocation.

#include "modules/filtermodulation/RSweeperFilterBlockState.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"

#include <cmath>
#include <cstdint>

class RSweeperFilterProcessor;

template <bool Moving, int32_t Group, int32_t Combination, int32_t Layout>
void SweeperFilterKernel(RSweeperFilterProcessor& /*processor*/, RSweeperFilterBlockState& r)
{
    constexpr bool kFrequency = (Combination & 8) != 0;
    constexpr bool kResonance = (Combination & 4) != 0;
    constexpr bool kGain = (Combination & 2) != 0;
    constexpr bool kCharacter = (Combination & 1) != 0;

    r.settings.sampleRate = r.sampleRate;
    RSweeperFilterBlock* const block = r.filterSlot->block;
    RSweeperChannelState* const states = r.channelStates;
    const int32_t channels = Layout == 1 ? 1 : Layout == 2 ? 2 : r.channelCount;
    const int32_t count = r.sampleCount;
    const int32_t interval = r.refreshInterval;
    const float* const shape = r.shape;

    double frequencyLow = r.frequencyLow, frequencyHigh = r.frequencyHigh;
    double resonanceLow = r.resonanceLow, resonanceHigh = r.resonanceHigh;
    double gainLow = r.gainLow, gainHigh = r.gainHigh;
    double characterLow = r.characterLow, characterHigh = r.characterHigh;

    for (int32_t i = 0; i < count; ++i)
    {
        bool refresh;
        if constexpr (Group == 1)
            refresh = true;
        else if constexpr (Group > 1)
            refresh = (states[0].refreshCounter & (Group - 1)) == 0;
        else
            refresh = states[0].refreshCounter % interval == 0;

        if (refresh)
        {
            if constexpr (Moving)
            {
                const double m = shape[i];
                if constexpr (kFrequency)
                    r.settings.frequency =
                        std::exp(2.302585092994046 * (frequencyLow + (frequencyHigh - frequencyLow) * m));
                if constexpr (kResonance)
                {
                    const double x = resonanceLow + (resonanceHigh - resonanceLow) * m;
                    const double x2 = x * x;
                    r.settings.q = r.minimumQ + (r.maximumQ - r.minimumQ) * (x2 * x2);
                }
                if constexpr (kGain)
                    r.settings.gain = gainLow + (gainHigh - gainLow) * m;
                if constexpr (kCharacter)
                    r.settings.character = characterLow + (characterHigh - characterLow) * m;
            }
            else
            {
                if constexpr (kFrequency)
                    r.settings.frequency = shape[i];
                if constexpr (kResonance)
                    r.settings.q = r.resonanceValues[i];
                if constexpr (kGain)
                    r.settings.gain = r.gainValues[i];
                if constexpr (kCharacter)
                    r.settings.character = r.characterValues[i];
            }
            block->Setup(r.settings);
            for (int32_t k = 0; k < channels; ++k)
                block->PrepareState(states[k]);
        }

        // Unsigned arithmetic: the counter wraps from the largest to the smallest value without
        // signed overflow, and the low bits keep their rhythm across the wrap.
        if constexpr (Group != 1)
            states[0].refreshCounter =
                static_cast<int32_t>(static_cast<uint32_t>(states[0].refreshCounter) + 1u);

        for (int32_t k = 0; k < channels; ++k)
            r.outputs[k][i] = block->ProcessSampleLimited(states[k], r.inputs[k] + i);

        if constexpr (Moving)
        {
            if constexpr (kFrequency)
            {
                frequencyLow += r.frequencyLowStep;
                frequencyHigh += r.frequencyHighStep;
            }
            if constexpr (kResonance)
            {
                resonanceLow += r.resonanceLowStep;
                resonanceHigh += r.resonanceHighStep;
            }
            if constexpr (kGain)
            {
                gainLow += r.gainLowStep;
                gainHigh += r.gainHighStep;
            }
            if constexpr (kCharacter)
            {
                characterLow += r.characterLowStep;
                characterHigh += r.characterHighStep;
            }
        }
    }
}
