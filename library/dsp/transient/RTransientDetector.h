#pragma once

// RTransientDetector: how fast a signal's short-term level grows. Fed squared samples, it keeps
// the RMS level over a window (at least 10 ms) and the mean of that level over the window, and
// reports the growth of the mean from one sample to the next, (ratio - 1) scaled to 44.1 kHz and
// capped at a value that depends on the window; a release time holds the output up and lets it
// fall exponentially. Computes in double precision.
//
// Prepare sizes the rings (allocates); Process allocates nothing. One thread uses a detector at a
// time.

#include "dsp/spectral/RMovingAverage.h"

class RTransientDetector {
public:
    // window and release in seconds; the window should be at least 0.001 s.
    void Prepare(double window, double release, double sampleRate);
    // Frees both rings; Prepare must run again before Process.
    void Free();
    // As Free, keeping the rings' storage for the next Prepare.
    void Empty();
    // Whether Prepare with these values would touch the heap.
    bool PrepareAllocates(double window, double sampleRate) const;
    bool IsPrepared() const { return levels.GetLength() > 0 && growth.GetLength() > 0; }

    // One step for one squared sample; returns the held output.
    float Process(float squared);

    double GetCap() const { return cap; }
    // The growth ratio of the last Process (new mean level over the previous one), before any
    // scaling or cap: owners that also want falling levels read it here.
    double GetLastRatio() const { return lastRatio; }
    const RMovingAverage& GetLevels() const { return levels; }
    const RMovingAverage& GetGrowth() const { return growth; }
    // The largest value the detector reports for a window of T seconds.
    static double CapFor(double window);

private:
    double window = 0.01;
    double sampleRate = 0.0;
    double rateScale = 0.0;
    double cap = 0.0;
    double level = 0.0;
    RMovingAverage levels;
    RMovingAverage growth;
    double releaseTime = 0.0;
    double releaseCoefficient = 0.0;
    double output = 0.0;
    double lastRatio = 1.0;
};
