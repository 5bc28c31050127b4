/*
 * Keeps the pointer array and the states it owns in step: surplus states are deleted before their
 * slots go, and storage is sized before new states are added.
 */
#include "modules/dynamics/RDetectorChannelArray.h"

void RDetectorChannelArray::Resize(int32_t n, const RDynamicsCore* processor)
{
    if (n < 0)
        n = 0;
    int32_t count = channels.GetCount();
    while (count > n)
        delete channels[--count];
    // Shortening the count first leaves only live pointers to carry over when the capacity
    // changes.
    channels.SetCount(count);
    const int32_t capacity = InlineArrayCapacityFor(n, 2);
    if (capacity != channels.GetCapacity())
        channels.Resize(capacity);
    for (; count < n; ++count) {
        auto* state = new RDynamicsChannelState();
        if (processor != nullptr)
            processor->ResetChannelState(*state);
        channels.Add(state);
    }
}

void RDetectorChannelArray::Clear(bool keepItems, bool freeStorage)
{
    if (!keepItems)
        for (int32_t i = 0; i < channels.GetCount(); ++i)
            delete channels[i];
    channels.SetCount(0);
    if (freeStorage)
        channels.Resize(0);
}
