#pragma once

// The host transport of one block: tempo, song position, bar start, sample position, time
// signature, cycle and transport flags. The host adapters fill it before every block; the plug-in
// copies it into its MIDI part, whose receivers turn sample offsets into beat times with it.
// Values a host does not give stay -1 (the time signature defaults to 4/4). A song position below
// 0 is given only with kBeforeSongStart: the plug-in's own, moved back by its latency past the
// song's start, which it passes to the plug-ins it hosts (moved on, for each, by the latency
// after it).

#include <cmath>
#include <cstdint>

struct RHostTransport
{
    // Flag bits.
    static constexpr uint8_t kPlaying = 0x01;
    static constexpr uint8_t kPositionJumped = 0x02;
    static constexpr uint8_t kPlayStateChanged = 0x04;
    static constexpr uint8_t kBeforeSongStart = 0x08;  // songPosition is given though below 0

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

    bool HasSongPosition() const { return songPosition >= 0.0 || (flags & kBeforeSongStart) != 0; }

    // The start of the bar that holds the whole beat of position, for hosts that give no bar
    // position (before the song's start, the bar before it): a bar lasts numerator x 4 /
    // denominator quarter notes (three in 6/8, not six); a signature part of 0 or less counts
    // as 4.
    double BarStartOf(double position) const
    {
        const double length = (numerator > 0 ? numerator : 4) * 4.0 / (denominator > 0 ? denominator : 4);
        return std::floor(std::floor(position) / length) * length;
    }
};
