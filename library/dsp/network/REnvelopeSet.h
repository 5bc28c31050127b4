#pragma once

// REnvelopeSet: sixteen envelopes in a row, each in its initial state (no points, ranges 0 to 1),
// constructed in order. The granular module keeps its per-grain shapes in one.

#include <cstdint>

#include "dsp/envelope/REnvelope.h"

struct REnvelopeSet {
    static constexpr int32_t kCount = 16;

    REnvelope envelopes[kCount];

    REnvelope& operator[](int32_t index) { return envelopes[index]; }
    const REnvelope& operator[](int32_t index) const { return envelopes[index]; }
};
