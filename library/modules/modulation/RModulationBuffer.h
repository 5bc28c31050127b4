#pragma once

// RModulationBuffer: a running LFO of a modulation module (its phase and phase step) with one
// declick state per voice. A module keeps one as the oscillator of its block path; the per-band
// states that the module hosts create through CreateProcessState derive from it (or are one).
//
// RModulationVoiceState smooths a jump in a voice's modulation signal after the LFO shape was
// re-rendered: the jump between the straight continuation of the last block and the new first
// value is added back and faded out linearly over one second.
//
// Threads: sized on the set-up thread (Resize allocates above two voices); rendered and advanced
// on the audio thread, which allocates nothing.

#include <cstdint>

#include "core/RInlineArray.h"
#include "plugin/RProcessState.h"

struct RModulationVoiceState
{
    float Previous = 0.0f;    // second-to-last value of the last rendered block
    float Last = 0.0f;        // last value of the last rendered block
    float Offset = 0.0f;      // correction added to the next sample
    float OffsetStep = 0.0f;  // change of Offset per sample
    uint8_t Restart = 0;      // start a new correction with the next block
    int32_t Remaining = 0;    // samples still to be corrected
    double InverseLength = 0.0;
    int32_t Length = 0;       // correction length in samples

    // Applies and advances the correction on a rendered block in place (nothing for n < 1), and
    // remembers the block's last two values.
    template <typename T>
    void Declick(T* values, int32_t n);
    // Declick over a block of n values that was not rendered (sleep on silence skipped it), known
    // by its first and last two values: the correction moves on by n and the state keeps what
    // Declick would have kept. With n = 1, first and last are the one value.
    template <typename T>
    void DeclickEnds(T first, T beforeLast, T last, int32_t n);

private:
    // A restart takes the jump between the straight continuation of the last block and the
    // block's first value, and fades it out from the first sample on.
    void StartCorrection(float first)
    {
        Restart = 0;
        const float jump = 2.0f * Last - Previous - first;
        const float step = static_cast<float>(-jump * InverseLength);
        Offset = jump + step;
        OffsetStep = step;
        Remaining = Length;
    }
};

// One declick state per voice; two voices (mono and stereo) live inside the object, more in a
// heap block of a power-of-two capacity. The records are read one at a time, so they need only
// their own alignment: the per-band states live in memory the module hosts lay out.
class RModulationStateArray
{
public:
    // Sets the number of voices and resets every state for a one-second correction at the
    // sample rate. Allocates only when the capacity grows above two; set-up thread.
    void Resize(int32_t count, double sampleRate);
    // Moves the records between the inside room (0 to 2) and a heap block, keeping the first
    // min(old, new) of them; 0 frees the storage.
    void Reallocate(int32_t capacity) { States.Resize(capacity); }

    int32_t GetCount() const { return States.GetCount(); }
    int32_t GetCapacity() const { return States.GetCapacity(); }
    bool IsInline() const { return States.IsInline(); }
    RModulationVoiceState& operator[](int32_t voice) { return States[voice]; }
    const RModulationVoiceState& operator[](int32_t voice) const { return States[voice]; }

private:
    RInlineArray<RModulationVoiceState, 2> States;
};

struct RModulationBuffer : RProcessState
{
    double Phase = 0.0;      // cycles; [0, 1) except at the end of a single-shot run
    double PhaseStep = 0.0;  // cycles per sample
    RModulationStateArray States;

    // Phase and step to 0 and one fresh declick state per channel. Set-up thread.
    void Reset(int32_t channels, double sampleRate)
    {
        Phase = 0.0;
        PhaseStep = 0.0;
        States.Resize(channels, sampleRate);
    }
};

template <typename T>
void RModulationVoiceState::Declick(T* x, int32_t n)
{
    if (n < 1)
        return;
    if (Restart)
        StartCorrection(static_cast<float>(x[0]));
    if (Remaining > 0)
    {
        const int32_t k = Remaining < n ? Remaining : n;
        for (int32_t i = 0; i < k; ++i)
        {
            x[i] += Offset;
            Offset += OffsetStep;
        }
        const bool ranOut = k == Remaining;
        Remaining -= k;
        if (ranOut)
        {
            Offset = 0.0f;
            OffsetStep = 0.0f;
        }
    }
    Previous = n >= 2 ? static_cast<float>(x[n - 2]) : Last;
    Last = static_cast<float>(x[n - 1]);
}

template <typename T>
void RModulationVoiceState::DeclickEnds(T first, T beforeLast, T last, int32_t n)
{
    if (n < 1)
        return;
    if (Restart)
        StartCorrection(static_cast<float>(first));
    if (Remaining > 0) {
        // Sample i of the block is corrected by Offset + i x OffsetStep while i < k.
        const int32_t k = Remaining < n ? Remaining : n;
        if (n >= 2 && n - 2 < k)
            beforeLast += Offset + static_cast<float>(n - 2) * OffsetStep;
        if (n - 1 < k)
            last += Offset + static_cast<float>(n - 1) * OffsetStep;
        Offset += static_cast<float>(k) * OffsetStep;
        const bool ranOut = k == Remaining;
        Remaining -= k;
        if (ranOut) {
            Offset = 0.0f;
            OffsetStep = 0.0f;
        }
    }
    Previous = n >= 2 ? static_cast<float>(beforeLast) : Last;
    Last = static_cast<float>(last);
}
