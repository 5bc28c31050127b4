#pragma once

// The modulation sources of a plug-in as its parameters' modulation states see them, and the
// per-voice context in which sources render.
//
// RModulationSource: one source (a modulator, a MIDI controller, an envelope...), named, with an
// optional enable switch. RModulationSourceList: the plug-in's sources in index order (not
// owned) with the plug-in's global analog-drift settings. RModulationVoice: per voice, a cached
// rendering of every source for the current block, the voice's random state and its pool of
// drift states; owners size it at set-up so that blocks up to that size allocate nothing.
// Threads: the list is built on the user-interface thread before processing; rendering,
// GetSourceBuffer and everything of RModulationVoice but Setup run on the audio thread.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/RString.h"

class RModulationVoice;
class RParameter;
class RRealParameter;

class RModulationSource
{
public:
    virtual ~RModulationSource() = default;

    // True when the source holds one value for the whole block (its flag by default).
    virtual bool IsBlockConstant(RModulationVoice& /*voice*/, void* /*data*/, int32_t /*count*/)
    {
        return blockConstant;
    }
    // True when a cached rendering of this block must not be reused.
    virtual bool NeedsRerender() { return false; }
    // The source's value for the block, 0..1.
    virtual double GetValue(RModulationVoice& voice, void* data, RRealParameter* target, int32_t count,
                            bool forBlock) = 0;
    // The source's values for every sample of the block, 0..1.
    virtual void Render(RModulationVoice& voice, void* data, RRealParameter* target, float* out,
                        int32_t count) = 0;

    // Off while it has an enable switch that is off.
    bool IsSwitchedOff() const;

    RString name;
    RParameter* enableSwitch = nullptr;  // not owned; none = always on
    bool blockConstant = false;
};

// Four points of a Catmull-Rom window and the phase between p1 and p2.
struct RModulationDriftState
{
    float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    double phase = 0.0;
};

// A float buffer aligned to 32 bytes that grows, never shrinks.
class RAlignedFloatBuffer
{
public:
    float* Get() const { return data.get(); }
    int32_t GetCapacity() const { return capacity; }
    // Makes room for `count` floats: the smallest power of two not below it (count itself below
    // 3). Allocates only when that exceeds the capacity; the contents are then lost.
    float* Reserve(int32_t count);

private:
    struct RFree
    {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float, RFree> data;
    int32_t capacity = 0;
};

class RModulationVoice
{
public:
    struct RSourceRecord
    {
        RAlignedFloatBuffer buffer;
        int32_t size = 0;
        uint16_t renderedCount = 0;  // samples rendered in this block; 0 = none yet
        void* data = nullptr;        // the source's per-voice data, passed back to it
        bool running = true;         // the source runs in this voice
    };

    // Sizes the records of `sourceCount` sources, the scratch buffers for blocks of up to
    // `blockSize` samples and room for `driftStates` drift states. User-interface thread.
    void Setup(int32_t sourceCount, int32_t blockSize, int32_t driftStates = 16);
    // Forgets the cached renderings and restarts the drift cursor. Call at every block start.
    void StartBlock();

    // The record of a source, or null for an index outside the records.
    RSourceRecord* GetRecord(int32_t index);
    // The next drift state of this block (Catmull-Rom points drawn from the voice's random state
    // for a new one); the n-th drifting parameter of a voice keeps the n-th state.
    RModulationDriftState& NextDriftState();
    // The next uniform draw of the voice's random state in [0, 1]; an all-ones draw counts 0.
    double NextUniform();
    // Scratch buffer `which` (0..2) with room for `count` floats.
    float* GetScratch(int32_t which, int32_t count) { return scratch[which].Reserve(count); }

    uint64_t randomState = 1;  // 48-bit state stepped by the drift

private:
    std::vector<RSourceRecord> records;
    std::vector<RModulationDriftState> driftStates;
    size_t driftCursor = 0;
    RAlignedFloatBuffer scratch[3];
};

class RModulationSourceList
{
public:
    void Add(RModulationSource* source) { sources.push_back(source); }
    int32_t GetCount() const { return static_cast<int32_t>(sources.size()); }
    // The source at index, or null outside the list: a stored state may name any index.
    RModulationSource* Get(int32_t index) const
    {
        return index >= 0 && index < GetCount() ? sources[static_cast<size_t>(index)] : nullptr;
    }
    // The index of the source of that name; else, for "Note x..." (any case of "Note "), that of
    // "X..." with its first letter raised; else -1.
    int32_t FindSource(const RString& name) const;
    // The source's rendering of this block for the voice: cached for every parameter of the voice
    // unless the source asks for a re-render; zeros when the source does not run in the voice.
    // Null for an index outside the list or the voice's records.
    float* GetSourceBuffer(RModulationVoice& voice, RRealParameter* target, int32_t index, int32_t count);

    // The plug-in's global analog drift: the switch, the suspend flag of the shared processing
    // state, the amount G and the rate R (2^(4R) new random points per second).
    bool driftEnabled = false;
    bool driftSuspended = false;
    double driftAmount = 1.0;
    double driftRate = 0.0;
    double sampleRate = 44100.0;

private:
    std::vector<RModulationSource*> sources;  // not owned
};
