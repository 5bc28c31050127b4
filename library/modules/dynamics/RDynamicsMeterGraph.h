#pragma once

// RDynamicsMeterGraph: what a dynamics module asks of its gain-reduction history graph, the
// editor's time graph. The module holds a pointer that stays null until an editor side attaches
// a graph; every call is skipped while it is null. Tests attach a fake.
//
// Threads: SetChannels and Reset on the set-up path, RefreshView and UpdateActivity on the editor
// side, AppendHistory on the audio thread with the lock given to SetChannels held, Store under
// the plug-in's state lock.

#include <cstdint>

class RLock;
struct RStorer;

class RDynamicsMeterGraph
{
public:
    virtual ~RDynamicsMeterGraph() = default;

    // The lock the audio thread tries before feeding, and the history's channels and rate.
    virtual void SetChannels(RLock* lock, int32_t channels, double sampleRate) = 0;
    virtual void Reset() = 0;
    // The tempo sync, after the editor's set-up.
    virtual void RefreshView() = 0;
    // The meters' activity, from the block update while an editor is open.
    virtual void UpdateActivity() = 0;

    // A history source is attached and its bar or curve meter is shown.
    virtual bool IsFeedActive() const = 0;
    virtual int32_t GetChannelCount() const = 0;
    // Appends `samples` gain values of each of `channels` curves. Allocates nothing.
    virtual void AppendHistory(const float* const* gains, int32_t samples, int32_t channels) = 0;

    virtual void Store(const RStorer& storer) = 0;
};
