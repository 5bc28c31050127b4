/*
 * Drives the VST 2 adapter as a host would, through the effect record's function pointers and its
 * dispatcher, and checks what comes back in parameters, texts, chunks, transport, MIDI and audio.
 * RAdapterFixture joins a test host to an adapter made by the creation entry, and RVST2TestPlugin
 * sits behind the adapter recording the notes, tail, names and floating-point mode the tests look
 * at. A test usually sets up the host's answers first, creates the fixture, calls Start if it
 * needs blocks, and then compares the host's records with the plug-in's. Host properties read
 * during creation, and plug-in changes such as bus counts, must be in place before the adapter
 * exists, which is why they go through the fixture's constructor. Some tests run a second thread
 * against the adapter, so the order of joins, latches and assertions in them matters.
 */
#include "vst2/RAudioPluginVSTAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "RVST2TestHost.h"
#include "platform/RModuleFile.h"
#include "plugin/RHostTransport.h"
#include "plugin/RTestPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RMessageCapture.h"

using namespace RVST2Test;

namespace {

// The first name is longer than the 24 characters a value text may take, so showing it exercises
// the cut; the second gives the parameter another value to change to.
const char* const kCharacters[] = {"A character whose name is longer than any host field", "Plain"};

// The plug-in tests' plug-in, taking MIDI: every note it receives goes back out as a note-on at
// the same offset. A parameter with a long value text and a configurable preset name.
class RVST2TestPlugin : public RPluginTest::RTestPlugin
{
public:
    // The MIDI option is set per instance, so a test can clear it later and see the adapter's
    // answer to "receiveVstEvents" turn from 1 to -1.
    explicit RVST2TestPlugin(const RPluginCreationContext& context) : RTestPlugin(&context)
    {
        settingsOptions |= kTakesMIDI;
    }
    // The base's parameters are created first and "Character" is added to them. Tests find
    // parameters by name and not by a fixed index, so adding one here does not disturb them.
    void CreateParameters() override
    {
        RTestPlugin::CreateParameters();
        character.GetValue().SetChoices(kCharacters, 2);
        character.Setup(this, "Character", "Character", "", 0);
    }
    RString GetPresetNameForHost() override { return presetName; }
    int32_t GetTailSize() override { return tail; }
    // Reads the control register on the thread that runs the block, before the base does its work,
    // so the value is the mode the adapter had set up by then and not one the base might leave.
    void PrepareModulation(int32_t samples) override
    {
        blockControl = RPlatform::GetFloatingPointControl();
        RTestPlugin::PrepareModulation(samples);
    }
    // An empty inputBusName means "not overridden" and falls back to the base's name, so only a
    // test that sets a name sees a changed pin label.
    RString GetInputBusName(int32_t bus) const override
    {
        return inputBusName.IsEmpty() ? RTestPlugin::GetInputBusName(bus) : inputBusName;
    }
    // Records the note at its place in the whole block, but sends the echo with the offset as it
    // came, relative to the sub-block. The echo is a note-on for a note-off too: an off for note
    // 60 at offset 40 goes out as 0x90, 60, 0x40 at 40, so two notes in give two messages out.
    void ProcessNote(RMIDINoteEvent& note) override
    {
        notes.push_back({note.sampleOffset + subBlockStart, note.note, note.kind});
        const uint8_t message[4] = {0x90, static_cast<uint8_t>(note.note), 0x40, 0};
        SendMIDIEvent(note.sampleOffset, message);
    }

    struct RNote
    {
        int32_t offset;
        int32_t note;
        uint8_t kind;
    };
    REnumParameter character;
    // -1 stands for an endless tail, which the adapter reports to the host as 0xFFFFFFFF; 0 is no
    // tail, and a positive value is a length.
    int32_t tail = -1;
    RString presetName;
    RString inputBusName;
    std::vector<RNote> notes;
    unsigned int blockControl = 0;  // the thread's floating-point mode during the last block
};

// Applied to every plug-in the factory makes (bus counts, names) before it is attached.
std::function<void(RVST2TestPlugin&)> prepareNext;

// The factory is handed nothing but the creation context, so a test's own changes reach the new
// plug-in through prepareNext. It makes no other type than RVST2TestPlugin, which the fixture's
// cast depends on.
RAudioPlugin* CreateTestPlugin(const RPluginCreationContext& context)
{
    auto* plugin = new RVST2TestPlugin(context);
    if (prepareNext)
        prepareNext(*plugin);
    return plugin;
}

// An adapter made through the creation entry, driven by a test host.
struct RAdapterFixture
{
    // Version and product name are filled in before the creation call because the adapter asks the
    // host for them while it is being made; set afterwards they would not affect the channel
    // counts or the host description.
    explicit RAdapterFixture(intptr_t version = 2400, const char* product = "Cadmira Test Host",
                             std::function<void(RVST2TestPlugin&)> prepare = {})
    {
        host.version = version;
        host.productName = product;
        prepareNext = std::move(prepare);
        adapter = RVST2CreateInstance("VST2 Test", "", 1234, &RVST2TestHost::Callback, &CreateTestPlugin);
        // Cleared before the null check, so it is reset even when the constructor throws. The
        // function may hold references to a test's locals and must not stay behind for a later
        // plug-in.
        prepareNext = nullptr;
        // A constructor cannot use the ASSERT macros, which return from a void function; the
        // exception ends the test before a null adapter is dereferenced.
        if (!adapter)
            throw std::runtime_error("no adapter");
        // The host works on the effect record from here on. The adapter and plugin members are
        // plain pointers into what was created, and the fixture itself deletes neither.
        host.Adopt(adapter->getAeffect());
        // Valid because CreateTestPlugin built the object; a fixture given another factory would
        // need another cast.
        plugin = static_cast<RVST2TestPlugin*>(adapter->GetPlugin());
    }
    AEffect& Effect() { return *host.effect; }
    int32_t ParameterIndex(const char* name) { return plugin->FindParameterByName(RString::Literal(name)); }

    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    RVST2TestPlugin* plugin = nullptr;
};

// Each channel is a vector of its own, so the data pointers taken from it hold as long as neither
// the outer vector nor that channel is resized.
std::vector<std::vector<float>> Channels(int32_t count, int32_t frames, float value)
{
    return std::vector<std::vector<float>>(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(frames), value));
}

}  // namespace

// The input count depends on both the bus count and the host's version. A plug-in without input
// buses is announced as a synth, with 0 inputs to a 2400 host but still 2 to a host of version 99;
// with one input bus both versions see 2 inputs and an effect.
TEST(RAudioPluginVSTAdapterTest, RecordAnnouncesThePluginAndChannelsByHostVersion)
{
    struct Case
    {
        intptr_t version;
        int32_t inputBuses;
        int32_t numInputs;
        bool synth;
    };
    const Case cases[] = {{2400, 1, 2, false}, {99, 1, 2, false}, {2400, 0, 0, true}, {99, 0, 2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", input buses " << c.inputBuses);
        // A fresh adapter for each case, since the bus counts must be set before it is attached.
        // The lambda refers to the loop's case and runs inside this constructor call.
        RAdapterFixture f(c.version, "Cadmira Test Host",
                          [&](RVST2TestPlugin& p) { p.SetBusCounts(c.inputBuses, 1); });
        const AEffect& e = f.Effect();
        EXPECT_EQ(e.magic, RVST2::kEffectMagic);
        EXPECT_EQ(e.uniqueID, 1234);
        EXPECT_EQ(e.numPrograms, 1);
        EXPECT_EQ(e.numParams, f.plugin->GetAutomatableParameterCount());
        EXPECT_GT(e.numParams, 8);
        EXPECT_EQ(e.numInputs, c.numInputs);
        EXPECT_EQ(e.numOutputs, 2);
        EXPECT_EQ(e.version, 1);
        // The synth bit is masked out and the rest compared for equality, so a flag too many fails
        // as well as one missing. The synth bit has its own check.
        EXPECT_EQ(e.flags & ~RVST2::effFlagsIsSynth,
                  RVST2::effFlagsHasEditor | RVST2::effFlagsCanReplacing | RVST2::effFlagsProgramChunks);
        EXPECT_EQ((e.flags & RVST2::effFlagsIsSynth) != 0, c.synth);
        EXPECT_EQ(f.host.Dispatch(RVST2::effGetPlugCategory), c.synth ? RVST2::kPlugCategSynth : RVST2::kPlugCategEffect);
        EXPECT_EQ(f.adapter->hostDescription[0].ToUTF8String(), "Cadmira Test Host");
    }
}

TEST(RAudioPluginVSTAdapterTest, IdentityAndCapabilities)
{
    RAdapterFixture f;
    EXPECT_EQ(f.host.Text(RVST2::effGetEffectName), "VST2 Test");
    EXPECT_EQ(f.host.Text(RVST2::effGetProductString), "VST2 Test");
    EXPECT_EQ(f.host.Text(RVST2::effGetVendorString), "Parvane");
    EXPECT_EQ(f.host.Dispatch(RVST2::effGetVendorVersion), 66048);
    EXPECT_EQ(f.host.Dispatch(RVST2::effGetVstVersion), 2400);
    // The plug-in's tail in the VST 2 convention (0 means "not given", so no tail answers 1);
    // endless is the figure VST 3 hosts get for it.
    for (auto [tail, answer] : {std::pair<int32_t, intptr_t>{-1, 0xFFFFFFFF}, {0, 1}, {4800, 4800}}) {
        f.plugin->tail = tail;
        // The tail is asked of the plug-in at each call, so changing the field between calls is
        // enough. On a 64-bit build the endless figure is 4294967295 and not -1, so a
        // sign-extended answer would fail here.
        EXPECT_EQ(f.host.Dispatch(RVST2::effGetTailSize), answer) << tail;
    }
    EXPECT_EQ(f.host.Dispatch(RVST2::effCanBeAutomated, 3), 1);

    // The VST 2 convention is 1 for yes, -1 for no and 0 for "don't know". The last entry differs
    // from the first only in its capital R and gets 0, which shows that the texts are matched by
    // case.
    const std::pair<const char*, intptr_t> answers[] = {
        {"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1},     {"sendVstMidiEvent", -1},
        {"midiProgramNames", 1},   {"plugAsChannelInsert", 1}, {"canMono", 1},            {"plugAsSend", 1},
        {"receiveVstTimeInfo", 1}, {"bypass", -1},             {"offline", 0},            {"ReceiveVstEvents", 0}};
    for (const auto& [text, answer] : answers)
    {
        SCOPED_TRACE(text);
        // The dispatcher's pointer argument is not const, so the text is handed over in a writable
        // copy.
        std::string copy = text;
        EXPECT_EQ(f.host.Dispatch(RVST2::effCanDo, 0, 0, copy.data()), answer);
    }
    // The answers follow the plug-in's present state and are not fixed at creation: the same
    // adapter now says 1 for sending where it said -1, and below -1 for receiving where it said 1.
    f.plugin->midiOutput = true;
    EXPECT_EQ(f.host.Dispatch(RVST2::effCanDo, 0, 0, const_cast<char*>("sendVstEvents")), 1);
    f.plugin->settingsOptions &= ~RAudioPlugin::kTakesMIDI;
    EXPECT_EQ(f.host.Dispatch(RVST2::effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), -1);
}

TEST(RAudioPluginVSTAdapterTest, PinLabelsAndSpeakerTypes)
{
    RAdapterFixture f;
    VstPinProperties pin{};
    // The pin index counts from 0 and the label from 1, so input pin 1 is "In 2" and output pin 0
    // is "Out 1".
    ASSERT_EQ(f.host.Dispatch(RVST2::effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "In 2");
    EXPECT_EQ(pin.flags, RVST2::kVstPinIsActive | RVST2::kVstPinIsStereo);
    EXPECT_EQ(pin.arrangementType, RVST2::kSpeakerArrStereo);
    ASSERT_EQ(f.host.Dispatch(RVST2::effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Out 1");
    // The adapter has 2 inputs, so index 2 is the first one past the end. It and a negative index
    // are answered with 0.
    EXPECT_EQ(f.host.Dispatch(RVST2::effGetInputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(f.host.Dispatch(RVST2::effGetOutputProperties, -1, 0, &pin), 0);

    // A bus name ending in a digit gets " ch " before the channel number.
    RAdapterFixture digits(2400, "Host", [](RVST2TestPlugin& p) { p.inputBusName = RString::Literal("In 2"); });
    // Without the separator the bus name "In 2" and channel 2 would run together as "In 22".
    ASSERT_EQ(digits.host.Dispatch(RVST2::effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "In 2 ch 2");
}

TEST(RAudioPluginVSTAdapterTest, SpeakerArrangementsBoundTheChannelCounts)
{
    struct Case
    {
        int32_t inputs;  // -1: no input arrangement
        int32_t outputs;
        bool accepted;
        bool fullLayout;
        int32_t interfaceInputs;
        int32_t interfaceOutputs;
    };
    // More channels than the plug-in has are refused and leave the layout as it was: 3 in and 2
    // out keeps 2 and 2. Fewer are accepted but no longer count as the full layout. An output
    // count of 0 is accepted and held at 1 channel, and a missing input arrangement is refused.
    const Case cases[] = {
        {2, 2, true, true, 2, 2},  {1, 1, true, false, 1, 1},  {3, 2, false, true, 2, 2},
        {2, 3, false, true, 2, 2}, {-1, 2, false, true, 2, 2}, {2, 0, true, false, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        // An accepted arrangement stays with its adapter, so a new one is made for each case;
        // otherwise the 1 by 1 case would change the starting point of the next.
        RAdapterFixture f;
        VstSpeakerArrangement input{}, output{};
        input.numChannels = c.inputs;
        output.numChannels = c.outputs;
        // The input arrangement travels as an integer in the value argument and the output
        // arrangement as the pointer; a value of 0 is a null input arrangement.
        EXPECT_EQ(f.host.Dispatch(RVST2::effSetSpeakerArrangement, 0,
                                  c.inputs < 0 ? 0 : reinterpret_cast<intptr_t>(&input), &output),
                  c.accepted ? 1 : 0);
        EXPECT_EQ(f.adapter->HasFullLayout(), c.fullLayout);
        EXPECT_EQ(f.adapter->GetInputChannelCount(), c.interfaceInputs);
        EXPECT_EQ(f.adapter->GetOutputChannelCount(), c.interfaceOutputs);
    }
}

TEST(RAudioPluginVSTAdapterTest, HostWritesFromItsOwnThreadWhileBlocksRun)
{
    // A host that writes parameters on a thread of its own (its automation or user-interface
    // thread) while its audio thread plays: each write takes the plug-in's locks only when they
    // are free, else goes to the mailbox the next block empties. Under ThreadSanitizer any
    // unguarded access fails this test.
    RAdapterFixture f;
    f.host.Start(48000.0f, 256);
    const int32_t written[] = {f.ParameterIndex("Band 1 - Gain"), f.ParameterIndex("Band 1 - Solo"),
                               f.ParameterIndex("Mode")};
    // These assertions must stay ahead of the audio thread's start: a failed ASSERT returns from
    // the test, and destroying a std::thread that is still joinable ends the whole process.
    for (int32_t index : written)
        ASSERT_GE(index, 0);
    // Shared by both threads, hence atomic. The audio thread owns its buffers and reports only
    // through finite and blocks.
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        auto in = Channels(2, 256, 0.25f);
        auto out = Channels(2, 256, 0.0f);
        std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs{out[0].data(), out[1].data()};
        while (!stop)
        {
            f.Effect().processReplacing(&f.Effect(), inputs.data(), outputs.data(), 256);
            for (const std::vector<float>& channel : out)
                for (float sample : channel)
                    if (!std::isfinite(sample))
                        finite = false;
            // Counted after the block has returned, so a count that has gone up stands for a
            // finished block.
            ++blocks;
        }
    });
    // Each round's writes land while a block runs or between two; the last ones reach the
    // plug-in by the next block at the latest.
    for (int32_t round = 0; round < 100; ++round)
    {
        // The values step through 0, 0.25, 0.5, 0.75 and 1, so each round writes something other
        // than the round before.
        for (int32_t index : written)
            f.Effect().setParameter(&f.Effect(), index, float(round % 5) / 4.0f);
        // Two more blocks are awaited, not one, because the block running at this moment may have
        // emptied the mailbox before the writes came. With 10 blocks seen, the 11th may have begun
        // too early, but the 12th began after the writes and must take them.
        const int64_t seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    // The parameters are read after the join, when no block can be under way any more.
    audio.join();
    EXPECT_TRUE(finite.load());
    for (int32_t index : written)
        EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), index), 1.0f) << index;  // round 99
}

TEST(RAudioPluginVSTAdapterTest, HostWritesAreClampedAndQueriesBounded)
{
    RAdapterFixture f;
    const int32_t gain = f.ParameterIndex("Band 1 - Gain");
    ASSERT_GE(gain, 0);
    // Values outside 0 to 1 are stored as the nearer end, so 1.5 becomes 1 and -1 becomes 0. NaN
    // is stored as 1 and must not reach the parameter as NaN.
    const std::pair<float, float> writes[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {NAN, 1.0f}};
    for (const auto& [written, stored] : writes)
    {
        SCOPED_TRACE(written);
        f.Effect().setParameter(&f.Effect(), gain, written);
        EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), gain), stored);
    }
    // numParams is the first index past the list. It reads as 0 and does not fail.
    EXPECT_EQ(f.Effect().getParameter(&f.Effect(), f.Effect().numParams), 0.0f);

    EXPECT_EQ(f.host.Text(RVST2::effGetParamName, gain), "Band 1 - Gain");
    // 25 characters cut to 24.
    EXPECT_EQ(f.host.Text(RVST2::effGetParamName, f.ParameterIndex("Band 2 - Dynamics - Ratio")),
              "Band 2 - Dynamics - Rati");
    EXPECT_EQ(f.host.Text(RVST2::effGetParamName, -1), "");
    EXPECT_EQ(f.host.Text(RVST2::effGetParamDisplay, f.ParameterIndex("Mode")), "Clean");
    // A value text goes through the parameter's own parser; a null text asks whether texts parse.
    std::string hot = "Hot";
    // The return value says whether the text was taken: 1 for a text the parameter could parse, 0
    // for an index past the list. The display is read back to see that the value did change.
    EXPECT_EQ(f.host.Dispatch(RVST2::effString2Parameter, f.ParameterIndex("Mode"), 0, hot.data()), 1);
    EXPECT_EQ(f.host.Text(RVST2::effGetParamDisplay, f.ParameterIndex("Mode")), "Hot");
    EXPECT_EQ(f.host.Dispatch(RVST2::effString2Parameter, f.ParameterIndex("Mode")), 1);
    EXPECT_EQ(f.host.Dispatch(RVST2::effString2Parameter, f.Effect().numParams, 0, hot.data()), 0);

    // A long value text stays inside 24 characters and the terminator.
    bool overrun = true;
    // The field limit is 25 bytes, 24 characters and the terminator. The flag starts as true, so
    // the check below also fails if it is never written.
    const std::string shown = f.host.Text(RVST2::effGetParamDisplay, f.ParameterIndex("Character"), 256, 25, &overrun);
    EXPECT_EQ(shown, std::string(kCharacters[0]).substr(0, 24));
    EXPECT_FALSE(overrun);
    f.host.Text(RVST2::effGetParamLabel, f.ParameterIndex("Attack"), 256, 25, &overrun);
    EXPECT_FALSE(overrun);

    // While another thread holds the host list, queries answer at once with what the parameter
    // last had; past the list they answer nothing, and a text is not parsed (nothing changes).
    {
        const int32_t attack = f.ParameterIndex("Attack"), mode = f.ParameterIndex("Mode");
        // A value is set first so that the answers expected under the lock are not the ones an
        // unknown index gets, 0 and an empty text; the two assertions below make sure of it.
        f.Effect().setParameter(&f.Effect(), attack, 0.4f);
        const float value = f.Effect().getParameter(&f.Effect(), attack);
        const std::string display = f.host.Text(RVST2::effGetParamDisplay, attack);
        const std::string label = f.host.Text(RVST2::effGetParamLabel, attack);
        ASSERT_NE(value, 0.0f);
        ASSERT_NE(display, "");
        // The lock is held to the end of this block, and no query before the closing brace may
        // wait for it, or the test would hang.
        RTest::RLockHolder busy(f.plugin->GetHostListLock());
        EXPECT_EQ(f.Effect().getParameter(&f.Effect(), attack), value);
        EXPECT_EQ(f.host.Text(RVST2::effGetParamName, attack), "Attack");
        EXPECT_EQ(f.host.Text(RVST2::effGetParamDisplay, attack), display);
        EXPECT_EQ(f.host.Text(RVST2::effGetParamLabel, attack), label);
        EXPECT_EQ(f.Effect().getParameter(&f.Effect(), f.Effect().numParams), 0.0f);
        EXPECT_EQ(f.host.Text(RVST2::effGetParamName, f.Effect().numParams), "");
        std::string warm = "Warm";
        // Reading can fall back on the last known answers, but parsing needs the list. The call
        // returns 0, and "Hot", set further up, is still shown.
        EXPECT_EQ(f.host.Dispatch(RVST2::effString2Parameter, mode, 0, warm.data()), 0);
        EXPECT_EQ(f.host.Text(RVST2::effGetParamDisplay, mode), "Hot");
    }
}

TEST(RAudioPluginVSTAdapterTest, TheHostsEchoOfOurAutomationIsIgnored)
{
    RAdapterFixture f;
    const int32_t gain = f.ParameterIndex("Band 1 - Gain");
    f.Effect().setParameter(&f.Effect(), gain, 0.75f);
    // A host that writes the value back from inside audioMasterAutomate.
    f.host.onAutomate = [&](int32_t index, float) { f.Effect().setParameter(&f.Effect(), index, 0.1f); };
    // PerformEdit only tells the host; it does not store 0.5 in the parameter. The callback's
    // nested write of 0.1 is dropped as an echo, so the value is still the 0.75 set before.
    f.adapter->PerformEdit(gain, 0.5);
    ASSERT_EQ(f.host.automated.size(), 1u);
    EXPECT_EQ(f.host.automated[0].first, gain);
    EXPECT_FLOAT_EQ(f.host.automated[0].second, 0.5f);
    EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), gain), 0.75f);
    // The count must be back at 0 once the report is over; if it stayed up, later writes from the
    // host would go on being ignored.
    EXPECT_EQ(f.plugin->hostExchangeSuppression.load(), 0);
    // Outside the report the host's writes count again.
    f.host.onAutomate = nullptr;
    f.Effect().setParameter(&f.Effect(), gain, 0.1f);
    EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), gain), 0.1f);

    f.adapter->BeginEdit(gain);
    f.adapter->EndEdit(gain);
    EXPECT_EQ(std::count(f.host.opcodes.begin(), f.host.opcodes.end(), RVST2::audioMasterBeginEdit), 1);
    EXPECT_EQ(std::count(f.host.opcodes.begin(), f.host.opcodes.end(), RVST2::audioMasterEndEdit), 1);
}

TEST(RAudioPluginVSTAdapterTest, AWriteFromAnotherHostThreadDuringOurReportIsTheHostsOwn)
{
    // The framework's thread reports a change (what a block moved) while the host's editor thread
    // writes: that write is no echo of the report, and the effect takes it, whichever parameter.
    RAdapterFixture f;
    const int32_t gain = f.ParameterIndex("Band 1 - Gain");
    const int32_t attack = f.ParameterIndex("Attack");
    RVST2HostThread editor;
    // The second round writes the very parameter being reported, which on the reporting thread
    // would count as an echo. Both rounds must end at 0.2, so what marks an echo is the thread it
    // comes from and not the parameter index alone.
    for (const int32_t written : {attack, gain}) {
        SCOPED_TRACE(written == gain ? "the reported parameter" : "another parameter");
        f.Effect().setParameter(&f.Effect(), written, 0.75f);
        f.host.onAutomate = [&](int32_t, float) {
            editor.Run([&] { f.Effect().setParameter(&f.Effect(), written, 0.2f); });
        };
        f.adapter->PerformEdit(gain, 0.5);
        // The callback refers to this round's loop variable, so it is removed before the round
        // ends.
        f.host.onAutomate = nullptr;
        EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), written), 0.2f);
        EXPECT_EQ(f.plugin->hostExchangeSuppression.load(), 0);
    }
}

TEST(RAudioPluginVSTAdapterTest, AWriteOnTheHostsAudioThreadTakesTheBlocksWays)
{
    // What a value change sets off decides by the block path whether it may wait, allocate or
    // set a module up; a host's audio thread answers the real-time process level.
    struct RProbe : REventReceiver
    {
        // Notes the block state at the moment the event fires. By the time setParameter has
        // returned the mark is gone again, so the test could not read it from outside.
        void OnChanged(const RParameterEvent&)
        {
            ++calls;
            inBlock = RAudioPlugin::IsInAudioBlock();
        }
        int32_t calls = 0;
        bool inBlock = false;
    };
    RAdapterFixture f;
    RProbe probe;  // leaves the event before the plug-in goes
    f.host.Start(48000.0f, 64);
    f.plugin->character.ValueChangedEvent.Connect(&probe, &RProbe::OnChanged);
    const int32_t character = f.ParameterIndex("Character");
    ASSERT_GE(character, 0);
    f.host.processLevel = RVST2::kVstProcessLevelRealtime;
    // The event fires inside this call, on the calling thread, so the probe can be read right
    // after it. At the real-time level the write is marked as part of a block, and the mark is
    // taken off before the call returns.
    f.Effect().setParameter(&f.Effect(), character, 1.0f);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.inBlock);
    EXPECT_FALSE(RAudioPlugin::IsInAudioBlock());
    // The user-interface thread's process level.
    f.host.processLevel = 1;
    // Goes back to the first choice, since writing 1 again would change nothing and might not
    // raise the event.
    f.Effect().setParameter(&f.Effect(), character, 0.0f);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_FALSE(probe.inBlock);
}

TEST(RAudioPluginVSTAdapterTest, ProgramNameIsTheLastPartOfThePresetName)
{
    RAdapterFixture f;
    // The name after the last "~" is shown. The 30 digits are cut to 23, which with the terminator
    // fill the 24 bytes of a program name; an empty preset name gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"Bank~Lead~Warm Pad", "Warm Pad"}, {"123456789012345678901234567890", "12345678901234567890123"}, {"", ""}};
    for (const auto& [preset, shown] : cases)
    {
        f.plugin->presetName = RString::Literal(preset);
        bool overrun = true;
        EXPECT_EQ(f.host.Text(RVST2::effGetProgramName, 0, 256, 24, &overrun), shown);
        EXPECT_FALSE(overrun);
    }
    f.host.Dispatch(RVST2::effSetProgram, 0, 0);
    EXPECT_EQ(f.host.Dispatch(RVST2::effGetProgram), 0);
}

TEST(RAudioPluginVSTAdapterTest, ChunksRoundTripInBothFormsAndRefuseDamage)
{
    RAdapterFixture f;
    const int32_t gain = f.ParameterIndex("Band 1 - Gain");
    f.Effect().setParameter(&f.Effect(), gain, 0.8f);
    // 0 asks for the bank form and 1 for the single-program form; both must bring the whole state
    // back.
    for (int32_t isPreset : {0, 1})
    {
        SCOPED_TRACE(isPreset);
        void* data = nullptr;
        const intptr_t size = f.host.Dispatch(RVST2::effGetChunk, isPreset, 0, &data);
        ASSERT_GT(size, 0);
        ASSERT_NE(data, nullptr);
        // The bytes behind the pointer belong to the adapter, so they are copied before the next
        // request for a chunk.
        const std::string saved(static_cast<const char*>(data), static_cast<size_t>(size));

        // Moves the parameter away from the saved 0.8, so that finding 0.8 again can only come
        // from the chunk.
        f.Effect().setParameter(&f.Effect(), gain, 0.2f);
        std::string copy = saved;
        EXPECT_EQ(f.host.Dispatch(RVST2::effSetChunk, isPreset, static_cast<intptr_t>(copy.size()), copy.data()), 1);
        EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), gain), 0.8f);
        // Saving once more after loading must give the same bytes, which shows that the load lost
        // nothing the chunk carries.
        size_t again = static_cast<size_t>(f.host.Dispatch(RVST2::effGetChunk, isPreset, 0, &data));
        EXPECT_EQ(std::string(static_cast<const char*>(data), again), saved);
    }

    // Damaged bytes: refused with the message, the state kept.
    RTest::RMessageCapture messages;
    std::string damaged = "\x01\x02 not a settings tree";
    EXPECT_EQ(f.host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(damaged.size()), damaged.data()), 0);
    // A size of 0 is refused even though the pointer is not null.
    EXPECT_EQ(f.host.Dispatch(RVST2::effSetChunk, 0, 0, damaged.data()), 0);
    EXPECT_FLOAT_EQ(f.Effect().getParameter(&f.Effect(), gain), 0.8f);
}

TEST(RAudioPluginVSTAdapterTest, ChunksAskedForOnTwoThreadsAtOnceStayEachThreadsOwn)
{
    // Each thread reads the chunk it was handed whole, while the other asks for more: another
    // thread's request frees none of them (the sanitizer build watches the reads), and every
    // chunk is the one state.
    RAdapterFixture f;
    void* data = nullptr;
    const intptr_t size = f.host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::string expected(static_cast<const char*>(data), static_cast<size_t>(size));
    constexpr int kRequests = 1000;
    // Holds both threads until the other has arrived, so their requests overlap and do not run one
    // after the other.
    std::latch start(2);
    auto ask = [&](int32_t& differing) {
        start.arrive_and_wait();
        for (int i = 0; i < kRequests; ++i)
        {
            void* chunk = nullptr;
            // Switches between bank and single-program form from one request to the next. Both are
            // compared with the bank chunk taken above, so the two forms must hold the same bytes.
            const intptr_t got = f.host.Dispatch(RVST2::effGetChunk, i & 1, 0, &chunk);
            if (got <= 0 || !chunk || std::string(static_cast<const char*>(chunk), static_cast<size_t>(got)) != expected)
                ++differing;
        }
    };
    // Each thread counts in an element of its own and the counts are read after the join, so they
    // need no atomics.
    int32_t differing[2] = {0, 0};
    std::thread other(ask, std::ref(differing[1]));
    ask(differing[0]);
    other.join();
    EXPECT_EQ(differing[0], 0);
    EXPECT_EQ(differing[1], 0);
    // The first thread's last chunk is still readable after the other thread's requests.
    const intptr_t last = f.host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
    std::thread later([&] {
        void* chunk = nullptr;
        f.host.Dispatch(RVST2::effGetChunk, 0, 0, &chunk);
    });
    // The other thread has asked for a chunk and ended by now; neither may free or overwrite the
    // chunk this thread still holds.
    later.join();
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(last)), expected);
}

TEST(RAudioPluginVSTAdapterTest, SampleRateResumeAndOfflineState)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    EXPECT_DOUBLE_EQ(f.plugin->hostSampleRate, 48000.0);
    EXPECT_EQ(f.host.wantMidi, 1);
    // A rate of 100 or less is not a rate, nor is one above the highest the modules are sized
    // for: the plug-in keeps its own.
    for (float rate : {50.0f, 100.0f, 0.0f, -48000.0f, 384001.0f, 3072000.0f, 2e9f, INFINITY, NAN})
    {
        SCOPED_TRACE(rate);
        // The rate travels in the dispatcher's float argument. 100 itself is refused and 384000
        // itself is accepted, so the lower bound is exclusive and the upper one inclusive.
        f.host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_DOUBLE_EQ(f.plugin->hostSampleRate, 48000.0);
    }
    f.host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, 384000.0f);
    EXPECT_DOUBLE_EQ(f.plugin->hostSampleRate, 384000.0);

    f.host.processLevel = RVST2::kVstProcessLevelOffline;
    // The process level is looked at on each resume. Resuming twice without a suspend between is
    // enough to set the offline flag and to clear it again.
    f.host.Dispatch(RVST2::effMainsChanged, 0, 1);
    EXPECT_NE(f.plugin->processingFlags & RAudioPlugin::kOffline, 0);
    f.host.processLevel = 0;
    f.host.Dispatch(RVST2::effMainsChanged, 0, 1);
    EXPECT_EQ(f.plugin->processingFlags & RAudioPlugin::kOffline, 0);

    // Offline mode is withheld from a host with this product name, so the flag stays clear
    // although the host reports the offline level.
    RAdapterFixture dream(2400, "DREAM II");
    EXPECT_FALSE(dream.adapter->AllowsOfflineMode());
    dream.host.processLevel = RVST2::kVstProcessLevelOffline;
    dream.host.Start(48000.0f, 64);
    EXPECT_EQ(dream.plugin->processingFlags & RAudioPlugin::kOffline, 0);
}

TEST(RAudioPluginVSTAdapterTest, TimeInfoBecomesTheBlocksTransport)
{
    struct Case
    {
        const char* name;
        VstTimeInfo info;
        bool offline;
        RHostTransport expected;
    };
    constexpr int32_t kAll = 0x3F02;  // playing, positions, tempo, bars, cycle, signature
    // Builds the expected transport. -1 marks a tempo, position or cycle that is not known, while
    // an unknown signature is given as 4/4.
    auto transport = [](double tempo, double position, double bar, int64_t sample, int32_t num, int32_t den,
                        double cycleStart, double cycleEnd, uint8_t flags) {
        RHostTransport t;
        t.tempo = tempo;
        t.songPosition = position;
        t.barStart = bar;
        t.samplePosition = sample;
        t.numerator = num;
        t.denominator = den;
        t.cycleStart = cycleStart;
        t.cycleEnd = cycleEnd;
        t.flags = flags;
        return t;
    };
    // Bar starts are rounded to whole units of the signature's denominator. In 7/8 a unit is 4/8 =
    // 0.5 quarter notes, so 3.3 / 0.5 = 6.6 rounds to 7 units, or 3.5. With a numerator of 0 the
    // signature falls back to 4/4, the unit is 1, and the same 3.3 becomes 3.0. Fractions of a
    // sample are dropped from 4800.4, leaving 4800.
    const Case cases[] = {
        {"playing", {4800.4, 48000, 0, 9.5, 120, 8.0, 4, 12, 3, 4, 0, 0, 0, kAll}, false,
         transport(120, 9.5, 8, 4800, 3, 4, 4, 12, 1)},
        {"stopped, nothing vouched for", {100, 48000, 0, 2, 90, 1, 0, 0, 5, 4, 0, 0, 0, 0}, false,
         transport(-1, -1, -1, 100, 4, 4, -1, -1, 0)},
        {"song start offline", {0, 48000, 0, 0, 120, 0, 0, 0, 4, 4, 0, 0, 0, kAll}, true,
         transport(120, -1, 0, -1, 4, 4, -1, -1, 1)},
        {"song start in real time", {0, 48000, 0, 0, 120, 0, 0, 0, 4, 4, 0, 0, 0, kAll}, false,
         transport(120, 0, 0, 0, 4, 4, -1, -1, 1)},
        {"tempo 1 is no tempo", {0, 48000, 0, 1, 1.0, 0, 0, 0, 4, 4, 0, 0, 0, kAll}, false,
         transport(-1, 1, 0, 0, 4, 4, -1, -1, 1)},
        {"7/8 bar start on eighths", {0, 48000, 0, 1, 100, 3.3, 0, 0, 7, 8, 0, 0, 0, kAll}, false,
         transport(100, 1, 3.5, 0, 7, 8, -1, -1, 1)},
        {"numerator 0 keeps 4/4", {0, 48000, 0, 1, 100, 3.3, 0, 0, 0, 8, 0, 0, 0, kAll}, false,
         transport(100, 1, 3.0, 0, 4, 4, -1, -1, 1)},
        {"cycle too short", {0, 48000, 0, 1, 100, 0, 4, 4 + 1e-11, 4, 4, 0, 0, 0, kAll}, false,
         transport(100, 1, 0, 0, 4, 4, -1, -1, 1)},
    };
    // Position 0 counts as unknown only offline: the two song start cases differ in nothing but
    // that argument, and give -1 and 0. With no flags from the host the sample position 100 is
    // still taken, but its tempo 90 and its 5/4 are not.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RHostTransport t;
        t.tempo = 77;  // whatever the last block left
        // The mapping is static and needs no adapter. It has to write every field compared here,
        // since the same transport is filled again block after block.
        RAudioPluginVSTAdapter::MapTimeInfo(&c.info, c.offline, t);
        EXPECT_DOUBLE_EQ(t.tempo, c.expected.tempo);
        EXPECT_DOUBLE_EQ(t.songPosition, c.expected.songPosition);
        EXPECT_DOUBLE_EQ(t.barStart, c.expected.barStart);
        EXPECT_EQ(t.samplePosition, c.expected.samplePosition);
        EXPECT_EQ(t.numerator, c.expected.numerator);
        EXPECT_EQ(t.denominator, c.expected.denominator);
        EXPECT_DOUBLE_EQ(t.cycleStart, c.expected.cycleStart);
        EXPECT_DOUBLE_EQ(t.cycleEnd, c.expected.cycleEnd);
        EXPECT_EQ(t.flags, c.expected.flags);
    }
    RHostTransport none;
    none.tempo = 77;
    // A host that gives no time info at all must not leave the old tempo of 77 standing.
    RAudioPluginVSTAdapter::MapTimeInfo(nullptr, true, none);
    EXPECT_EQ(none.tempo, -1.0);
    EXPECT_EQ(none.flags, 0);
}

TEST(RAudioPluginVSTAdapterTest, HostChannelsMapOntoThePluginsBuses)
{
    // Only the addresses matter; the mapping moves pointers and no sample is read.
    float a[1], b[1], c[1], d[1];
    float* host[] = {a, b, c, d};
    float* nulls[] = {a, nullptr};
    struct Case
    {
        const char* name;
        float* const* host;
        int32_t limit, used, perBus, buses;
        std::vector<float*> expected;
    };
    // Each bus starts at its number times the used count, and a channel past the used ones repeats
    // the last. With limit 3, used 2 and two channels per bus, bus 1 starts at 2 and gets c, and
    // its second channel would be 3, so it is held at 2 and gets c again. With limit 2 the same
    // bus would start at 2, past the end, and gets null for both.
    const Case cases[] = {
        {"stereo main and side-chain", host, 4, 2, 2, 2, {a, b, c, d}},
        {"one host channel feeds both sides", host, 1, 1, 2, 1, {a, a}},
        {"side-chain not arranged", host, 2, 2, 2, 2, {a, b, nullptr, nullptr}},
        {"last host channel repeated at the limit", host, 3, 2, 2, 2, {a, b, c, c}},
        {"mono plug-in on stereo stride", host, 2, 1, 2, 2, {a, a, b, b}},
        {"null bus pointer", nulls, 2, 1, 2, 2, {a, a, nullptr, nullptr}},
        {"no host array", nullptr, 2, 2, 2, 1, {nullptr, nullptr}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Filled with a pointer that is neither null nor a channel, so an entry the mapping leaves
        // unwritten is not mistaken for an expected null.
        std::vector<float*> out(k.expected.size(), reinterpret_cast<float*>(1));
        RAudioPluginVSTAdapter::MapHostChannels(k.host, k.limit, k.used, k.perBus, k.buses, out.data());
        EXPECT_EQ(out, k.expected);
    }
}

TEST(RAudioPluginVSTAdapterTest, MonoHostBuffersCarryTheAudio)
{
    RAdapterFixture f;
    VstSpeakerArrangement input{}, output{};
    input.numChannels = output.numChannels = 1;
    // The arrangement is agreed before Start, so the blocks run with one channel each way while
    // the plug-in keeps its stereo buses.
    ASSERT_EQ(f.host.Dispatch(RVST2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
    f.host.Start(48000.0f, 64);
    auto in = Channels(1, 64, 0.25f);
    // 9 is a value the plug-in would not produce from 0.25, so samples left unwritten show up.
    auto out = Channels(1, 64, 9.0f);
    for (int32_t block = 0; block < 3; ++block)
        f.host.Process(in, out);
    for (float sample : out[0])
        ASSERT_FLOAT_EQ(sample, 0.25f);
}

TEST(RAudioPluginVSTAdapterTest, EmptyBlocksTouchNothing)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    VstMidiEvent note = MakeMIDIEvent(3, 0x90, 60, 100);
    f.host.SendEvents({reinterpret_cast<VstEvent*>(&note)});
    auto in = Channels(2, 64, 0.5f);
    auto out = Channels(2, 64, 9.0f);
    std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs{out[0].data(), out[1].data()};
    // Neither a block of 0 frames nor one without output pointers may ask for the time, use up the
    // waiting note or write to the buffers; the checks below cover all three.
    f.Effect().processReplacing(&f.Effect(), inputs.data(), outputs.data(), 0);
    f.Effect().processReplacing(&f.Effect(), inputs.data(), nullptr, 64);
    EXPECT_TRUE(f.host.timeFilters.empty());
    EXPECT_TRUE(f.plugin->notes.empty());
    EXPECT_EQ(out[0][0], 9.0f);
    // The next real block delivers the note.
    f.host.Process(in, out);
    ASSERT_EQ(f.host.timeFilters.size(), 1u);
    EXPECT_EQ(f.host.timeFilters[0], RAudioPluginVSTAdapter::kTimeInfoFilter);
    EXPECT_EQ(f.plugin->notes.size(), 1u);
}

TEST(RAudioPluginVSTAdapterTest, MIDIInAndOutWithoutAllocationOrSysEx)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    auto in = Channels(2, 64, 0.0f);
    auto out = Channels(2, 64, 0.0f);
    std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs{out[0].data(), out[1].data()};
    // The events live on this lambda's stack and are gone when it returns, so the adapter must
    // have copied them before the block reads them.
    auto sendEvents = [&](int32_t first) {
        VstMidiEvent on = MakeMIDIEvent(5, 0x90, static_cast<uint8_t>(first), 100);
        VstEvent sysex{RVST2::kVstSysExType, 32, 7, 0, {}};
        VstMidiEvent off = MakeMIDIEvent(40, 0x80, static_cast<uint8_t>(first), 0);
        f.host.SendEvents({reinterpret_cast<VstEvent*>(&on), &sysex, reinterpret_cast<VstEvent*>(&off)});
    };
    // This first round lets the buffers along the way grow to their size, so that the counted
    // round below measures the steady state.
    sendEvents(60);  // warm-up
    f.host.Process(in, out);
    // Three events went in and two notes came out: the system exclusive one at offset 7 is skipped
    // without holding up the note-off behind it.
    ASSERT_EQ(f.plugin->notes.size(), 2u);
    EXPECT_EQ(f.plugin->notes[0].offset, 5);
    EXPECT_EQ(f.plugin->notes[0].kind, RMIDINoteEvent::kNoteOn);
    EXPECT_EQ(f.plugin->notes[1].offset, 40);
    EXPECT_EQ(f.plugin->notes[1].kind, RMIDINoteEvent::kNoteOff);
    // The plug-in's echoes went to the host at the end of the same block.
    ASSERT_EQ(f.host.receivedMIDI.size(), 2u);
    // Refers into the host's vector, so it must not be used after the reserve below, which may
    // move the elements.
    const VstMidiEvent& echo = f.host.receivedMIDI[0];
    EXPECT_EQ(echo.type, RVST2::kVstMidiType);
    EXPECT_EQ(echo.byteSize, 32);
    EXPECT_EQ(echo.deltaFrames, 5);
    EXPECT_EQ(static_cast<uint8_t>(echo.midiData[0]), 0x90);
    EXPECT_EQ(echo.midiData[1], 60);
    // The fields are joined by OR, so a single nonzero one among the five is enough to fail.
    EXPECT_EQ(echo.flags | echo.noteLength | echo.noteOffset | echo.detune | echo.noteOffVelocity, 0);
    EXPECT_EQ(f.host.receivedMIDI[1].deltaFrames, 40);

    // The test's own records get room in advance; otherwise their growth during the block would be
    // counted as the adapter's allocations.
    f.host.receivedMIDI.reserve(64);
    f.host.opcodes.reserve(1024);
    f.host.timeFilters.reserve(64);
    f.plugin->notes.reserve(64);
    sendEvents(62);
    // Made after the events are sent, so only the call to processReplacing lies in the counted
    // stretch.
    RTest::RAllocationCounter counter;
    f.Effect().processReplacing(&f.Effect(), inputs.data(), outputs.data(), 64);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(f.host.receivedMIDI.size(), 4u);
    EXPECT_EQ(f.adapter->GetDroppedMIDIEventCount(), 0);

    // An event generated outside the block waits for the next block's end.
    const uint8_t message[4] = {0xB0, 7, 100, 0};
    f.adapter->GenerateMIDIEvent(12, message);
    EXPECT_EQ(f.host.receivedMIDI.size(), 4u);
    f.host.Process(in, out);
    // Four messages from the two rounds of notes and this one; its offset of 12 is kept as it was
    // given.
    ASSERT_EQ(f.host.receivedMIDI.size(), 5u);
    EXPECT_EQ(f.host.receivedMIDI[4].deltaFrames, 12);
}

TEST(RAudioPluginVSTAdapterTest, EventsFromAnotherThreadAllArriveWhileBlocksRun)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    auto in = Channels(2, 64, 0.0f);
    auto out = Channels(2, 64, 0.0f);
    constexpr int32_t kBatches = 200;
    std::latch start(2);
    std::thread sender([&] {
        start.arrive_and_wait();
        for (int32_t i = 0; i < kBatches; ++i)
        {
            // These events too last only for one pass of the loop, while the block that takes them
            // runs on another thread.
            VstMidiEvent on = MakeMIDIEvent(1, 0x90, static_cast<uint8_t>(i % 100), 90);
            VstMidiEvent off = MakeMIDIEvent(2, 0x80, static_cast<uint8_t>(i % 100), 0);
            f.host.SendEvents({reinterpret_cast<VstEvent*>(&on), reinterpret_cast<VstEvent*>(&off)});
        }
    });
    start.arrive_and_wait();
    for (int32_t block = 0; block < 100; ++block)
        f.host.Process(in, out);
    sender.join();
    // The hundred blocks may be over before the sender is, so one more after the join picks up
    // what is left. 200 batches of two events must then have arrived as 400 notes.
    f.host.Process(in, out);
    EXPECT_EQ(f.plugin->notes.size(), 2u * kBatches);
    EXPECT_EQ(f.adapter->GetDroppedMIDIEventCount(), 0);
}

TEST(RAudioPluginVSTAdapterTest, AFailedBlockLeavesSilenceNotStaleAudio)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    auto in = Channels(2, 64, 0.5f);
    auto out = Channels(2, 64, 0.0f);
    // A good block first leaves 0.5 in the output buffers, so a failed block that merely returned
    // early would show it again.
    f.host.Process(in, out);
    EXPECT_FLOAT_EQ(out[1][10], 0.5f);
    // The exception comes out of the host's time callback in the middle of the block. It must not
    // leave processReplacing, and the outputs are zeroed instead.
    f.host.onGetTime = [] { throw std::runtime_error("host failure"); };
    f.host.Process(in, out);
    for (const auto& channel : out)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
}

TEST(RAudioPluginVSTAdapterTest, BlocksRunWithFlushToZeroAndGiveTheHostItsModeBack)
{
    RAdapterFixture f;
    f.host.Start(48000.0f, 64);
    auto in = Channels(2, 64, 0.5f);
    auto out = Channels(2, 64, 0.0f);
    const unsigned int saved = RPlatform::GetFloatingPointControl();
    // The bits are cleared on this thread first, so finding them set inside the block shows that
    // the adapter set them and did not inherit them.
    const unsigned int hostMode = saved & ~0x8040u;
    RPlatform::SetFloatingPointControl(hostMode);
    f.host.Process(in, out);
    const unsigned int after = RPlatform::GetFloatingPointControl();
    // Put back before the checks, so the rest of the test program runs in the mode it had,
    // whatever the outcome.
    RPlatform::SetFloatingPointControl(saved);
    EXPECT_EQ(f.plugin->blockControl & 0x8040u, 0x8040u);
    EXPECT_EQ(after, hostMode);
}

TEST(RAudioPluginVSTAdapterTest, DoublePrecisionIsNotOfferedAndWritesSilence)
{
    RAdapterFixture f;
    EXPECT_EQ(f.Effect().flags & RVST2::effFlagsCanDoubleReplacing, 0);
    std::vector<double> left(16, 3.0), right(16, 3.0);
    double* outputs[] = {left.data(), right.data()};
    // The function pointer is filled in although the flag is not set, so a host calling it
    // regardless gets zeros. The same buffers serve as input and output, and the 3.0 in them must
    // not come through.
    f.Effect().processDoubleReplacing(&f.Effect(), outputs, outputs, 16);
    EXPECT_EQ(left, std::vector<double>(16, 0.0));
    EXPECT_EQ(right, std::vector<double>(16, 0.0));
}

TEST(RAudioPluginVSTAdapterTest, LatencyReportsReachTheRecordAndTheHost)
{
    RAdapterFixture f;
    // Creation may already have reported a change, so the test counts from here and not from 0.
    const int32_t before = f.host.ioChanges;
    f.adapter->ReportLatency(128);
    EXPECT_EQ(f.Effect().initialDelay, 128);
    EXPECT_EQ(f.host.ioChanges, before + 1);
    // The same delay again asks the host for nothing.
    f.adapter->ReportLatency(128);
    EXPECT_EQ(f.host.ioChanges, before + 1);
    f.adapter->UpdateParameterNames();
    f.adapter->NotifyPresetChanged();
    // One display update from each of the two calls and none from the latency reports before them.
    EXPECT_EQ(std::count(f.host.opcodes.begin(), f.host.opcodes.end(), RVST2::audioMasterUpdateDisplay), 2);
}

TEST(RAudioPluginVSTAdapterTest, EntryRefusesAHostWithoutVersion)
{
    RVST2TestHost host;
    host.version = 0;
    // A version of 0 and a missing callback are both answered with a null effect, which is how a
    // host learns that there is no instance.
    EXPECT_EQ(RVST2PluginMain(&RVST2TestHost::Callback, "VST2 Test", 1, &CreateTestPlugin), nullptr);
    EXPECT_EQ(RVST2PluginMain(nullptr, "VST2 Test", 1, &CreateTestPlugin), nullptr);
    // A factory that fails gives no instance either.
    host.version = 2400;
    // The factory's exception must not pass through the entry into the host; it becomes the same
    // null answer.
    auto failing = [](const RPluginCreationContext&) -> RAudioPlugin* { throw std::logic_error("broken"); };
    EXPECT_EQ(RVST2PluginMain(&RVST2TestHost::Callback, "VST2 Test", 1, failing), nullptr);
}
