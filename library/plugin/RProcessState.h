#pragma once

// External processing states: a plug-in that runs several independent voices keeps one state
// per voice outside itself, in memory its host lays out (CreateProcessState reports the size,
// then builds the state in place). RProcessState is the head of every state; RHostProcessState
// is the state of a module host, followed in the same memory by its host field, the offset table
// and one sub-state per hosted plug-in.

#include <cstdint>

class RAudioPlugin;

struct RProcessState
{
    RProcessState() = default;
    RProcessState(const RProcessState&) = delete;
    RProcessState& operator=(const RProcessState&) = delete;
    virtual ~RProcessState() = default;
    virtual void Hook() {}

    RAudioPlugin* owner = nullptr;
    uint8_t active = 0;  // written by the host before each use: the plug-in takes part
};

struct RHostProcessState : RProcessState
{
    // The host field lies right after this head; the host places the offset table after it.
    RHostProcessState(RAudioPlugin* host, int32_t generation, int32_t count, int32_t* table)
        : generation(generation), count(count), offsets(table)
    {
        owner = host;
    }
    // Destroys the sub-states built so far (built counts them), without freeing memory.
    ~RHostProcessState() override
    {
        for (int32_t i = 0; i < built; ++i)
            SubState(i)->~RProcessState();
    }
    void Hook() override
    {
        for (int32_t i = 0; i < built; ++i)
            SubState(i)->Hook();
    }

    void* HostField() { return this + 1; }
    // Sub-state i lies at the offset table's start + offsets[i].
    RProcessState* SubState(int32_t i)
    {
        return reinterpret_cast<RProcessState*>(reinterpret_cast<uint8_t*>(offsets) + offsets[i]);
    }

    int32_t generation = 0;  // the host's StateGeneration at creation; differing = stale
    int32_t count = 0;
    int32_t* offsets = nullptr;
    int32_t built = 0;
};
