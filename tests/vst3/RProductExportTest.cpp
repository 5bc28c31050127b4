// An Ardour export of the product, replayed through the VST 3 interfaces with the calls Ardour 7
// makes for one: set-up and activation, blocks with the transport stopped while the export is
// being prepared (their number depends on how long that takes), then, in freewheel, two seconds
// of stopped blocks, the latency pre-roll at negative positions and the exported range. The same
// calls give the same samples, and so does a new instance that loads the saved state. The number
// of stopped blocks does not reach the export: Ardour sets up for real time and marks only the
// freewheel's blocks offline, and the first of them sets the plug-in up. A delay whose line grows
// during the export renders the same whether the worker pool is free or busy, and the first
// real-time block after it allocates nothing and is no dry copy of its input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "core/RThreadPool.h"
#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kPeriod = 1024;  // Ardour's engine period in these sessions
constexpr double kRate = 48000.0;
constexpr int32_t kFreewheelBlocks = 94;  // Ardour's export pre-roll of 2 s, in whole periods
constexpr int32_t kExportBlocks = 141;    // 3 s
constexpr ParamID kEarthEnable = 8;       // "EARTH -> Enable"

// The session's test tone (tests/product/ardour-session/test-tone.lua): two sines computed from
// the transport position, so the stopped transport repeats one period.
float Tone(int64_t frame, int channel)
{
    const double t = static_cast<double>(frame) / kRate;
    const double v = 0.05 * std::sin(2.0 * M_PI * 220.0 * t) + 0.03 * std::sin(2.0 * M_PI * 1330.0 * t);
    return static_cast<float>(channel == 0 ? v : 0.8 * v);
}

struct RExport {
    std::vector<float> samples[2];  // everything from the first pre-roll block on
    std::vector<uint8_t> state;     // the component state saved after the export
    // The first real-time block after the freewheel: its allocations, and whether its output was
    // its input (a block passed through dry).
    int64_t allocationsAfter = -1;
    bool dryAfter = false;
};

struct RExportCalls {
    int32_t stoppedBlocks = 9;                         // realtime blocks before the freewheel starts
    bool earthOff = false;                             // the session turned the EARTH element off
    const std::vector<uint8_t>* savedState = nullptr;  // the project reopened from this state
    // The delay's longest line ("adl" at 1) and its time ("adt") automated from 0.5 to 1 over the
    // exported range: the line grows while the export runs.
    bool growingDelay = false;
    bool workersBusy = false;  // every worker of the pool held for the whole freewheel
};

// The identifier of the parameter the controller titles so; 0xFFFFFFFF for none.
ParamID FindParameter(IEditController* controller, const char16_t* title)
{
    ParameterInfo info{};
    for (int32_t i = 0; i < controller->getParameterCount(); ++i)
        if (controller->getParameterInfo(i, info) == kResultOk && std::u16string(info.title) == title)
            return info.id;
    return 0xFFFFFFFF;
}

RExport RunExport(const RExportCalls& calls)
{
    RExport result;
    FUnknown* object = CreateInstance(kProductName, "");
    EXPECT_NE(object, nullptr);
    if (!object)
        return result;
    IAudioProcessor* processor = Query<IAudioProcessor>(object);
    IComponent* component = Query<IComponent>(object);
    IEditController* controller = Query<IEditController>(object);
    RTestHostApplication application;
    EXPECT_EQ(component->initialize(&application), kResultOk);
    auto loadState = [&] {
        RTestStream stream;
        stream.bytes = *calls.savedState;
        EXPECT_EQ(component->setState(&stream), kResultOk);
        stream.position = 0;
        EXPECT_EQ(controller->setState(&stream), kResultOk);
    };
    if (calls.savedState)
        loadState();
    ProcessSetup setup{kRealtime, kSample32, kPeriod, kRate};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->setProcessing(1), kResultOk);
    // Ardour hands a reopened project's state over again once the instance runs.
    if (calls.savedState)
        loadState();
    const int32_t latency = static_cast<int32_t>(processor->getLatencySamples());
    const ParamID delayTime = FindParameter(controller, u"adt");
    const ParamID delayLength = FindParameter(controller, u"adl");
    EXPECT_FALSE(calls.growingDelay && (delayTime == 0xFFFFFFFF || delayLength == 0xFFFFFFFF));

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kPeriod, 0.0f);
        out[c].assign(kPeriod, 0.0f);
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    AudioBusBuffers inBus{2, 0, {inPointers}};
    AudioBusBuffers outBus{2, 0, {outPointers}};
    bool first = true;
    // One list for every block: it keeps its room, so a block without points allocates nothing.
    RTestParameterChanges changes;
    auto block = [&](int32_t mode, int64_t position, int32_t frames, bool playing, bool kept) {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                in[c][static_cast<size_t>(i)] = Tone((playing ? position : 0) + i, c);
        changes.queues.clear();
        if (first && calls.earthOff)
            changes.Add(kEarthEnable, {{0, 0.0}});
        if (first && calls.growingDelay)
            changes.Add(delayLength, {{0, 1.0}});
        if (calls.growingDelay && playing && position >= 0)
            changes.Add(delayTime, {{frames - 1, 0.5 + 0.5 * static_cast<double>(position + frames) /
                                                           (kExportBlocks * kPeriod)}});
        first = false;
        ProcessContext context{};
        context.state = ProcessContext::kSystemTimeValid | ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kTempoValid | ProcessContext::kBarPositionValid |
                        ProcessContext::kTimeSigValid | ProcessContext::kSmpteValid |
                        ProcessContext::kClockValid | ProcessContext::kContTimeValid |
                        (playing ? ProcessContext::kPlaying : 0u);
        context.sampleRate = kRate;
        context.projectTimeSamples = playing ? position : 0;
        context.continousTimeSamples = context.projectTimeSamples;
        context.tempo = 120.0;
        context.projectTimeMusic = context.projectTimeSamples * 2.0 / kRate;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        ProcessData data{};
        data.processMode = mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        EXPECT_EQ(processor->process(data), kResultOk);
        if (kept)
            for (int c = 0; c < 2; ++c)
                result.samples[c].insert(result.samples[c].end(), out[c].begin(), out[c].begin() + frames);
    };
    for (int32_t b = 0; b < calls.stoppedBlocks; ++b)
        block(kRealtime, 0, kPeriod, false, false);
    std::unique_ptr<RTest::RPoolWorkersHolder> busy;
    if (calls.workersBusy)
        busy = std::make_unique<RTest::RPoolWorkersHolder>(GetThreadPool());
    for (int32_t b = 0; b < kFreewheelBlocks; ++b)
        block(kOffline, 0, kPeriod, false, false);
    // The latency pre-roll starts the latency, rounded up to whole periods, before the range; its
    // cycle is split where the latency begins.
    const int32_t preroll = (latency + kPeriod - 1) / kPeriod * kPeriod;
    if (preroll > latency)
        block(kOffline, -preroll, preroll - latency, true, true);
    if (latency > 0)
        block(kOffline, -latency, latency, true, true);
    for (int32_t b = 0; b < kExportBlocks; ++b)
        block(kOffline, static_cast<int64_t>(b) * kPeriod, kPeriod, true, true);
    busy.reset();
    // The freewheel ends: the transport stops and the blocks are real-time again.
    {
        RTest::RAllocationCounter counter;
        block(kRealtime, 0, kPeriod, false, false);
        result.allocationsAfter = counter.Allocations();
    }
    result.dryAfter = true;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kPeriod; ++i)
            result.dryAfter =
                result.dryAfter && out[c][static_cast<size_t>(i)] == in[c][static_cast<size_t>(i)];

    RTestStream saved;
    EXPECT_EQ(component->getState(&saved), kResultOk);
    result.state = saved.bytes;
    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    for (FUnknown* face : {static_cast<FUnknown*>(component), static_cast<FUnknown*>(controller),
                           static_cast<FUnknown*>(processor), object})
        face->release();
    return result;
}

// RMS of the difference over both channels in dB full scale (-inf when identical), and the
// first frame that differs (-1 when none).
struct RDifference {
    double decibels = -INFINITY;
    int64_t firstFrame = -1;
};

RDifference Compare(const RExport& a, const RExport& b)
{
    RDifference difference;
    double sum = 0.0;
    size_t count = 0;
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(a.samples[c].size(), b.samples[c].size());
        const size_t n = std::min(a.samples[c].size(), b.samples[c].size());
        for (size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(a.samples[c][i]) - b.samples[c][i];
            if (d != 0.0 && (difference.firstFrame < 0 || static_cast<int64_t>(i) < difference.firstFrame))
                difference.firstFrame = static_cast<int64_t>(i);
            sum += d * d;
        }
        count += n;
    }
    if (sum > 0.0 && count > 0)
        difference.decibels = 10.0 * std::log10(sum / static_cast<double>(count));
    return difference;
}

double Level(const RExport& a)
{
    double sum = 0.0;
    for (const float x : a.samples[0])
        sum += static_cast<double>(x) * x;
    return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(a.samples[0].size(), 1)));
}

}  // namespace

// Two exports with the same calls, and the project saved after the first and reopened: sample for
// sample the same, with the default chain (its free-running modulators included).
TEST(VST3ProductExport, TheSameCallsAndTheSavedProjectExportTheSameSamples)
{
    const RExport first = RunExport({});
    const RExport second = RunExport({});
    ASSERT_FALSE(first.samples[0].empty());
    EXPECT_GT(Level(first), -30.0);  // the chain passes the tone: not two silent exports
    const RDifference again = Compare(first, second);
    EXPECT_EQ(again.firstFrame, -1) << "differs by " << again.decibels << " dB";

    RExportCalls reopened;
    reopened.savedState = &first.state;
    const RExport restored = RunExport(reopened);
    const RDifference played = Compare(first, restored);
    EXPECT_EQ(played.firstFrame, -1) << "differs by " << played.decibels << " dB";
    // The reopened project saves what it loaded.
    EXPECT_EQ(restored.state, first.state);
}

// One stopped block more before the freewheel, with the default chain (its free-running chorus
// and double tracker) and with the EARTH element off: the export is the same, bit for bit. The
// freewheel's first block, the first one marked offline, sets the plug-in up as a host's offline
// set-up would, so nothing of the real-time blocks before it reaches the export.
TEST(VST3ProductExport, HowLongTheHostRanBeforeTheExportDoesNotReachIt)
{
    for (const bool earthOff : {false, true}) {
        SCOPED_TRACE(earthOff ? "EARTH off" : "default chain");
        RExportCalls soon, later;
        soon.earthOff = later.earthOff = earthOff;
        later.stoppedBlocks = soon.stoppedBlocks + 7;
        const RExport first = RunExport(soon);
        EXPECT_GT(Level(first), -30.0);
        const RDifference difference = Compare(first, RunExport(later));
        EXPECT_EQ(difference.firstFrame, -1) << "differs by " << difference.decibels << " dB";
    }
}

// A delay whose line grows while Ardour exports (set up for real time, the freewheel's blocks
// marked offline): the export is the same, bit for bit, with the worker pool free and in ten runs
// with every worker busy (the line then grows in the block, never when a worker gets to it), and
// the first real-time block after each export allocates nothing and is not its input.
TEST(VST3ProductExport, AGrowingDelayExportsTheSameHoweverBusyTheWorkers)
{
    GetThreadPool().SetThreadCount(-1);
    RExportCalls free;
    free.growingDelay = true;
    const RExport reference = RunExport(free);
    ASSERT_FALSE(reference.samples[0].empty());
    EXPECT_GT(Level(reference), -40.0);
    EXPECT_EQ(reference.allocationsAfter, 0);
    EXPECT_FALSE(reference.dryAfter);
    RExportCalls busy = free;
    busy.workersBusy = true;
    for (int32_t run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " with every worker busy");
        const RExport again = RunExport(busy);
        const RDifference difference = Compare(reference, again);
        EXPECT_EQ(difference.firstFrame, -1) << "differs by " << difference.decibels << " dB";
        EXPECT_EQ(again.allocationsAfter, 0);
        EXPECT_FALSE(again.dryAfter);
    }
}
