// A modulator's own keys in its "LFO" element. Stored states are outside input: a rate that is
// not a number, a group or mode outside its range loads as the default or the nearest valid value.

#include <cmath>

#include "core/RKeywordTable.h"
#include "plugin/RStoreKey.h"
#include "plugin/midi/RArp.h"
#include "plugin/modulators/RLFO.h"

namespace {

// The stored names of the modes (the menu calls them Shape, Follower, Envelope, Randomizer and
// Pitch).
const char* const kStoredModeNames[] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};

const RKeywordTable<5>& StoredModes()
{
    static const RKeywordTable<5> table(kStoredModeNames);
    return table;
}

void RemoveIfEmpty(RXmlElement* element)
{
    if (element && element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0)
        delete element;  // unlinks itself from its parent
}

}  // namespace

void RAudioPlugin::RLFO::Store(const RStorer& storer)
{
    if (!storer.element)
        return;
    const bool loading = storer.IsLoading();
    RXmlElement& element = *storer.element;

    double hertz = frequency.GetParameterValue();
    StoreKey<double>(storer, "Frequency", hertz, kStoredFrequencyDefault);
    if (loading)
        SetFrequency(hertz);

    // The switch is kept here too: its parameter is not in any stored list, and a state that
    // forgot it would load every modulator switched off.
    bool on = enabledParameter.GetState();
    StoreKey<bool>(storer, "Enabled", on, false);
    if (loading && on != enabledParameter.GetState())
        enabledParameter.SetNormalizedValue(on ? 1.0 : 0.0);

    StoreKey<bool>(storer, "RestoreWhenDisabled", restoreWhenDisabled, false);
    int32_t group = phaseSyncGroup.load(std::memory_order_relaxed);
    StoreKey<int32_t>(storer, "PhaseSyncGroup", group, 0);
    if (loading)
        SetPhaseSyncGroup(group);

    if (loading)
    {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey("Mode"));
        const int32_t found = node ? StoredModes().Find(RTextRef(node->GetValue().GetString())) : 0;
        SetMode(found < 0 ? kShape : found);
    }
    else
    {
        RVariant text;
        text.SetString(RString(kStoredModeNames[GetMode()]));
        element.SetAttribute(RAttributeKey("Mode"), text);
    }

    if (owner && owner->GetInputBusCount() == 2)
    {
        bool on = sideChain.GetState();
        StoreKey<bool>(storer, "SideChain", on, false);
        if (loading)
            sideChain.SetState(on);
    }
    StoreKey<bool>(storer, "ParameterRangesEnabled", parameterRangesEnabled, true);

    RXmlElement* midi = loading ? element.FindSubItem("MIDIReset") : element.GetOrAddSubItem("MIDIReset");
    if (midi)
    {
        RMIDITrigger::Store(storer.With(midi));
        if (owner && owner->GetArpeggiator())
            StoreKey<bool>(storer.With(midi), "ArpReset", arpReset, false);
        RemoveIfEmpty(midi);
    }
    else if (loading)
    {
        RXmlElement defaults("MIDIReset");
        RMIDITrigger::Store(storer.With(&defaults));
        arpReset = false;
    }

    // The follower's feedback channel; the rest of the mode groups' keys come with the modes.
    if (hasAudioInput)
    {
        RXmlElement* follower = loading ? element.FindSubItem("Envelope") : element.GetOrAddSubItem("Envelope");
        int32_t channel = feedbackChannel.load(std::memory_order_relaxed);
        if (follower)
            StoreKey<int32_t>(storer.With(follower), "FeedbackChannel", channel, 0);
        else
            channel = 0;
        if (loading)
            SetFeedbackChannel(channel);
        else
            RemoveIfEmpty(follower);
    }

    if (RXmlElement* signal = loading ? element.FindSubItem("Signal") : element.GetOrAddSubItem("Signal"))
        generator.Store(storer.With(signal));
    if (RXmlElement* sync = loading ? element.FindSubItem("Sync") : element.GetOrAddSubItem("Sync"))
        tempoSync.Store(storer.With(sync));
}
