// Phase synchronisation of oscillators across a plug-in tree: per block, the first oscillator of
// a group publishes its phase and rate in a slot of the shared state and every later one adopts
// them. Audio thread; the tree is processed on one thread, so no lock is taken.

#include <algorithm>
#include <cmath>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

double Fraction(double x)
{
    return x - std::floor(x);
}

// Publish or adopt; true when the caller adopts (its phase and rate were replaced), and changed
// tells whether the slot's rate differed from the caller's.
bool PublishOrAdopt(RPhaseSlot& slot, double* phase, double* rate, int32_t samples, bool& changed)
{
    const int32_t n = slot.counter;
    bool free = !slot.published;
    if (n == slot.limit)
    {
        slot.limit = 0;
        slot.published = false;
        free = true;
    }
    changed = std::fabs(slot.rate - *rate) >= 1e-10;
    if (changed && free)
    {
        slot.published = true;
        slot.limit = n;
        slot.rate = *rate;
        slot.phase = *phase;
        slot.phaseAfter = Fraction(*phase + samples * *rate);
        slot.counter = n + 1;
        return false;
    }
    *rate = slot.rate;
    if (n != 0)
    {
        *phase = slot.phase;
    }
    else
    {
        slot.phase = *phase;
        slot.phaseAfter = Fraction(*phase + samples * *rate);
    }
    slot.counter = n + 1;
    return true;
}

}  // namespace

bool RAudioPlugin::SyncModulatorPhase(RPluginSharedState* shared, int32_t slot, double* phase, double* rate,
                                      int32_t samples)
{
    // Groups above the four slots are not synchronised rather than reaching past them.
    if (!shared || slot < 0 || slot >= RPluginSharedState::kPhaseSlotCount)
        return false;
    bool changed = false;
    return PublishOrAdopt(shared->phaseSlots[slot], phase, rate, samples, changed) && changed;
}

bool RAudioPlugin::SyncModulePhase(double* phase, double* rate, int32_t samples, RRealParameter* rateParameter)
{
    const int32_t slot = sharedState->synchronizePhase ? 0 : synchronizePhaseIndex;
    if (slot < 0 || slot >= RPluginSharedState::kPhaseSlotCount)
        return false;
    bool changed = false;
    if (!PublishOrAdopt(sharedState->phaseSlots[slot], phase, rate, samples, changed) || !changed)
        return false;
    if (rateParameter)
        rateParameter->SetAdoptedValue(*rate * internalSampleRate);
    return true;
}
