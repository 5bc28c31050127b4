/*
 * Drives the AAX adapter the way a host does and checks what reaches the plug-in and what comes
 * back. Most tests build an RAdapterFixture, which creates the adapter through AAXPluginMain,
 * initialises it against a recording host and wires up an algorithm context for the render
 * callback. From there the tests go through parameters, state chunks, transport, MIDI, rendering
 * and notifications. Host writes to plug-in parameters may wait for a block, so tests usually call
 * Render() between a write and the check of its value; the master bypass is checked without one.
 */
#include "aax/RAudioPluginAAXAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RAAXTestHost.h"
#include "aax/RAAXDescription.h"
#include "platform/RModuleFile.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RHostTransport.h"
#include "plugin/RTestPlugin.h"
#include "plugin/parameters/RParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

using namespace RAAXTest;

namespace {

// The plug-in tests' plug-in, taking MIDI and passing it through to its output.
class RAAXTestPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RAAXTestPlugin(const RPluginCreationContext& context) : RTestPlugin(&context)
    {
        // The MIDI test depends on these three settings: notes put into the input node have to
        // come out at the output node unchanged.
        settingsOptions |= kTakesMIDI;
        settings.midiThru = true;
        midiOutput = true;
    }
    // Runs within the render, which makes it the place to see the floating-point mode the adapter
    // has set for the block. The mode is read before the base class does any work.
    void PrepareModulation(int32_t samples) override
    {
        blockControl = RPlatform::GetFloatingPointControl();
        RTestPlugin::PrepareModulation(samples);
    }
    // Lets a test choose the tail directly; a negative value stands for an endless one.
    int32_t GetTailSize() override { return tail; }
    unsigned int blockControl = 0;  // the thread's floating-point mode during the last block
    int32_t tail = 0;
};

RAudioPlugin* CreateTestPlugin(const RPluginCreationContext& context)
{
    return new RAAXTestPlugin(context);
}

// An adapter made through the creation entry and connected to a test host.
struct RAdapterFixture
{
    RAdapterFixture()
    {
        // The same creation entry and factory serve the tests that need an adapter without a
        // fixture.
        adapter.reset(AAXPluginMain("AAX Test", "", &CreateTestPlugin));
        // A constructor cannot use the ASSERT macros, as they return from the function; the
        // exception makes the test fail before anything touches a null adapter.
        if (!adapter)
            throw std::runtime_error("no adapter");
        // The cast is valid because CreateTestPlugin makes no other type.
        plugin = static_cast<RAAXTestPlugin*>(adapter->GetPlugin());
        // Set before Initialize, so that a set request posted at any later point finds an instance
        // to echo to.
        host.instance = adapter.get();
        // Kept, not checked, so that each test can decide whether to assert on it.
        initResult = adapter->Initialize(&host);
        // Stores the adapter's address in the block. The render callback receives nothing but
        // contexts, so this has to be done before the first Render().
        adapter->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
        // The context points at the fixture's own members, so the fixture has to stay where it was
        // built.
        context.inputs = inputPointers;
        context.outputs = outputPointers;
        context.bufferLength = &frames;
        context.midiInNode = &midiIn;
        context.midiOutNode = &midiOut;
        context.privateData = privateBlock;
        // Every channel gets a real buffer, so a test may raise the host's channel count to 64
        // without the render meeting a null pointer. The input is a constant 0.25 and the output
        // starts silent.
        for (int32_t c = 0; c < kChannels; ++c)
        {
            inputs[c].assign(64, 0.25f);
            inputPointers[c] = inputs[c].data();
            outputs[c].assign(64, 0.0f);
            outputPointers[c] = outputs[c].data();
        }
    }
    void Render()
    {
        // The callback takes a begin and an end pointer, the end being one past the last context.
        RAAXAlgorithmContext* contexts[] = {&context};
        RAAXProcessCallback(contexts, contexts + 1);
    }
    std::string Name(const char* id, int32_t length)
    {
        // The starting text tells a call that wrote nothing from one that answered an empty name.
        std::string name = "unset";
        EXPECT_EQ(adapter->GetParameterNameOfLength(id, name, length), AAX_SUCCESS);
        return name;
    }
    double Value(const char* id)
    {
        // Lies outside 0..1, so a query that leaves it alone shows up in the comparison.
        double value = -1.0;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(id, &value), AAX_SUCCESS);
        return value;
    }
    // The index found here is also the parameter's identifier for the host, once Id() has turned
    // it into text.
    int32_t Index(const char* name) { return plugin->FindParameterByName(RString::Literal(name)); }
    RParameter* Parameter(int32_t index) { return plugin->GetHostParameter(index)->parameter; }

    RAAXInstanceHost host;
    // Declared after the host and so destroyed before it: the controller given to Initialize still
    // exists while the adapter goes away.
    std::unique_ptr<RAudioPluginAAXAdapter> adapter;
    RAAXTestPlugin* plugin = nullptr;
    AAX_Result initResult = -1;
    // Eight aligned bytes, the room a 64-bit pointer needs.
    alignas(8) uint8_t privateBlock[8] = {};
    // As many channels as the largest stem a host may announce.
    static constexpr int32_t kChannels = 64;
    std::vector<float> inputs[kChannels], outputs[kChannels];
    float* inputPointers[kChannels] = {};
    float* outputPointers[kChannels] = {};
    int32_t frames = 64;
    RTestMIDINode midiIn, midiOut;
    RAAXAlgorithmContext context{};
};

// The host knows a plug-in parameter by its index in plain decimals, so index 7 is "7". The master
// bypass is the exception, with a name for its identifier.
std::string Id(int32_t index)
{
    return std::to_string(index);
}

}  // namespace

// ---- Parameters

TEST(RAudioPluginAAXAdapterTest, ParameterSetFollowsThePlugin)
{
    RAdapterFixture f;
    ASSERT_EQ(f.initResult, AAX_SUCCESS);
    const int32_t count = f.plugin->GetAutomatableParameterCount();
    ASSERT_GT(count, 3);
    // The extra entry is the master bypass. It comes first, so the plug-in's parameter i sits at
    // position i + 1 in the adapter's set.
    ASSERT_EQ(f.adapter->Parameters().NumParameters(), count + 1);

    const AAX_CParameter* bypass = f.adapter->Parameters().GetParameter(0);
    EXPECT_EQ(bypass->Identifier(), "MasterBypassID");
    EXPECT_EQ(bypass->Name(), "Master Bypass");
    EXPECT_TRUE(bypass->IsBinary());
    EXPECT_EQ(bypass->GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass->GetType(), AAX_eParameterType_Discrete);
    EXPECT_EQ(bypass->BinaryDisplay().falseText, "bypass");
    EXPECT_EQ(bypass->BinaryDisplay().trueText, "on");
    EXPECT_EQ(f.adapter->GetPacketField("MasterBypassID"), RAAXAlgorithmContext::kBypassPort);

    // Guards the loop against passing without ever having met a stepped parameter.
    bool sawSteps = false;
    for (int32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        const AAX_CParameter* parameter = f.adapter->Parameters().GetParameter(i + 1);
        RParameter* source = f.Parameter(i);
        EXPECT_EQ(parameter->Identifier(), Id(i));
        // The host name of the entry, as the name query answers it.
        EXPECT_EQ(parameter->Name(), f.adapter->GetPlugin()->GetHostParameterName(i, true).Left(32).ToUTF8String());
        // Compared as floats, so a difference beyond single precision does not count.
        EXPECT_FLOAT_EQ(static_cast<float>(parameter->GetNormalizedDefaultValue()),
                        static_cast<float>(source->GetNormalizedValue()));
        EXPECT_EQ(parameter->Taper().minimum, 0.0);
        EXPECT_EQ(parameter->Taper().maximum, 1.0);
        EXPECT_EQ(parameter->Decimals(), 3);
        EXPECT_TRUE(parameter->Automatable());
        if (source->GetStepCount() > 0)
        {
            sawSteps = true;
            EXPECT_EQ(parameter->GetNumberOfSteps(), static_cast<uint32_t>(source->GetStepCount()));
            EXPECT_EQ(parameter->GetType(), AAX_eParameterType_Discrete);
        }
        else
        {
            // A parameter without steps of its own still announces 128 to the host, and it is the
            // type that marks it as continuous.
            EXPECT_EQ(parameter->GetNumberOfSteps(), 128u);
            EXPECT_EQ(parameter->GetType(), AAX_eParameterType_Continuous);
        }
    }
    EXPECT_TRUE(sawSteps);
    // The host's channel counts and the latency reach the plug-in and the host once.
    EXPECT_EQ(f.adapter->GetHostInputChannels(), 2);
    EXPECT_EQ(f.adapter->GetHostOutputChannels(), 2);
    // Asserted first because back() on an empty list is undefined.
    ASSERT_FALSE(f.host.latencies.empty());
    EXPECT_EQ(f.host.latencies.back(), f.plugin->GetReportedLatency());
    EXPECT_EQ(f.plugin->hostSampleRate, 48000.0);
}

// Initialisation has to refuse the rate before it changes anything: the plug-in keeps 44100 and no
// parameter has been added, not even the master bypass.
TEST(RAudioPluginAAXAdapterTest, AnUnsupportedSampleRateFailsTheInitialisation)
{
    // The first rate lies below the accepted range and the other two above it.
    for (float rate : {50.0f, 384001.0f, 2e9f})
    {
        SCOPED_TRACE(rate);
        std::unique_ptr<RAudioPluginAAXAdapter> adapter(AAXPluginMain("AAX Test", "", &CreateTestPlugin));
        ASSERT_TRUE(adapter);
        RAAXInstanceHost host;
        host.instance = adapter.get();
        host.sampleRate = rate;
        EXPECT_EQ(adapter->Initialize(&host), AAX_ERROR_NULL_OBJECT);
        EXPECT_EQ(adapter->GetPlugin()->hostSampleRate, 44100.0);
        EXPECT_EQ(adapter->Parameters().NumParameters(), 0);
    }
}

// The plug-in gives its tail in samples at its own, possibly oversampled rate, and the host has to
// receive it at the host's rate. At a factor of 2 a tail of 4800 becomes 2400 host samples plus
// what the oversampler adds, hence the check for more than 2400.
TEST(RAudioPluginAAXAdapterTest, TheTailIsThePluginsAtTheHostRate)
{
    RAdapterFixture f;
    ASSERT_EQ(f.initResult, AAX_SUCCESS);
    EXPECT_EQ(f.adapter->GetTailSamples(nullptr), AAX_ERROR_NULL_OBJECT);
    const struct {
        int32_t tail, factor;
    } cases[] = {{0, 1}, {4800, 1}, {-1, 1}, {4800, 2}, {-1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tail << " at x" << c.factor);
        f.plugin->tail = c.tail;
        f.plugin->SetOversamplingFactor(c.factor);
        // A value none of the cases should leave behind, in case the call succeeds without
        // writing.
        uint32_t samples = 7;
        ASSERT_EQ(f.adapter->GetTailSamples(&samples), AAX_SUCCESS);
        // The figure VST 2 and VST 3 give: the tail at the host's rate, endless as all ones.
        const int32_t expected = f.plugin->GetTailSizeAtHostRate();
        // A negative tail becomes kEndlessTail explicitly; the other figures are converted to
        // unsigned as they are.
        EXPECT_EQ(samples, expected < 0 ? AAX_CEffectParameters::kEndlessTail : uint32_t(expected));
        if (c.factor == 2) {
            EXPECT_GT(samples, 2400u);  // half the tail, and the oversampler's own
        }
    }
}

TEST(RAudioPluginAAXAdapterTest, HostChannelCountsAreClampedAndStartAtZero)
{
    struct Case
    {
        bool writes;
        AAX_EStemFormat format;
        int32_t expected;
    };
    // The channel count is in the low 16 bits of the format: 0xC0008 gives 8, and 0x1FFFF gives
    // 65535, which is cut to 64. In the third case the host reports success but writes nothing,
    // and the count has to be 0, not the 2 from the fixture's first preparation.
    const Case cases[] = {{true, 0x1, 1}, {true, 0xC0008, 8}, {false, 0, 0}, {true, 0x1FFFF, 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        RAdapterFixture f;
        f.host.stemQueriesWrite = c.writes;
        f.host.inputFormat = f.host.outputFormat = c.format;
        // The fixture has already initialised with two channels, so the adapter must be prepared
        // again to ask for the new formats.
        f.adapter->PreparePlugin();
        EXPECT_EQ(f.adapter->GetHostInputChannels(), c.expected);
        EXPECT_EQ(f.adapter->GetHostOutputChannels(), c.expected);
        // Has no expectation of its own: it shows that a block can be rendered with each of these
        // counts, 0 and 64 included.
        f.Render();
    }
}

TEST(RAudioPluginAAXAdapterTest, BypassNamesAndTexts)
{
    RAdapterFixture f;
    // The adapter picks the longest of four fixed names that fits. The full name has 13 letters,
    // so 13 still gives it and 12 falls to the 8-letter one; 7 gives the 6-letter name and 5 the
    // 4-letter one. Below that the shortest is answered even though it is longer than asked, as
    // the length 0 shows.
    const std::pair<int32_t, const char*> names[] = {{40, "Master Bypass"}, {13, "Master Bypass"}, {12, "Mast Byp"},
                                                     {8, "Mast Byp"},       {7, "MstByp"},         {6, "MstByp"},
                                                     {5, "MByp"},           {0, "MByp"}};
    for (const auto& [length, expected] : names)
        EXPECT_EQ(f.Name("MasterBypassID", length), expected) << length;
    std::string name;
    EXPECT_EQ(f.adapter->GetParameterName("MasterBypassID", name), AAX_SUCCESS);
    EXPECT_EQ(name, "Master Bypass");

    struct Text
    {
        double value;
        int32_t length;
        const char* expected;
    };
    // A value that is no number reads as "Off". "Bypassed" needs 8 characters, so a room of 7 gets
    // "Byp". The text does not share the threshold of 0.5 used when setting: 0.3 already reads as
    // "Bypassed".
    const Text texts[] = {{0.0, 8, "Off"}, {NAN, 8, "Off"}, {1.0, 8, "Bypassed"}, {1.0, 7, "Byp"}, {0.3, 20, "Bypassed"}};
    for (const Text& t : texts)
    {
        std::string text;
        EXPECT_EQ(f.adapter->GetParameterStringFromValue("MasterBypassID", t.value, text, t.length), AAX_SUCCESS);
        EXPECT_EQ(text, t.expected) << t.value << " / " << t.length;
    }
    double value = -1.0;
    EXPECT_EQ(f.adapter->GetParameterDefaultNormalizedValue("MasterBypassID", &value), AAX_SUCCESS);
    EXPECT_EQ(value, 0.0);
}

TEST(RAudioPluginAAXAdapterTest, IdentifiersAreStrictDecimalsWithinTheAutomatableCount)
{
    RAdapterFixture f;
    const int32_t count = f.plugin->GetAutomatableParameterCount();
    const std::string first = f.plugin->GetHostParameterName(0, true).Abbreviate(32).ToUTF8String();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(f.Name("0", 32), first);
    // Letters before or after digits, signs, spaces, a fraction and the empty text are no
    // identifiers. Id(count) is a well-formed number but one past the last parameter, and
    // 99999999999 does not fit into 32 bits.
    const std::string invalid[] = {"abc", "7x", "-1", "", " 1", "+1", "1.0", Id(count), "99999999999"};
    for (const std::string& id : invalid)
    {
        SCOPED_TRACE(id);
        // Asks only that the result is no usable index: a number that parses but is too large may
        // come back as it is, since the caller checks it against the count.
        EXPECT_EQ(RAudioPluginAAXAdapter::ParseIdentifier(id.c_str()) >= 0 &&
                      RAudioPluginAAXAdapter::ParseIdentifier(id.c_str()) < count,
                  false);
        // Unknown identifiers are not errors for these queries: they succeed and answer an empty
        // text or 0.
        EXPECT_EQ(f.Name(id.c_str(), 32), "");
        EXPECT_EQ(f.Value(id.c_str()), 0.0);
        std::string text = "unset";
        EXPECT_EQ(f.adapter->GetParameterStringFromValue(id.c_str(), 0.5, text, 20), AAX_SUCCESS);
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(RAudioPluginAAXAdapter::ParseIdentifier("17"), 17);
    EXPECT_EQ(RAudioPluginAAXAdapter::ParseIdentifier(nullptr), -1);
    // A name asked with a length shorter than itself is abbreviated word by word.
    EXPECT_EQ(f.Name("0", 2), f.plugin->GetHostParameterName(0, true).Abbreviate(2).ToUTF8String());
}

// While another holder has the host list, the adapter must answer from what it last knew and put
// writes off. The expected answers are therefore collected first, with the list free, and asked
// again under the lock.
TEST(RAudioPluginAAXAdapterTest, QueriesWhileTheHostListIsBusyAnswerWhatTheParameterLastHad)
{
    RAdapterFixture f;
    const int32_t gain = f.Index("Band 1 - Gain");
    ASSERT_GE(gain, 0);
    const std::string id = Id(gain);
    ASSERT_EQ(f.adapter->SetParameterNormalizedValue(id.c_str(), 0.6), AAX_SUCCESS);
    const double value = f.Value(id.c_str());
    ASSERT_EQ(value, 0.6);
    std::string text, busyText = "unset";
    // Asked while the list is free, for the very value the parameter holds; this is the text the
    // busy query must repeat.
    ASSERT_EQ(f.adapter->GetParameterStringFromValue(id.c_str(), value, text, 20), AAX_SUCCESS);
    double defaultValue = -1.0, busyDefault = -1.0;
    ASSERT_EQ(f.adapter->GetParameterDefaultNormalizedValue(id.c_str(), &defaultValue), AAX_SUCCESS);
    {
        // Keeps the host list locked until the inner scope ends, so the Render() after it finds
        // the list free again.
        RTest::RLockHolder holder(f.plugin->GetHostListLock());
        EXPECT_EQ(f.Name(id.c_str(), 32), "Band 1 - Gain");
        EXPECT_EQ(f.Name(id.c_str(), 8), RString::Literal("Band 1 - Gain").Abbreviate(8).ToUTF8String());
        EXPECT_EQ(f.Value(id.c_str()), value);
        EXPECT_EQ(f.adapter->GetParameterStringFromValue(id.c_str(), value, busyText, 20), AAX_SUCCESS);
        EXPECT_EQ(busyText, text);
        // A value the parameter never had has no text until the list is free.
        EXPECT_EQ(f.adapter->GetParameterStringFromValue(id.c_str(), 0.1, busyText, 20), AAX_SUCCESS);
        EXPECT_EQ(busyText, "");
        EXPECT_EQ(f.adapter->GetParameterDefaultNormalizedValue(id.c_str(), &busyDefault), AAX_SUCCESS);
        EXPECT_EQ(busyDefault, defaultValue);
        // A relative move starts from the value the parameter has; the write waits for a block.
        EXPECT_EQ(f.adapter->SetParameterNormalizedRelative(id.c_str(), 0.1), AAX_SUCCESS);
    }
    // The waiting move is carried out here, on top of the 0.6 set at the start: 0.6 + 0.1 = 0.7.
    f.Render();
    EXPECT_NEAR(f.Value(id.c_str()), 0.7, 1e-9);
}

// Follows one parameter through the ways a host can write it: set, relative move and automation
// update. Each step starts from the value the step before left behind, so the order of the blocks
// matters.
TEST(RAudioPluginAAXAdapterTest, HostWritesReachThePluginThroughItsHostPath)
{
    RAdapterFixture f;
    const int32_t gain = f.Index("Band 1 - Gain");
    const std::string id = Id(gain);
    RParameter* parameter = f.Parameter(gain);
    const double defaultValue = parameter->GetDefaultNormalizedValue();

    // Not clamped for the host's parameter object, clamped for the plug-in.
    EXPECT_EQ(f.adapter->SetParameterNormalizedValue(id.c_str(), 1.3), AAX_SUCCESS);
    f.Render();
    EXPECT_FLOAT_EQ(static_cast<float>(f.adapter->Parameters().GetParameterByID(id.c_str())->GetNormalizedValue()), 1.3f);
    EXPECT_DOUBLE_EQ(f.Value(id.c_str()), 1.0);

    // The default is the parameter's own, whatever the value now.
    EXPECT_EQ(f.adapter->SetParameterNormalizedValue(id.c_str(), 0.8), AAX_SUCCESS);
    f.Render();
    EXPECT_NEAR(f.Value(id.c_str()), 0.8, 1e-9);
    double value = -1.0;
    EXPECT_EQ(f.adapter->GetParameterDefaultNormalizedValue(id.c_str(), &value), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ(value, defaultValue);
    EXPECT_NE(value, 0.8);

    // Relative moves stay within 0..1.
    EXPECT_EQ(f.adapter->SetParameterNormalizedRelative(id.c_str(), 0.5), AAX_SUCCESS);
    f.Render();
    EXPECT_DOUBLE_EQ(f.Value(id.c_str()), 1.0);
    EXPECT_EQ(f.adapter->SetParameterNormalizedRelative(id.c_str(), -0.25), AAX_SUCCESS);
    f.Render();
    EXPECT_NEAR(f.Value(id.c_str()), 0.75, 1e-9);

    // A value that is no number, set, moved by or updated to: the parameter and the plug-in keep
    // theirs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Such values are dropped without an error. All three ways are tried before one render, after
    // which both sides must still have the 0.75 from the last move.
    EXPECT_EQ(f.adapter->SetParameterNormalizedValue(id.c_str(), nan), AAX_SUCCESS);
    EXPECT_EQ(f.adapter->SetParameterNormalizedRelative(id.c_str(), nan), AAX_SUCCESS);
    EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue(id.c_str(), -nan, 0), AAX_SUCCESS);
    f.Render();
    EXPECT_NEAR(f.Value(id.c_str()), 0.75, 1e-9);
    EXPECT_NEAR(f.adapter->Parameters().GetParameterByID(id.c_str())->GetNormalizedValue(), 0.75, 1e-6);

    // The host's automation update, clamped.
    EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue(id.c_str(), -2.0, 0), AAX_SUCCESS);
    f.Render();
    EXPECT_DOUBLE_EQ(f.Value(id.c_str()), 0.0);

    // The value text for a given value is the plug-in parameter's, cut to the room.
    std::string text;
    // The parameter stands at 0.0 by now, so the text can only come from the value passed in.
    EXPECT_EQ(f.adapter->GetParameterStringFromValue(id.c_str(), 0.75, text, 3), AAX_SUCCESS);
    EXPECT_EQ(text, parameter->GetValueTextOf(0.75).Left(3).ToUTF8String());

    // Master bypass: on from 0.5.
    EXPECT_EQ(f.adapter->SetParameterNormalizedValue("MasterBypassID", 0.5), AAX_SUCCESS);
    EXPECT_TRUE(f.plugin->bypassOn);
    EXPECT_EQ(f.adapter->SetParameterNormalizedValue("MasterBypassID", 0.49), AAX_SUCCESS);
    EXPECT_FALSE(f.plugin->bypassOn);
    EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0), AAX_SUCCESS);
    EXPECT_TRUE(f.plugin->bypassOn);
}

TEST(RAudioPluginAAXAdapterTest, ReportsToTheHostAndTheirEchoes)
{
    RAdapterFixture f;
    const int32_t gain = f.Index("Band 1 - Gain");
    const std::string id = Id(gain);
    f.adapter->BeginEdit(gain);
    f.adapter->PerformEdit(gain, 0.25);
    f.adapter->PerformEditDirect(gain, 0.5);
    f.adapter->EndEdit(gain);
    // Both kinds of edit appear to the host as plain set requests, in the order made and between
    // touch and release.
    EXPECT_EQ(f.host.requests,
              (std::vector<std::string>{"touch " + id, "set " + id + " 0.25", "set " + id + " 0.5", "release " + id}));

    // The bypass report is a whole gesture; the host's echo of it leaves the plug-in alone and
    // answers 0.
    f.host.requests.clear();
    // Emptied too, because the two edits above were echoed and left their results here.
    f.host.updateResults.clear();
    f.adapter->SendBypassAutomation(true);
    EXPECT_EQ(f.host.requests, (std::vector<std::string>{"touch MasterBypassID", "set MasterBypassID 1",
                                                         "release MasterBypassID"}));
    // One set request gives exactly one echo, and that echo must be answered as a success even
    // though it is ignored.
    EXPECT_EQ(f.host.updateResults, std::vector<AAX_Result>{AAX_SUCCESS});
    // The echo carried a 1, so had it been taken like a host's own update, the bypass would now be
    // on.
    EXPECT_FALSE(f.plugin->bypassOn);
    // The suppression is a count and has to be back at 0 after the report, otherwise later host
    // updates would be ignored as well.
    EXPECT_EQ(f.plugin->hostExchangeSuppression.load(), 0);
    {
        // Holds the suppression by hand for this scope. An update in the meantime succeeds but is
        // dropped, not postponed: the render after it does not change the value.
        RAudioPlugin::RHostExchangeSuppression suppression(*f.plugin);
        const double before = f.Value(id.c_str());
        EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue(id.c_str(), 0.9, 0), AAX_SUCCESS);
        f.Render();
        EXPECT_EQ(f.Value(id.c_str()), before);
    }
}

// ---- State chunk

TEST(RAudioPluginAAXAdapterTest, ChunkIsServedAsSizedAndLoadsBack)
{
    RAdapterFixture f;
    int32_t chunks = 0;
    EXPECT_EQ(f.adapter->GetNumberOfChunks(&chunks), AAX_SUCCESS);
    // Index 0 is the chunk of the adapter's base class and index 1 the adapter's own; any further
    // index is refused.
    EXPECT_EQ(chunks, 2);
    AAX_CTypeID chunkID = 0;
    EXPECT_EQ(f.adapter->GetChunkIDFromIndex(0, &chunkID), AAX_SUCCESS);
    EXPECT_EQ(chunkID, AAXFourCC("elck"));
    EXPECT_EQ(f.adapter->GetChunkIDFromIndex(1, &chunkID), AAX_SUCCESS);
    EXPECT_EQ(chunkID, 0x5473726Fu);
    EXPECT_EQ(f.adapter->GetChunkIDFromIndex(2, &chunkID), AAX_ERROR_INVALID_CHUNK_INDEX);

    const int32_t gain = f.Index("Band 1 - Gain");
    f.adapter->SetParameterNormalizedValue(Id(gain).c_str(), 0.7);
    f.Render();

    // Makes a chunk as a host would: one block with the record at its start and `room` bytes for
    // the data, which begins in the record's last member and runs on past it. fSize tells the
    // adapter how much room there is.
    auto request = [&](uint32_t room) {
        auto chunk = std::make_unique<uint8_t[]>(sizeof(AAX_SPlugInChunk) + room);
        auto* record = new (chunk.get()) AAX_SPlugInChunk();
        record->fSize = static_cast<int32_t>(room);
        return chunk;
    };
    auto dataOf = [](const std::unique_ptr<uint8_t[]>& chunk) {
        auto* record = reinterpret_cast<AAX_SPlugInChunk*>(chunk.get());
        return std::vector<uint8_t>(record->fData, record->fData + record->fSize);
    };
    uint32_t size = 0;
    // The size has to be asked before the copy: the adapter serves a copy only against a size it
    // has told, and each size request is good for one copy.
    ASSERT_EQ(f.adapter->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &size), AAX_SUCCESS);
    ASSERT_GT(size, 0u);
    // The settings saved without the chunk calls serve as the reference, so the chunk must hold
    // the same bytes with nothing before or after them.
    RMemoryStream direct;
    ASSERT_TRUE(f.adapter->SaveSettingsChunk(direct));
    auto chunk = request(size);
    auto* record = reinterpret_cast<AAX_SPlugInChunk*>(chunk.get());
    ASSERT_EQ(f.adapter->GetChunk(RAudioPluginAAXAdapter::kChunkID, record), AAX_SUCCESS);
    const std::vector<uint8_t> saved = dataOf(chunk);
    EXPECT_EQ(saved, std::vector<uint8_t>(direct.GetData(), direct.GetData() + direct.GetSize()));

    // Without a size request first, or with less room than the told size, nothing is written.
    auto unasked = request(size * 2);
    EXPECT_EQ(f.adapter->GetChunk(RAudioPluginAAXAdapter::kChunkID, reinterpret_cast<AAX_SPlugInChunk*>(unasked.get())),
              AAX_ERROR_INCORRECT_CHUNK_SIZE);
    ASSERT_EQ(f.adapter->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &size), AAX_SUCCESS);
    // One byte less than the size just told.
    auto small = request(size - 1);
    EXPECT_EQ(f.adapter->GetChunk(RAudioPluginAAXAdapter::kChunkID, reinterpret_cast<AAX_SPlugInChunk*>(small.get())),
              AAX_ERROR_INCORRECT_CHUNK_SIZE);

    // Back in: the state returns; bytes that are no settings tree are refused.
    f.adapter->SetParameterNormalizedValue(Id(gain).c_str(), 0.1);
    f.Render();
    // `record` still holds the copy from above. The loaded value can be read straight away,
    // without a render in between.
    EXPECT_EQ(f.adapter->SetChunk(RAudioPluginAAXAdapter::kChunkID, record), AAX_SUCCESS);
    EXPECT_NEAR(f.Value(Id(gain).c_str()), 0.7, 1e-6);
    auto garbage = request(16);
    std::memset(reinterpret_cast<AAX_SPlugInChunk*>(garbage.get())->fData, 'x', 16);
    EXPECT_EQ(f.adapter->SetChunk(RAudioPluginAAXAdapter::kChunkID, reinterpret_cast<AAX_SPlugInChunk*>(garbage.get())),
              AAX_ERROR_INCORRECT_CHUNK_SIZE);
    // A refused chunk must leave the state from the load before it untouched.
    EXPECT_NEAR(f.Value(Id(gain).c_str()), 0.7, 1e-6);
    // The base's own chunk still answers for itself.
    EXPECT_EQ(f.adapter->GetChunkSize(AAXFourCC("elck"), &size), AAX_SUCCESS);
    EXPECT_EQ(f.adapter->GetChunkSize(AAXFourCC("nope"), &size), AAX_ERROR_INVALID_CHUNK_ID);
}

TEST(RAudioPluginAAXAdapterTest, ChunksAskedOnTwoThreadsAtOnceAreEachWhole)
{
    // An autosave beside the user's save: each thread's size request and copy form a pair that
    // the other thread's requests never clear or replace.
    RAdapterFixture f;
    f.Render();
    RMemoryStream direct;
    ASSERT_TRUE(f.adapter->SaveSettingsChunk(direct));
    // Nothing changes the settings during the loops, so every copy on either thread has to equal
    // these bytes.
    const std::vector<uint8_t> expected(direct.GetData(), direct.GetData() + direct.GetSize());
    // Lets both threads start their loops together, so that their requests overlap.
    std::latch start(2);
    // Each thread counts into its own variable, and the counts are read only after both joins, so
    // the counting needs no lock.
    auto saveLoop = [&](int32_t* failures) {
        start.arrive_and_wait();
        for (int i = 0; i < 2000; ++i)
        {
            uint32_t size = 0;
            if (f.adapter->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &size) != AAX_SUCCESS)
            {
                ++*failures;
                continue;
            }
            std::vector<uint8_t> room(sizeof(AAX_SPlugInChunk) + size);
            auto* record = new (room.data()) AAX_SPlugInChunk();
            record->fSize = static_cast<int32_t>(size);
            if (f.adapter->GetChunk(RAudioPluginAAXAdapter::kChunkID, record) != AAX_SUCCESS ||
                std::vector<uint8_t>(record->fData, record->fData + record->fSize) != expected)
                ++*failures;
        }
    };
    int32_t failures[2] = {0, 0};
    std::thread first(saveLoop, &failures[0]);
    std::thread second(saveLoop, &failures[1]);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

// ---- Processing and transport

TEST(RAudioPluginAAXAdapterTest, PrivateBlockHoldsTheAdapterOnlyWhenItFits)
{
    RAdapterFixture f;
    RAudioPluginAAXAdapter* stored = nullptr;
    // Copied out because the block is plain bytes, not an object of pointer type.
    std::memcpy(&stored, f.privateBlock, sizeof(stored));
    EXPECT_EQ(stored, f.adapter.get());

    // Four bytes cannot hold a 64-bit pointer. The block must then be cleared, not given part of
    // an address, so that a reader finds null.
    uint8_t small[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.adapter->ResetFieldData(RAAXAlgorithmContext::kPrivateData, small, sizeof(small)), AAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(small, small + 4), std::vector<uint8_t>(4, 0));
    // A field other than the private data must be left as the host had it.
    uint8_t port[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(f.adapter->ResetFieldData(RAAXAlgorithmContext::kBypassPort, port, sizeof(port)), AAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(port, port + 8), std::vector<uint8_t>(8, 9));
}

// The adapter works out position and bar start itself from ticks and meter. A quarter is 960000
// ticks, so 2880000 ticks are position 3.0. The bar start is the position rounded down to a whole
// number of bars.
TEST(RAudioPluginAAXAdapterTest, TransportFromTicksMeterLoopAndPlayState)
{
    struct Case
    {
        int64_t ticks;
        int32_t numerator, denominator;
        double position, barStart;
        int32_t expectedNumerator, expectedDenominator;
    };
    // A 7/8 bar is 7 x 4 / 8 = 3.5 quarters, so position 8.0 lies in the third bar, which starts
    // at 7.0. Rounding goes down, not towards zero: -5.0 in 4/4 belongs to the bar from -8.0. A
    // meter with a zero in it is replaced as a whole, so 3/0 is read as 4/4 and not as 3/4.
    const Case cases[] = {
        // Bars of numerator x 4 / denominator quarters: 6/8 bars start every three quarters; a
        // position before the song start lies in the bar that began before it.
        {2880000, 3, 4, 3.0, 3.0, 3, 4}, {2880000, 4, 4, 3.0, 0.0, 4, 4}, {2880000, 6, 8, 3.0, 3.0, 6, 8},
        {2880000, 0, 0, 3.0, 0.0, 4, 4}, {7680000, 7, 8, 8.0, 7.0, 7, 8}, {-4800000, 4, 4, -5.0, -8.0, 4, 4},
        {5760000, 6, 8, 6.0, 6.0, 6, 8}, {4800000, 6, 8, 5.0, 3.0, 6, 8}, {1440000, 3, 0, 1.5, 0.0, 4, 4},
    };
    RAdapterFixture f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks in " << c.numerator << "/" << c.denominator);
        f.host.ticks = c.ticks;
        f.host.numerator = c.numerator;
        f.host.denominator = c.denominator;
        f.adapter->GetPlaybackInfo();
        EXPECT_DOUBLE_EQ(f.adapter->transport.songPosition, c.position);
        EXPECT_DOUBLE_EQ(f.adapter->transport.barStart, c.barStart);
        EXPECT_EQ(f.adapter->transport.numerator, c.expectedNumerator);
        EXPECT_EQ(f.adapter->transport.denominator, c.expectedDenominator);
    }

    f.host.sampleLocation = 12345;
    f.host.tempo = 96.0;
    f.adapter->GetPlaybackInfo();
    EXPECT_EQ(f.adapter->transport.samplePosition, 12345);
    EXPECT_EQ(f.adapter->transport.tempo, 96.0);
    // Without a loop both ends are -1, whatever loop positions the host reports.
    EXPECT_EQ(f.adapter->transport.cycleStart, -1.0);
    EXPECT_EQ(f.adapter->transport.cycleEnd, -1.0);
    EXPECT_EQ(f.adapter->transport.flags & RHostTransport::kPlaying, 0);

    f.host.looping = true;
    f.host.loopStart = 960000;
    f.host.loopEnd = 4800000;
    f.host.playing = true;
    f.adapter->GetPlaybackInfo();
    // The loop ends use the same scale as the position: 960000 ticks are 1.0 and 4800000 are 5.0.
    EXPECT_DOUBLE_EQ(f.adapter->transport.cycleStart, 1.0);
    EXPECT_DOUBLE_EQ(f.adapter->transport.cycleEnd, 5.0);
    // Compared whole, not masked, which shows that looping sets no flag of its own.
    EXPECT_EQ(f.adapter->transport.flags, RHostTransport::kPlaying);

    // A host whose queries answer nothing leaves every value unknown, at position 0 in 4/4.
    f.host.transportAnswers = false;
    // The transport still holds the values of the last query, so this also shows that they are
    // reset and not carried over.
    f.adapter->GetPlaybackInfo();
    EXPECT_EQ(f.adapter->transport.samplePosition, -1);
    EXPECT_EQ(f.adapter->transport.tempo, -1.0);
    EXPECT_EQ(f.adapter->transport.songPosition, 0.0);
    EXPECT_EQ(f.adapter->transport.barStart, 0.0);
    EXPECT_EQ(f.adapter->transport.numerator, 4);
    EXPECT_EQ(f.adapter->transport.cycleStart, -1.0);
    EXPECT_EQ(f.adapter->transport.flags, 0);
}

// Checks how the host's flat channel list is spread over the plug-in's buses. Bus b, channel c
// takes the entry b x perBus + c; the main input fills the first bus, the side-chain channel the
// first entry of the second, and entries without a host channel become null.
TEST(RAudioPluginAAXAdapterTest, InputPointersReadOnlyTheHostsStems)
{
    float a = 0, b = 0, c = 0;
    float* host[3] = {&a, &b, &c};
    // An index into the host's channel list, so 2 selects `c`.
    int32_t sideChain = 2;
    RAAXAlgorithmContext context{};
    context.inputs = host;
    struct Case
    {
        int32_t buses, perBus, hostChannels;
        int32_t* sideChain;
        std::vector<float*> expected;
    };
    // The host count can exceed the list, as in the case with 5 channels for 3 pointers: reading
    // has to stop at the 2 channels the bus holds. With 0 host channels the side-chain stays
    // unconnected as well.
    const Case cases[] = {
        {2, 2, 2, &sideChain, {&a, &b, &c, nullptr}},       // mono side-chain next to stereo
        {2, 2, 2, nullptr, {&a, &b, nullptr, nullptr}},     // none connected
        {1, 2, 2, &sideChain, {&a, &b}},                    // one input bus: no side-chain entries
        {2, 2, 1, &sideChain, {&a, nullptr, &c, nullptr}},  // mono main input
        {2, 2, 5, &sideChain, {&a, &b, &c, nullptr}},       // more host channels than the bus holds
        {2, 2, 0, &sideChain, {nullptr, nullptr, nullptr, nullptr}},
        {3, 1, 1, &sideChain, {&a, &c}},                    // at most two buses are fed
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.buses << " buses of " << k.perBus << ", host " << k.hostChannels);
        context.sideChainChannel = k.sideChain;
        // Filled with a pointer that is neither null nor one of the host's, so an entry that was
        // skipped is not mistaken for one set to null.
        std::vector<float*> out(8, reinterpret_cast<float*>(1));
        RAudioPluginAAXAdapter::BuildInputPointers(context, k.buses, k.perBus, k.hostChannels, out.data());
        EXPECT_EQ(std::vector<float*>(out.begin(), out.begin() + static_cast<ptrdiff_t>(k.expected.size())), k.expected);
    }
}

TEST(RAudioPluginAAXAdapterTest, RenderCarriesMIDIBothWaysInOrderWithoutAllocating)
{
    RAdapterFixture f;
    // Room for the posted packets is made in advance, because a growing vector would be counted as
    // an allocation of the render.
    f.midiOut.posted.reserve(64);
    auto note = [](uint32_t offset, uint8_t key) {
        AAX_CMidiPacket packet;
        packet.mTimestamp = offset;
        packet.mLength = 3;
        packet.mData[0] = 0x90;
        packet.mData[1] = key;
        packet.mData[2] = 100;
        return packet;
    };
    f.midiIn.input = {note(3, 60), note(10, 64), note(40, 67)};
    // A first render lets one-time allocations happen before counting begins. Clearing the packets
    // afterwards keeps the reserved room.
    f.Render();
    f.midiOut.posted.clear();

    RTest::RAllocationCounter counter;
    f.Render();
    EXPECT_EQ(counter.Allocations(), 0);
    ASSERT_EQ(f.midiOut.posted.size(), 3u);
    const std::pair<uint32_t, uint8_t> expected[] = {{3, 60}, {10, 64}, {40, 67}};
    for (size_t i = 0; i < 3; ++i)
    {
        const AAX_CMidiPacket& packet = f.midiOut.posted[i];
        EXPECT_EQ(packet.mTimestamp, expected[i].first);
        // Packets go out with a length of 4 although the notes came in with 3; the three message
        // bytes are unchanged.
        EXPECT_EQ(packet.mLength, 4u);
        EXPECT_EQ(packet.mData[0], 0x90);
        EXPECT_EQ(packet.mData[1], expected[i].second);
        EXPECT_EQ(packet.mData[2], 100);
        EXPECT_FALSE(packet.mIsImmediate);
    }

    // An event from outside the block waits for the next render; the queue is empty after it.
    f.midiIn.input.clear();
    f.midiOut.posted.clear();
    const uint8_t controller[4] = {0xB0, 7, 100, 0};
    // Sent from another thread and joined before the render, so the event is certainly waiting
    // when the block begins.
    std::thread([&] { f.adapter->GenerateMIDIEvent(5, controller); }).join();
    f.Render();
    ASSERT_EQ(f.midiOut.posted.size(), 1u);
    EXPECT_EQ(f.midiOut.posted[0].mData[0], 0xB0);
    // Nothing new was queued, so the count stays at 1: the event was posted once and not repeated.
    f.Render();
    EXPECT_EQ(f.midiOut.posted.size(), 1u);
    EXPECT_EQ(f.adapter->GetDroppedMIDIEventCount(), 0);
}

TEST(RAudioPluginAAXAdapterTest, RendersRunWithFlushToZeroAndGiveTheHostItsModeBack)
{
    RAdapterFixture f;
    const unsigned int saved = RPlatform::GetFloatingPointControl();
    // Clears the bits under test, so that the host's mode surely differs from the one the block
    // must run in. Without this the test could pass on a thread that had them set already.
    const unsigned int hostMode = saved & ~0x8040u;
    RPlatform::SetFloatingPointControl(hostMode);
    f.Render();
    const unsigned int after = RPlatform::GetFloatingPointControl();
    // The thread's own mode is put back before the checks, so the rest of the test run is not
    // affected.
    RPlatform::SetFloatingPointControl(saved);
    EXPECT_EQ(f.plugin->blockControl & 0x8040u, 0x8040u);
    EXPECT_EQ(after, hostMode);
}

TEST(RAudioPluginAAXAdapterTest, CallbackProcessesEveryInstanceItCarries)
{
    RAdapterFixture first, second;
    RAAXAlgorithmContext empty{};
    // A null entry and a context without private data stand between the two instances; the
    // callback has to pass over them and still reach the last one.
    RAAXAlgorithmContext* contexts[] = {&first.context, nullptr, &empty, &second.context};
    // 7 differs from the 0.25 at the inputs, so it remains only where no block was rendered.
    for (auto* f : {&first, &second})
        f->outputs[0].assign(64, 7.0f);
    RAAXProcessCallback(contexts, contexts + 4);
    // The test plug-in passes its input through: the host's 7s are gone from both instances.
    EXPECT_NE(first.outputs[0][10], 7.0f);
    EXPECT_NE(second.outputs[0][10], 7.0f);
    // An empty range, which must do nothing.
    RAAXProcessCallback(nullptr, nullptr);
}

TEST(RAudioPluginAAXAdapterTest, NotificationsForOfflineTrackNameAndProjectPath)
{
    RAdapterFixture f;
    // The notifications that carry text hand over a pointer to an AAX_IString, so the test passes
    // one of its own.
    struct RHostString : AAX_IString
    {
        explicit RHostString(const char* text) : text(text) {}
        const char* Get() const override { return text; }
        const char* text;
    };
    EXPECT_EQ(f.adapter->NotificationReceived(AAX_eNotificationEvent_EnteringOfflineMode, nullptr, 0), AAX_SUCCESS);
    EXPECT_NE(f.plugin->processingFlags & RAudioPlugin::kOffline, 0);
    f.adapter->NotificationReceived(AAX_eNotificationEvent_ExitingOfflineMode, nullptr, 0);
    EXPECT_EQ(f.plugin->processingFlags & RAudioPlugin::kOffline, 0);

    RHostString first("Lead Vocal");
    // The size given with the data does not matter for the text: the calls below pass 0 for the
    // same kind of object.
    f.adapter->NotificationReceived(AAX_eNotificationEvent_TrackNameChanged, &first, sizeof(first));
    EXPECT_EQ(f.adapter->GetTrackName(), "Lead Vocal");
    RHostString sameInOtherCase("LEAD VOCAL");
    // Names are compared without regard to case, so a name that differs only in case counts as
    // unchanged and the stored spelling stays.
    f.adapter->NotificationReceived(AAX_eNotificationEvent_TrackNameChanged, &sameInOtherCase, 0);
    EXPECT_EQ(f.adapter->GetTrackName(), "Lead Vocal");
    RHostString path("/sessions/song");
    f.adapter->NotificationReceived(AAX_eNotificationEvent_SessionPathChanged, &path, 0);
    EXPECT_EQ(f.adapter->GetProjectPath(), "/sessions/song");
    // Missing data and an unknown event are both answered with success, not with an error.
    EXPECT_EQ(f.adapter->NotificationReceived(AAX_eNotificationEvent_TrackNameChanged, nullptr, 0), AAX_SUCCESS);
    EXPECT_EQ(f.adapter->NotificationReceived(AAXFourCC("what"), nullptr, 0), AAX_SUCCESS);
}
