// An Ardour export of the product, replayed through the VST 3 interfaces with the calls Ardour 7
// makes for one: set-up and activation, blocks with the transport stopped while the export is
// being prepared (their number depends on how long that takes), then, in freewheel, two seconds
// of stopped blocks, the latency pre-roll at negative positions and the exported range. The same
// calls give the same samples, and so does a new instance that loads the saved state. The number
// of stopped blocks reaches the export only through the free-running modulation of the EARTH
// element's chorus and double tracker (and the last bits of the recursive filters' rounding).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RVST3TestHost.h"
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
};

struct RExportCalls {
    int32_t stoppedBlocks = 9;                         // realtime blocks before the freewheel starts
    bool earthOff = false;                             // the session turned the EARTH element off
    const std::vector<uint8_t>* savedState = nullptr;  // the project reopened from this state
};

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
    auto block = [&](int32_t mode, int64_t position, int32_t frames, bool playing, bool kept) {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                in[c][static_cast<size_t>(i)] = Tone((playing ? position : 0) + i, c);
        RTestParameterChanges changes;
        if (first && calls.earthOff)
            changes.Add(kEarthEnable, {{0, 0.0}});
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

// One stopped block more before the freewheel: with the default chain the chorus and the double
// tracker start the export at other phases of their modulation; with the EARTH element off only
// the last bits of recursive filters' rounding remain.
TEST(VST3ProductExport, HowLongTheHostRanBeforeTheExportReachesItOnlyThroughTheModulation)
{
    struct RCase {
        bool earthOff;
        double atLeast;  // dB of the difference's RMS
        double atMost;
    };
    const RCase cases[] = {{false, -60.0, 0.0}, {true, -INFINITY, -180.0}};
    for (const RCase& item : cases) {
        SCOPED_TRACE(item.earthOff ? "EARTH off" : "default chain");
        RExportCalls soon, later;
        soon.earthOff = later.earthOff = item.earthOff;
        later.stoppedBlocks = soon.stoppedBlocks + 1;
        const RDifference difference = Compare(RunExport(soon), RunExport(later));
        EXPECT_GE(difference.decibels, item.atLeast);
        EXPECT_LE(difference.decibels, item.atMost);
    }
}
