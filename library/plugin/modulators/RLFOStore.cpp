// A modulator's own keys in its "LFO" element. Stored states are outside input: a rate that is
// not a number, a group or mode outside its range loads as the default or the nearest valid value.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/RKeywordTable.h"
#include "plugin/RStoreKey.h"
#include "plugin/midi/RArp.h"
#include "plugin/modulators/RLFO.h"

namespace {

// The stored names of the modes (the menu calls them Shape, Follower, Envelope, Randomizer and
// Pitch).
const char* const kStoredModeNames[] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};

// The table is built on the first call and then shared. A name's position in the list is its mode
// number, so Find gives a number SetMode takes and GetMode's number picks the name to write.
// "Random" is 3 both ways, and the order of the names has to follow the mode numbers.
const RKeywordTable<5>& StoredModes()
{
    static const RKeywordTable<5> table(kStoredModeNames);
    return table;
}

// For each of these lists the member holds the position and the file holds the text. Reordering a
// list changes which number a stored text loads as, and whatever stands first is also what an
// unknown text becomes. This list serves both the follower and the envelope.
const char* const kReleaseTimeModes[] = {"Manual", "Automatic", "Automatic fast", "Linear 1", "Linear 2", "Opto"};
const char* const kFollowerModes[] = {"Linear", "Squared", "Logarithmic", "Direct"};
const char* const kTransientModes[] = {"Enhanced", "Basic", "Enhanced (attack only)", "Basic (attack only)"};
// StoreEnvelope leans on two positions here: a missing "ActionOn" loads as 0, "Start single", and
// a missing "ActionOff" as 4, "Stop single".
const char* const kEnvelopeActions[] = {"Start single", "Start", "Start forced", "Start legato",
                                        "Stop single", "Stop", "Ignore"};
const char* const kTriggerSources[] = {"MIDI", "Audio"};
// ProcessRandomizer tests these positions as numbers: 1 rounds to steps, 2 uses the value held
// since the last note-on, and anything else takes the smooth path.
const char* const kRandomizerModes[] = {"Smooth", "Steps", "Change on MIDI note"};

// An entry of a keyword list, always written as its text. Loading: a missing key gives
// loadDefault; an empty text or one not in the list gives entry 0.
template <const auto& names>
void StoreKeyword(const RStorer& storer, const char* key, int32_t& member, int32_t loadDefault)
{
    // One table per list, built once and shared by every modulator.
    constexpr size_t N = std::size(names);
    // The list is a template argument, so each list has its own instantiation and with it its own
    // static table. With the list as a plain argument, two lists of equal length would share one.
    static const RKeywordTable<N> table(names);
    if (storer.IsStoring())
    {
        RVariant text;
        // A member outside the list is written as entry 0 instead of reading past the array: 7 in
        // a four-entry list writes the first name.
        text.SetString(RString(names[member >= 0 && member < static_cast<int32_t>(N) ? member : 0]));
        storer.element->SetAttribute(RAttributeKey(key), text);
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
    if (!node)
    {
        member = loadDefault;
        return;
    }
    const RString text = node->GetValue().GetString();
    // Find answers with a negative number when the text is not in the list, which the next line
    // turns into entry 0. An empty text skips the search.
    const int32_t found = text.IsEmpty() ? 0 : table.Find(RTextRef(text));
    member = found < 0 ? 0 : found;
}

// A real parameter under a store default of the caller's: written when the value differs from it
// by 1e-10 or more; loaded clamped into the range, a missing key (or not a number) giving the
// store default clamped.
void StoreReal(const RStorer& storer, const char* key, RRealParameter& parameter, double storeDefault)
{
    RDoubleValue& v = parameter.GetValue();
    // StoreKey works on this copy, so storing never touches the parameter, and a loaded number
    // reaches it only after the checks below.
    double number = v.GetValue();
    StoreKey<double>(storer, key, number, storeDefault);
    if (storer.IsLoading())
    {
        // The test for not-a-number has to come before the clamp: its comparisons are all false
        // for such a value, so std::clamp would hand it straight through.
        v.SetValue(std::clamp(std::isnan(number) ? storeDefault : number, v.minimum, v.maximum));
        parameter.ApplyImmediately();
    }
}

// For parameters whose missing key should mean their own default; the other overload lets the
// file's default differ from the parameter's.
void StoreReal(const RStorer& storer, const char* key, RRealParameter& parameter)
{
    StoreReal(storer, key, parameter, parameter.GetValue().defaultValue);
}

// A frequency parameter in Hz, stored as its base-10 logarithm with the parameter's own default.
// Loading snaps to a limit within 0.0001 and clamps.
void StoreFrequency(const RStorer& storer, const char* key, RRealParameter& parameter)
{
    RDoubleValue& v = parameter.GetValue();
    if (storer.IsStoring())
    {
        // Leaving the key out means "the default", so a later change of the parameter's default
        // also changes what such files load.
        if (std::fabs(v.GetValue() - v.defaultValue) < 1e-10)
            return;
        RVariant number;
        // The floor keeps the logarithm finite: 0 Hz would give minus infinity, while 1e-300 gives
        // -300. An ordinary 1000 Hz is written as 3.
        number.SetDouble(std::log10(std::max(v.GetValue(), 1e-300)));
        storer.element->SetAttribute(RAttributeKey(key), number);
        return;
    }
    double hertz = v.defaultValue;
    if (const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key)))
    {
        const double stored = node->GetValue().GetDouble();
        // A stored value that is not a number leaves the default in place. An infinite or huge one
        // passes here and ends at a limit in the clamp below.
        if (!std::isnan(stored))
            hertz = std::pow(10.0, stored);
    }
    // Going through the logarithm and back can miss a limit by a rounding error. With a minimum of
    // 20, a result of 20.00000001 becomes exactly 20 again; one just below 20 is left to the
    // clamp.
    if (hertz >= v.minimum && hertz < v.minimum + 0.0001)
        hertz = v.minimum;
    if (hertz <= v.maximum && hertz > v.maximum - 0.0001)
        hertz = v.maximum;
    v.SetValue(std::clamp(hertz, v.minimum, v.maximum));
    parameter.ApplyImmediately();
}

// A choice parameter by its text: written unless the default choice; a text naming no choice
// loads the first, a missing key the default choice.
void StoreChoice(const RStorer& storer, const char* key, REnumParameter& parameter)
{
    RChoiceValue& v = parameter.GetValue();
    if (storer.IsStoring())
    {
        if (v.GetIndex() == v.defaultIndex)
            return;
        RVariant text;
        text.SetString(v.GetChoiceText(v.GetIndex()));
        storer.element->SetAttribute(RAttributeKey(key), text);
        return;
    }
    int32_t index = v.defaultIndex;
    // FindChoice gives a negative number for an unknown text, and max turns that into the first
    // choice.
    if (const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key)))
        index = std::max(v.FindChoice(node->GetValue().GetString()), 0);
    // With no choices at all, count - 1 would be -1 and the upper bound would lie below the lower
    // one, which std::clamp does not allow. The inner max makes the range 0 to 0 instead.
    v.SetIndexRaw(std::clamp(index, 0, std::max(v.count - 1, 0)));
}

// Used on loading for groups whose mode is not the current one, so that nothing of the previous
// state stays behind. It takes the parameter's own default, not the store default that StoreReal
// may be given.
void ResetReal(RRealParameter& parameter)
{
    RDoubleValue& v = parameter.GetValue();
    v.SetValue(std::clamp(v.defaultValue, v.minimum, v.maximum));
    parameter.ApplyImmediately();
}

void ResetInt(RIntParameter& parameter)
{
    RIntValue& v = parameter.GetValue();
    v.SetValue(std::clamp(v.defaultValue, v.minimum, v.maximum));
}

// Accepts null. The element may be gone afterwards, so this has to be the last use of the pointer
// and of any storer made from it.
void RemoveIfEmpty(RXmlElement* element)
{
    if (element && element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0)
        delete element;  // unlinks itself from its parent
}

// A level graph's settings in the "Meters2" sub-element; an element left empty is not kept.
void StoreGraph(const RStorer& storer, RLFOLevelGraph& graph)
{
    // On storing, the element is created first so that the graph has somewhere to write, and taken
    // out again if nothing was written. On loading, a missing element leaves the graph as it is.
    RXmlElement* meters =
        storer.IsLoading() ? storer.element->FindSubItem("Meters2") : storer.element->GetOrAddSubItem("Meters2");
    if (!meters)
        return;
    graph.Store(storer.With(meters));
    if (storer.IsStoring())
        RemoveIfEmpty(meters);
}

}  // namespace

// Runs both ways: each key is written when storing and read when loading. The order matters on
// loading: the mode comes first because the group methods ask GetMode which of them is active,
// StoreFollower comes before the others because it can still change the mode, and the detector
// update comes last.
void RAudioPlugin::RLFO::Store(const RStorer& storer)
{
    if (!storer.element)
        return;
    const bool loading = storer.IsLoading();
    RXmlElement& element = *storer.element;

    // The frequency travels through a local, so a loaded value enters by SetFrequency and storing
    // changes nothing.
    double hertz = frequency.GetParameterValue();
    StoreKey<double>(storer, "Frequency", hertz, kStoredFrequencyDefault);
    if (loading)
        SetFrequency(hertz);

    // The switch is kept here too: its parameter is not in any stored list, and a state that
    // forgot it would load every modulator switched off.
    bool on = enabledParameter.GetState();
    StoreKey<bool>(storer, "Enabled", on, false);
    // The parameter is set only when the loaded switch differs from its present state.
    if (loading && on != enabledParameter.GetState())
        enabledParameter.SetNormalizedValue(on ? 1.0 : 0.0);

    StoreKey<bool>(storer, "RestoreWhenDisabled", restoreWhenDisabled, false);
    // Relaxed order is enough: only the number itself is wanted, and nothing else is read on the
    // strength of it. A loaded group goes through SetPhaseSyncGroup, not straight into the atomic.
    int32_t group = phaseSyncGroup.load(std::memory_order_relaxed);
    StoreKey<int32_t>(storer, "PhaseSyncGroup", group, 0);
    if (loading)
        SetPhaseSyncGroup(group);

    if (loading)
    {
        const RAttributeNode* node = element.FindAttribute(RAttributeKey("Mode"));
        // A missing key gives mode 0, a text not in the table gives -1 and so kShape.
        const int32_t found = node ? StoredModes().Find(RTextRef(node->GetValue().GetString())) : 0;
        SetMode(found < 0 ? kShape : found);
    }
    else
    {
        RVariant text;
        // The mode is written even when it is the first one. It indexes the name list directly, so
        // GetMode has to stay within 0 to 4.
        text.SetString(RString(kStoredModeNames[GetMode()]));
        element.SetAttribute(RAttributeKey("Mode"), text);
    }

    const int32_t inputs = owner ? owner->GetInputBusCount() : 0;
    // The side-chain key exists only for exactly two input buses. With any other count it is
    // neither written nor read, and the switch keeps its state.
    if (inputs == 2)
    {
        bool on = sideChain.GetState();
        StoreKey<bool>(storer, "SideChain", on, false);
        if (loading)
            sideChain.SetState(on);
    }

    RXmlElement* midi = loading ? element.FindSubItem("MIDIReset") : element.GetOrAddSubItem("MIDIReset");
    if (midi)
    {
        RMIDITrigger::Store(storer.With(midi));
        // The arpeggiator's key shares the "MIDIReset" element, so the element may be dropped as
        // empty only after this line. A plug-in without an arpeggiator does not write it.
        if (owner && owner->GetArpeggiator())
            StoreKey<bool>(storer.With(midi), "ArpReset", arpReset, false);
        RemoveIfEmpty(midi);
    }
    else if (loading)
    {
        // Loading from an empty element makes every key a missing one, so the trigger falls back
        // to its own handling of missing keys and its defaults need not be repeated here.
        RXmlElement defaults("MIDIReset");
        RMIDITrigger::Store(storer.With(&defaults));
        arpReset = false;
    }

    // The groups exist as made: without an audio input at construction there is nothing to keep.
    const bool audio = inputs != 0 && hasAudioInput;
    if (audio)
        StoreFollower(storer);
    // The envelope is stored without an audio input too, since MIDI can drive it; the flag only
    // leaves out its detector keys. The follower and pitch groups are skipped as a whole.
    StoreEnvelope(storer, audio);
    StoreRandomizer(storer);
    if (audio)
        StorePitch(storer);

    // The signal and tempo sync elements are kept even if nothing is written into them. When one
    // is missing on loading, its object is not touched.
    if (RXmlElement* signal = loading ? element.FindSubItem("Signal") : element.GetOrAddSubItem("Signal"))
        generator.Store(storer.With(signal));
    if (RXmlElement* sync = loading ? element.FindSubItem("Sync") : element.GetOrAddSubItem("Sync"))
        tempoSync.Store(storer.With(sync));

    StoreKey<bool>(storer, "ParameterRangesEnabled", parameterRangesEnabled, true);
    // Link ranges without links to range over mean nothing.
    if (loading && parameterRangesEnabled && !element.FindSubItem("Parameter"))
        parameterRangesEnabled = false;
    if (loading)
    {
        useTargetValues = false;
        // Comes after every group, when the mode and all detector settings have their loaded
        // values.
        UpdateDetector(true);
    }
}

void RAudioPlugin::RLFO::StoreFollower(const RStorer& storer)
{
    const bool loading = storer.IsLoading();
    RXmlElement& element = *storer.element;
    // The element is created on loading as well, so the pointer can be used below without a test.
    // In an empty element each missing key simply loads its default.
    RXmlElement* follower = element.GetOrAddSubItem("Envelope");
    const RStorer inner = storer.With(follower);
    // Files written before the mode key: the follower's own switch decides.
    if (loading)
        if (const RAttributeNode* node = follower->FindAttribute(RAttributeKey("Enabled")))
            SetMode(node->GetValue().GetBool() ? kFollower : kShape);
    // Read only now, because the old switch just above may have replaced the mode that Store had
    // set from the "Mode" key.
    const int32_t current = GetMode();

    if (current == kFollower)
    {
        // A key is left out when its value equals the default given here, so the same number
        // decides what a missing key means. Changing one changes how existing files load.
        StoreReal(inner, "LFOModulation", followerLFOModulation, 0.0);
        StoreReal(inner, "Attack", followerAttack, 0.01);
        StoreReal(inner, "Release", followerRelease, 0.1);
        StoreKeyword<kReleaseTimeModes>(inner, "ReleaseTimeMode", followerReleaseTimeMode, 0);
        StoreReal(inner, "Hold", followerHold, 0.0);
        StoreReal(inner, "RMSLength", followerRMSLength, 0.01);
        StoreReal(inner, "Delay", followerDelay, 0.0);
        StoreKey<bool>(inner, "Project", followerProject, true);
        StoreReal(inner, "PhaseShift", followerPhase, 0.75);
        StoreReal(inner, "IntervalSize", followerIntervalSize, 0.5);
        StoreKey<bool>(inner, "Maximize", maximize, false);
        StoreKeyword<kFollowerModes>(inner, "FollowerMode", followerMode, 0);
        StoreReal(inner, "LevelMin", levelMin, -50.0);
        StoreReal(inner, "LevelMax", levelMax, 0.0);
        StoreReal(inner, "Threshold", followerThreshold, 0.025);
        StoreGraph(inner, followerGraph);
        StoreFrequency(inner, "BandPassMin", followerBandpassMin);
        StoreFrequency(inner, "BandPassMax", followerBandpassMax);
        StoreReal(inner, "BandPassQ", followerBandpassQ, 0.7071067811865476);
    }
    else if (loading)
    {
        // These must be the same real parameters as in the branch above; one left out would keep
        // its value from the previous state. The casts give the pointers one common type, which
        // the braced list needs.
        for (RRealParameter* p : {static_cast<RRealParameter*>(&followerLFOModulation),
                                  static_cast<RRealParameter*>(&followerAttack), static_cast<RRealParameter*>(&followerRelease),
                                  static_cast<RRealParameter*>(&followerHold), static_cast<RRealParameter*>(&followerRMSLength),
                                  static_cast<RRealParameter*>(&followerDelay), static_cast<RRealParameter*>(&followerPhase),
                                  static_cast<RRealParameter*>(&followerIntervalSize), static_cast<RRealParameter*>(&levelMin),
                                  static_cast<RRealParameter*>(&levelMax), static_cast<RRealParameter*>(&followerThreshold),
                                  static_cast<RRealParameter*>(&followerBandpassMin),
                                  static_cast<RRealParameter*>(&followerBandpassMax),
                                  static_cast<RRealParameter*>(&followerBandpassQ)})
            ResetReal(*p);
        // The same values as the defaults given for these keys above, so a state in another mode
        // loads like one with the keys missing.
        followerReleaseTimeMode = 0;
        followerProject = true;
        maximize = false;
        followerMode = 0;
    }

    if (current == kFollower || current == kEnvelope)
    {
        // Both modes listen through the level detector, which is made on first need and then kept.
        // Without an owner there is none, and the tests below skip its settings.
        if (!levelDetector && owner)
            levelDetector = std::make_unique<RLFOLevelDetector>(*owner);
        // These three go into the modulator's own element, not into "Envelope", as both modes
        // share them.
        StoreReal(storer, "PitchModulation", pitchModulation, 0.0);
        StoreReal(storer, "TransientModulation", transientModulation, 0.0);
        StoreKeyword<kTransientModes>(storer, "TransientMode", transientMode, 0);
        RXmlElement* advanced = loading ? follower->FindSubItem("Advanced") : follower->GetOrAddSubItem("Advanced");
        if (levelDetector)
        {
            if (advanced)
            {
                RLFOLevelDetector& d = *levelDetector;
                const RStorer detail = inner.With(advanced);
                // Has to run before the list of custom shapes is built: the list copies the attack
                // and release modes, and on loading those come from this call.
                d.settings.Store(detail);
                // The drawn attack and release curves of the custom detector shapes.
                const struct
                {
                    const char* key;
                    int32_t mode;
                    REnvelope& curve;
                } customs[2] = {{"CustomAttackShape", d.settings.AttackMode, d.detector.AttackShape},
                                {"CustomReleaseShape", d.settings.ReleaseMode, d.detector.ReleaseShape}};
                for (const auto& custom : customs)
                {
                    // Only modes above 5 use a drawn curve. Mode 6 stores its curve as a child
                    // element; mode 5 has none to write or look for.
                    if (custom.mode <= 5)
                        continue;
                    RXmlElement* child = loading ? advanced->FindSubItem(custom.key) : advanced->GetOrAddSubItem(custom.key);
                    if (child)
                        custom.curve.Store(detail.With(child), true);
                }
                d.filter.Store(detail, true);
            }
            else
            {
                // Reached on loading when the "Advanced" element is missing: the detector goes
                // back to its reset state instead of keeping the previous settings.
                levelDetector->Reset();
            }
        }
    }
    else if (loading)
    {
        // In the modes without level detection, loading clears what the shared keys would have
        // set. An existing detector is reset, not deleted.
        ResetReal(pitchModulation);
        ResetReal(transientModulation);
        transientMode = 0;
        if (current == kPitch)
            feedbackChannel.store(0, std::memory_order_relaxed);
        if (levelDetector)
            levelDetector->Reset();
    }

    // Only where the plug-in offers feedback channels; a number outside its table selects none.
    if (OffersFeedbackChannels())
    {
        // Done in every mode, and after the pitch branch above has set the channel to 0, so a
        // stored channel wins over that reset. The atomic is copied because StoreKey needs a plain
        // variable.
        int32_t channel = feedbackChannel.load(std::memory_order_relaxed);
        StoreKey<int32_t>(inner, "FeedbackChannel", channel, 0);
        if (loading)
            SetFeedbackChannel(channel);
    }
}

void RAudioPlugin::RLFO::StoreEnvelope(const RStorer& storer, bool audio)
{
    const bool loading = storer.IsLoading();
    RXmlElement& element = *storer.element;
    if (GetMode() == kEnvelope)
    {
        // Creating the element also on loading means that a file without it loads every key's
        // default through the same calls.
        const RStorer adsr = storer.With(element.GetOrAddSubItem("MIDIEnvelope"));
        envelope.Store(adsr);
        StoreKeyword<kEnvelopeActions>(adsr, "ActionOn", actionOn, 0);
        StoreKeyword<kEnvelopeActions>(adsr, "ActionOff", actionOff, 4);
        StoreKey<int32_t>(adsr, "MIDIChannel", midiChannel, 0);
        StoreKey<int32_t>(adsr, "MIDINoteMin", midiNoteMin, 0);
        StoreKey<int32_t>(adsr, "MIDINoteMax", midiNoteMax, 127);

        const RStorer trigger = storer.With(element.GetOrAddSubItem("AudioEnvelope"));
        StoreReal(trigger, "LFOModulation", envelopeLFOModulation, 0.0);
        StoreParameterKey(trigger, "Trigger", triggerParameter);
        if (audio)
        {
            // Despite its name, this key holds the trigger source as text. A missing key gives
            // entry 1, "Audio", while an unknown text gives entry 0, "MIDI".
            StoreKeyword<kTriggerSources>(trigger, "Threshold", triggerSource, 1);
            StoreReal(trigger, "ThresholdOn", thresholdOn);
            StoreReal(trigger, "ThresholdOff", thresholdOff);
            StoreReal(trigger, "Attack", detectorAttack);
            StoreReal(trigger, "Release", detectorRelease);
            StoreKeyword<kReleaseTimeModes>(trigger, "ReleaseTimeMode", envelopeReleaseTimeMode, 0);
            StoreReal(trigger, "Hold", detectorHold);
            StoreReal(trigger, "RMSLength", envelopeRMSLength);
            StoreFrequency(trigger, "BandPassMin", envelopeBandpassMin);
            StoreFrequency(trigger, "BandPassMax", envelopeBandpassMax);
            StoreReal(trigger, "BandPassQ", envelopeBandpassQ, 0.7071067811865476);
        }
        StoreKey<bool>(trigger, "Project", envelopeProject, true);
        StoreReal(trigger, "PhaseShift", envelopePhase, 0.75);
        StoreReal(trigger, "IntervalSize", envelopeIntervalSize, 0.5);
        StoreGraph(trigger, envelopeGraph);
        // The remembered state is set equal to the loaded switch, so a comparison of the two finds
        // no change right after loading.
        if (loading)
            lastTrigger = triggerParameter.GetState();
        return;
    }
    // In another mode nothing is written, and loading puts the group back to its defaults.
    if (!loading)
        return;
    actionOn = 0;
    actionOff = 4;
    ResetReal(envelopeLFOModulation);
    triggerParameter.SetState(triggerParameter.GetDefault());
    lastTrigger = triggerParameter.GetState();
    // The detector parameters are reset only under the condition that lets them be stored above.
    if (audio)
    {
        triggerSource = 1;
        envelopeReleaseTimeMode = 0;
        for (RRealParameter* p : {static_cast<RRealParameter*>(&thresholdOn), static_cast<RRealParameter*>(&thresholdOff),
                                  static_cast<RRealParameter*>(&detectorAttack), static_cast<RRealParameter*>(&detectorRelease),
                                  static_cast<RRealParameter*>(&detectorHold), static_cast<RRealParameter*>(&envelopeRMSLength),
                                  static_cast<RRealParameter*>(&envelopeBandpassMin),
                                  static_cast<RRealParameter*>(&envelopeBandpassMax),
                                  static_cast<RRealParameter*>(&envelopeBandpassQ)})
            ResetReal(*p);
    }
    envelopeProject = true;
    ResetReal(envelopePhase);
    ResetReal(envelopeIntervalSize);
}

void RAudioPlugin::RLFO::StoreRandomizer(const RStorer& storer)
{
    if (GetMode() == kRandomizer)
    {
        const RStorer inner = storer.With(storer.element->GetOrAddSubItem("Random"));
        StoreReal(inner, "LFOModulation", randomLFOModulation, 0.0);
        // The speed is a power of two: ProcessRandomizer multiplies its time by exp2 of it, so 0
        // gives one step per unit of song position and 2 gives four. Synced to the modulator's
        // phase, 1 is added, so 0 gives two steps per unit of phase.
        StoreReal(inner, "Speed", randomSpeed, 0.0);
        // In the smooth mode this blends from straight lines at 0 to a cubic curve at 1. In the
        // step mode it sets the number of levels: 0.25 gives 25, in steps of 1/24, and 1 leaves
        // the values unrounded.
        StoreReal(inner, "Smoothness", randomSmoothness, 1.0);
        StoreKeyword<kRandomizerModes>(inner, "Mode", randomMode, 0);
        StoreKey<bool>(inner, "SyncToLFO", syncToLFO, false);
        StoreKey<bool>(inner, "EachTargetDifferent", eachTargetDifferent, false);
        StoreKey<bool>(inner, "Project", randomProject, true);
        StoreReal(inner, "PhaseShift", randomPhase, 0.75);
        StoreReal(inner, "IntervalSize", randomIntervalSize, 0.5);
        // When off, the step keys are the step numbers themselves, so a song position gives the
        // same value each time. When on, each new step draws a fresh key.
        StoreKey<bool>(inner, "TrueRandom", trueRandom, false);
        return;
    }
    if (!storer.IsLoading())
        return;
    // These resets and the flags below mirror the keys above; a new key needs its line in both
    // places.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&randomLFOModulation), static_cast<RRealParameter*>(&randomSpeed),
                              static_cast<RRealParameter*>(&randomSmoothness), static_cast<RRealParameter*>(&randomPhase),
                              static_cast<RRealParameter*>(&randomIntervalSize)})
        ResetReal(*p);
    randomMode = 0;
    syncToLFO = eachTargetDifferent = trueRandom = false;
    randomProject = true;
}

void RAudioPlugin::RLFO::StorePitch(const RStorer& storer)
{
    if (GetMode() == kPitch)
    {
        const RStorer inner = storer.With(storer.element->GetOrAddSubItem("Pitch"));
        StoreReal(inner, "LFOModulation", pitchLFOModulation, 0.0);
        StoreParameterKey(inner, "ShiftOctaves", pitchShift.Octaves);
        StoreParameterKey(inner, "ShiftSemitones", pitchShift.Semitones);
        StoreReal(inner, "ShiftCents", pitchShift.Cents, 0.0);
        // The frequency limits go through StoreReal, not StoreFrequency, so the held number is
        // written as it is, with no logarithm taken.
        StoreReal(inner, "MinFrequency", minFrequency, 1.3010299956639813);
        StoreReal(inner, "MaxFrequency", maxFrequency, 4.301029995663981);
        StoreReal(inner, "MinFrequencyRec", minRecognizedFrequency, 1.6989700043360187);
        StoreReal(inner, "MaxFrequencyRec", maxRecognizedFrequency, 4.301029995663981);
        StoreChoice(inner, "PitchDetectionMode", pitchDetectionMode);
        StoreReal(inner, "Stabilization", stabilization, 0.0);
        StoreReal(inner, "Speed", pitchSpeed, 1.0);
        StoreReal(inner, "Threshold", pitchThreshold, 0.0);
        StoreReal(inner, "Accuracy", detectionAccuracy, 0.8);
        StoreParameterKey(inner, "FFTSize", fftSize);
        StoreKey<bool>(inner, "AutoTuneEnable", autoTuneEnable, false);
        StoreReal(inner, "AutoTuneSpeed", autoTuneSpeed, 0.5);
        StoreReal(inner, "AutoTuneDepth", autoTuneDepth, 0.5);
        return;
    }
    if (!storer.IsLoading())
        return;
    // The whole-number shifts have a reset of their own because RIntParameter does not fit the
    // list of real parameters below.
    ResetInt(pitchShift.Octaves);
    ResetInt(pitchShift.Semitones);
    for (RRealParameter* p : {static_cast<RRealParameter*>(&pitchLFOModulation), static_cast<RRealParameter*>(&pitchShift.Cents),
                              static_cast<RRealParameter*>(&minFrequency), static_cast<RRealParameter*>(&maxFrequency),
                              static_cast<RRealParameter*>(&minRecognizedFrequency),
                              static_cast<RRealParameter*>(&maxRecognizedFrequency), static_cast<RRealParameter*>(&stabilization),
                              static_cast<RRealParameter*>(&pitchSpeed), static_cast<RRealParameter*>(&pitchThreshold),
                              static_cast<RRealParameter*>(&detectionAccuracy), static_cast<RRealParameter*>(&autoTuneSpeed),
                              static_cast<RRealParameter*>(&autoTuneDepth)})
        ResetReal(*p);
    RChoiceValue& choice = pitchDetectionMode.GetValue();
    // The same guard as in StoreChoice: with no choices the upper bound becomes 0 instead of -1.
    choice.SetIndexRaw(std::clamp(choice.defaultIndex, 0, std::max(choice.count - 1, 0)));
    autoTuneEnable = false;
}
