#pragma once

// The host transport of one block: tempo, song position, bar start, sample position, time
// signature, cycle and transport flags. The host adapters fill it before every block; the plug-in
// copies it into its MIDI part, whose receivers turn sample offsets into beat times with it.
// Values a host does not give stay -1 (the time signature defaults to 4/4).

#include <cstdint>

struct RHostTransport
{
    // Flag bits.
    static constexpr uint8_t kPlaying = 0x01;
    static constexpr uint8_t kPositionJumped = 0x02;
    static constexpr uint8_t kPlayStateChanged = 0x04;

    double tempo = -1.0;         // beats per minute
    double songPosition = -1.0;  // block start in quarter notes
    double barStart = -1.0;      // start of the current bar in quarter notes
    int64_t samplePosition = -1;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double cycleStart = -1.0;
    double cycleEnd = -1.0;
    uint8_t flags = 0;

    // Everything unknown again, 4/4, flags cleared.
    void Reset() { *this = RHostTransport(); }
};
