#pragma once

// RScaleQuantizer: pulls a detected pitch (a note number, 69 = A 440 Hz) toward the nearest
// note of a scale, fading the correction in at a speed and following the input's deviation
// through a smoother. Owned by a pitch modulator and stepped once per block on its processing
// thread; allocates nothing.

#include <cstdint>

class RScaleQuantizer {
public:
    // After speed, smoothing or scaleFactor changed (by 1e-10 or more).
    void UpdateCoefficients();

    // The nearest switched-on note to a note number: round half to even, then the neighbours
    // alternately, starting on the side the input leans to, up to six semitones away. -1 when
    // there is none (no pitch class on, or a negative note).
    int32_t FindNearestNote(double pitch) const;

    // One block of blockLength samples with the input note number pitch; sets outputPitch.
    void Process(double pitch, int32_t blockLength);

    double speed = 0.5;        // 0 .. 1
    double smoothing = 0.5;    // 0 .. 1
    double scaleFactor = 0;    // time scale of both, in samples (the owner's sample rate)
    int32_t currentNote = -1;  // note being pulled to; -1 when none
    double inputPitch = -1;
    double outputPitch = -1;
    double correctionRamp = 0;  // 0 .. 1: how far the correction has come in
    double rampStep = 1;        // ramp increase per sample
    double smoothedDeviation = 0;
    double smoothingTime = 0;  // samples
    bool pitchClasses[12] = {true, true, true, true, true, true, true, true, true, true, true, true};
};
