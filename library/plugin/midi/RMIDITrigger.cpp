#include "plugin/midi/RMIDITrigger.h"

#include <cmath>

#include "core/RLock.h"

RMIDITrigger::RMIDITrigger()
{
    name = RString::Literal("MIDI reset - (Re)Trigger");
}

void RMIDITrigger::ProcessNote(RMIDINoteEvent& note)
{
    {
        // Waits for another holder to finish; the test itself runs without the lock.
        RLockGuard guard(lock);
    }
    if (!enabled)
        return;
    if (note.kind == RMIDINoteEvent::kNoteOn)
    {
        if (!noteOn || (noteOnOnlyFirst && note.channelHeldCount > 1))
            return;
    }
    else if (note.kind == RMIDINoteEvent::kNoteOff)
    {
        // A note-off that a pedal holds counts as a note-off here.
        if (!noteOff || (noteOffOnlyLast && note.channelHeldCount > 0))
            return;
    }
    else
    {
        return;
    }
    if (note.note < minNote || note.note > maxNote)
        return;
    if (triggerChannel >= 1 && note.channel + 1 != triggerChannel)
        return;
    if (note.velocity < minVelocity - 1e-10 || note.velocity - 1e-10 > maxVelocity)
        return;
    Trigger();
}

namespace {

// One key of the trigger's store: written when it differs from its default, loaded (or reset to
// the default when absent).
class RTriggerStore
{
public:
    explicit RTriggerStore(const RStorer& storer) : storer(storer) {}

    void Bool(const char* key, bool& member, bool fallback)
    {
        if (storer.IsStoring())
        {
            if (member != fallback)
                Set(key).SetBool(member);
        }
        else
        {
            RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
            member = node ? node->GetValue().GetBool() : fallback;
        }
    }
    void Double(const char* key, double& member, double fallback)
    {
        if (storer.IsStoring())
        {
            if (std::fabs(member - fallback) >= 1e-10)
                Set(key).SetDouble(member);
        }
        else
        {
            RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
            member = node ? node->GetValue().GetDouble() : fallback;
        }
    }
    void Int(const char* key, int32_t& member, int32_t fallback)
    {
        if (storer.IsStoring())
        {
            if (member != fallback)
                Set(key).SetInt32(member);
        }
        else
        {
            RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
            member = node ? node->GetValue().GetInt32() : fallback;
        }
    }

private:
    RVariant& Set(const char* key) { return storer.element->SetAttribute(RAttributeKey(key), RVariant()); }

    const RStorer& storer;
};

}  // namespace

void RMIDITrigger::Store(const RStorer& storer)
{
    if (!storer.element)
        return;
    RTriggerStore keys(storer);
    keys.Bool("Enabled", enabled, false);
    keys.Bool("NoteOn", noteOn, true);
    keys.Bool("NoteOnOnlyFirst", noteOnOnlyFirst, false);
    keys.Bool("NoteOff", noteOff, false);
    keys.Bool("NoteOffOnlyLast", noteOffOnlyLast, false);
    keys.Double("MinVelocity", minVelocity, 0.0);
    keys.Double("MaxVelocity", maxVelocity, 1.0);
    keys.Int("Channel", triggerChannel, 0);
    keys.Int("MinNote", minNote, 0);
    keys.Int("MaxNote", maxNote, 127);
    keys.Double("Phase", phase, 0.0);
    keys.Bool("SingleShot", singleShot, false);
    keys.Bool("SingleShotReset", singleShotReset, true);
}
