// The VST 3 binding driven through its interfaces by our own test host: factory and class
// records, faces, buses and arrangements, state through an IBStream, the host parameter list,
// values and texts, and the block call with its parameter queues, transport, MIDI in and out.

#include "vst3/RAudioPluginVST3Adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RVST3TestHost.h"
#include "core/RException.h"
#include "dsp/generator/RSignalGenerator.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "modules/modulation/RTremoloPlugin.h"
#include "platform/RModuleFile.h"
#include "platform/RPlatformThread.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/ROwnerThreadRunner.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RMessageCapture.h"
#include "support/RWorkerWait.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;
// One of the product's listed parameters: the tests below need one that the state keeps.
constexpr ParamID kListedParameter = 19;

// A plug-in with a chosen number of buses; it passes audio through, or throws a foreign
// exception from its block when asked.
class RBusPlugin : public RAudioPlugin
{
public:
    void PrepareModulation(int32_t samples) override
    {
        blockControl = RPlatform::GetFloatingPointControl();
        if (throwInBlock)
            throw std::runtime_error("broken modulation");
        RAudioPlugin::PrepareModulation(samples);
    }
    RBusPlugin(int32_t inputs, int32_t outputs)
    {
        SetPluginName("Buses", RString());
        SetBusCounts(inputs, outputs);
        controllerCount = 0;
        settingsOptions |= kTakesMIDI;
    }
    bool throwInBlock = false;
    unsigned int blockControl = 0;  // the thread's floating-point mode during the last block
};

// Holds one instance's reference and releases it at the end.
struct RInstance : RInstanceReference
{
    explicit RInstance(FUnknown* object) : RInstanceReference(object) {}
    explicit RInstance(std::unique_ptr<RAudioPlugin> plugin)
        : RInstanceReference(static_cast<IAudioProcessor*>(new RAudioPluginVST3Adapter(std::move(plugin))))
    {
    }

    // The host's order: initialize, set-up, activation, processing on. The state a host would
    // restore can be made in between (`restore`).
    void Start(double rate = 48000.0, const std::function<void()>& restore = {})
    {
        ASSERT_EQ(Component()->initialize(&application), kResultOk);
        if (restore)
            restore();
        ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
        ASSERT_EQ(Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(Component()->setActive(1), kResultOk);
        ASSERT_EQ(Processor()->setProcessing(1), kResultOk);
    }
};

RInstance MakeProduct()
{
    return RInstance(CreateInstance(kProductName, ""));
}

// One stereo in, stereo out block with the given host objects.
struct RBlockData
{
    RBlockData()
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
        data = ProcessData{kRealtime, kSample32, kBlock, 1, 1, &inBus, &outBus, &changes, nullptr, &events,
                           &outEvents, nullptr};
    }
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges changes;
    RTestEventList events, outEvents;
    ProcessData data;
};

}  // namespace

TEST(VST3Factory, RecordsAndOneSharedFactory)
{
    IPluginFactory* factory = GetFactory();
    IPluginFactory* again = GetFactory();
    EXPECT_EQ(factory, again);
    // Two references now: the second release leaves it at one, the third frees it.
    EXPECT_EQ(again->release(), 1u);

    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Parvane");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    auto* factory2 = Query<IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
    EXPECT_EQ(std::memcmp(classInfo.cid, "iDaCpaorCaDmCaDm", 16), 0);
    EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Cadmira");
    EXPECT_STREQ(classInfo.subCategories, "Fx");
    EXPECT_STREQ(classInfo.vendor, "");
    EXPECT_STREQ(classInfo.version, "1.2");
    EXPECT_STREQ(classInfo.sdkVersion, "VST 3.6.5");
    EXPECT_EQ(factory2->getClassInfo2(1, &classInfo), kInvalidArgument);
    factory2->release();

    void* object = nullptr;
    EXPECT_EQ(factory->createInstance("not our class id", IComponent::iid.Data(), &object), kInvalidArgument);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(factory->createInstance(kClassId, IComponent::iid.Data(), &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(VST3Adapter, FacesOfOneObjectAndItsIdentity)
{
    RInstance instance = MakeProduct();
    ASSERT_NE(instance.object, nullptr);
    EXPECT_EQ(Query<IConnectionPoint>(instance.object), nullptr);
    auto* component = Query<IComponent>(instance.object);
    auto* controller = Query<IEditController>(instance.object);
    auto* processor = Query<IAudioProcessor>(instance.object);
    ASSERT_TRUE(component && controller && processor);
    // Asked back from any face, FUnknown is the same object; one count for all faces.
    EXPECT_EQ(Query<FUnknown>(controller), Query<FUnknown>(processor));
    for (FUnknown* face : {static_cast<FUnknown*>(component), static_cast<FUnknown*>(controller),
                           static_cast<FUnknown*>(processor)})
        face->release();
    EXPECT_EQ(instance.object->addRef(), 4u);  // the creation reference and the two FUnknowns
    instance.object->release();
    instance.object->release();
    instance.object->release();
    for (auto iid : {IMidiMapping::iid, IInfoListener::iid, IUnitInfo::iid, IEditController2::iid, IPluginBase::iid})
    {
        void* face = nullptr;
        ASSERT_EQ(instance.object->queryInterface(iid.Data(), &face), kResultOk);
        static_cast<FUnknown*>(face)->release();
    }
    EXPECT_STREQ(RAudioPluginVST3Adapter::isA(), "RAudioPluginVST3Adapter");
    EXPECT_TRUE(RAudioPluginVST3Adapter::isTypeOf("ComponentBase", true));
    EXPECT_FALSE(RAudioPluginVST3Adapter::isTypeOf("ComponentBase", false));
    EXPECT_FALSE(RAudioPluginVST3Adapter::isTypeOf(nullptr, true));
}

TEST(VST3Adapter, ACreationThatThrowsGivesNoInstance)
{
    struct RFailingPlugin : RAudioPlugin
    {
        void CreateParameters() override { throw RException("no parameters today"); }
    };
    RTest::RMessageCapture messages;
    EXPECT_THROW(RAudioPluginVST3Adapter(std::make_unique<RFailingPlugin>()), RException);
}

TEST(VST3Adapter, BusesAndArrangements)
{
    RInstance instance(std::make_unique<RBusPlugin>(3, 1));
    instance.Start();
    IComponent* component = instance.Component();
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 3);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(component->getBusCount(7, kInput), 0);
    const int32_t kinds[] = {kMain, kAux, kMain};
    for (int32_t i = 0; i < 3; ++i)
    {
        BusInfo info{};
        ASSERT_EQ(component->getBusInfo(kAudio, kInput, i, info), kResultOk);
        EXPECT_EQ(info.busType, kinds[i]) << i;
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.flags, kDefaultActive);
    }
    BusInfo midi{};
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, midi), kResultOk);
    EXPECT_EQ(Narrow(midi.name), "Midi In");
    EXPECT_EQ(midi.channelCount, 16);
    EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, midi), kResultFalse);

    struct RCase
    {
        std::vector<SpeakerArrangement> in, out;
        tresult expected;
    };
    const RCase cases[] = {
        {{3, 3, 3}, {3}, kResultTrue},
        {{0, 3, 3}, {3}, kResultFalse},  // a bus without channels
        {{7, 3, 3}, {3}, kResultFalse},  // more than its two channels
        {{3, 3, 3}, {7}, kResultFalse},
        {{3}, {3}, kResultFalse},        // one arrangement for three buses
        {{3, 3, 3, 3}, {3}, kResultFalse},
        {{1, 1, 3}, {1}, kResultTrue},   // each bus its own
        {{3, 3, 3}, {}, kResultFalse},   // refused: the buses stay as they were
    };
    for (const RCase& c : cases)
    {
        auto in = c.in, out = c.out;
        EXPECT_EQ(instance.Processor()->setBusArrangements(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                                           static_cast<int32_t>(out.size())),
                  c.expected);
    }
    // The last accepted layout, bus by bus.
    const SpeakerArrangement held[] = {1, 1, 3};
    for (int32_t i = 0; i < 3; ++i)
    {
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(instance.Processor()->getBusArrangement(kInput, i, arrangement), kResultTrue);
        EXPECT_EQ(arrangement, held[i]) << i;
    }
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(instance.Processor()->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, 1u);
    EXPECT_EQ(instance.Processor()->getBusArrangement(kOutput, 3, arrangement), kResultFalse);
}

TEST(VST3Adapter, StateRoundTripThroughAStream)
{
    RInstance first = MakeProduct();
    first.Start();
    // Bypass the plug-in and move a module's parameter so that the state is not the default one.
    RBlockData block;
    block.changes.Add(RAudioPluginVST3Adapter::kBypassId, {{0, 1.0}});
    block.changes.Add(kListedParameter, {{0, 0.75}});
    first.Processor()->process(block.data);

    // A host stream that takes 7 bytes a call still receives the whole state.
    RTestStream saved;
    saved.writeLimit = 7;
    ASSERT_EQ(first.Component()->getState(&saved), kResultOk);
    EXPECT_GT(saved.writeCalls, 1);

    RInstance second = MakeProduct();
    second.Start();
    ASSERT_EQ(second.Controller()->setState(&saved), kResultOk);
    EXPECT_EQ(second.Controller()->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 1.0);
    EXPECT_NEAR(second.Controller()->getParamNormalized(kListedParameter), 0.75, 1e-9);
    RTestStream again;
    ASSERT_EQ(second.Component()->getState(&again), kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);

    // A stream that stops taking bytes is a failed save, not a short state.
    RTestStream full;
    full.full = true;
    EXPECT_EQ(first.Component()->getState(&full), kInternalError);
    // Bytes that hold no state are refused and the plug-in keeps its own.
    RTest::RMessageCapture messages;
    RTestStream junk;
    junk.bytes.assign(100, 0x5A);
    EXPECT_EQ(second.Component()->setState(&junk), kInternalError);
    EXPECT_EQ(second.Controller()->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 1.0);
    EXPECT_EQ(second.Component()->setState(nullptr), kInvalidArgument);
}

TEST(VST3Adapter, ParameterListOfAnEffectAndAnInstrument)
{
    RInstance effect = MakeProduct();
    effect.Start();
    RAudioPluginVST3Adapter& adapter = effect.Adapter();
    const int32_t n = adapter.GetPluginParameterRecordCount();
    ASSERT_EQ(n, effect.Plugin().GetAutomatableParameterCount());
    ASSERT_EQ(adapter.getParameterCount(), n + 132);
    ParameterInfo info{};
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(adapter.getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
        EXPECT_EQ(RString(info.title).ToUTF8String(), effect.Plugin().GetHostParameterName(i, true).ToUTF8String());
    }
    ASSERT_EQ(adapter.getParameterInfo(n, info), kResultOk);
    EXPECT_EQ(info.id, 32767u);
    EXPECT_EQ(Narrow(info.title), "Bypass");
    EXPECT_EQ(info.flags, 65537);
    EXPECT_EQ(info.stepCount, 1);
    ASSERT_EQ(adapter.getParameterInfo(n + 1 + 7, info), kResultOk);
    EXPECT_EQ(info.id, 10007u);
    EXPECT_EQ(Narrow(info.title), "MIDI CC 7");
    EXPECT_EQ(info.flags, 0);
    ASSERT_EQ(adapter.getParameterInfo(n + 130, info), kResultOk);
    EXPECT_EQ(info.id, 10129u);
    // The program list's parameter comes last, flagged as the list's program change.
    ASSERT_EQ(adapter.getParameterInfo(n + 131, info), kResultOk);
    EXPECT_EQ(info.id, 32766u);
    EXPECT_EQ(Narrow(info.title), "Program");
    EXPECT_EQ(info.flags, ParameterInfo::kIsProgramChange | ParameterInfo::kIsList);
    EXPECT_EQ(info.stepCount, 127);
    EXPECT_EQ(info.unitId, kRootUnitId);
    UnitInfo unit{};
    ASSERT_EQ(adapter.getUnitInfo(0, unit), kResultOk);
    ProgramListInfo list{};
    ASSERT_EQ(adapter.getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(unit.programListId, list.id);
    EXPECT_EQ(list.programCount, info.stepCount + 1);
    EXPECT_EQ(adapter.getParameterInfo(n + 132, info), kInvalidArgument);

    RInstance instrument(std::make_unique<RBusPlugin>(0, 1));
    instrument.Start();
    RAudioPluginVST3Adapter& synth = instrument.Adapter();
    const int32_t m = synth.GetPluginParameterRecordCount();
    ASSERT_EQ(synth.getParameterCount(), m + 2 + 2080);
    ASSERT_EQ(synth.getParameterInfo(m + 1, info), kResultOk);
    EXPECT_EQ(info.id, 10000u);
    EXPECT_EQ(Narrow(info.title), "MIDI CC 0 channel 1");
    ASSERT_EQ(synth.getParameterInfo(m + 2080, info), kResultOk);
    EXPECT_EQ(info.id, 12079u);

    struct RCase
    {
        int16_t channel, controller;
        tresult result;
        ParamID effectId, instrumentId;
    };
    const RCase cases[] = {{3, 7, kResultTrue, 10007, 10397}, {0, 129, kResultTrue, 10129, 10129},
                           {15, 0, kResultTrue, 10000, 11950}, {0, 130, kResultFalse, 0, 0},
                           {16, 1, kResultFalse, 0, 0},        {-1, 1, kResultFalse, 0, 0},
                           {0, -1, kResultFalse, 0, 0}};
    for (const RCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.controller);
        ParamID id = 0;
        ASSERT_EQ(adapter.getMidiControllerAssignment(0, c.channel, c.controller, id), c.result);
        if (c.result == kResultTrue)
        {
            EXPECT_EQ(id, c.effectId);
        }
        ASSERT_EQ(synth.getMidiControllerAssignment(0, c.channel, c.controller, id), c.result);
        if (c.result == kResultTrue)
        {
            EXPECT_EQ(id, c.instrumentId);
        }
    }
}

TEST(VST3Adapter, PendingValuesAndTexts)
{
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    EXPECT_EQ(controller->setParamNormalized(kListedParameter, 0.25), kResultTrue);
    EXPECT_EQ(controller->setParamNormalized(kListedParameter, 0.5), kResultTrue);  // one record per id
    EXPECT_EQ(controller->getParamNormalized(kListedParameter), 0.5);
    EXPECT_EQ(controller->setParamNormalized(20000, 0.5), kInvalidArgument);
    // A block that does not carry the value leaves it pending; the one that carries it makes the
    // plug-in's value the answer again.
    RBlockData block;
    block.data.numInputs = block.data.numOutputs = 0;
    instance.Processor()->process(block.data);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 1);
    RBlockData carrying;
    carrying.data.numInputs = carrying.data.numOutputs = 0;
    carrying.changes.Add(kListedParameter, {{0, 0.5}});
    instance.Processor()->process(carrying.data);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_EQ(controller->getParamNormalized(kListedParameter),
              instance.Plugin().GetHostParameter(kListedParameter)->parameter->GetNormalizedValue());

    String128 text{};
    // Bypass answers the text of the value asked, as the processor takes it, whatever its state.
    ASSERT_EQ(controller->getParamStringByValue(32767, 1.0, text), kResultOk);
    EXPECT_EQ(Narrow(text), "On");
    ASSERT_EQ(controller->getParamStringByValue(32767, 0.5, text), kResultOk);
    EXPECT_EQ(Narrow(text), "Off");
    ASSERT_EQ(controller->getParamStringByValue(10003, 0.5, text), kResultOk);
    EXPECT_EQ(Narrow(text), "0.5000");
    ASSERT_EQ(controller->getParamStringByValue(10003, 1e-7, text), kResultOk);
    EXPECT_EQ(Narrow(text), "0.0000");
    EXPECT_EQ(controller->getParamNormalized(10003), 0.0);

    // A plug-in parameter's text comes from the parameter; parsing it back gives its value.
    RParameter* parameter = instance.Plugin().GetHostParameter(kListedParameter)->parameter;
    ASSERT_EQ(controller->getParamStringByValue(kListedParameter, 0.3, text), kResultOk);
    EXPECT_EQ(RString(text).ToUTF8String(), parameter->GetValueTextOf(0.3).ToUTF8String());
    ParamValue parsed = -1.0;
    ASSERT_EQ(controller->getParamValueByString(kListedParameter, text, parsed), kResultOk);
    EXPECT_NEAR(parsed, parameter->ParseNormalizedValue(RString(text)), 1e-12);
    // The bypass parses its own texts.
    for (auto [shown, value] : {std::pair{u"On", 1.0}, {u"off", 0.0}, {u"1", 1.0}, {u"Maybe", 0.0}}) {
        std::u16string copy = shown;
        ASSERT_EQ(controller->getParamValueByString(32767, copy.data(), parsed), kResultOk);
        EXPECT_EQ(parsed, value);
    }
    EXPECT_EQ(controller->normalizedParamToPlain(3, 0.3), 0.3);

    String128 name{};
    ASSERT_EQ(instance.Adapter().getProgramName(32766, 7, name), kResultOk);
    EXPECT_EQ(Narrow(name), "7");
    EXPECT_EQ(instance.Adapter().getProgramName(1, 7, name), kResultFalse);
}

TEST(VST3Adapter, ATextOutsideARangeParsesToItsEnd)
{
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    const int32_t n = instance.Adapter().GetPluginParameterRecordCount();
    ASSERT_GT(n, 100);
    auto parse = [&](ParamID id, const char* text) {
        std::u16string wide(text, text + std::strlen(text));
        ParamValue value = -7.0;
        EXPECT_EQ(controller->getParamValueByString(id, wide.data(), value), kResultOk);
        return value;
    };
    // Below and above every plug-in parameter's range, in plain numbers and with units.
    int32_t clamped = 0;
    for (int32_t id = 0; id < n; ++id) {
        SCOPED_TRACE(testing::Message() << id << " " << instance.Plugin().GetHostParameterName(id, true).ToUTF8String());
        for (const char* text : {"-1e12", "1e12", "-150", "150", "-1000 dB", "99999 Hz", "-100%", "500%", "nan"}) {
            const ParamValue value = parse(static_cast<ParamID>(id), text);
            EXPECT_GE(value, 0.0) << text;
            EXPECT_LE(value, 1.0) << text;
        }
        clamped += parse(static_cast<ParamID>(id), "-1e12") == 0.0 && parse(static_cast<ParamID>(id), "1e12") == 1.0;
    }
    // Most ranges are numbers: their ends are what the texts beyond them give.
    EXPECT_GT(clamped, n / 2);
    // The command line's values: In at -6 and Gain at 150 %.
    EXPECT_EQ(parse(17, "-6"), 0.0);
    EXPECT_EQ(parse(23, "150"), 1.0);
}

TEST(VST3Adapter, AValueBeyondTheRangeIsItsEndAndOneThatIsNoNumberChangesNothing)
{
    // Values hosts send: past either end (a lane scaled wrong, a knob dragged far) and not a
    // number. On the controller and in a block's points alike, a value past an end is that end,
    // and one that is no number is ignored: every id keeps the value it had.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kKept = -1.0;
    const std::pair<double, double> cases[] = {{nan, kKept}, {-nan, kKept}, {inf, 1.0},
                                               {-inf, 0.0},  {-1.0, 0.0},   {2.0, 1.0},
                                               {1e300, 1.0}, {-1e300, 0.0}, {0.25, 0.25}};
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    std::vector<ParamID> ids;
    for (int32_t id = 0; id < instance.Adapter().GetPluginParameterRecordCount(); ++id)
        ids.push_back(static_cast<ParamID>(id));
    ids.push_back(RAudioPluginVST3Adapter::kBypassId);
    ids.push_back(RAudioPluginVST3Adapter::kProgramChangeId);
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        for (ParamID id : ids) {
            SCOPED_TRACE(id);
            ASSERT_EQ(controller->setParamNormalized(id, 0.5), kResultTrue);
            EXPECT_EQ(controller->setParamNormalized(id, value),
                      expected == kKept ? kInvalidArgument : kResultTrue);
            EXPECT_EQ(controller->getParamNormalized(id), expected == kKept ? 0.5 : expected);
        }
        // The value the plug-in was given last, and the bypass on, take the block's points.
        RBlockData set, point;
        set.changes.Add(kListedParameter, {{0, 0.5}});
        set.changes.Add(RAudioPluginVST3Adapter::kBypassId, {{0, 1.0}});
        instance.Processor()->process(set.data);
        point.changes.Add(kListedParameter, {{0, value}});
        point.changes.Add(RAudioPluginVST3Adapter::kBypassId, {{0, value}});
        point.changes.Add(RAudioPluginVST3Adapter::kProgramChangeId, {{0, value}});
        instance.Processor()->process(point.data);
        const double given =
            instance.Plugin().GetHostParameter(kListedParameter)->parameter->GetNormalizedValue();
        EXPECT_NEAR(given, expected == kKept ? 0.5 : expected, 1e-9);
        EXPECT_EQ(instance.Plugin().bypassOn, expected == kKept || expected > 0.5);
    }

    // A MIDI controller's point past an end is the end's controller value; no number, no event.
    RInstance midi(std::make_unique<RBusPlugin>(1, 1));
    midi.Start();
    RBlockData block;
    block.data.numInputs = block.data.numOutputs = 0;
    block.changes.Add(10000 + 7, {{0, 1e300}, {1, -inf}, {2, nan}, {3, 2.0}});
    midi.Processor()->process(block.data);
    RAudioPlugin& plugin = midi.Plugin();
    ASSERT_EQ(plugin.GetPendingEventCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(plugin.events[static_cast<size_t>(i)].message[2], i == 1 ? 0 : 127) << i;
}

TEST(VST3Adapter, ProcessAppliesQueuePointsAndMapsEventsAndTransport)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    instance.Start();
    RAudioPlugin& plugin = instance.Plugin();
    RBlockData block;
    // Only parameter changes and events: nothing is processed, so the scheduled MIDI stays.
    block.data.numInputs = block.data.numOutputs = 0;
    block.changes.Add(10000 + 7, {{0, 0.5}, {kBlock - 1, 1.0}});
    block.changes.Add(10129, {{10, 1.0}});
    auto note = [](uint16_t type, int32_t offset) {
        Event e{};
        e.type = type;
        e.sampleOffset = offset;
        return e;
    };
    Event on = note(Event::kNoteOnEvent, 3);
    on.noteOn = NoteOnEvent{2, 60, 0.0f, 1.0f, 0, -1};
    Event silentOn = note(Event::kNoteOnEvent, 4);
    silentOn.noteOn = NoteOnEvent{2, 61, 0.0f, 0.0f, 0, -1};
    Event off = note(Event::kNoteOffEvent, 5);
    off.noteOff = NoteOffEvent{1, 62, 0.5f, -1, 0.0f};
    Event pressure = note(Event::kPolyPressureEvent, 6);
    pressure.polyPressure = PolyPressureEvent{0, 63, 0.25f, -1};
    const uint8_t bytes[3] = {0xF8, 0x12, 0x34};
    Event data = note(Event::kDataEvent, 7);
    data.data = DataEvent{3, DataEvent::kMidiSysEx, bytes};
    for (const Event& e : {on, silentOn, off, pressure, data})
        block.events.events.push_back(e);
    instance.Processor()->process(block.data);

    struct RExpected
    {
        int32_t position;
        uint8_t bytes[4];
    };
    const RExpected expected[] = {
        {0, {0xB0, 7, 64, 1}},   {kBlock, {0xB0, 7, 127, 1}}, {10, {0xE0, 0x7F, 0x7F, 1}},
        {3, {0x92, 60, 127, 1}}, {4, {0x82, 61, 0, 1}},        {5, {0x81, 62, 64, 1}},
        {6, {0xA0, 63, 32, 1}},  {7, {0xF8, 0x12, 0x34, 0}},
    };
    ASSERT_EQ(plugin.GetPendingEventCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugin.events[static_cast<size_t>(i)].position, expected[i].position);
        EXPECT_EQ(std::memcmp(plugin.events[static_cast<size_t>(i)].message, expected[i].bytes, 4), 0);
    }
}

TEST(VST3Adapter, ProcessContextBecomesTheTransport)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    instance.Start();
    struct RCase
    {
        uint32_t state;
        double tempo, bar;
        int32_t numerator, denominator;
        double cycleStart, cycleEnd;
        double expectedTempo, expectedBar, expectedCycleStart;
        int32_t expectedDenominator;
    };
    using C = ProcessContext;
    const uint32_t all = C::kTempoValid | C::kTimeSigValid | C::kBarPositionValid | C::kCycleActive | C::kPlaying;
    const RCase cases[] = {
        {all, 1.0, 3.26, 4, 4, 8.0, 8.0, -1.0, 3.0, -1.0, 4},
        {all, 1.5, 3.26, 6, 8, 8.0, 16.0, 1.5, 3.5, 8.0, 8},
        {all, 120.0, 3.26, 7, 16, 0.0, 4.0, 120.0, 3.25, 0.0, 16},
        {all & ~C::kTimeSigValid, 120.0, 3.26, 6, 8, 0.0, 4.0, 120.0, 3.0, 0.0, 4},
        {all, 120.0, 3.26, 3, 1, 0.0, 4.0, 120.0, 3.0, 0.0, 1},
    };
    for (const RCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        ProcessContext context{};
        context.state = c.state;
        context.tempo = c.tempo;
        context.barPositionMusic = c.bar;
        context.timeSigNumerator = c.numerator;
        context.timeSigDenominator = c.denominator;
        context.cycleStartMusic = c.cycleStart;
        context.cycleEndMusic = c.cycleEnd;
        context.projectTimeSamples = 4800;
        RBlockData block;
        block.data.processContext = &context;
        block.data.numInputs = block.data.numOutputs = 0;
        instance.Processor()->process(block.data);
        const RHostTransport& t = instance.Adapter().transport;
        EXPECT_EQ(t.tempo, c.expectedTempo);
        EXPECT_EQ(t.barStart, c.expectedBar);
        EXPECT_EQ(t.cycleStart, c.expectedCycleStart);
        EXPECT_EQ(t.denominator, c.expectedDenominator);
        EXPECT_EQ(t.samplePosition, 4800);
        EXPECT_EQ(t.flags & RHostTransport::kPlaying, RHostTransport::kPlaying);
        EXPECT_EQ(t.songPosition, -1.0);
    }

    // Without a bar position the plug-in finds the bar itself: 6/8 bars last three quarters.
    for (auto [denominator, bar] : {std::pair{8, 9.0}, std::pair{4, 6.0}, std::pair{2, 0.0}})
    {
        ProcessContext context{};
        context.state = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
        context.projectTimeMusic = 10.5;
        context.timeSigNumerator = 6;
        context.timeSigDenominator = denominator;
        RBlockData block;
        block.data.processContext = &context;
        instance.Processor()->process(block.data);
        EXPECT_EQ(instance.Plugin().transport.barStart, bar) << "6/" << denominator;
    }
}

TEST(VST3Adapter, MIDIOutputStaysValidUntilTheNextBlock)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    instance.Start();
    RAudioPluginVST3Adapter& adapter = instance.Adapter();
    const uint8_t messages[][4] = {{0x93, 60, 127, 0}, {0x83, 60, 0, 0},   {0xB3, 7, 100, 0}, {0xE1, 0x10, 0x40, 0},
                                   {0xA2, 61, 90, 0},  {0xC4, 12, 0, 0},   {0xD5, 77, 0, 0},  {0xF2, 1, 2, 3}};
    for (const auto& m : messages)
        adapter.GenerateMIDIEvent(9, m);

    // A call without audio buses keeps them.
    RBlockData empty;
    empty.data.numInputs = empty.data.numOutputs = 0;
    instance.Processor()->process(empty.data);
    EXPECT_EQ(empty.outEvents.events.size(), 0u);
    EXPECT_EQ(adapter.GetQueuedEventCount(), 8);

    RBlockData block;
    instance.Processor()->process(block.data);
    const std::vector<Event>& out = block.outEvents.events;
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0].type, Event::kNoteOnEvent);
    EXPECT_EQ(out[0].noteOn.channel, 3);
    EXPECT_FLOAT_EQ(out[0].noteOn.velocity, 127 * 0.007874016f);
    EXPECT_EQ(out[0].noteOn.noteId, -1);
    EXPECT_EQ(out[1].type, Event::kNoteOffEvent);
    EXPECT_EQ(out[2].type, Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(out[2].midiCCOut.controlNumber, 7);
    EXPECT_EQ(out[2].midiCCOut.channel, 3);
    EXPECT_EQ(out[2].midiCCOut.value, 100);
    EXPECT_EQ(out[3].midiCCOut.controlNumber, kPitchBend);
    EXPECT_EQ(out[3].midiCCOut.value2, 0x40);
    EXPECT_EQ(out[4].type, Event::kPolyPressureEvent);
    EXPECT_EQ(out[4].polyPressure.pitch, 61);
    EXPECT_EQ(out[5].midiCCOut.controlNumber, kCtrlProgramChange);
    EXPECT_EQ(out[5].midiCCOut.value, 12);
    EXPECT_EQ(out[6].midiCCOut.controlNumber, kAfterTouch);
    EXPECT_EQ(out[6].midiCCOut.value, 77);
    ASSERT_EQ(out[7].type, Event::kDataEvent);
    EXPECT_EQ(out[7].data.size, 4u);
    EXPECT_EQ(out[7].sampleOffset, 9);
    // New events queued meanwhile do not move the bytes the host holds.
    const uint8_t other[4] = {0xF0, 0x7E, 0x7F, 0xF7};
    for (int i = 0; i < 10; ++i)
        adapter.GenerateMIDIEvent(0, other);
    EXPECT_EQ(std::memcmp(out[7].data.bytes, messages[7], 4), 0);

    // A host that never takes them: the queue stops at its capacity.
    for (int i = 0; i < RAudioPluginVST3Adapter::kOutputEventCapacity + 50; ++i)
        adapter.GenerateMIDIEvent(0, other);
    EXPECT_EQ(adapter.GetQueuedEventCount(), RAudioPluginVST3Adapter::kOutputEventCapacity);
}

TEST(VST3Adapter, AFailedBlockLeavesSilenceAndTheBlockPathAllocatesNothing)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    instance.Start();
    RBlockData block;
    for (int c = 0; c < 2; ++c)
        block.in[c].assign(kBlock, 0.5f);
    block.changes.Add(10001, {{0, 0.5}});
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.noteOn = NoteOnEvent{0, 60, 0.0f, 1.0f, 0, -1};
    block.events.events.push_back(on);
    const uint8_t cc[4] = {0xB0, 1, 2, 0};
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
    context.tempo = 100.0;
    block.data.processContext = &context;
    for (int i = 0; i < 3; ++i)
    {
        instance.Adapter().GenerateMIDIEvent(1, cc);
        block.outEvents.events.clear();
        instance.Processor()->process(block.data);
    }
    EXPECT_EQ(block.out[0][10], 0.5f);
    {
        RTest::RAllocationCounter counter;
        instance.Adapter().GenerateMIDIEvent(1, cc);
        block.outEvents.events.clear();
        instance.Processor()->process(block.data);
        EXPECT_EQ(counter.Allocations(), 0);
    }

    static_cast<RBusPlugin&>(instance.Plugin()).throwInBlock = true;
    for (int c = 0; c < 2; ++c)
        block.out[c].assign(kBlock, 7.0f);
    EXPECT_EQ(instance.Processor()->process(block.data), kResultOk);
    for (int c = 0; c < 2; ++c)
        for (float sample : block.out[c])
            ASSERT_EQ(sample, 0.0f);
    static_cast<RBusPlugin&>(instance.Plugin()).throwInBlock = false;
}

TEST(VST3Adapter, BlocksRunWithFlushToZeroAndGiveTheHostItsModeBackEvenWhenOneFails)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    instance.Start();
    RBlockData block;
    auto& plugin = static_cast<RBusPlugin&>(instance.Plugin());
    const unsigned int saved = RPlatform::GetFloatingPointControl();
    const unsigned int hostMode = saved & ~0x8040u;
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a failing block" : "a block");
        plugin.throwInBlock = failing;
        plugin.blockControl = 0;
        RPlatform::SetFloatingPointControl(hostMode);
        instance.Processor()->process(block.data);
        const unsigned int after = RPlatform::GetFloatingPointControl();
        RPlatform::SetFloatingPointControl(saved);
        EXPECT_EQ(plugin.blockControl & 0x8040u, 0x8040u);
        EXPECT_EQ(after, hostMode);
    }
    plugin.throwInBlock = false;
}

TEST(VST3Adapter, AutomationBypassAndLatencyReachTheHandler)
{
    RInstance instance = MakeProduct();
    instance.Start();
    RTestComponentHandler& handler = instance.handler;
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.references, 2u);
    RAudioPluginVST3Adapter& adapter = instance.Adapter();
    adapter.SendAutomation(kListedParameter, 0.5);
    adapter.EndTouch(kListedParameter);
    adapter.SendBypassAutomation(true);
    EXPECT_EQ(instance.Plugin().hostExchangeSuppression.load(), 0);
    adapter.ReportLatency(64);
    // The bypass report is a whole gesture too.
    const std::vector<std::string> expected = {"begin 19",     "perform 19 0.500000",    "end 19",   "begin 32767",
                                               "perform 32767 1.000000", "end 32767", "restart 8"};
    EXPECT_EQ(handler.calls, expected);

    // A host echo of the plug-in's own report is dropped while it reports.
    RTestAttributeList list;
    list.setString("channel name", u"Vocals");
    list.setInt("channel color", 0x112233);
    EXPECT_EQ(instance.Adapter().setChannelContextInfos(&list), kResultOk);
    EXPECT_EQ(adapter.trackName.ToUTF8String(), "Vocals");
    EXPECT_EQ(adapter.trackColour, 0x112233);
    EXPECT_EQ(instance.Adapter().setChannelContextInfos(nullptr), kResultFalse);
    EXPECT_EQ(adapter.hostDescription[0].ToUTF8String(), "Cadmira Test Host");

    ASSERT_EQ(instance.Controller()->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.references, 1u);
}

TEST(VST3Adapter, ARestartIsSentOnlyForWhatChanged)
{
    // A host's first open: state, set-up, activation, blocks with the plug-in's timer between
    // them. Nothing the host knows changes, so nothing asks it to restart (a restart makes a
    // host re-activate the plug-in and drop audio). The test runs the timer itself, as a host's
    // run loop would: the framework's runner stays out of it.
    ROwnerThreadRunner::RServingPump runLoop;
    runLoop.Begin();
    RInstance instance = MakeProduct();
    RTestComponentHandler& handler = instance.handler;
    ASSERT_EQ(instance.Component()->initialize(&instance.application), kResultOk);
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    RTestStream own;
    ASSERT_EQ(instance.Component()->getState(&own), kResultOk);
    own.position = 0;
    ASSERT_EQ(instance.Component()->setState(&own), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.Component()->setActive(1), kResultOk);
    ASSERT_EQ(instance.Processor()->setProcessing(1), kResultOk);
    const uint32_t latency = instance.Processor()->getLatencySamples();
    RAudioPluginVST3Adapter& adapter = instance.Adapter();
    RBlockData block;
    auto run = [&] {
        for (int i = 0; i < 4; ++i) {
            instance.Processor()->process(block.data);
            adapter.ProcessTouchTimeouts();
        }
    };
    run();
    adapter.UpdateParameterNames();  // no title moved
    EXPECT_EQ(handler.calls, std::vector<std::string>{});

    // The oversampling changes the latency: one restart, then none for the same figure again.
    RAudioPlugin& plugin = instance.Plugin();
    plugin.SetOversamplingFactor(2);
    plugin.UpdateLatencyUnlocked();
    run();
    EXPECT_NE(instance.Processor()->getLatencySamples(), latency);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart 8"});
    handler.calls.clear();
    adapter.ReportLatency(plugin.GetReportedLatency());
    plugin.UpdateLatency();
    run();
    EXPECT_EQ(handler.calls, std::vector<std::string>{});

    // A state with other values tells the host to read them; the same state again does not.
    // The value the host had set and the state moved is also sent as an edit of the plug-in's.
    RTestStream other;
    instance.Controller()->setParamNormalized(kListedParameter, 0.8);
    block.changes.Add(kListedParameter, {{0, 0.8}});
    instance.Processor()->process(block.data);
    block.changes.queues.clear();
    ASSERT_EQ(instance.Component()->getState(&other), kResultOk);
    own.position = 0;
    ASSERT_EQ(instance.Component()->setState(&own), kResultOk);
    const std::string id = std::to_string(kListedParameter);
    const std::vector<std::string> loaded = {"begin " + id, "perform " + id + " 1.000000", "end " + id,
                                             "restart 4"};
    EXPECT_EQ(handler.calls, loaded);
    own.position = 0;
    ASSERT_EQ(instance.Controller()->setComponentState(&own), kResultOk);
    EXPECT_EQ(handler.calls, loaded);
    instance.Controller()->setComponentHandler(nullptr);
}

TEST(VST3Adapter, LatencyTailAndSetup)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    ASSERT_EQ(instance.Component()->initialize(nullptr), kResultOk);
    EXPECT_EQ(instance.Component()->initialize(nullptr), kResultOk);  // a second one builds nothing
    ProcessSetup doubles{kOffline, kSample64, 512, 48000.0};
    EXPECT_EQ(instance.Processor()->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(instance.Adapter().processMode, -1);
    ProcessSetup offline{kOffline, kSample32, 512, 96000.0};
    EXPECT_EQ(instance.Processor()->setupProcessing(offline), kResultOk);
    EXPECT_EQ(instance.Adapter().processMode, kOffline);
    EXPECT_EQ(instance.Plugin().hostSampleRate, 96000.0);
    EXPECT_TRUE(instance.Plugin().processingFlags & RAudioPlugin::kOffline);
    // Rates outside 100 Hz .. 384 kHz are refused and change nothing: nothing is set up for them.
    for (double rate : {100.0, 0.0, 384000.5, 3.072e6, 2e9, HUGE_VAL, std::nan("")})
    {
        SCOPED_TRACE(rate);
        ProcessSetup odd{kRealtime, kSample32, 512, rate};
        RTest::RAllocationCounter counter;
        EXPECT_EQ(instance.Processor()->setupProcessing(odd), kResultFalse);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(instance.Adapter().processMode, kOffline);
        EXPECT_EQ(instance.Plugin().hostSampleRate, 96000.0);
    }
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 0u);
    // The pass-through core gives no tail.
    EXPECT_EQ(instance.Processor()->getTailSamples(), kInfiniteTail);
}

// Hosts ask for the latency and tail from any of their threads, the one inside a latency report
// included: two at once share nothing but what the answers read (a data race under
// ThreadSanitizer otherwise).
TEST(VST3Adapter, LatencyAndTailAskedOnTwoThreadsAtOnce)
{
    RInstance instance(std::make_unique<RBusPlugin>(1, 1));
    ASSERT_EQ(instance.Component()->initialize(nullptr), kResultOk);
    std::latch start(2);
    std::atomic<int32_t> wrong{0};
    auto ask = [&] {
        start.arrive_and_wait();
        for (int32_t i = 0; i < 20000; ++i)
            if (instance.Processor()->getLatencySamples() != 0u ||
                instance.Processor()->getTailSamples() != kInfiniteTail)
                wrong.fetch_add(1);
    };
    std::thread other(ask);
    ask();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- What hosts and validators do around state and bypass

namespace {

double PluginValue(RInstance& instance, ParamID id)
{
    return instance.Plugin().GetHostParameter(static_cast<int32_t>(id))->parameter->GetNormalizedValue();
}

bool Restarted(const RTestComponentHandler& handler, int32_t flags)
{
    const std::string call = "restart " + std::to_string(flags);
    return handler.calls.Contains(call);
}

}  // namespace

TEST(VST3Adapter, AFlushCallAppliesValuesAndBypassWithoutTouchingAudio)
{
    RInstance instance = MakeProduct();
    instance.Start();
    RBlockData warm;
    instance.Processor()->process(warm.data);

    // A flush: no samples, the buses given, points at offset 0 for the bypass and one value.
    RBlockData flush;
    for (int c = 0; c < 2; ++c)
        flush.out[c].assign(kBlock, 7.0f);
    flush.data.numSamples = 0;
    RTestQueue& bypass = flush.changes.Add(RAudioPluginVST3Adapter::kBypassId, {{0, 1.0}});
    RTestQueue& value = flush.changes.Add(kListedParameter, {{0, 0.75}});
    {
        RTest::RAllocationCounter counter;
        EXPECT_EQ(instance.Processor()->process(flush.data), kResultOk);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(bypass.reads, 1);
    EXPECT_EQ(value.reads, 1);
    EXPECT_TRUE(instance.Plugin().bypassOn);
    EXPECT_EQ(instance.Controller()->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 1.0);
    EXPECT_NEAR(PluginValue(instance, kListedParameter), 0.75, 1e-9);
    EXPECT_NEAR(instance.Controller()->getParamNormalized(kListedParameter), 0.75, 1e-9);
    for (int c = 0; c < 2; ++c)
        for (float sample : flush.out[c])
            ASSERT_EQ(sample, 7.0f);

    // Bypass persistence: the state carries the switch into a new instance, whose controller
    // (the same object) answers it after the component state is given to it.
    RTestStream saved;
    ASSERT_EQ(instance.Component()->getState(&saved), kResultOk);
    RInstance restored = MakeProduct();
    restored.Start();
    RTestComponentHandler& handler = restored.handler;
    ASSERT_EQ(restored.Controller()->setComponentHandler(&handler), kResultOk);
    ASSERT_EQ(restored.Component()->setState(&saved), kResultOk);
    saved.position = 0;
    ASSERT_EQ(restored.Controller()->setComponentState(&saved), kResultOk);
    EXPECT_TRUE(restored.Plugin().bypassOn);
    EXPECT_EQ(restored.Controller()->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 1.0);
    EXPECT_TRUE(Restarted(handler, kParamValuesChanged));
    EXPECT_EQ(restored.Controller()->setComponentState(nullptr), kInvalidArgument);
    restored.Controller()->setComponentHandler(nullptr);
}

TEST(VST3Adapter, ARestoreAnswersTheStatesValuesBeforeAnyProcess)
{
    // Set values, save, set other values on the controller, restore, read back before any
    // process: the order a validator runs in, restored through each of the three state calls.
    enum class RRestore { kComponent, kController, kComponentState };
    for (RRestore restore : {RRestore::kComponent, RRestore::kController, RRestore::kComponentState}) {
        SCOPED_TRACE(static_cast<int>(restore));
        RInstance instance = MakeProduct();
        instance.Start();
        RTestComponentHandler& handler = instance.handler;
        ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
        RBlockData block;
        block.changes.Add(RAudioPluginVST3Adapter::kBypassId, {{0, 1.0}});
        block.changes.Add(kListedParameter, {{0, 0.75}});
        instance.Processor()->process(block.data);
        RTestStream saved;
        ASSERT_EQ(instance.Component()->getState(&saved), kResultOk);

        IEditController* controller = instance.Controller();
        controller->setParamNormalized(kListedParameter, 0.1);
        controller->setParamNormalized(RAudioPluginVST3Adapter::kBypassId, 0.0);
        EXPECT_EQ(controller->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 0.0);
        EXPECT_EQ(controller->getParamNormalized(kListedParameter), 0.1);

        const tresult result = restore == RRestore::kComponent    ? instance.Component()->setState(&saved)
                               : restore == RRestore::kController ? controller->setState(&saved)
                                                                  : controller->setComponentState(&saved);
        ASSERT_EQ(result, kResultOk);
        EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
        EXPECT_EQ(controller->getParamNormalized(RAudioPluginVST3Adapter::kBypassId), 1.0);
        EXPECT_NEAR(controller->getParamNormalized(kListedParameter), 0.75, 1e-9);
        // The controller and the processor agree on every plug-in parameter.
        for (ParamID id = 0; id < static_cast<ParamID>(instance.Adapter().GetPluginParameterRecordCount());
             ++id)
            ASSERT_EQ(controller->getParamNormalized(id), PluginValue(instance, id)) << "parameter " << id;
        EXPECT_TRUE(Restarted(handler, kParamValuesChanged));
        controller->setComponentHandler(nullptr);
    }
}

TEST(VST3Adapter, AValueSetWhileABlockRunsWaitsForTheNextBlock)
{
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    const ParamID other = kListedParameter + 1;
    controller->setParamNormalized(kListedParameter, 0.6);
    RBlockData block;
    // The host's UI thread sets another value while the block reads its queue.
    RTestQueue& queue = block.changes.Add(kListedParameter, {{0, 0.6}});
    queue.onRead = [&] { controller->setParamNormalized(other, 0.3); };
    instance.Processor()->process(block.data);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 1);
    EXPECT_EQ(controller->getParamNormalized(other), 0.3);

    // The next block carries it; the controller then answers the plug-in's value again.
    RBlockData next;
    next.changes.Add(other, {{0, 0.3}});
    instance.Processor()->process(next.data);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_EQ(controller->getParamNormalized(other), PluginValue(instance, other));
}

// While another thread holds the plug-in's parameter list, the controller answers the value it
// knew last, not 0, and the text of that value; a text it cannot read now is refused, not read
// as 0.
TEST(VST3Adapter, AValueAskedForWhileTheParameterListIsBusyIsTheLastKnown)
{
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    RBlockData block;
    block.changes.Add(kListedParameter, {{0, 0.6}});
    instance.Processor()->process(block.data);
    const double value = PluginValue(instance, kListedParameter);
    ASSERT_GT(value, 0.0);
    EXPECT_EQ(controller->getParamNormalized(kListedParameter), value);
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(kListedParameter, value, text), kResultOk);
    const std::string shown = Narrow(text);
    ASSERT_NE(shown, "");
    {
        RTest::RLockHolder busy(instance.Plugin().GetHostListLock());
        EXPECT_EQ(controller->getParamNormalized(kListedParameter), value);
        String128 busyText{};
        EXPECT_EQ(controller->getParamStringByValue(kListedParameter, value, busyText), kResultOk);
        EXPECT_EQ(Narrow(busyText), shown);
        ParamValue parsed = -1.0;
        EXPECT_EQ(controller->getParamValueByString(kListedParameter, text, parsed), kResultFalse);
        // Not a plug-in parameter: read as before.
        std::u16string on = u"On";
        EXPECT_EQ(controller->getParamValueByString(32767, on.data(), parsed), kResultOk);
        EXPECT_EQ(parsed, 1.0);
    }
    EXPECT_EQ(controller->getParamNormalized(kListedParameter), value);
}

TEST(VST3Adapter, TheProgramParameterCarriesTheListsChoice)
{
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    const ParamID program = RAudioPluginVST3Adapter::kProgramChangeId;
    ParamValue seven = -1.0;
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(program, 7.0 / 127.0, text), kResultOk);
    EXPECT_EQ(Narrow(text), "7");
    ASSERT_EQ(controller->getParamValueByString(program, text, seven), kResultOk);
    EXPECT_DOUBLE_EQ(seven, 7.0 / 127.0);
    // Every step of the list selects its own program.
    for (int32_t p = 0; p < 128; ++p) {
        ASSERT_EQ(controller->getParamStringByValue(program, p / 127.0, text), kResultOk);
        ASSERT_EQ(Narrow(text), std::to_string(p));
    }

    RBlockData block;
    block.changes.Add(program, {{0, seven}});
    instance.Processor()->process(block.data);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(program), seven);
}

TEST(VST3Adapter, TheProductsBusesFollowItsDefinition)
{
    // "sidechain" 0: one stereo input; one stereo output; a MIDI input for the modules that
    // answer notes; no MIDI output.
    RInstance instance = MakeProduct();
    instance.Start();
    IComponent* component = instance.Component();
    struct RExpected {
        MediaType type;
        BusDirection direction;
        int32_t count, busType, channels;
        const char* name;
    };
    const RExpected expected[] = {{kAudio, kInput, 1, kMain, 2, nullptr},
                                  {kAudio, kOutput, 1, kMain, 2, nullptr},
                                  {kEvent, kInput, 1, kMain, 16, "Midi In"},
                                  {kEvent, kOutput, 0, kMain, 0, nullptr}};
    for (const RExpected& e : expected) {
        SCOPED_TRACE(testing::Message() << e.type << " " << e.direction);
        ASSERT_EQ(component->getBusCount(e.type, e.direction), e.count);
        if (e.count == 0)
            continue;
        BusInfo info{};
        ASSERT_EQ(component->getBusInfo(e.type, e.direction, 0, info), kResultOk);
        EXPECT_EQ(info.busType, e.busType);
        EXPECT_EQ(info.channelCount, e.channels);
        if (e.name) {
            EXPECT_EQ(Narrow(info.name), e.name);
        }
    }
    // The chain holds a reverb, whose tail has no end.
    EXPECT_EQ(instance.Processor()->getTailSamples(), kInfiniteTail);
}

TEST(VST3Adapter, TheProductTakesOnlyTheLayoutsItProcesses)
{
    constexpr SpeakerArrangement kMono = SpeakerArrangement{1} << 19;  // the centre speaker alone
    constexpr SpeakerArrangement k51 = 0x3F;
    RInstance instance = MakeProduct();
    instance.Start();
    IAudioProcessor* processor = instance.Processor();
    IComponent* component = instance.Component();
    auto arrangementOf = [&](BusDirection direction) {
        SpeakerArrangement arrangement = 0;
        EXPECT_EQ(processor->getBusArrangement(direction, 0, arrangement), kResultTrue);
        return arrangement;
    };
    // The host's order: off, the layout, a new set-up, on; then a block of that layout. Every
    // output channel carries the input (the product's default chain at its defaults is heard).
    auto play = [&](SpeakerArrangement in, SpeakerArrangement out) {
        const int32_t ins = std::popcount(in), outs = std::popcount(out);
        std::vector<std::vector<float>> input(static_cast<size_t>(ins), std::vector<float>(kBlock));
        std::vector<std::vector<float>> output(static_cast<size_t>(outs), std::vector<float>(kBlock));
        std::vector<float*> inPointers, outPointers;
        for (auto& channel : input)
            inPointers.push_back(channel.data());
        for (auto& channel : output)
            outPointers.push_back(channel.data());
        AudioBusBuffers inBus{ins, 0, {inPointers.data()}}, outBus{outs, 0, {outPointers.data()}};
        RTestParameterChanges changes;
        RTestEventList events, outEvents;
        ProcessData data{kRealtime, kSample32, kBlock, 1, 1, &inBus, &outBus, &changes, nullptr, &events, &outEvents,
                         nullptr};
        std::vector<double> energy(size_t(outs), 0.0);
        for (int32_t b = 0; b < 20; ++b) {
            for (auto& channel : input)
                for (int32_t i = 0; i < kBlock; ++i)
                    channel[size_t(i)] = 0.3f * static_cast<float>(std::sin(0.05 * (b * kBlock + i)));
            processor->process(data);
            for (int32_t c = 0; c < outs; ++c)
                for (float sample : output[size_t(c)]) {
                    ASSERT_TRUE(std::isfinite(sample));
                    energy[size_t(c)] += double(sample) * sample;
                }
        }
        for (int32_t c = 0; c < outs; ++c)
            EXPECT_GT(energy[size_t(c)], 1.0) << "output channel " << c;
    };
    auto relayout = [&](std::vector<SpeakerArrangement> in, std::vector<SpeakerArrangement> out) {
        EXPECT_EQ(processor->setProcessing(0), kResultOk);
        EXPECT_EQ(component->setActive(0), kResultOk);
        const tresult result = processor->setBusArrangements(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                                             static_cast<int32_t>(out.size()));
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        return result;
    };

    const std::pair<SpeakerArrangement, SpeakerArrangement> pairs[] = {
        {kMono, kMono}, {kMono, kSpeakerStereo}, {kSpeakerStereo, kMono}, {kSpeakerStereo, kSpeakerStereo}};
    for (auto [in, out] : pairs) {
        SCOPED_TRACE(testing::Message() << std::popcount(in) << " in, " << std::popcount(out) << " out");
        ASSERT_EQ(relayout({in}, {out}), kResultTrue);
        EXPECT_EQ(arrangementOf(kInput), in);
        EXPECT_EQ(arrangementOf(kOutput), out);
        BusInfo info{};
        ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
        EXPECT_EQ(info.channelCount, std::popcount(out));
        play(in, out);
    }

    // Refused from mono in and stereo out: the buses stay so, and so does what is processed.
    ASSERT_EQ(relayout({kMono}, {kSpeakerStereo}), kResultTrue);
    struct RRefused {
        const char* name;
        std::vector<SpeakerArrangement> in, out;
    };
    const RRefused refused[] = {{"a side-chain input", {kSpeakerStereo, kSpeakerStereo}, {kSpeakerStereo}},
                                {"no input", {}, {kSpeakerStereo}},
                                {"no output", {kSpeakerStereo}, {}},
                                {"two outputs", {kSpeakerStereo}, {kSpeakerStereo, kSpeakerStereo}},
                                {"5.1", {k51}, {k51}},
                                {"an input of no channels", {0}, {kSpeakerStereo}}};
    for (const RRefused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(relayout(r.in, r.out), kResultFalse);
        EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(arrangementOf(kInput), kMono);
        EXPECT_EQ(arrangementOf(kOutput), kSpeakerStereo);
    }
    play(kMono, kSpeakerStereo);
}

TEST(VST3Adapter, ControllerValuesAndBlocksOnTwoThreads)
{
    // The host's UI thread sets values while its audio thread runs blocks (the sanitizer build
    // watches the hand-over); afterwards a value set answers until the block that carries it.
    RInstance instance = MakeProduct();
    instance.Start();
    IEditController* controller = instance.Controller();
    constexpr int kRounds = 200;
    std::latch start(2);
    std::thread ui([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            controller->setParamNormalized(kListedParameter + static_cast<ParamID>(i % 4), (i % 10) / 10.0);
    });
    start.arrive_and_wait();
    for (int i = 0; i < kRounds / 4; ++i) {
        RBlockData block;
        instance.Processor()->process(block.data);
    }
    ui.join();
    // The host sends what it set with the next block; once that block ran nothing is pending.
    RBlockData last;
    for (ParamID k = 0; k < 4; ++k) {
        controller->setParamNormalized(kListedParameter + k, 0.9 - 0.1 * k);
        last.changes.Add(kListedParameter + k, {{0, 0.9 - 0.1 * k}});
    }
    EXPECT_EQ(controller->getParamNormalized(kListedParameter), 0.9);
    instance.Processor()->process(last.data);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_NEAR(PluginValue(instance, kListedParameter), 0.9, 1e-9);
}

TEST(VST3Adapter, TheProductStaysInsideTheHostsBuffersWhateverTheBlocksAndSetUps)
{
    // The calls a DAW makes around an export: blocks longer than the set-up announced, blocks
    // of one sample, one host channel of a stereo arrangement, buffers shared by input and
    // output, the offline mode in the block only, and set-up, activation and processing
    // switched off and on between blocks. Every buffer is a heap block of exactly the block's
    // length, so the sanitizer build sees any sample written or read past it.
    RInstance instance = MakeProduct();
    ASSERT_EQ(instance.Component()->initialize(&instance.application), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.Component()->setActive(1), kResultOk);
    ASSERT_EQ(instance.Processor()->setProcessing(1), kResultOk);

    struct RCall
    {
        int32_t samples;
        int32_t channels;  // the host's channels on each bus
        bool inPlace;
        int32_t mode;
        const char* before;  // what the host switches before the block
    };
    const RCall calls[] = {
        {64, 2, false, kRealtime, ""},       {1024, 2, false, kRealtime, ""},
        {1, 2, true, kRealtime, ""},         {4096, 1, false, kRealtime, ""},
        {880, 2, true, kOffline, ""},        {144, 2, true, kOffline, ""},
        {1024, 2, true, kOffline, "cycle"},  {1024, 1, true, kRealtime, "setup"},
        {333, 2, false, kOffline, "setup"},  {2048, 2, true, kRealtime, "active"},
    };
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    context.tempo = 120.0;
    context.sampleRate = 48000.0;
    int64_t position = 0;
    for (const RCall& call : calls)
    {
        SCOPED_TRACE(testing::Message() << call.samples << " samples, " << call.channels << " channels, "
                                        << call.before);
        if (std::strcmp(call.before, "cycle") == 0)
        {
            EXPECT_EQ(instance.Processor()->setProcessing(0), kResultOk);
            EXPECT_EQ(instance.Component()->setActive(0), kResultOk);
            EXPECT_EQ(instance.Component()->setActive(1), kResultOk);
            EXPECT_EQ(instance.Processor()->setProcessing(1), kResultOk);
        }
        else if (std::strcmp(call.before, "setup") == 0)
        {
            EXPECT_EQ(instance.Processor()->setProcessing(0), kResultOk);
            EXPECT_EQ(instance.Component()->setActive(0), kResultOk);
            ProcessSetup next{call.mode, kSample32, call.samples / 2 + 1, 44100.0};
            EXPECT_EQ(instance.Processor()->setupProcessing(next), kResultOk);
            EXPECT_EQ(instance.Component()->setActive(1), kResultOk);
            EXPECT_EQ(instance.Processor()->setProcessing(1), kResultOk);
        }
        else if (std::strcmp(call.before, "active") == 0)
        {
            EXPECT_EQ(instance.Component()->setActive(0), kResultOk);
            EXPECT_EQ(instance.Component()->setActive(1), kResultOk);
        }
        std::vector<std::unique_ptr<float[]>> in, out;
        float* inPointers[2] = {};
        float* outPointers[2] = {};
        for (int32_t c = 0; c < call.channels; ++c)
        {
            in.push_back(std::make_unique<float[]>(static_cast<size_t>(call.samples)));
            for (int32_t i = 0; i < call.samples; ++i)
                in.back()[static_cast<size_t>(i)] = 0.25f * std::sin(0.01f * static_cast<float>(position + i) + c);
            inPointers[c] = in.back().get();
            if (call.inPlace)
                outPointers[c] = inPointers[c];
            else
            {
                out.push_back(std::make_unique<float[]>(static_cast<size_t>(call.samples)));
                outPointers[c] = out.back().get();
            }
        }
        AudioBusBuffers inBus{call.channels, 0, {inPointers}};
        AudioBusBuffers outBus{call.channels, 0, {outPointers}};
        context.projectTimeSamples = position;
        ProcessData data{call.mode, kSample32, call.samples, 1, 1, &inBus, &outBus, nullptr, nullptr,
                         nullptr, nullptr, &context};
        ASSERT_EQ(instance.Processor()->process(data), kResultOk);
        for (int32_t c = 0; c < call.channels; ++c)
            for (int32_t i = 0; i < call.samples; ++i)
                ASSERT_TRUE(std::isfinite(outPointers[c][i])) << "channel " << c << " sample " << i;
        position += call.samples;
    }
    EXPECT_EQ(instance.Processor()->setProcessing(0), kResultOk);
    EXPECT_EQ(instance.Component()->setActive(0), kResultOk);
    EXPECT_EQ(instance.Component()->terminate(), kResultOk);
}

// ---- Owner's-thread work with no editor

namespace {

// Records the restarts a host is asked for from any thread; the test waits for the one it wants.
class RWaitingHandler : public RTestComponentHandler
{
public:
    tresult restartComponent(int32_t flags) override
    {
        std::lock_guard<std::mutex> hold(lock);
        restarts.push_back(flags);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        return kResultOk;
    }
    // True once `count` restarts with the flags arrived (the bound far above any load).
    bool WaitFor(int32_t flags, size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, RTest::kWorkerWait, [&] {
            return size_t(std::count(restarts.begin(), restarts.end(), flags)) >= count;
        });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> restarts;
    std::vector<std::thread::id> threads;
};

// The id of the host parameter with that title (kNoParamId when none).
ParamID ParamIdOf(RInstance& instance, const std::string& title)
{
    IEditController* controller = instance.Controller();
    for (int32_t i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && Narrow(info.title) == title)
            return info.id;
    }
    return ParamID(-1);
}

// The host's audio thread: blocks of a tone until stopped (a silent input would let the modules
// sleep, and a sleeping module applies no change), the first one carrying `changes`, with a
// pause after each as a host's period leaves (the plug-in's owner's thread only tries the
// processing lock, and a thread that never let it go would starve it).
class RAudioThread
{
public:
    RAudioThread(RInstance& instance, std::vector<std::pair<ParamID, double>> changes)
    {
        for (const auto& [id, value] : changes)
            first.changes.Add(id, {{0, value}});
        for (RBlockData* block : {&first, &rest})
            for (auto& channel : block->in)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.25f * static_cast<float>(std::sin(0.0625 * static_cast<double>(i)));
        thread = std::thread([this, &instance] {
            id = std::this_thread::get_id();
            instance.Processor()->process(first.data);
            started.count_down();
            while (!stop.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                instance.Processor()->process(rest.data);
            }
        });
        started.wait();
    }
    ~RAudioThread()
    {
        stop.store(true);
        thread.join();
    }
    std::thread::id id;

private:
    RBlockData first, rest;
    std::latch started{1};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Gives the product's multi-parameter `title` one link, to `target` over its whole range, in place
// of its own: what a user makes in the editor before saving the session. The host's automation
// of the multi-parameter then moves the target inside the blocks.
void LinkMultiParameter(RInstance& instance, const std::string& title, const char* target)
{
    RAudioPlugin& root = instance.Plugin();
    const ParamID id = ParamIdOf(instance, title);
    ASSERT_LT(id, static_cast<ParamID>(root.multiParameters.GetCount())) << title;
    RMultiParameter* multi = AsMultiParameter(root.multiParameters[static_cast<int32_t>(id)]);
    ASSERT_NE(multi, nullptr) << title;
    RLockGuard processing(root.GetProcessingLock());
    RLockGuard parameters(root.GetParameterLock());
    RLockGuard list(root.GetHostListLock());
    RLockGuard links(multi->GetLinkLock());
    multi->ClearLinksLocked();
    RParameterLink& link = *multi->AddLink();
    link.parameterName = target;
    ASSERT_TRUE(link.ResolveTarget());
    ASSERT_GE(link.targetIndex, 0) << target;
    link.rangeMode = 4;
    link.value.GetValue().SetValue(0.0);
    link.maxValue.GetValue().SetValue(1.0);
    multi->OnLinksLoaded();
}

}  // namespace

TEST(VST3Adapter, WithNoEditorTheLimitersLatencyChangesReachTheHostFromTheFrameworksThread)
{
    // A host that plays a session and never shows the editor: the Limiter at the end of the
    // default chain toggled through its host parameter, and its look-ahead (the latency: the
    // larger of attack and peak hold times the look-ahead ratio) moved by host parameters the
    // session linked to the three, all through the processor's parameter changes while blocks run
    // on the audio thread; then the same for a dynamics module's look-ahead inside an element's
    // multiband dynamics. The default chain offers the host no look-ahead of its own (its
    // Limiter shows only "Limiter" and its ceiling): the links take three of the macros of WATER,
    // whose chain is off, and one of EARTH's.
    RInstance instance = MakeProduct();
    RWaitingHandler handler;
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    instance.Start(44100.0, [&] {
        LinkMultiParameter(instance, "wtr", "Limiter 1 - Advanced - Attack");
        LinkMultiParameter(instance, "wtd", "Limiter 1 - Advanced - Peak hold");
        LinkMultiParameter(instance, "wtw", "Limiter 1 - Advanced - Look-ahead");
        LinkMultiParameter(instance, "wfr", "Order - EARTH - DynamicsMB 1 - Band 1 - Dynamic detection - Look-ahead");
    });
    EXPECT_TRUE(ROwnerThreadRunner::IsRunning());
    // The default state: attack 0, peak hold 5 ms, ratio 0.6 (of at most 4); attack up to 100 ms,
    // peak hold up to 50 ms.
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 132u);
    struct RCase
    {
        const char* title;
        double value;
        uint32_t latency;
    };
    const RCase cases[] = {
        {"Limiter", 0.0, 0},      // switched off
        {"Limiter", 1.0, 132},    // and on again
        {"wtd", 1.0, 1323},       // peak hold 50 ms x 0.6
        {"wtw", 1.0, 8820},       // ratio 4
        {"wtr", 1.0, 17640},      // attack 100 ms, now above the peak hold
        {"wtw", 0.0, 0},          // ratio 0: no look-ahead
        {"wfr", 1.0, 44100},      // the first band's look-ahead of EARTH's dynamics: 1 s
        {"wfr", 0.0, 0},
    };
    size_t restarts = 0;
    for (const RCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.title << " at " << c.value);
        RAudioThread audio(instance, {{ParamIdOf(instance, c.title), c.value}});
        ASSERT_TRUE(handler.WaitFor(kLatencyChanged, ++restarts));
        EXPECT_EQ(instance.Processor()->getLatencySamples(), c.latency);
        std::lock_guard<std::mutex> hold(handler.lock);
        EXPECT_NE(handler.threads.back(), audio.id);
        EXPECT_NE(handler.threads.back(), std::this_thread::get_id());
    }
    // One restart for each row: none for the values a linked macro passes on its way.
    {
        std::lock_guard<std::mutex> hold(handler.lock);
        EXPECT_EQ(size_t(std::count(handler.restarts.begin(), handler.restarts.end(), kLatencyChanged)), restarts);
    }
    EXPECT_EQ(instance.Plugin().editorWindow, nullptr);
    instance.Controller()->setComponentHandler(nullptr);
}

TEST(VST3Adapter, OfflineALookAheadTheFirstBlockMovesIsReadAfterThatBlock)
{
    // An offline render whose first block carries a macro the session linked to the Limiter's
    // peak hold: the Limiter takes its new look-ahead in that block's processing, and the host
    // reads the latency it delays by (50 ms x 0.6 at 48 kHz) once that block is done, not a
    // quarter of a second of audio later.
    RInstance instance = MakeProduct();
    ASSERT_EQ(instance.Component()->initialize(&instance.application), kResultOk);
    LinkMultiParameter(instance, "wtd", "Limiter 1 - Advanced - Peak hold");
    ProcessSetup setup{kOffline, kSample32, kBlock, 48000.0};
    ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.Component()->setActive(1), kResultOk);
    ASSERT_EQ(instance.Processor()->setProcessing(1), kResultOk);
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 144u);
    RBlockData block;
    block.data.processMode = kOffline;
    for (auto& channel : block.in)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.25f * static_cast<float>(std::sin(0.0625 * static_cast<double>(i)));
    block.changes.Add(ParamIdOf(instance, "wtd"), {{0, 1.0}});
    ASSERT_EQ(instance.Processor()->process(block.data), kResultOk);
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 1440u);
    EXPECT_EQ(instance.Component()->terminate(), kResultOk);
}

TEST(VST3Adapter, WithNoEditorTheModulesNoticesArriveAndTheRunnerEndsWithTheLastInstance)
{
    struct RListener : REventReceiver
    {
        void OnPosition(const RGeneratorEvent&) { Note(); }
        void OnChanged(const REventPayload&) { Note(); }
        void Note()
        {
            std::lock_guard<std::mutex> hold(lock);
            ++calls;
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        }
        bool WaitFor(int32_t count)
        {
            std::unique_lock<std::mutex> hold(lock);
            return changed.wait_for(hold, RTest::kWorkerWait, [&] { return calls >= count; });
        }
        std::mutex lock;
        std::condition_variable changed;
        int32_t calls = 0;
        std::vector<std::thread::id> threads;
    };
    const bool shown = RSignalGenerator::ShowHighlightPosition.load();
    RSignalGenerator::ShowHighlightPosition.store(true);
    {
        // A host instance without an editor; catalogue modules post from their block paths as
        // they do inside its chain: a tremolo its modulation position, an equalizer engine the
        // rebuild of its filters.
        RInstance instance = MakeProduct();
        instance.Start();
        auto tremolo = std::make_unique<RTremoloPlugin>();
        tremolo->basicModule = true;
        tremolo->InitializePlugin();
        tremolo->hostSampleRate = 48000.0;
        tremolo->channelCount = 2;
        tremolo->maxBlockSize = kBlock;
        tremolo->Setup();
        RListener position, filters;
        REqualizerEngine equalizer;  // after its listener: it goes first
        equalizer.Setup(2, 48000.0);
        tremolo->Generator.PositionEvent.Connect(&position, &RListener::OnPosition);
        equalizer.ChangedEvent.Connect(&filters, &RListener::OnChanged);

        std::atomic<bool> stop{false};
        std::thread::id audioId;
        std::latch started{1};
        std::thread audio([&] {
            audioId = std::this_thread::get_id();
            started.count_down();
            std::vector<float> left(kBlock, 0.5f), right(kBlock, 0.5f);
            float* channels[2] = {left.data(), right.data()};
            while (!stop.load())
            {
                tremolo->ProcessBasicPlugin(channels, channels, kBlock);
                equalizer.MarkUpdatePending();
                equalizer.UpdateIfPending();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        started.wait();
        EXPECT_TRUE(position.WaitFor(2));
        EXPECT_TRUE(filters.WaitFor(2));
        stop.store(true);
        audio.join();
        // The runner may still be delivering: the records are read under their lock.
        for (RListener* listener : {&position, &filters})
        {
            std::lock_guard<std::mutex> hold(listener->lock);
            for (std::thread::id id : listener->threads)
            {
                EXPECT_NE(id, audioId);
                EXPECT_NE(id, std::this_thread::get_id());
            }
        }
        // Gone before the listeners: no delivery reaches them afterwards.
        tremolo.reset();
    }
    RSignalGenerator::ShowHighlightPosition.store(shown);
    // The last instance gone, the runner has stopped and been joined.
    EXPECT_FALSE(ROwnerThreadRunner::IsRunning());
}

// A host that plays without ever opening the editor: the global sender holds the few hundred
// events per instance that wait for an editor, and the audio thread posts in its blocks (the
// displays' refresh of the parameters the block's queues change, the latency re-check for the
// runner whenever one falls due, in pairs of blocks so that the second finds the first still
// queued). None of its posts allocates, neither those that find room nor those refused.
TEST(VST3Adapter, WithNoEditorTheAudioThreadsPostsAllocateNothing)
{
    RInstance instance = MakeProduct();
    instance.Start();
    ASSERT_EQ(instance.Plugin().editorWindow, nullptr);
    EXPECT_GE(GetGlobalEventSender().GetPendingCount(), 200);
    RBlockData blocks[2];
    for (int32_t b = 0; b < 2; ++b)
    {
        for (int32_t c = 0; c < 2; ++c)
            blocks[b].in[c].assign(kBlock, 0.25f);
        for (const char* title : {"In", "Out", "Mix", "Gain"})
        {
            const ParamID id = ParamIdOf(instance, title);
            ASSERT_NE(id, ParamID(-1)) << title;
            blocks[b].changes.Add(id, {{0, 0.3 + 0.4 * b}, {kBlock / 2, 0.35 + 0.4 * b}});
        }
    }
    RAudioPlugin& plugin = instance.Plugin();
    int64_t allocations = -1;
    int32_t rechecksPosted = 0;
    std::thread audio([&] {
        instance.Processor()->process(blocks[1].data);  // warm-up
        RTest::RAllocationCounter counter;
        for (int32_t i = 0; i < 400; ++i)
        {
            if (i % 40 < 2)
                plugin.latencyRecheck.store(0);
            const bool due = plugin.latencyRecheck.load() >= 0;
            instance.Processor()->process(blocks[i & 1].data);
            if (due && plugin.latencyRecheck.load() == -1)
                ++rechecksPosted;
            // A host's period: the runner's re-check waits for the processing lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        allocations = counter.Allocations();
    });
    audio.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(rechecksPosted, 1);  // the runner's re-check holds the locks for a while
    EXPECT_EQ(plugin.editorWindow, nullptr);
}

namespace {

// A Linux host whose context is also a run loop: it records the timer the plug-in registers and
// fires it only when the test does.
struct RRunLoopApplication : RTestHostApplication, IRunLoop
{
    tresult queryInterface(const TUID iid, void** object) override
    {
        if (IRunLoop::iid.Matches(iid))
        {
            *object = static_cast<IRunLoop*>(this);
            return kResultOk;
        }
        return RTestHostApplication::queryInterface(iid, object);
    }
    uint32_t addRef() override { return RTestHostApplication::addRef(); }
    uint32_t release() override { return RTestHostApplication::release(); }
    tresult registerEventHandler(IEventHandler*, int) override { return kResultFalse; }
    tresult unregisterEventHandler(IEventHandler*) override { return kResultFalse; }
    tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) override
    {
        timer = handler;
        period = milliseconds;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        if (handler == timer)
            timer = nullptr;
        return kResultOk;
    }
    ITimerHandler* timer = nullptr;
    uint64_t period = 0;
};

}  // namespace

TEST(VST3Adapter, ARunLoopTheHostContextGivesRunsTheOwnersThreadWorkOnTheHostsThread)
{
    // A Linux host whose context is also a run loop, with no editor: the plug-in's timer on it
    // serves the latency report, on the host's thread, and goes with terminate.
    RInstance instance = MakeProduct();
    RRunLoopApplication application;
    RWaitingHandler handler;
    ASSERT_EQ(instance.Component()->initialize(static_cast<IHostApplication*>(&application)), kResultOk);
    ASSERT_NE(application.timer, nullptr);
    EXPECT_EQ(application.period, 20u);
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.Component()->setActive(1), kResultOk);
    ASSERT_EQ(instance.Processor()->setProcessing(1), kResultOk);
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 144u);
    application.timer->onTimer();  // the host's loop runs while it sets the plug-in up
    {
        RAudioThread audio(instance, {{ParamIdOf(instance, "Limiter"), 0.0}});
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        bool restarted = false;
        while (!restarted && std::chrono::steady_clock::now() < deadline)
        {
            application.timer->onTimer();  // the host's loop, on this thread
            std::lock_guard<std::mutex> hold(handler.lock);
            restarted = std::count(handler.restarts.begin(), handler.restarts.end(), kLatencyChanged) > 0;
            if (restarted)
            {
                EXPECT_EQ(handler.threads.back(), std::this_thread::get_id());
            }
        }
        EXPECT_TRUE(restarted);
    }
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 0u);
    instance.Controller()->setComponentHandler(nullptr);
    ASSERT_EQ(instance.Component()->terminate(), kResultOk);
    EXPECT_EQ(application.timer, nullptr);
}

TEST(VST3Adapter, ARunLoopTimerTheHostLeavesSilentHandsTheOwnersThreadWorkBackToTheRunner)
{
    // A host that offers a run loop in its context and takes the plug-in's timer, but never
    // fires it: once it has been silent for 250 ms the framework's runner serves, and a latency
    // change still reaches the host. When the host fires the timer again the work is back on
    // the host's thread and the runner rests.
    RInstance instance = MakeProduct();
    RRunLoopApplication application;
    RWaitingHandler handler;
    ASSERT_EQ(instance.Component()->initialize(static_cast<IHostApplication*>(&application)), kResultOk);
    ASSERT_NE(application.timer, nullptr);
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.Component()->setActive(1), kResultOk);
    ASSERT_EQ(instance.Processor()->setProcessing(1), kResultOk);
    const uint32_t latency = instance.Processor()->getLatencySamples();
    EXPECT_EQ(latency, 144u);
    const ParamID limiter = ParamIdOf(instance, "Limiter");
    {
        RAudioThread audio(instance, {{limiter, 0.0}});
        ASSERT_TRUE(handler.WaitFor(kLatencyChanged, 1));
        std::lock_guard<std::mutex> hold(handler.lock);
        EXPECT_NE(handler.threads.back(), audio.id);
        EXPECT_NE(handler.threads.back(), std::this_thread::get_id());
    }
    EXPECT_EQ(instance.Processor()->getLatencySamples(), 0u);

    application.timer->onTimer();
    // A round the runner had begun before the host fired may still end, and one whose wait had
    // already ended may start; no later one does.
    const int64_t rounds = ROwnerThreadRunner::GetRoundCount();
    {
        RAudioThread audio(instance, {{limiter, 1.0}});
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        bool restarted = false;
        while (!restarted && std::chrono::steady_clock::now() < deadline)
        {
            application.timer->onTimer();
            std::lock_guard<std::mutex> hold(handler.lock);
            restarted = std::count(handler.restarts.begin(), handler.restarts.end(), kLatencyChanged) > 1;
            if (restarted)
            {
                EXPECT_EQ(handler.threads.back(), std::this_thread::get_id());
            }
        }
        EXPECT_TRUE(restarted);
    }
    EXPECT_LE(ROwnerThreadRunner::GetRoundCount() - rounds, 2);
    EXPECT_EQ(instance.Processor()->getLatencySamples(), latency);
    instance.Controller()->setComponentHandler(nullptr);
    ASSERT_EQ(instance.Component()->terminate(), kResultOk);
    EXPECT_EQ(application.timer, nullptr);
}

TEST(VST3Adapter, WithNoEditorWhatABlockChangesItselfReachesTheHostsAutomation)
{
    // RANDOM pressed through a block's parameter changes (after the first block, which takes
    // values as a state does) draws the macros inside that block; with no editor open the
    // framework's thread tells the host of each, as an edit of its own (begin, perform, and end
    // once it rests), never from the audio thread.
    class RRecordingHandler : public RTestComponentHandler
    {
    public:
        tresult performEdit(ParamID id, ParamValue value) override
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                threads.push_back(std::this_thread::get_id());
            }
            return RTestComponentHandler::performEdit(id, value);
        }
        std::mutex lock;
        std::vector<std::thread::id> threads;
    };
    RInstance instance = MakeProduct();
    RRecordingHandler handler;
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    instance.Start();
    // Pressed during play: in the first block it would be a value the set-up starts from.
    {
        RAudioThread playing(instance, {});
    }
    const ParamID random = ParamIdOf(instance, "RANDOM");
    const ParamID firstMacro = ParamIdOf(instance, "fsd");
    ASSERT_EQ(random, 0u);
    RBlockData first;
    instance.Processor()->process(first.data);
    handler.calls.clear();
    std::vector<std::string> calls;
    auto performsOfMacros = [&] {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
            unsigned id = 0;
            return std::sscanf(call.c_str(), "perform %u", &id) == 1 && id >= firstMacro && id < RAudioPluginVST3Adapter::kBypassId;
        });
    };
    {
        RAudioThread audio(instance, {{random, 1.0}});
        RTest::WaitUntil([&] { return performsOfMacros() >= 10; },
                         [&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             calls = handler.calls.Snapshot();
                         });
        EXPECT_GE(performsOfMacros(), 10);
        std::lock_guard<std::mutex> hold(handler.lock);
        for (std::thread::id id : handler.threads) {
            EXPECT_NE(id, audio.id);
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
    // Every edit the host was told of ends a second after its last change (the framework's
    // thread runs the touches' timer too).
    const auto count = [&](const char* kind) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& call) { return call.rfind(kind, 0) == 0; });
    };
    RTest::WaitUntil([&] { return count("begin ") == count("end "); },
                     [&] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         calls = handler.calls.Snapshot();
                     });
    EXPECT_EQ(count("begin "), count("end "));
    EXPECT_EQ(instance.Plugin().editorWindow, nullptr);
    instance.Controller()->setComponentHandler(nullptr);
}

TEST(VST3Adapter, TheOutputSilenceFlagsSayWhatTheBlockWrote)
{
    // Whatever the host passed in, each channel's bit says whether the block wrote only zeros.
    auto silentBits = [](const RBlockData& block) {
        uint64_t bits = 0;
        for (int c = 0; c < 2; ++c)
            if (std::all_of(block.out[c].begin(), block.out[c].end(), [](float s) { return s == 0.0f; }))
                bits |= uint64_t{1} << c;
        return bits;
    };
    {
        // One channel silent, the other sounding, through a plug-in that passes audio through.
        RInstance instance(std::make_unique<RBusPlugin>(1, 1));
        instance.Start();
        RBlockData block;
        block.in[1].assign(kBlock, 0.0f);
        block.in[1][kBlock - 1] = 1e-6f;  // the last sample only: a scan that stops early misses it
        for (uint64_t stale : {0x0u, 0x1u, 0x2u, 0x3u}) {
            block.outBus.silenceFlags = stale;
            instance.Processor()->process(block.data);
            EXPECT_EQ(block.outBus.silenceFlags, 0x1u) << stale;
        }
        block.in[1][kBlock - 1] = -0.0f;
        instance.Processor()->process(block.data);
        EXPECT_EQ(block.outBus.silenceFlags, 0x3u);
    }

    RInstance instance = MakeProduct();
    instance.Start();
    RBlockData block;
    for (int32_t b = 0; b < 40; ++b) {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                block.in[c][size_t(i)] = 0.5f * static_cast<float>(std::sin(0.03 * (b * kBlock + i) * (c + 1)));
        block.outBus.silenceFlags = 0x3;
        instance.Processor()->process(block.data);
        EXPECT_EQ(block.outBus.silenceFlags, 0u);
    }
    // Silence in, the reverb's tail out: a host that left "silent" from before must hear it, and
    // one that clears the flags is told once the tail has ended (some 4 s here).
    for (int c = 0; c < 2; ++c)
        block.in[c].assign(kBlock, 0.0f);
    block.inBus.silenceFlags = 0x3;
    int32_t sounding = 0, silent = 0;
    for (int32_t b = 0; b < 20000 && silent < 10; ++b) {
        const bool stale = b < 200;
        block.outBus.silenceFlags = stale ? 0x3 : 0x0;
        instance.Processor()->process(block.data);
        ASSERT_EQ(block.outBus.silenceFlags, silentBits(block)) << "block " << b;
        if (stale && block.outBus.silenceFlags == 0)
            ++sounding;
        if (block.outBus.silenceFlags == 0x3)
            ++silent;
    }
    EXPECT_EQ(sounding, 200);
    EXPECT_EQ(silent, 10);
}

TEST(VST3Adapter, AHostReleasingTheInstanceHearsNoReportOfItsOwnEditsOnceTheTeardownBegins)
{
    // A host releases the instance while the framework's thread still has the plug-in's own edits
    // to tell it (a press of RANDOM: its draws, and the trigger's fall back). The adapter lets the
    // plug-in go before its own parts do, so a round of the runner that comes meanwhile has
    // nothing of it left to deliver; it had delivered them to the adapter being torn down (its
    // pending values, then its members, freed under the call). A pump that serves keeps the
    // reports from the runner until the handler's release, which the teardown calls; the release
    // holds the teardown there until the runner has gone round twice.
    class RReleaseWatch : public RTestComponentHandler
    {
    public:
        uint32_t release() override
        {
            if (pump && pump->IsServing())
            {
                callsAtRelease = calls.Snapshot().size();
                pump->End();
                const int64_t start = ROwnerThreadRunner::GetRoundCount();
                const auto twice = [&] { return ROwnerThreadRunner::GetRoundCount() >= start + 2; };
                const auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
                roundsRan = RTest::WaitUntil(twice, rest);
                callsAfterRelease = calls.Snapshot().size();
            }
            return RTestComponentHandler::release();
        }
        ROwnerThreadRunner::RServingPump* pump = nullptr;
        size_t callsAtRelease = 0;
        size_t callsAfterRelease = 0;
        bool roundsRan = false;
    };
    // Keeps the runner going once the instance has left it.
    RInstance keeper = MakeProduct();
    RReleaseWatch handler;
    ROwnerThreadRunner::RServingPump pump;
    {
        RInstance instance = MakeProduct();
        ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
        instance.Start();
        const ParamID random = ParamIdOf(instance, "RANDOM");
        RBlockData first, press, fallBack;
        instance.Processor()->process(first.data);
        pump.Begin();
        {
            // A round under way when the pump began ends first.
            const ROwnerThreadScope roundOver;
        }
        press.changes.Add(random, {{0, 1.0}});
        instance.Processor()->process(press.data);
        instance.Processor()->process(fallBack.data);
        handler.pump = &pump;
    }
    EXPECT_TRUE(handler.roundsRan);
    EXPECT_EQ(handler.callsAfterRelease, handler.callsAtRelease) << "a report reached a released host";
}
