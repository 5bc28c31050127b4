#pragma once

// The record that carries one filter run over one block of audio from the Sweeper's block
// processing (which fills it on its stack for each call) through the dispatcher (which completes
// it) to the filter kernel (which reads it per sample and stores the current values in settings).
// Audio thread; it lives for one call.

#include "modules/filtermodulation/RSweeperFilterBlock.h"

#include <cstdint>

class RSweeperFilterSlot;

struct RSweeperFilterBlockState
{
    const float* const* inputs = nullptr; // channel k's sample i at inputs[k][i]
    float* const* outputs = nullptr;      // may name the same buffers as inputs
    int32_t sampleCount = 0;
    int32_t channelCount = 1; // channels run together in this call
    double sampleRate = 44100.0;
    // The first channel's state; the further channels' states follow it in one array.
    RSweeperChannelState* channelStates = nullptr;
    int32_t filterType = 0; // the "Type" choice index
    RSweeperFilterSlot* filterSlot = nullptr;
    int32_t refreshInterval = 1; // samples between coefficient refreshes

    // The range of the value changes during the block. The dispatcher clears the flags of values
    // the type does not use.
    bool frequencyMoving = false;
    bool resonanceMoving = false;
    bool gainMoving = false;
    bool characterMoving = false;

    // Range ends at the first sample, each followed by its per-sample increment. Low and high are
    // the values at shape 0 and shape 1; low may lie above high.
    double frequencyLow = 3.0, frequencyLowStep = 0.0, frequencyHigh = 3.0, frequencyHighStep = 0.0; // log10 Hz
    double resonanceLow = 0.0, resonanceLowStep = 0.0, resonanceHigh = 0.0, resonanceHighStep = 0.0; // 0..1
    double gainLow = 0.0, gainLowStep = 0.0, gainHigh = 0.0, gainHighStep = 0.0;                     // dB
    double characterLow = 0.0, characterLowStep = 0.0, characterHigh = 0.0, characterHighStep = 0.0; // 0..1
    double minimumQ = 0.05; // Q at resonance 0
    double maximumQ = 100.0; // Q at resonance 1

    // The block's modulation shape, sampleCount values in 0..1. In the fixed-range family with a
    // varying frequency the dispatcher overwrites it with frequencies in Hz.
    float* shape = nullptr;
    // Per-sample values; the caller passes null, the dispatcher sets them.
    const float* resonanceValues = nullptr;
    const float* gainValues = nullptr;
    const float* characterValues = nullptr;

    // The values handed to the block's Setup: the dispatcher stores the constant ones, the kernel
    // the sample rate and the varying ones.
    RSweeperFilterSettings settings;

    // Set by the dispatcher: the value is the same for every sample of the block.
    bool frequencyConstant = false;
    bool resonanceConstant = false;
    bool gainConstant = false;
    bool characterConstant = false;
};
