#pragma once

#include <cstdint>
#include <vector>

#include "core/RScratchBuffer.h"

namespace RTest {

// Holds every free block of the scratch pool's shared lists until the object is destroyed: the
// pool as an instance meets it while other instances on other threads hold the blocks at the
// same moment. Code that acquires on the audio thread must still find its blocks (its
// reservation's). Allocates in the constructor only.
class RScratchPoolDrain {
public:
    RScratchPoolDrain()
    {
        for (int32_t sizeClass = -1; sizeClass < kScratchClassCount; ++sizeClass)
            while (GetFreeScratchBufferCount(sizeClass) > 0)
                held.push_back(AcquireScratchBuffer(sizeClass < 0 ? kScratchLargestClassBytes + 1
                                                                  : int64_t{256} << (2 * sizeClass)));
    }
    ~RScratchPoolDrain()
    {
        for (RScratchBuffer* block : held)
            ReleaseScratchBuffer(block);
    }
    RScratchPoolDrain(const RScratchPoolDrain&) = delete;
    RScratchPoolDrain& operator=(const RScratchPoolDrain&) = delete;

private:
    std::vector<RScratchBuffer*> held;
};

}  // namespace RTest
