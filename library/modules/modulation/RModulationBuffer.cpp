/*
 * Sizes the declick states for a voice count and gives each one the same fresh one-second
 * correction length.
 */
#include "modules/modulation/RModulationBuffer.h"

void RModulationStateArray::Resize(int32_t count, double sampleRate)
{
    if (count < 0)
        count = 0;
    const int32_t wanted = InlineArrayCapacityFor(count, 2);
    // A growing count keeps a block that is already large enough; otherwise the capacity is
    // trimmed to fit.
    if (count > States.GetCount() ? States.GetCapacity() < wanted : States.GetCapacity() != wanted)
        States.Resize(wanted);
    // The records are plain numbers: every one is overwritten below.
    States.SetCount(0);
    States.SetCount(count);
    RModulationVoiceState fresh;
    fresh.InverseLength = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    fresh.Length = sampleRate > 0.0 && sampleRate < 2147483647.0 ? static_cast<int32_t>(sampleRate) : 0;
    for (int32_t v = 0; v < count; ++v)
        States[v] = fresh;
}
