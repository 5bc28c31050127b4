/*
 * Registers a plug-in of a chosen shape with a recording host and compares what the description
 * told that host with literal expectations. A test fills an RShape; RRegistration publishes it in
 * nextShape, installs the factory and the trace report, and runs the registration, during which
 * the factory builds a plug-in that reads the shape back. The tests then inspect the host's
 * records. Shape, failure switch and traces are globals shared by all tests, so only one
 * RRegistration may be alive at a time.
 */
#include "aax/RAAXDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RAAXTestHost.h"
#include "aax/AAX_CEffectGUI.h"
#include "plugin/RTestPlugin.h"

using namespace RAAXTest;

namespace {

// The shape the description reads from the plug-in.
struct RShape
{
    int32_t minChannels = 1;
    int32_t maxChannels = 2;
    int32_t inputBuses = 1;
    int32_t outputBuses = 1;
    bool takesMIDI = false;
    bool sendsMIDI = false;
};

// The factory is a plain function that receives just the creation context, so the shape has to
// reach it through a global. It keeps its value after a registration ends and is overwritten by
// the next one.
RShape nextShape;
bool failCreation = false;

class RShapedPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RShapedPlugin(const RPluginCreationContext& context) : RTestPlugin(&context)
    {
        // Set in the constructor, so the option is already in place when InitializePlugin runs;
        // the other shape values follow there.
        if (nextShape.takesMIDI)
            settingsOptions |= kTakesMIDI;
    }
    void InitializePlugin() override
    {
        // The base class goes first, so that whatever it sets for channels, buses and MIDI output
        // is replaced by the shape and not the other way round.
        RTestPlugin::InitializePlugin();
        minimumChannelCount = nextShape.minChannels;
        // The shape's maximum travels as the default channel count: 8 here is what the last test
        // reads back as info.maxChannels.
        defaultChannelCount = nextShape.maxChannels;
        SetBusCounts(nextShape.inputBuses, nextShape.outputBuses);
        midiOutput = nextShape.sendsMIDI;
    }
};

RAudioPlugin* CreateShapedPlugin(const RPluginCreationContext& context)
{
    if (failCreation)
        throw std::runtime_error("no product here");
    return new RShapedPlugin(context);
}

// Global because the report callback is a lambda without captures. Each text is copied into a
// string, so it may be compared after the call that reported it has returned.
std::vector<std::string> traces;

struct RRegistration
{
    explicit RRegistration(const RShape& shape, std::function<void(RAAXTestHost&)> prepare = {})
    {
        nextShape = shape;
        SetAAXPluginFactory(&CreateShapedPlugin);
        traces.clear();
        previous = SetAAXTraceReport([](const char* text) { traces.emplace_back(text); });
        // Runs after the factory is installed and before the registration, so a test can still
        // replace the factory or make the host fail.
        if (prepare)
            prepare(host);
        result = AAXRegisterPlugin(&host, &DescribeAAXEffects);
    }
    // Cleans up even when a failed ASSERT leaves the test early, so a removed factory or a forced
    // failure does not leak into the next test.
    ~RRegistration()
    {
        SetAAXTraceReport(previous);
        SetAAXPluginFactory(nullptr);
        failCreation = false;
    }
    RAAXTestHost host;
    ACFRESULT result = 0;
    AAXTraceReport previous = nullptr;
};

// Properties of one configuration, in the order they must be added.
std::vector<std::pair<uint32_t, int32_t>> ExpectedProperties(uint32_t inFormat, uint32_t outFormat, uint32_t offset)
{
    // The offset moves two of the values together: offset 1 gives 0x4361446A for property 13 and
    // 0x3B193C12 for property 14. Property 13 is at index 5, which the failure test relies on.
    return {{11, 0x43614469},
            {12, 0x4361446D},
            {60, 1},
            {51, static_cast<int32_t>(inFormat)},
            {52, static_cast<int32_t>(outFormat)},
            {13, static_cast<int32_t>(0x43614469u + offset)},
            {14, static_cast<int32_t>(0x3B193C11u + offset)},
            {304, 1},
            {308, 1}};
}

// The numbers skip 1, 5 and 6, which belong to the side-chain and the two MIDI nodes; a field
// keeps its number when optional ones are absent.
const std::vector<std::string> kPlainFields = {"AudioIn 0", "AudioOut 2", "BufferLength 3", "DataInPort 4 4 1",
                                               "PrivateData 7 8 0"};

}  // namespace

TEST(RAAXDescriptionTest, ChannelRangesRegisterTheirConfigurationsWithIdentifiers)
{
    struct Expected
    {
        uint32_t in, out, offset;
    };
    struct Case
    {
        int32_t minChannels, maxChannels;
        std::vector<Expected> configurations;
    };
    // Up to 8 channels the offset equals out * (out - 1) / 2 + in - 1: mono to stereo gives 1 + 1
    // - 1 = 1, and 8 to 8 gives 28 + 8 - 1 = 35. Entries are compared by index, so their order
    // matters.
    const std::vector<Expected> upTo8 = {{0x1, 0x1, 0},          {0x1, 0x10002, 1},     {0x10002, 0x10002, 2},
                                         {0x20003, 0x20003, 5},  {0x40004, 0x40004, 9}, {0x50005, 0x50005, 14},
                                         {0x60006, 0x60006, 20}, {0xB0007, 0xB0007, 27}, {0xC0008, 0xC0008, 35}};
    std::vector<Expected> upTo64 = upTo8;
    // These three formats share offset 36 and are told apart by their format properties. 0xE0004
    // has 4 channels, yet it is expected only where the range reaches 64, not for 3 to 4.
    upTo64.insert(upTo64.end(), {{0xE0004, 0xE0004, 36}, {0x120009, 0x120009, 36}, {0x130010, 0x130010, 36}});
    // A minimum of 2 drops mono to mono but keeps mono to stereo, so the output side decides. The
    // range 1 to 0 is empty: registration still succeeds and names the effect, without components.
    const Case cases[] = {
        {1, 2, {{0x1, 0x1, 0}, {0x1, 0x10002, 1}, {0x10002, 0x10002, 2}}},
        {2, 2, {{0x1, 0x10002, 1}, {0x10002, 0x10002, 2}}},
        {1, 0, {}},
        {1, 64, upTo64},
        {1, 8, upTo8},
        {3, 4, {{0x20003, 0x20003, 5}, {0x40004, 0x40004, 9}}},
        {9, 64, {{0xE0004, 0xE0004, 36}, {0x120009, 0x120009, 36}, {0x130010, 0x130010, 36}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channels " << c.minChannels << " to " << c.maxChannels);
        RShape shape;
        shape.minChannels = c.minChannels;
        shape.maxChannels = c.maxChannels;
        RRegistration registration(shape);
        ASSERT_EQ(registration.result, ACF_OK);
        const RAAXTestHost& host = registration.host;
        EXPECT_EQ(host.effectID, "Cadmira");
        EXPECT_EQ(host.effect.name, "Cadmira");
        EXPECT_EQ(host.manufacturer, "Parvane");
        EXPECT_EQ(host.packageNames, std::vector<std::string>{"Cadmira"});
        EXPECT_EQ(host.packageVersion, 66048u);
        ASSERT_EQ(host.effect.procedures.size(), 2u);
        EXPECT_EQ(host.effect.procedures[0].first, 0u);
        EXPECT_EQ(host.effect.procedures[1].first, 1u);
        const auto added = host.effect.Added();
        // Must stop the test on a mismatch, since the loop below indexes the expected list by the
        // recorded count.
        ASSERT_EQ(added.size(), c.configurations.size());
        for (size_t i = 0; i < added.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "component " << i);
            const Expected& e = c.configurations[i];
            EXPECT_EQ(added[i]->fields, kPlainFields);
            EXPECT_EQ(added[i]->properties, ExpectedProperties(e.in, e.out, e.offset));
            EXPECT_EQ(added[i]->process, &RAAXProcessCallback);
        }
    }
}

TEST(RAAXDescriptionTest, BusesAndMIDIAddTheirFieldsInOrder)
{
    struct Case
    {
        int32_t inputBuses, outputBuses;
        bool takesMIDI, sendsMIDI;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {1, 1, false, false, kPlainFields},
        {2, 3, true, true,
         {"AudioIn 0", "SideChainIn 1", "AudioOut 2", "AuxOutputStem 0 10002 Output 2",
          "AuxOutputStem 0 10002 Output 3", "BufferLength 3", "DataInPort 4 4 1", "PrivateData 7 8 0",
          "MIDINode 5 0 Cadmira ffff", "MIDINode 6 1 Cadmira Out ffff"}},
        {1, 1, false, true,
         {"AudioIn 0", "AudioOut 2", "BufferLength 3", "DataInPort 4 4 1", "PrivateData 7 8 0",
          "MIDINode 6 1 Cadmira Out ffff"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputBuses << " in, " << c.outputBuses << " out, MIDI " << c.takesMIDI
                                        << c.sendsMIDI);
        RShape shape;
        shape.inputBuses = c.inputBuses;
        shape.outputBuses = c.outputBuses;
        shape.takesMIDI = c.takesMIDI;
        shape.sendsMIDI = c.sendsMIDI;
        RRegistration registration(shape);
        const auto added = registration.host.effect.Added();
        // The default range of 1 to 2 channels yields three configurations, and buses and MIDI add
        // the same fields to each.
        ASSERT_EQ(added.size(), 3u);
        for (const RRecordedComponent* component : added)
            EXPECT_EQ(component->fields, c.fields);
    }
}

TEST(RAAXDescriptionTest, FailuresOfTheHostAndOfTheProduct)
{
    // No effect descriptor: nothing registered.
    {
        RRegistration registration(RShape{}, [](RAAXTestHost& host) { host.giveNoDescriptor = true; });
        EXPECT_EQ(registration.result, ACF_E_UNEXPECTED);
        EXPECT_TRUE(registration.host.effectID.empty());
        // Called directly to see the description's own error code, which the registration above
        // turns into ACF_E_UNEXPECTED.
        EXPECT_EQ(DescribeAAXEffects(registration.host.GetCollection()), AAX_ERROR_NULL_OBJECT);
    }
    // A component the host cannot make is skipped; the others are still added.
    {
        RRegistration registration(RShape{}, [](RAAXTestHost& host) { host.refuseComponentAt = 1; });
        EXPECT_EQ(registration.result, ACF_OK);
        const auto added = registration.host.effect.Added();
        ASSERT_EQ(added.size(), 2u);
        EXPECT_EQ(added[0]->properties[5].second, 0x43614469);
        // The refused component was mono to stereo, with offset 1. The next one keeps offset 2, so
        // identifiers come from the configuration and not from a running count of added
        // components.
        EXPECT_EQ(added[1]->properties[5].second, 0x43614469 + 2);
    }
    // No product plug-in: the registration reports the failure and registers nothing.
    {
        RRegistration registration(RShape{}, [](RAAXTestHost&) { failCreation = true; });
        EXPECT_EQ(registration.result, ACF_E_UNEXPECTED);
        EXPECT_EQ(traces, std::vector<std::string>{"AAXRegisterPlugin exception caught: no product here"});
        EXPECT_TRUE(registration.host.effectID.empty());
    }
    {
        RRegistration registration(RShape{}, [](RAAXTestHost&) { SetAAXPluginFactory(nullptr); });
        EXPECT_EQ(registration.result, ACF_E_UNEXPECTED);
        EXPECT_EQ(traces, std::vector<std::string>{"AAXRegisterPlugin exception caught: No plug-in could be created."});
    }
}

TEST(RAAXDescriptionTest, PluginInformationAndInstanceCreation)
{
    RShape shape;
    shape.inputBuses = 2;
    shape.outputBuses = 3;
    shape.maxChannels = 8;
    shape.takesMIDI = true;
    // Has to outlive the calls below: its destructor removes the factory that the creation
    // procedures use.
    RRegistration registration(shape);
    RPluginInformation info;
    RAAXGetPluginInformation("Cadmira", "", info);
    EXPECT_EQ(info.inputBusCount, 2);
    EXPECT_EQ(info.outputBusCount, 3);
    EXPECT_EQ(info.minChannels, 1);
    EXPECT_EQ(info.maxChannels, 8);
    EXPECT_TRUE(info.acceptsMIDI);
    EXPECT_FALSE(info.sendsMIDI);

    // The effect's procedure 0 makes an effect-parameters object, procedure 1 its GUI object.
    void* made = registration.host.effect.procedures[0].second();
    ASSERT_NE(made, nullptr);
    // A cast from void* adjusts no address, so it must name the very type the procedure converted
    // from.
    delete static_cast<AAX_CEffectParameters*>(made);
    void* gui = registration.host.effect.procedures[1].second();
    ASSERT_NE(gui, nullptr);
    delete static_cast<AAX_CEffectGUI*>(gui);

    failCreation = true;
    // An exception from the factory must end inside the procedure and reach the host as a null
    // object.
    EXPECT_EQ(registration.host.effect.procedures[0].second(), nullptr);
}
