#pragma once

// The filter slot of one Sweeper filter: owns the block of the filter's current type. The block
// is built in storage inside the slot, so a type change on the audio thread allocates nothing.
// Audio thread (the module's slots) or editor thread (the response view's own slots).

#include "modules/filtermodulation/RSweeperFilterBlock.h"

#include <cstddef>
#include <cstdint>

class RSweeperFilterSlot
{
public:
    RSweeperFilterSlot() = default;
    RSweeperFilterSlot(const RSweeperFilterSlot&) = delete;
    RSweeperFilterSlot& operator=(const RSweeperFilterSlot&) = delete;
    ~RSweeperFilterSlot();

    // Makes the slot hold a block of `type` (0..118). Returns false when type is the slot's
    // current type (nothing changes), true otherwise. A value outside 0..118 is stored but keeps
    // the previous block (none in a new slot). A new block has not been set up: call Setup before
    // its first sample. Channel states are left as they are.
    bool SetType(int32_t type);

    // The current block (null in a new slot); the kernels reach it through this first member.
    RSweeperFilterBlock* block = nullptr;
    int32_t type = -1;

    // Room for the largest block class.
    static constexpr size_t kStorageBytes = 5120;

private:
    template <typename T, typename... Arguments>
    void Emplace(Arguments... arguments);

    alignas(64) std::byte storage[kStorageBytes];
};
