// Modulators on a plug-in: creation by count, the audio-only groups, host names and versions, the
// block step (phase, shape read, single shot, MIDI reset, phase-sync groups, tempo sync), the
// writes into linked targets, restoring targets when disabled, the store of the modulator's own
// keys, and the faults a state or a host can provoke.

#include "plugin/modulators/RLFO.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../RTestPlugin.h"
#include "../parameters/RParameterTestTools.h"
#include "io/RMemoryStream.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

// Constant test signal of +0.5 left and -0.5 right, with silent outputs. The pointer arrays refer
// to this object's own vectors, so the vectors must not be resized and the object must not be
// copied: a copy's pointers would still lead into the source's memory.
struct RStereoBuffers
{
    explicit RStereoBuffers(int32_t samples)
        : in{std::vector<float>(samples, 0.5f), std::vector<float>(samples, -0.5f)},
          out{std::vector<float>(samples, 0.0f), std::vector<float>(samples, 0.0f)}
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inputs[2];
    float* outputs[2];
};

// Turns an element into text so that two saves can be compared as a whole. The length comes from
// the stream, so the data needs no terminating zero.
std::string XmlText(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// A plug-in that is ready to process once it is constructed, at 48 kHz with two channels and one
// output bus. Tests drive single modulators through Mod(k).Process or the whole chain through
// ProcessBlock.
class RModulatedPlugin : public RPluginTest::RTestPlugin
{
public:
    // A modulator whose index is below `limit` gets version tag 0, the others 90000. The default
    // INT_MAX therefore makes all of them early ones, and 0 makes all of them late ones.
    explicit RModulatedPlugin(int32_t count = 4, int32_t inputs = 1, int32_t limit = INT_MAX)
    {
        // Count, limit and buses have to be set before InitializePlugin, which makes the
        // modulators and their host entries from them. The rate and channel count likewise come
        // before Setup.
        modulatorCount = count;
        modulatorLimit = limit;
        SetBusCounts(inputs, 1);
        InitializePlugin();
        hostSampleRate = 48000.0;
        channelCount = 2;
        Setup();
    }
    RLFO& Mod(int32_t k) { return *GetModulator(k); }
    // A link of modulator k to a named host entry (the caller's edit: the host-list lock, then
    // the link lock, the order every path takes them in).
    RParameterLink& Link(int32_t k, const char* target)
    {
        RLockGuard list(GetHostListLock());
        RLockGuard guard(Mod(k).GetLinkLock());
        RParameterLink& link = *Mod(k).AddLink();
        // The name goes in before the resolve, which looks the target up by it. Both guards end
        // with this function, so callers go on changing the returned link without a lock; that
        // works because these tests run no second thread that processes blocks.
        link.parameterName = target;
        link.ResolveTarget();
        return link;
    }
    // Linear search by full name that gives the first match, or -1 when the plug-in doesn't list
    // the entry. Tests use -1 to show that a group is absent.
    int32_t IndexOf(const std::string& name)
    {
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetHostParameterName(i, true).ToUTF8String() == name)
                return i;
        return -1;
    }
    // Null for a name that is not listed, so a caller can assert on it before reading the entry.
    RParameter* Entry(const std::string& name)
    {
        const int32_t i = IndexOf(name);
        return i < 0 ? nullptr : GetHostParameter(i)->parameter;
    }
};

// The table read the block step promises: entry i and its neighbour, interpolated in single
// precision.
double TableAt(const RSignalGenerator& generator, int32_t i, float f)
{
    // Entry i + 1 is read even when f is 0, so i = 8191 touches entry 8192 and the table needs one
    // entry past its 8192 steps. The sum stays in float until the end so that exact comparisons
    // with the modulator's output hold.
    const float* t = generator.GetTable();
    return static_cast<double>(t[i] + f * (t[i + 1] - t[i]));
}

// As a host or the editor switches it: the value-changed event runs the enable handler.
void Enable(RLFO& lfo, bool on = true)
{
    lfo.enabledParameter.SetNormalizedValue(on ? 1.0 : 0.0);
    // A failed ASSERT leaves only this helper; the calling test records the failure and carries
    // on.
    ASSERT_EQ(lfo.enabledParameter.GetState(), on);
}

// A link whose shape curve is flat at `level`: the modulator output seen by its range mapping is
// 2 level - 1 whatever the shape generator gives.
void Flatten(RParameterLink& link, double level)
{
    link.shapeEnabled = true;
    link.EditShape().ResetToLine(level, level);
    link.RebuildShape();
}

}  // namespace

TEST(RLFOTest, APlugInMakesItsCountOfModulatorsWithTheirVersionsAndMIDI)
{
    // With a count of 0 there is neither a modulator nor a host entry for one.
    RModulatedPlugin none(0);
    EXPECT_EQ(none.GetModulatorCount(), 0);
    EXPECT_EQ(none.modulators.GetCount(), 0);
    EXPECT_EQ(none.IndexOf("Modulators - Mod 1 - Enabled"), -1);

    RModulatedPlugin late(4, 1, 0);
    ASSERT_EQ(late.GetModulatorCount(), 4);
    EXPECT_EQ(late.modulators.GetCount(), 4);
    EXPECT_EQ(late.secondParameterSources.GetCount(), 4);
    for (int32_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(late.Mod(k).index, k);
        EXPECT_EQ(late.Mod(k).versionTag, 90000);
        EXPECT_EQ(late.Mod(k).envelopeParameters.tag, 90000);
        EXPECT_FALSE(late.Mod(k).enabledParameter.GetState());
    }

    // The limit falls inside the count here: indices 0 and 1 lie below 2 and keep tag 0, while
    // index 2 is the first to get 90000.
    RModulatedPlugin mixed(4, 1, 2);
    EXPECT_EQ(mixed.Mod(1).versionTag, 0);
    EXPECT_EQ(mixed.Mod(2).versionTag, 90000);

    // A note reaches an enabled modulator's trigger through the plug-in's MIDI part; a disabled
    // one does not move.
    RModulatedPlugin plugin(2);
    for (int32_t k = 0; k < 2; ++k)
    {
        // The qualified names are needed because RLFO and its RMIDITrigger base both have a
        // `phase`: the base's is where a trigger restarts, RLFO's own is the running one. Both
        // modulators get the same trigger settings, so only the modulator switch can make their
        // results differ.
        plugin.Mod(k).RMIDITrigger::enabled = true;
        plugin.Mod(k).RMIDITrigger::phase = 0.25;
        plugin.Mod(k).phase = 3.5;
    }
    Enable(plugin.Mod(0));
    RMIDINoteEvent note;
    note.kind = RMIDINoteEvent::kNoteOn;
    note.note = 60;
    note.velocity = 0.8;
    plugin.ProcessNotePerform(note, true);
    EXPECT_DOUBLE_EQ(plugin.Mod(0).phase, 0.25);
    EXPECT_DOUBLE_EQ(plugin.Mod(1).phase, 3.5);
}

TEST(RLFOTest, AHostedPlugInOfAClassThatAllowsItGetsASideChainForItsModulators)
{
    RPluginTest::RTestPlugin host;
    struct RCase
    {
        bool allowed, hosted;
        int32_t count, expectedInputs;
    };
    // Three conditions must hold together for the second input bus: the class allows it, the
    // plug-in is hosted, and it has at least one modulator. Each of the last three rows drops one
    // of them and stays at one input.
    for (const RCase& c : {RCase{true, true, 2, 2}, RCase{false, true, 2, 1}, RCase{true, false, 2, 1},
                           RCase{true, true, 0, 1}})
    {
        RPluginTest::RTestPlugin plugin;
        plugin.modulatorCount = c.count;
        plugin.modulatorSideChainBus = c.allowed;
        plugin.SetBusCounts(1, 1);
        // The host has to be known before InitializePlugin, where the bus is added. `host` is
        // declared outside the loop and so outlives each plug-in that points to it.
        if (c.hosted)
            plugin.SetHostingPlugin(&host);
        plugin.InitializePlugin();
        EXPECT_EQ(plugin.GetInputBusCount(), c.expectedInputs) << c.allowed << c.hosted << c.count;
    }
}

TEST(RLFOTest, HostNamesFollowTheGroupsAndTheAudioInput)
{
    RModulatedPlugin effect(4);
    for (const char* name : {"Modulators - Mod 3 - Enabled", "Modulators - Mod 3 - Frequency",
                             "Modulators - Mod 3 - Follower - Attack", "Modulators - Mod 3 - Pitch - FFT size",
                             "Modulators - Mod 3 - Envelope - Trigger", "Modulators - Mod 3 - Envelope - Threshold on",
                             "Modulators - Mod 3 - Envelope - Sustain", "Modulators - Mod 3 - Randomizer - Speed",
                             "Modulators - Mod 3 - Transient modulation", "Modulators - Mod 3 - MIDI reset parameter"})
        EXPECT_GE(effect.IndexOf(name), 0) << name;

    // With no input bus, the entries that depend on audio are left out, but the envelope's trigger
    // stays because MIDI can still start it. The default trigger source follows the same rule: 0
    // without an input, 1 with one.
    RModulatedPlugin instrument(4, 0);
    for (const char* name : {"Modulators - Mod 3 - Follower - Attack", "Modulators - Mod 3 - Pitch - FFT size",
                             "Modulators - Mod 3 - Envelope - Threshold on", "Modulators - Mod 3 - Transient modulation"})
        EXPECT_EQ(instrument.IndexOf(name), -1) << name;
    EXPECT_GE(instrument.IndexOf("Modulators - Mod 3 - Envelope - Trigger"), 0);
    EXPECT_EQ(instrument.Mod(0).triggerSource, 0);
    EXPECT_EQ(effect.Mod(0).triggerSource, 1);

    // The "MIDI reset parameter" is listed but not public: every public entry comes before it.
    const int32_t reset = effect.IndexOf("Modulators - Mod 1 - MIDI reset parameter");
    for (int32_t i = reset; i < effect.GetHostParameterCount(); ++i)
        EXPECT_FALSE(effect.GetHostParameter(i)->parameter->ParameterFlagsA & RParameterFlags::kPublic) << i;
    // Even the last modulator's public entry precedes the first modulator's reset entry, so the
    // entries that are not public are gathered after all modulators instead of following their own
    // group.
    EXPECT_GE(reset, effect.IndexOf("Modulators - Mod 4 - Pitch - Auto-tune depth"));
}

TEST(RLFOTest, HostEntriesCarryTheVersionsFromWhichTheyExist)
{
    struct RVersionCase
    {
        const char* name;
        int32_t early;  // modulator version tag 0
        int32_t late;   // tag 90000
    };
    // The key comes out as the larger of the entry's own version and the modulator's tag.
    // "Follower - Attack" has 5 of its own, giving 5 with tag 0 and 90000 with tag 90000;
    // "Envelope - Trigger" has 140000, which neither tag exceeds.
    const RVersionCase cases[] = {
        {"Enabled", 0, 90000},
        {"Frequency", 0, 90000},
        {"Envelope - Trigger", 140000, 140000},
        {"Follower - Attack", 5, 90000},
        {"Follower - Delay", 100300, 100300},
        {"Pitch - FFT size", 150000, 150000},
        {"Pitch - Pitch detection mode", 160500, 160500},
        {"MIDI reset parameter", 120000, 120000},
    };
    RModulatedPlugin early(1);
    RModulatedPlugin late(1, 1, 0);
    for (const RVersionCase& c : cases)
    {
        const std::string name = std::string("Modulators - Mod 1 - ") + c.name;
        SCOPED_TRACE(name);
        ASSERT_NE(early.Entry(name), nullptr);
        EXPECT_EQ(early.Entry(name)->hostOrderKey, c.early);
        EXPECT_EQ(late.Entry(name)->hostOrderKey, c.late);
    }
}

TEST(RLFOTest, ParametersShowTheirUnits)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    struct RTextCase
    {
        RParameter* parameter;
        const char* text;
    };
    // "FFT size" holds the exponent and shows the size: the stored 12 reads as 2^12 = 4096.
    const RTextCase cases[] = {
        {&lfo.fftSize, "4096"},
        {&lfo.followerThreshold, "-32.0 dB"},
        {&lfo.pitchThreshold, "-20.0 dB"},
        {&lfo.followerBandpassMin, "Off"},
        {&lfo.followerBandpassMax, "Off"},
        {&lfo.levelMin, "-50.00 dB"},
        {&lfo.minRecognizedFrequency, "50.00 Hz"},
    };
    for (const RTextCase& c : cases)
        EXPECT_EQ(c.parameter->GetValueText().ToUTF8String(), c.text) << c.parameter->GetDisplayName(false).ToUTF8String();
    // A typed size is the power of two at or below it.
    lfo.fftSize.SetNormalizedValue(lfo.fftSize.ParseNormalizedValue(RString("5000")));
    // 5000 lies between 4096 and 8192, so it gives exponent 12; 300 lies between 256 and 512 and
    // gives 8.
    EXPECT_EQ(lfo.fftSize.GetValue().GetValue(), 12);
    lfo.fftSize.SetNormalizedValue(lfo.fftSize.ParseNormalizedValue(RString("300")));
    EXPECT_EQ(lfo.fftSize.GetValue().GetValue(), 8);
}

TEST(RLFOTest, ThePhaseAdvancesPerCallAndReadsTheShapeAtItsFraction)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    lfo.SetFrequency(1.0);
    EXPECT_DOUBLE_EQ(lfo.phase, 1.0);
    lfo.Process(nullptr, 0, 2);
    // Phase 1.0 (after set-up) reads entry 0; a set-up call does not move the phase.
    EXPECT_DOUBLE_EQ(lfo.GetOutput(), TableAt(lfo.generator, 0, 0.0f));
    EXPECT_DOUBLE_EQ(lfo.phase, 1.0);
    for (int32_t call = 1; call <= 30; ++call)
    {
        // One call moves the phase by samples * frequency / rate = 480 * 1 / 48000 = 0.01.
        lfo.Process(nullptr, 480, 2);
        EXPECT_NEAR(lfo.phase, 1.0 + 0.01 * call, 1e-12);
    }
    // The 31st call reads the phase 1.3: x = 0.3 * 8192 = 2457.6.
    lfo.Process(nullptr, 480, 2);
    // The shape is read before the phase advances, so this call still sees the 1.3 left by the 30
    // before it. That makes i = 2457 and a fraction of 0.6 towards the next entry. The tolerance
    // takes up the rounding of 30 additions.
    const double x = (1.3 - std::floor(1.3)) * 8192.0;
    const int32_t i = static_cast<int32_t>(x);
    EXPECT_NEAR(lfo.GetOutput(), TableAt(lfo.generator, i, static_cast<float>(x - i)), 1e-6);

    lfo.phase = 3.0;
    lfo.Process(nullptr, 0, 2);
    EXPECT_DOUBLE_EQ(lfo.GetOutput(), TableAt(lfo.generator, 0, 0.0f));

    // A host's edit of "Frequency" counts from the next call.
    lfo.frequency.SetNormalizedValue(lfo.frequency.GetValue().GetNormalizedOf(2.0));
    // From 3.0 the new rate adds 480 * 2 / 48000 = 0.02.
    lfo.Process(nullptr, 480, 2);
    EXPECT_NEAR(lfo.phase, 3.02, 1e-9);
}

TEST(RLFOTest, ASingleShotHoldsAtItsEnd)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    lfo.RMIDITrigger::enabled = true;
    lfo.singleShot = true;
    for (bool reset : {false, true})
    {
        lfo.singleShotReset = reset;
        // 5.7 is well past the first cycle. A free-running modulator would read the fraction 0.7,
        // near entry 5734; a single shot stays on the last entry, 8191, or returns to entry 0 when
        // singleShotReset is set.
        lfo.phase = 5.7;
        lfo.Process(nullptr, 0, 2);
        EXPECT_DOUBLE_EQ(lfo.GetOutput(), TableAt(lfo.generator, reset ? 0 : 8191, 0.0f)) << reset;
    }
}

TEST(RLFOTest, TheMIDIResetSwitchRestartsOnceAndOnlyWithTheTrigger)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    lfo.RMIDITrigger::phase = 0.5;
    lfo.phase = 4.2;
    lfo.midiReset.SetState(true);
    lfo.Process(nullptr, 0, 2);
    EXPECT_DOUBLE_EQ(lfo.phase, 4.2);  // trigger off: the switch does nothing

    lfo.midiReset.SetState(false);
    lfo.RMIDITrigger::enabled = true;
    // A call with the switch off makes the next switch-on a fresh change, which is what causes the
    // restart. All calls here pass 0 samples, so the phase can be compared exactly with the value
    // it was set to.
    lfo.Process(nullptr, 0, 2);
    lfo.midiReset.SetState(true);
    lfo.Process(nullptr, 0, 2);
    EXPECT_DOUBLE_EQ(lfo.phase, 0.5);
    lfo.phase = 2.25;
    lfo.Process(nullptr, 0, 2);
    EXPECT_DOUBLE_EQ(lfo.phase, 2.25);  // still on: no second restart
}

TEST(RLFOTest, PhaseSyncGroupsAndTempoSyncSetTheRate)
{
    RModulatedPlugin plugin(2);
    RLFO& first = plugin.Mod(0);
    RLFO& second = plugin.Mod(1);
    first.SetFrequency(2.0);
    second.SetFrequency(5.0);
    first.SetPhaseSyncGroup(1);
    second.SetPhaseSyncGroup(1);
    first.phase = 0.125;
    second.phase = 0.75;
    for (int32_t block = 0; block < 3; ++block)
    {
        // The slots are cleared at the start of a block; the first group member processed then
        // sets the phase and later members take it over. Both end at 0.125 + 3 * 0.02 = 0.185,
        // although the second alone would have gone from 0.75 to 0.90 at its 5 Hz. Without the
        // clearing, a group would keep an old block's phase.
        plugin.sharedState->ResetPhaseSlots();
        first.Process(nullptr, 480, 2);
        second.Process(nullptr, 480, 2);
    }
    EXPECT_NEAR(first.phase, 0.125 + 3 * 480 * 2.0 / 48000.0, 1e-12);
    EXPECT_NEAR(second.phase, first.phase, 1e-12);

    // Synchronised to a quarter note at 120 BPM: two cycles per second, whatever "Frequency" says.
    RModulatedPlugin synced(1);
    RLFO& lfo = synced.Mod(0);
    lfo.tempoSync.group.SetState(true);
    synced.transport.tempo = 120.0;
    lfo.phase = 0.0;
    lfo.Process(nullptr, 480, 2);
    // 120 quarter notes a minute are 2 a second, so 480 samples move the phase by 0.02.
    EXPECT_NEAR(lfo.phase, 480 * 2.0 / 48000.0, 1e-12);
}

TEST(RLFOTest, RangeModesMapTheOutputIntoLinkedTargets)
{
    struct RRangeCase
    {
        int32_t mode;
        double value, range, level;  // level: the flat shape, 1 gives output 1, 0 gives -1
        double expected;
    };
    // Modes 0 and 1 spread around the value. At 0.9 only 0.1 is left below 1, so mode 0 narrows to
    // 0.8 .. 1.0, while mode 1 keeps its width of 0.5 and moves down to 0.5 .. 1.0. Mode 2 runs up
    // from the value, 0.3 to 0.8. Mode 3 runs down from it, and 0.3 - 0.5 = -0.2 is held at 0.
    const RRangeCase cases[] = {
        {0, 0.9, 0.5, 1.0, 1.0}, {0, 0.9, 0.5, 0.0, 0.8}, {1, 0.9, 0.5, 1.0, 1.0}, {1, 0.9, 0.5, 0.0, 0.5},
        {2, 0.3, 0.5, 0.0, 0.3}, {2, 0.3, 0.5, 1.0, 0.8}, {3, 0.3, 0.5, 0.0, 0.3}, {3, 0.3, 0.5, 1.0, 0.0},
    };
    for (const RRangeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " level " << c.level);
        RModulatedPlugin plugin(1);
        RParameterLink& link = plugin.Link(0, "Band 1 - Gain");
        link.rangeMode = c.mode;
        link.value.GetValue().SetValue(c.value);
        link.range.GetValue().SetValue(c.range);
        Flatten(link, c.level);
        Enable(plugin.Mod(0));
        plugin.Mod(0).Process(nullptr, 32, 2);
        EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), c.expected, 1e-9);
    }
}

TEST(RLFOTest, ASecondLinkTakesTheFirstRangeButKeepsItsOwnInversionAndShape)
{
    RModulatedPlugin plugin(1);
    RParameterLink& first = plugin.Link(0, "Band 1 - Gain");
    first.rangeMode = 2;
    first.value.GetValue().SetValue(0.3);
    first.range.GetValue().SetValue(0.5);
    Flatten(first, 0.0);
    RParameterLink& second = plugin.Link(0, "Band 2 - Gain");
    second.rangeMode = 0;
    // The first link's mode 2 span, 0.3 .. 0.8, replaces this link's own mode 0. The inverted
    // output 1 then lands on the upper end, 0.8, while the first link's -1 lands on 0.3.
    second.useFirstRange = true;
    second.invert = true;
    Flatten(second, 0.0);  // output -1, inverted to 1
    RParameterLink& unresolved = plugin.Link(0, "No such parameter");
    // Set by hand so that the test does not depend on what the failed resolve left. A link without
    // a target is passed over and must not disturb the two before it.
    unresolved.targetIndex = -1;
    Enable(plugin.Mod(0));
    plugin.Mod(0).Process(nullptr, 32, 2);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.3, 1e-9);
    EXPECT_NEAR(plugin.gain2.GetNormalizedValue(), 0.8, 1e-9);
}

TEST(RLFOTest, DisablingWithRestoreWhenDisabledPutsTargetsBack)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    RParameterLink& link = plugin.Link(0, "Band 1 - Gain");
    Flatten(link, 1.0);
    // The value to return to is taken when the modulator is enabled, so both this value and the
    // option must be set before Enable.
    plugin.gain1.SetNormalizedValue(0.25);
    lfo.restoreWhenDisabled = true;
    Enable(lfo);
    EXPECT_TRUE(plugin.AreModulatorsActive());
    lfo.Process(nullptr, 32, 2);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 1.0, 1e-9);
    // The switch's own handler puts the target back; no further block is needed.
    Enable(lfo, false);
    EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 0.25);
    EXPECT_FALSE(plugin.AreModulatorsActive());

    // Without the option the target keeps the modulated value.
    lfo.restoreWhenDisabled = false;
    Enable(lfo);
    // The target was back at 0.25, so the 1.0 found at the end comes from this call and not from
    // the first round.
    lfo.Process(nullptr, 32, 2);
    Enable(lfo, false);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 1.0, 1e-9);
}

TEST(RLFOTest, AModulatorEnabledBeforeItsFirstLinkRunsOnceLinked)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    Enable(lfo);
    EXPECT_FALSE(plugin.AreModulatorsActive());
    EXPECT_FALSE(lfo.HasTargets());

    // The links arrive with a state load.
    RXmlElement element("LFO0");
    // Passing the parent to the constructor is what attaches the child; nothing else here links
    // it.
    RXmlElement* child = new RXmlElement("Parameter", &element);
    RVariant name;
    name.SetString(RString("Band 1 - Gain"));
    child->SetAttribute(RAttributeKey("ParameterName"), name);
    // The first field of RStorer gives the direction: 0 loads from the element, 1 saves into it.
    // Loading links also has to refresh the plug-in's active state, because the modulator was
    // enabled while it had none.
    lfo.StoreLinks(RStorer{0, &element});
    EXPECT_TRUE(plugin.AreModulatorsActive());
    EXPECT_TRUE(lfo.HasTargets());

    // And through the block path: the sub-block's prepare step moves the target.
    Flatten(*lfo.GetLink(0), 1.0);
    RStereoBuffers block(64);
    plugin.ProcessBlock(block.inputs, block.outputs, 64, nullptr);
    EXPECT_TRUE(plugin.modulatorsRunning);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 1.0, 1e-9);
}

TEST(RLFOTest, ABusyLinkLockSkipsTheWriteInsteadOfWaiting)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    Flatten(plugin.Link(0, "Band 1 - Gain"), 1.0);
    plugin.gain1.SetNormalizedValue(0.25);
    Enable(lfo);
    {
        // The lock is held until the inner scope ends. If Process waited for it, the test would
        // hang here; instead the block goes by without a write and the next one catches up.
        RTest::RLockHolder editor(lfo.GetLinkLock());
        lfo.Process(nullptr, 32, 2);
        EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 0.25);
        EXPECT_TRUE(lfo.HasTargets());  // the last count stands
    }
    lfo.Process(nullptr, 32, 2);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 1.0, 1e-9);
}

TEST(RLFOTest, ARateBelowOneHertzOrABadPhaseNeverPoisonsTheModulator)
{
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    // Below 1 Hz the rate is not used as a divisor: the phase stands still, but the call still
    // gives a finite output.
    plugin.internalSampleRate = 0.5;
    lfo.phase = 1.25;
    lfo.Process(nullptr, 480, 2);
    EXPECT_DOUBLE_EQ(lfo.phase, 1.25);
    EXPECT_TRUE(std::isfinite(lfo.GetOutput()));

    plugin.internalSampleRate = 48000.0;
    // 1e300 is finite, yet neighbouring doubles are so far apart there that it has no fraction and
    // adding a step changes nothing. The phase is set anew each round because the call before has
    // already replaced it.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})
    {
        lfo.phase = bad;
        lfo.Process(nullptr, 480, 2);
        EXPECT_TRUE(std::isfinite(lfo.GetOutput())) << bad;
        EXPECT_TRUE(std::isfinite(lfo.phase)) << bad;
        EXPECT_GE(lfo.GetOutput(), -1.0);
        EXPECT_LE(lfo.GetOutput(), 1.0);
    }
}

TEST(RLFOTest, FollowerAndPitchBecomeShapeWithoutAnInput)
{
    RModulatedPlugin instrument(1, 0);
    for (int32_t mode : {RLFO::kFollower, RLFO::kPitch})
    {
        // Set again for each round, since the fallback has overwritten the mode by the end of the
        // one before.
        instrument.Mod(0).SetMode(mode);
        instrument.Mod(0).Process(nullptr, 32, 2);
        EXPECT_EQ(instrument.Mod(0).GetMode(), RLFO::kShape) << mode;
    }
    instrument.Mod(0).SetMode(RLFO::kEnvelope);
    instrument.Mod(0).Process(nullptr, 32, 2);
    EXPECT_EQ(instrument.Mod(0).GetMode(), RLFO::kEnvelope);

    RModulatedPlugin effect(1);
    effect.Mod(0).SetMode(RLFO::kFollower);
    // The follower stays although the buffer pointer is null: the fallback depends on the plug-in
    // having an input bus, not on what one call passes.
    effect.Mod(0).Process(nullptr, 32, 2);
    EXPECT_EQ(effect.Mod(0).GetMode(), RLFO::kFollower);
}

TEST(RLFOTest, SettingsRoundTripAndOutsideValuesAreMended)
{
    // "FeedbackChannel" is kept where the plug-in offers feedback channels.
    RFeedbackChannelTable feedback;
    feedback.Setup(4, 2, 64);
    RModulatedPlugin plugin(1);
    RLFO& lfo = plugin.Mod(0);
    lfo.SetFeedbackChannels(&feedback);
    lfo.SetFrequency(3.5);
    lfo.restoreWhenDisabled = true;
    lfo.SetPhaseSyncGroup(2);
    lfo.SetMode(RLFO::kRandomizer);
    lfo.SetFeedbackChannel(3);
    lfo.RMIDITrigger::enabled = true;
    lfo.RMIDITrigger::phase = 0.25;
    RXmlElement saved("LFO0");
    lfo.Store(RStorer{1, &saved});

    RModulatedPlugin other(1);
    RLFO& loaded = other.Mod(0);
    // The table must be attached before the load for channel 3 to be kept. It is declared ahead of
    // both plug-ins, so it outlives them.
    loaded.SetFeedbackChannels(&feedback);
    const std::unique_ptr<RXmlElement> chunk = RParameterTest::RoundTrip(saved, RParameterTest::TreeForm::Xml);
    loaded.Store(RStorer{0, chunk.get()});
    EXPECT_DOUBLE_EQ(loaded.frequency.GetParameterValue(), 3.5);
    // The applied value is checked too: a load jumps straight to the stored rate and does not
    // glide there.
    EXPECT_DOUBLE_EQ(loaded.frequency.GetAppliedValue(), 3.5);
    EXPECT_TRUE(loaded.restoreWhenDisabled);
    EXPECT_EQ(loaded.phaseSyncGroup.load(), 2);
    EXPECT_EQ(loaded.GetMode(), RLFO::kRandomizer);
    EXPECT_EQ(loaded.feedbackChannel.load(), 3);
    EXPECT_TRUE(loaded.RMIDITrigger::enabled);
    EXPECT_DOUBLE_EQ(loaded.RMIDITrigger::phase, 0.25);
    RXmlElement again("LFO0");
    loaded.Store(RStorer{1, &again});
    // A second save must give the same text, which also covers keys that have no check of their
    // own above.
    EXPECT_EQ(XmlText(again), XmlText(saved));

    // A crafted element: every number outside its range, a rate that is not a number, a mode
    // nobody knows.
    RXmlElement crafted("LFO0");
    RVariant number;
    number.SetString(RString("nan"));
    crafted.SetAttribute(RAttributeKey("Frequency"), number);
    number.SetInt32(99);
    crafted.SetAttribute(RAttributeKey("PhaseSyncGroup"), number);
    number.SetString(RString("Wobble"));
    crafted.SetAttribute(RAttributeKey("Mode"), number);
    RXmlElement* follower = new RXmlElement("Envelope", &crafted);
    number.SetInt32(-7);
    follower->SetAttribute(RAttributeKey("FeedbackChannel"), number);
    loaded.Store(RStorer{0, &crafted});
    EXPECT_DOUBLE_EQ(loaded.frequency.GetParameterValue(), 0.1);
    EXPECT_EQ(loaded.phaseSyncGroup.load(), RLFO::kPhaseSyncGroupCount);
    EXPECT_EQ(loaded.GetMode(), RLFO::kShape);
    EXPECT_EQ(loaded.feedbackChannel.load(), 0);
    loaded.phase = 0.5;
    loaded.Process(nullptr, 32, 2);
    EXPECT_TRUE(std::isfinite(loaded.phase));

    // "MIDI Envelope" is the stored name of the envelope mode.
    number.SetString(RString("midi envelope"));
    crafted.SetAttribute(RAttributeKey("Mode"), number);
    loaded.Store(RStorer{0, &crafted});
    EXPECT_EQ(loaded.GetMode(), RLFO::kEnvelope);
}

TEST(RLFOTest, AWholeStateKeepsModulatorsAndTheirLinks)
{
    RModulatedPlugin plugin(2);
    plugin.Link(1, "Band 1 - Gain").rangeMode = 3;
    plugin.Mod(1).SetFrequency(7.0);
    Enable(plugin.Mod(1));
    RXmlElement state("Plugin");
    plugin.Store(RStorer{1, &state});
    RXmlElement* lfos = state.FindSubItem("LFOs");
    ASSERT_NE(lfos, nullptr);
    EXPECT_EQ(lfos->FindSubItem("LFO0"), nullptr);  // no enabled link: not written
    ASSERT_NE(lfos->FindSubItem("LFO1"), nullptr);

    RModulatedPlugin other(2);
    // Switched on beforehand so that the missing LFO0 element has something to reset; a load that
    // skipped absent modulators would leave it on.
    Enable(other.Mod(0));
    other.Store(RStorer{0, &state});
    EXPECT_FALSE(other.Mod(0).enabledParameter.GetState());  // no element: a new modulator
    EXPECT_TRUE(other.Mod(1).enabledParameter.GetState());
    ASSERT_EQ(other.Mod(1).GetLinkCount(), 1);
    EXPECT_EQ(other.Mod(1).GetLink(0)->rangeMode, 3);
    // The index is compared with the loading plug-in's own list: the link is stored by name and
    // resolved again after the load.
    EXPECT_EQ(other.Mod(1).GetLink(0)->targetIndex, other.FindHostParameterIndex(&other.gain1));
    EXPECT_DOUBLE_EQ(other.Mod(1).frequency.GetParameterValue(), 7.0);
    EXPECT_TRUE(other.AreModulatorsActive());
}

TEST(RLFOTest, TheBlockStepAllocatesNothing)
{
    RModulatedPlugin plugin(4);
    for (int32_t k = 0; k < 4; ++k)
    {
        plugin.Link(k, "Band 1 - Gain");
        plugin.Link(k, "Band 2 - Gain");
        plugin.Mod(k).SetFrequency(0.5 + k);
        Enable(plugin.Mod(k));
    }
    plugin.Mod(0).SetPhaseSyncGroup(1);
    plugin.Mod(1).SetPhaseSyncGroup(1);
    // Every mode, the audio ones with their band-pass on and the follower's delay and transients.
    plugin.Mod(1).SetMode(RLFO::kFollower);
    plugin.Mod(1).followerBandpassMin.GetValue().SetValue(200.0);
    plugin.Mod(1).followerDelay.GetValue().SetValue(0.5);
    plugin.Mod(1).transientModulation.GetValue().SetValue(0.5);
    plugin.Mod(2).SetMode(RLFO::kEnvelope);
    plugin.Mod(2).envelopeBandpassMax.GetValue().SetValue(5000.0);
    plugin.Mod(3).SetMode(RLFO::kRandomizer);
    plugin.Mod(3).eachTargetDifferent = true;
    // Setup runs again once modes and filters are chosen, so that what they need is made before
    // the first block.
    plugin.Setup();
    RStereoBuffers block(512);
    // One block runs before the counter exists, so allocations made only on the first pass are not
    // counted.
    plugin.ProcessBlock(block.inputs, block.outputs, 512, nullptr);
    RTest::RAllocationCounter counter;
    for (int32_t i = 0; i < 4; ++i)
        plugin.ProcessBlock(block.inputs, block.outputs, 512, nullptr);
    EXPECT_EQ(counter.Allocations(), 0);
    // Shows that the modulators did run; otherwise zero allocations could simply mean that the
    // blocks skipped them.
    EXPECT_TRUE(plugin.modulatorsRunning);
    EXPECT_TRUE(std::isfinite(plugin.gain1.GetNormalizedValue()));
}
