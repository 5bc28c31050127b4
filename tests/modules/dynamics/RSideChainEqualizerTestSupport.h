#pragma once

// A six-band side-chain equalizer with every band off, a high-pass and a low-pass whose slope
// choices are the numbers 0 to 11, and helpers that switch a band on at a frequency and gain.

#include <cmath>

#include "modules/dynamics/RSideChainEqualizer.h"
#include "plugin/parameters/RDiscreteParameters.h"

struct SideChainEqualizerFixture {
    RSideChainEqualizer eq;
    double highHz = std::log10(80.0);
    double lowHz = std::log10(16000.0);
    REnumParameter highSlope, lowSlope;

    explicit SideChainEqualizerFixture(double rate = 48000.0)
    {
        eq.BandCount = 6;
        eq.Parameters.Create(&eq, RString());
        eq.ResetBands(true);
        for (auto& p : eq.Points)
            p->Enabled = false;
        eq.SampleRate = rate;
        static const char* const names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
        highSlope.GetValue().SetChoices(names, 12);
        lowSlope.GetValue().SetChoices(names, 12);
    }

    // Band i on with the type, frequency and gain, applied.
    REqBandPoint& Band(int i, int type, double hz, double gain)
    {
        REqBandPoint& p = eq.GetPoint(i);
        p.Enabled = true;
        p.Type = type;
        p.Frequency = std::log10(hz);
        p.Gain = gain;
        p.Snapshot();
        return p;
    }

    // Gives the equalizer its cut filters at these frequencies and slopes and rebuilds.
    void SetCuts(double high, int highS, double low, int lowS)
    {
        eq.HighPass = {&highHz, &highSlope};
        eq.LowPass = {&lowHz, &lowSlope};
        highHz = std::log10(high);
        lowHz = std::log10(low);
        highSlope.GetValue().SetIndexRaw(highS);
        lowSlope.GetValue().SetIndexRaw(lowS);
        eq.UpdateFilters();
    }

    const RBiquad& Section(int i) const { return eq.Filters[static_cast<size_t>(i)].Section; }
};
