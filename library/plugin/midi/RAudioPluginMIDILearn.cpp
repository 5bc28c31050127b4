// The plug-in core's MIDI learn: controller mappings and note controllers driven from the MIDI
// part, their storage and host entries, and the routing of notes and the sustain pedal to the
// arpeggiator.

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RStoreKey.h"
#include "plugin/midi/RArp.h"

namespace {

// Caps how many slots of each list get host entries; slots past it still run and are stored.
constexpr int32_t kHostListLimit = 32;
// Handed to ScheduleMIDIEvent when a trigger mapping is pressed, so that the release comes after
// the press rather than with it.
constexpr int32_t kTriggerReleaseDelay = 1024;

// Saves the records that have a target as numbered children ("Controller0", ...); loads those
// present and resets the others.
template <class Record>
void StoreObjectList(const RStorer& storer, std::vector<std::unique_ptr<Record>>& list, const char* baseName,
                     int32_t firstNumber)
{
    // The number in a child's name is its slot, not a running count. With targets in slots 0 and
    // 2, saving writes "Controller0" and "Controller2", and loading puts them back into those same
    // slots.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const RString name = RString(baseName) + RString::FromInteger(static_cast<int64_t>(i) + firstNumber);
        Record& record = *list[i];
        if (storer.IsStoring())
        {
            // A slot without a target leaves no child, and on loading that gap is what makes the
            // slot reset.
            if (!record.GetTargetName().IsEmpty())
                record.Store(storer.With(storer.element->GetOrAddSubItem(name)));
        }
        else if (RXmlElement* child = storer.element->FindSubItem(name))
            record.Store(storer.With(child));
        else
            record.Reset();
    }
}

// The child holding a list, with a storer for it; null when loading and the child is missing.
RXmlElement* ListElement(const RStorer& storer, const char* name)
{
    // Storing creates the element before it is known whether anything goes into it;
    // RemoveWhenEmpty takes it out again.
    return storer.IsStoring() ? storer.element->GetOrAddSubItem(name) : storer.element->FindSubItem(name);
}

void RemoveWhenEmpty(const RStorer& storer, RXmlElement* child)
{
    // Call this after both the records and the list's own attributes are written, since either one
    // keeps the element.
    if (storer.IsStoring() && child && child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(child, false);
}

}  // namespace

bool RAudioPlugin::TakesMIDILearn() const
{
    // A plug-in with no host takes MIDI learn itself. A hosted one does so if its host forwards
    // MIDI and has mapping slots of its own.
    const auto* host = static_cast<const RAudioPlugin*>(hostingPlugin);
    return !host || ((host->hostingOptions & kMIDIForward) && !host->controllers.empty());
}

void RAudioPlugin::CreateMIDIControllers(int32_t count)
{
    // Each record has its own allocation because its value parameters keep a pointer to its
    // targetIndex, and host entries point at its parameters. Build the list before
    // RegisterControllerParameters runs: a rebuild destroys the parameters handed out there.
    controllers.clear();
    // A negative count would turn into a huge size_t here; clamped to 0, it gives an empty list.
    controllers.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        controllers.push_back(std::make_unique<RController>(this, i));
}

void RAudioPlugin::CreateNoteControllers(int32_t count)
{
    noteControllers.clear();
    noteControllers.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        noteControllers.push_back(std::make_unique<RNoteController>(this, i));
}

void RAudioPlugin::CreateArpeggiator()
{
    // Without the request arp stays null, which is why its users below test it first.
    if (wantsArpeggiator)
        arp = std::make_unique<RArp>(*this);
}

void RAudioPlugin::UpdateArpeggiator()
{
    if (arp)
        arp->Reset();
}

int32_t RAudioPlugin::ResolveControllerSource(int32_t code) const
{
    // A main code is one step of indirection: kMainFirst + 2 stands for whatever
    // mainControllers[2] holds. The handlers resolve it for each message, so a change to the table
    // takes effect at the next one. The -1 for no match cannot equal a uint8_t controller number.
    if (code >= RControllerSource::kMainFirst && code < RControllerSource::kCount)
        code = mainControllers[static_cast<size_t>(code - RControllerSource::kMainFirst)];
    // The table is global settings, outside input too: a code that is itself a main controller or
    // out of range matches nothing.
    return code >= 0 && code < RControllerSource::kMainFirst ? code : -1;
}

bool RAudioPlugin::AcceptsControllerChannel(int32_t mappingChannel, int32_t ch) const
{
    // Mappings count channels from 1 and keep 0 for any channel, while messages count from 0: a
    // mapping on channel 3 matches ch 2. An explicit channel is not affected by singleChannel.
    if (mappingChannel == ch + 1)
        return true;
    // With singleChannel on, an any-channel mapping follows the channel of the latest note-on,
    // which ProcessNote records. Until a note has been played lastNoteChannel is negative and
    // every channel passes.
    return mappingChannel == 0 && (!singleChannel || lastNoteChannel < 0 || lastNoteChannel == ch);
}

// Turns a source position x in 0..1 into a normalized target value and reports it. Toggle is
// tested first, then trigger, then the continuous case; source is the resolved code, needed for
// the scheduled release.
void RAudioPlugin::ApplyController(RController& m, double x, int32_t ch, int32_t source)
{
    const int32_t index = m.targetIndex;
    // An unset or outdated index gives a null target. The state below is still updated then, but
    // nothing is written or reported.
    RParameter* target = index >= 0 && index < GetHostParameterCount() ? GetHostParameter(index)->parameter : nullptr;
    const auto writeDirectly = [&](double v) {
        if (target && target->SetNormalizedValue(v))
            target->NotifyValueChanged();
    };
    const double v0 = m.value.GetParameterValue();
    const double top = m.maxValue.GetParameterValue();
    const double r = m.range.GetParameterValue();
    const bool inverted = m.invert.GetState();
    // The mapping mode over e in -1..1.
    const auto map = [&](double e) {
        // Modes 0 and 1 use e directly, for a span around a centre; modes 2 to 4 use up, which
        // runs 0..1, for a span starting at v0.
        const double up = e / 2.0 + 0.5;
        const double h = r / 2.0;
        switch (m.mode)
        {
        // The swing is cut to the nearer end so that it stays symmetric: v0 = 0.3 and r = 1 give
        // min(0.7, 0.3, 0.5) = 0.3, a span of 0..0.6.
        case 0: return v0 + std::min({1.0 - v0, v0, h}) * e;
        // Here the width is kept and the centre moves instead: v0 = 0.9 and r = 0.4 give h = 0.2
        // and centre 0.8, a span of 0.6..1.
        case 1: return h * e + std::max(std::min(1.0 - h, v0), h);
        // Upwards from v0 and cut at 1: v0 = 0.7 and r = 0.5 cover 0.7..1.
        case 2: return v0 + std::min(r, 1.0 - v0) * up;
        // The mirror case, downwards and cut at 0: v0 = 0.3 and r = 0.5 run from 0.3 to 0 as the
        // source rises.
        case 3: return v0 - std::min(r, v0) * up;
        // Goes from v0 to top and ignores r; a top below v0 makes the target fall as the source
        // rises.
        case 4: return v0 + (top - v0) * up;
        default: return v0;
        }
    };

    double written;
    if (m.toggle)
    {
        // A plain toggle flips on the rise through 0.5, a toggle with trigger on every message
        // whatever its value.
        if (!m.trigger)
        {
            // The old state has to be read before it is replaced. The positions 0.2, 0.6, 0.8 flip
            // once, at 0.6; the next flip needs a value below 0.5 first.
            const bool was = m.toggleState;
            m.toggleState = x >= 0.5;
            if (was || x < 0.5)
                return;
        }
        // The flip goes by the target's current value, so it stays right after the target was
        // moved by other means. It writes full 1 or 0, without the mapping's value, range or mode.
        written = !target || target->GetNormalizedValue() < 0.5 ? 1.0 : 0.0;
        writeDirectly(written);
    }
    else if (m.trigger)
    {
        const bool press = x >= 0.5;
        // A trigger uses just the two ends of the mapping. In mode 4 with v0 = 0.2 and top = 0.9 a
        // press writes 0.9 and a release 0.2; invert swaps them.
        const double e = (press != inverted) ? 1.0 : -1.0;
        // The release comes back as a controller message: only controller sources can send one.
        if (press && source >= 0 && source < 128)
        {
            // A control change on the same channel and controller with value 0. When it comes back
            // it counts as a release, so it does not schedule another one.
            const uint8_t release[4] = {static_cast<uint8_t>(0xB0 | (ch & 15)), static_cast<uint8_t>(source), 0, 1};
            ScheduleMIDIEvent(kTriggerReleaseDelay, release);
        }
        written = std::clamp(map(e), 0.0, 1.0);
        writeDirectly(written);
    }
    else
    {
        // x = 0.25 gives e = -0.5, or 0.5 when inverted; x = 0.5 gives the middle of the mapping
        // either way.
        const double e = inverted ? 1.0 - 2.0 * x : 2.0 * x - 1.0;
        written = std::clamp(map(e), 0.0, 1.0);
        if (m.interpolated)
        {
            if (target)
            {
                SetParameterFromGUI(index, written);
                target->SetNormalizedValue(written);
            }
        }
        else
            writeDirectly(written);
    }
    // Inside a block ParameterChanged posts the report to the editor thread without waiting.
    if (target)
        ParameterChanged(index, written);
}

void RAudioPlugin::StoreControllers(const RStorer& storer)
{
    // An RException ends the work quietly, and whatever was stored or loaded before it stays.
    RunGuarded(
        "RAudioPlugin::StoreControllers",
        [&] {
            StoreKey<bool>(storer, "NoteControllersEnabled", noteControllersEnabled, false);
            // The flag is read before anything in the tree could change it, so the current setting
            // decides and not the one saved in the preset.
            const bool keepMappings = storer.IsLoading() && doNotLoadFromPresets && IsPresetTree(storer.element);
            if (keepMappings)
            {
                // The kept mappings have their names looked up again, so that each index fits the
                // present parameter list.
                for (auto& m : controllers)
                    m->targetIndex =
                        m->targetName.IsEmpty() ? -1 : FindParameterByStoredName(m->targetName, &m->targetName);
            }
            else
            {
                StoreKey<bool>(storer, "ControllersEnabled", controllersEnabled, true);
                if (!controllers.empty())
                {
                    RXmlElement* child = ListElement(storer, "Controllers");
                    // On loading without the element, this empty one takes its place: it has no
                    // children, so every mapping is reset through the usual path instead of
                    // keeping its old state.
                    RXmlElement missing("Controllers");
                    const RStorer listStorer = storer.With(child ? child : &missing);
                    StoreObjectList(listStorer, controllers, "Controller", 0);
                    StoreKey<bool>(listStorer, "DoNotLoadFromPresets", doNotLoadFromPresets, false);
                    StoreKey<bool>(listStorer, "SingleChannel", singleChannel, true);
                    // Comes after the two flags because they belong to the same element and may be
                    // all it holds.
                    RemoveWhenEmpty(storer, child);
                }
            }
            // Note controllers are read from presets too; doNotLoadFromPresets covers the
            // controller mappings alone.
            if (!noteControllers.empty())
            {
                RXmlElement* child = ListElement(storer, "NoteControllers");
                RXmlElement missing("NoteControllers");
                StoreObjectList(storer.With(child ? child : &missing), noteControllers, "NoteController", 0);
                RemoveWhenEmpty(storer, child);
            }
        },
        [](const RException&) {});
}

// Runs ahead of a load. Note controllers can be reset at once because no setting keeps them across
// a preset.
void RAudioPlugin::ClearLinksForLoad(bool)
{
    // The mappings stay for StoreControllers: it resets those the tree lacks, or keeps them all
    // for a preset when do-not-load-from-presets is on, which only it can see.
    for (auto& n : noteControllers)
        n->Reset();
    ClearMultiParameterLinks();
    ClearModulatorLinks();
}

void RAudioPlugin::StoreArpeggiator(const RStorer& storer)
{
    if (arp)
        arp->Store(storer, true);
}

// Publishes the parameters of the first slots as host entries. The host list gets pointers into
// the records, so the records must outlive those entries.
void RAudioPlugin::RegisterControllerParameters()
{
    const RString controllerPrefix("MIDI controllers");
    const size_t mappingCount = std::min<size_t>(controllers.size(), kHostListLimit);
    for (size_t i = 0; i < mappingCount; ++i)
    {
        RController& m = *controllers[i];
        for (RParameter* p : {static_cast<RParameter*>(&m.enabled), static_cast<RParameter*>(&m.value),
                              static_cast<RParameter*>(&m.maxValue), static_cast<RParameter*>(&m.range),
                              static_cast<RParameter*>(&m.invert)})
            AddNamedHostParameter(p, controllerPrefix, 73, 0, true);
        AddNamedHostParameter(&m.source, controllerPrefix, 121100, 0, true);
    }
    const RString notePrefix("MIDI note controllers");
    const size_t noteCount = std::min<size_t>(noteControllers.size(), kHostListLimit);
    for (size_t i = 0; i < noteCount; ++i)
    {
        RNoteController& n = *noteControllers[i];
        for (RParameter* p : {static_cast<RParameter*>(&n.enabled), static_cast<RParameter*>(&n.value),
                              static_cast<RParameter*>(&n.maxValue)})
            AddNamedHostParameter(p, notePrefix, 73, 0, true);
        AddNamedHostParameter(&n.shift, notePrefix, 110000, 0, true);
    }
}

// ---- The MIDI part's handlers

namespace {

// Sets a note controller's target as an editor edit and reports it.
void SetControlled(RAudioPlugin& plugin, int32_t index, double value)
{
    // Records without a target carry -1 and end here, so callers need not check.
    if (index < 0 || index >= plugin.GetHostParameterCount())
        return;
    // The value is also set on the parameter directly, since the switch modes read it back at the
    // next press to decide which way to go.
    plugin.SetParameterFromGUI(index, value);
    plugin.GetHostParameter(index)->parameter->SetNormalizedValue(value);
    plugin.ParameterChanged(index, value);
}

}  // namespace

// Feeds a note to the controller mappings that use a note source, then to the note controllers.
// The two groups have separate enable flags.
void RAudioPlugin::ProcessNote(RMIDINoteEvent& e)
{
    RAudioPluginBase::ProcessNote(e);  // the receiver's lock barrier
    const bool on = e.kind == RMIDINoteEvent::kNoteOn;
    // Set before the mappings run and by note-ons alone, so a late note-off on another channel
    // does not move the single-channel filter.
    if (on)
        lastNoteChannel = e.channel;
    if (controllersEnabled)
    {
        for (size_t i = 0; i < controllers.size(); ++i)
        {
            RController& m = *controllers[i];
            // Notes are matched on the mapping's own channel; singleChannel plays no part here.
            if (!m.enabled.GetState() || (m.channel != 0 && m.channel != e.channel + 1))
                continue;
            // The continue statements inside the switch go on to the next mapping, so x is set
            // whenever ApplyController is reached.
            const int32_t code = ResolveControllerSource(m.source.GetIndex());
            double x;
            switch (code)
            {
            case RControllerSource::kVelocity: x = e.velocity; break;
            case RControllerSource::kVelocityOn:
                if (!on)
                    continue;
                x = e.velocity;
                break;
            case RControllerSource::kNoteOnOff: x = on ? 1.0 : 0.0; break;
            // Note 60 gives 60 / 127, about 0.47; both the press and the release send it.
            case RControllerSource::kNoteIndex: x = e.note / 127.0; break;
            case RControllerSource::kNoteIndexOn:
                if (!on)
                    continue;
                x = e.note / 127.0;
                break;
            // Controller numbers, aftertouch, pitch bend and the -1 for no source land here; the
            // first three have their own handlers.
            default: continue;
            }
            ApplyController(m, x, e.channel, code);
        }
    }
    if (!noteControllersEnabled)
        return;
    // Counts note-ons minus note-offs while note controllers are enabled. ProcessPitchBend reads
    // zero or less as no key held.
    heldNoteBalance += on ? 1 : -1;
    for (size_t i = 0; i < noteControllers.size(); ++i)
    {
        RNoteController& n = *noteControllers[i];
        if (!n.enabled.GetState() || (n.channel != 0 && n.channel != e.channel + 1))
            continue;
        const double low = n.value.GetParameterValue();
        const double high = n.maxValue.GetParameterValue();
        const bool sameKey = e.note == n.referenceNote;
        // Compares pitch classes: notes 48 and 60 both give 0 and so match across octaves.
        const bool sameClass = e.note % 12 == n.referenceNote % 12;
        const bool inRange = e.note >= n.lowestNote && e.note <= n.highestNote;
        // Picks the opposite end by comparing the target with 0.5, not with low or high. Without a
        // valid target it gives high, which SetControlled then drops.
        const auto toggled = [&] {
            const int32_t index = n.targetIndex;
            const bool valid = index >= 0 && index < GetHostParameterCount();
            return valid && GetHostParameter(index)->parameter->GetNormalizedValue() >= 0.5 ? low : high;
        };
        switch (n.mode)
        {
        case RNoteController::kKey:
        case RNoteController::kKeyInOctave:
        case RNoteController::kLinear:
        case RNoteController::kLogarithmic:
            if (on)
            {
                double out;
                // A note outside the record's range gives false and leaves the target alone.
                if (n.ComputeValue(e.note, midi.GetLastPitchBend(), out))
                    SetControlled(*this, n.targetIndex, out);
                // Stored even if the note was out of range, so that a later bend is worked out
                // from the newest key and not from an older one. All note controllers share it.
                lastControlledNote = e.note;
            }
            break;
        case RNoteController::kOnOff:
            if (sameKey)
                SetControlled(*this, n.targetIndex, on ? high : low);
            break;
        case RNoteController::kOnOffAllOctaves:
            if (sameClass)
                SetControlled(*this, n.targetIndex, on ? high : low);
            break;
        // Switch modes act on the press and ignore the release, unlike the on/off modes, which
        // write low at the release.
        case RNoteController::kSwitch:
            if (on && sameKey)
                SetControlled(*this, n.targetIndex, toggled());
            break;
        case RNoteController::kSwitchAllOctaves:
            if (on && sameClass)
                SetControlled(*this, n.targetIndex, toggled());
            break;
        case RNoteController::kVelocity:
        case RNoteController::kVelocityOn:
        case RNoteController::kVelocityOff:
            // The last comparison covers two modes: for kVelocityOn its right side is true, so on
            // must be true; for kVelocityOff it is false, so on must be false.
            if (inRange && (n.mode == RNoteController::kVelocity || on == (n.mode == RNoteController::kVelocityOn)))
                SetControlled(*this, n.targetIndex, low + (high - low) * e.velocity);
            break;
        default: break;
        }
    }
}

bool RAudioPlugin::ProcessMIDIController(int32_t offset, double time, int32_t ch, uint8_t controller, double x)
{
    RunGuarded(
        "RAudioPlugin::ProcessMIDIController",
        [&] {
            RAudioPluginBase::ProcessMIDIController(offset, time, ch, controller, x);
            if (!controllersEnabled)
                return;
            for (size_t i = 0; i < controllers.size(); ++i)
            {
                // The loop does not stop at a match: several mappings may share a controller, and
                // each is applied in list order.
                RController& m = *controllers[i];
                if (m.enabled.GetState() && ResolveControllerSource(m.source.GetIndex()) == controller &&
                    AcceptsControllerChannel(m.channel, ch))
                    ApplyController(m, x, ch, controller);
            }
        },
        [](const RException&) {});
    // The result is true even when mappings are disabled or an exception was swallowed.
    return true;
}

void RAudioPlugin::ProcessAftertouch(RMIDINoteEvent& e)
{
    RunGuarded(
        "RAudioPlugin::ProcessAftertouch",
        [&] {
            RAudioPluginBase::ProcessAftertouch(e);
            if (!controllersEnabled)
                return;
            for (size_t i = 0; i < controllers.size(); ++i)
            {
                RController& m = *controllers[i];
                // The pressure arrives in the event's velocity field, which is why that is passed
                // as the position.
                if (m.enabled.GetState() &&
                    ResolveControllerSource(m.source.GetIndex()) == RControllerSource::kAftertouch &&
                    AcceptsControllerChannel(m.channel, e.channel))
                    ApplyController(m, e.velocity, e.channel, RControllerSource::kAftertouch);
            }
        },
        [](const RException&) {});
}

void RAudioPlugin::ProcessPitchBend(int32_t offset, double time, int32_t ch, double bend)
{
    RunGuarded(
        "RAudioPlugin::ProcessPitchBend",
        [&] {
            RAudioPluginBase::ProcessPitchBend(offset, time, ch, bend);
            if (controllersEnabled)
            {
                // Brings a bend of -1..1 to 0..1. The wheel at rest gives 0.5, which
                // ApplyController turns into e = 0, the middle of the mapping.
                const double x = bend * 0.5 + 0.5;
                for (size_t i = 0; i < controllers.size(); ++i)
                {
                    RController& m = *controllers[i];
                    if (m.enabled.GetState() &&
                        ResolveControllerSource(m.source.GetIndex()) == RControllerSource::kPitchBend &&
                        AcceptsControllerChannel(m.channel, ch))
                        ApplyController(m, x, ch, RControllerSource::kPitchBend);
                }
            }
            // Bending moves a note controller's target while a key is held; after the last release
            // the value stays where it was.
            if (!noteControllersEnabled || heldNoteBalance <= 0)
                return;
            for (size_t i = 0; i < noteControllers.size(); ++i)
            {
                RNoteController& n = *noteControllers[i];
                // Relies on the four pitch modes, kKey to kLogarithmic, being the first in the
                // enumeration. The other modes react to presses and releases, so a bend has
                // nothing to update.
                if (!n.enabled.GetState() || (n.channel != 0 && n.channel != ch + 1) ||
                    n.mode > RNoteController::kLogarithmic || n.mode < 0)
                    continue;
                double out;
                // Takes the bend from the MIDI part and not from the argument: ComputeValue adds
                // it to a key number, so it has to be in semitones.
                if (n.ComputeValue(lastControlledNote, midi.GetLastPitchBend(), out))
                    SetControlled(*this, n.targetIndex, out);
            }
        },
        [](const RException&) {});
}

void RAudioPlugin::ProcessNotePerform(RMIDINoteEvent& e, bool notify)
{
    // Calls with notify off pass the arpeggiator by and play directly.
    if (notify && arp && arp->IsEnabled())
    {
        // With an arpeggiator channel above 0 the note is played as usual and also feeds the
        // arpeggiator; with 0 the arpeggiator alone gets it.
        if (arp->GetChannel() > 0)
            RAudioPluginBase::ProcessNotePerform(e, notify);
        arp->GetMIDIPart().ProcessNotePerformCore(e, notify);
        return;
    }
    RAudioPluginBase::ProcessNotePerform(e, notify);
}

void RAudioPlugin::ProcessSustainPedal(int32_t offset, double time, int32_t ch, bool down, double value)
{
    if (!arp || !arp->IsEnabled())
    {
        RAudioPluginBase::ProcessSustainPedal(offset, time, ch, down, value);
        return;
    }
    // Same split as for notes: with a channel above 0 both sides get the real pedal state.
    if (arp->GetChannel() > 0)
    {
        RAudioPluginBase::ProcessSustainPedal(offset, time, ch, down, value);
        arp->GetMIDIPart().ProcessSustain(offset, time, ch, down);
        return;
    }
    // The arpeggiator alone plays the notes: the children see the pedal up.
    midi.RMIDIProcessor::ProcessSustainPedal(offset, time, ch, false, value);
    arp->GetMIDIPart().ProcessSustain(offset, time, ch, down);
    // The MIDI part's own sustain still gets the real state, after the call above reported the
    // pedal as up.
    midi.ProcessSustain(offset, time, ch, down);
}
