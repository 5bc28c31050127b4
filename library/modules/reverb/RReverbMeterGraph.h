#pragma once

// RReverbMeterGraph: the dynamics stage's scrolling meter graph ("Meters") as far as the module
// touches it: its stored settings ("DynamicMeters2" in the module's state), its channel count and
// sample rate, whether its curves must be fed, and the feeds an editor attaches to it. The view
// (pages, curve display, bar meters) belongs to the editor; none exists yet, so the graph is never
// set up: it then keeps the settings it loaded and saves them back unchanged, and asks for no feed.
//
// Threads: SetChannels and Reset run in the module's locked set-up; UpdateActivity and RefreshView
// on the editor side; the audio thread asks IsCurveMeterActive and writes into the feeds while it
// holds the processing lock (tried, never waited for).

#include <cstdint>

#include "core/RString.h"
#include "io/RXmlElement.h"

class RLock;

// A history an editor attaches to a graph: the audio thread hands it each block.
class RReverbMeterFeed
{
public:
    virtual ~RReverbMeterFeed() = default;
    virtual void SetChannels(int32_t channels, double sampleRate) = 0;
    virtual void Reset() = 0;
    virtual void Feed(const float* const* buffers, int32_t count, int32_t channels) = 0;
};

class RReverbMeterGraph
{
public:
    // The curves the dynamics stage feeds, in the order of its block.
    enum Curve { kInput, kSideChain, kOutput, kDetector, kGain, kCurveCount };
    static constexpr int32_t kGuideCount = 4;

    // (channels, rate): the shown channels are min(channels, MaxChannelCount); samples per pixel
    // follow. Every attached feed takes the channels and rate once the rate is at least 1.
    void SetChannels(int32_t channels, double sampleRate);
    // Resets every attached feed under the processing lock (waited for).
    void Reset();
    // Once per editor update: whether the graph is active (set up, not paused, enabled, shown).
    void UpdateActivity();
    // After the editor built its view: samples per pixel recomputed (the tempo-synchronised
    // scale is the view's).
    void RefreshView();
    // Whether curve `curve` must be fed this block: the graph is active, a feed is attached and
    // shown (ProcessHiddenGraphs feeds hidden curves too).
    bool IsCurveMeterActive(int32_t curve) const;
    // Saves or loads the settings (see the .cpp). A graph that is not set up keeps what it loaded.
    void Store(const RStorer& storer);

    // ---- Stored settings, with their defaults
    double SecondsPerPixel = 0.005;
    bool DetectSecondsPerPixel = false;
    int32_t TempoSyncValue = 0;
    bool Enabled = true;
    bool TimeGraphStatic = true;
    bool ProcessHiddenGraphs = false;
    double Guides[kGuideCount] = {1.0, 1.0, 1.0, 1.0};
    // Bit 0: "DetectSecondsPerPixel" is stored; bit 1: "TempoSyncValue" is stored.
    uint8_t StoreOptions = 0;

    // ---- Kept by the graph
    RString Name{RString::Literal("Meters")};
    bool SetUp = false;  // set by the editor once its view interprets the settings
    bool Paused = false;
    bool Shown = true;
    bool Active = false;
    int32_t ChannelCount = 2;
    int32_t MaxChannelCount = 8;
    int32_t FirstChannel = 0;
    int32_t SamplesPerPixel = 0;
    double SampleRate = 0.0;
    RXmlElement KeptSettings;
    bool SettingsPending = false;
    RLock* Lock = nullptr;  // the plug-in's processing lock; null locks nothing

    // Attached by an editor (not owned); null while none is open.
    RReverbMeterFeed* Feeds[kCurveCount] = {};
    bool CurveShown[kCurveCount] = {true, true, true, true, true};

private:
    void UpdateSamplesPerPixel();
};
