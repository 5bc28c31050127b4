#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

#include "core/RCurrentTempo.h"
#include "RTestPlugin.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "support/RAllocationCounter.h"

using namespace RPluginTest;

namespace {

// A plug-in whose DSP doubles its channels, writing each output before it reads the input (so a
// host processing in place would get zeros without the input copies). It records its sub-blocks.
class RDoublingPlugin : public RAudioPlugin
{
public:
    RDoublingPlugin() { sublocks.reserve(64); }
    int32_t GetLatency() override { return latency; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        if (sublocks.size() < sublocks.capacity())
            sublocks.push_back(samples);
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
        {
            float* out = outputs[c];
            std::fill(out, out + samples, 0.0f);
            if (!inputs)
                continue;
            for (int32_t i = 0; i < samples; ++i)
                out[i] = gain * inputs[c][i];
        }
        if (produceNaN)
            outputs[0][0] = std::numeric_limits<float>::quiet_NaN();
    }
    std::vector<int32_t> sublocks;
    int32_t latency = 0;
    float gain = 2.0f;
    bool produceNaN = false;
};

class RRunningModulator : public RBlockModulator
{
public:
    bool IsRunning() const override { return running; }
    void Process(float**, int32_t samples, int32_t) override { processed += samples; }
    bool running = true;
    int64_t processed = 0;
};

// Stereo buffers in the bus/stride layout.
struct RStereoBlock
{
    explicit RStereoBlock(int32_t samples, float left = 0.0f, float right = 0.0f)
        : in{std::vector<float>(samples, left), std::vector<float>(samples, right)},
          out{std::vector<float>(samples, 0.0f), std::vector<float>(samples, 0.0f)}
    {
        Point();
    }
    void Point()
    {
        inputs[0] = in[0].data();
        inputs[1] = in[1].data();
        outputs[0] = out[0].data();
        outputs[1] = out[1].data();
    }
    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inputs[2];
    float* outputs[2];
};

void SetUpAt(RAudioPlugin& plugin, double rate = 48000.0, int32_t channels = 2)
{
    plugin.hostSampleRate = rate;
    plugin.channelCount = channels;
    plugin.Setup();
}

}  // namespace

TEST(RAudioPluginProcessingTest, SubBlocksFollowTheModulationLimitAndEvents)
{
    RDoublingPlugin plugin;
    RRunningModulator modulator;
    plugin.modulators.Append(&modulator);
    plugin.settings.maxLFOBlockSize = 256;
    SetUpAt(plugin);
    RStereoBlock block(1000, 0.5f, 0.5f);
    plugin.ProcessBlock(block.inputs, block.outputs, 1000, nullptr);
    EXPECT_EQ(plugin.sublocks, (std::vector<int32_t>{256, 256, 256, 232}));
    EXPECT_EQ(modulator.processed, 1000);
    EXPECT_FLOAT_EQ(block.out[1][999], 1.0f);

    // Without modulation the block runs whole.
    modulator.running = false;
    plugin.sublocks.clear();
    plugin.ProcessBlock(block.inputs, block.outputs, 1000, nullptr);
    EXPECT_EQ(plugin.sublocks, (std::vector<int32_t>{1000}));

    // An event inside the block starts a sub-block exactly there; one beyond it waits, moved on
    // by the block length.
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    plugin.ScheduleMIDIEvent(0, noteOn);
    plugin.ScheduleMIDIEvent(300, noteOn);
    plugin.ScheduleMIDIEvent(1500, noteOn);
    plugin.sublocks.clear();
    plugin.ProcessBlock(block.inputs, block.outputs, 1000, nullptr);
    EXPECT_EQ(plugin.sublocks, (std::vector<int32_t>{300, 700}));
    ASSERT_EQ(plugin.GetPendingEventCount(), 1);
    EXPECT_EQ(plugin.events[0].position, 500);
}

TEST(RAudioPluginProcessingTest, ChannelModes)
{
    // L = 0.3, R = 0.1, so mid = 0.2 and side = 0.1; the DSP doubles what it is given.
    struct ModeCase
    {
        int32_t mode;
        float left, right;
    };
    const ModeCase cases[] = {
        {0, 0.6f, 0.2f},  {1, 0.6f, 0.1f},  {2, 0.3f, 0.2f},   {3, 0.5f, 0.3f},  {4, 0.4f, 0.0f},   {5, 0.6f, 0.2f},
        {6, 0.6f, -0.2f}, {7, 0.6f, 0.0f},  {8, 0.0f, 0.2f},   {9, 0.4f, 0.4f},  {10, 0.2f, -0.2f},
    };
    for (const ModeCase& c : cases)
    {
        SCOPED_TRACE(c.mode);
        RDoublingPlugin plugin;
        plugin.channelMode = c.mode;
        SetUpAt(plugin);
        RStereoBlock block(64, 0.3f, 0.1f);
        plugin.ProcessBlock(block.inputs, block.outputs, 64, nullptr);
        EXPECT_NEAR(block.out[0][63], c.left, 1e-6f);
        EXPECT_NEAR(block.out[1][63], c.right, 1e-6f);
        // The host's inputs are never changed by a mode's transform.
        EXPECT_FLOAT_EQ(block.in[0][0], 0.3f);
        EXPECT_FLOAT_EQ(block.in[1][0], 0.1f);
    }

    // "Left" passes R delayed by the plug-in's latency.
    RDoublingPlugin plugin;
    plugin.channelMode = 1;
    plugin.latency = 5;
    SetUpAt(plugin);
    RStereoBlock block(16, 0.3f, 0.1f);
    plugin.ProcessBlock(block.inputs, block.outputs, 16, nullptr);
    EXPECT_FLOAT_EQ(block.out[1][4], 0.0f);
    EXPECT_FLOAT_EQ(block.out[1][5], 0.1f);

    // A mode for a stereo pair has no effect on a mono plug-in.
    RDoublingPlugin mono;
    mono.channelMode = 3;
    SetUpAt(mono, 48000.0, 1);
    float in[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, out[8] = {};
    float* inputs[2] = {in, nullptr};
    float* outputs[2] = {out, nullptr};
    mono.ProcessBlock(inputs, outputs, 8, nullptr);
    EXPECT_FLOAT_EQ(out[7], 0.6f);
}

TEST(RAudioPluginProcessingTest, SurroundPacksEnabledChannels)
{
    RDoublingPlugin plugin;
    plugin.channelMode = 11;
    plugin.surroundEnabled[2] = plugin.surroundEnabled[3] = 0;
    plugin.surroundVolumes[5] = 0.5;
    SetUpAt(plugin, 48000.0, 6);
    ASSERT_EQ(plugin.channelStride, 6);
    std::vector<std::vector<float>> in(6), out(6);
    float* inputs[6];
    float* outputs[6];
    for (int32_t c = 0; c < 6; ++c)
    {
        in[c].assign(32, 0.1f * (c + 1));
        out[c].assign(32, 0.0f);
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    plugin.ProcessBlock(inputs, outputs, 32, nullptr);
    const float expected[6] = {0.2f, 0.4f, 0.3f, 0.4f, 1.0f, 0.6f};  // 2x, passed, 2x x volume
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_NEAR(out[c][31], expected[c], 1e-6f) << "channel " << c;
}

TEST(RAudioPluginProcessingTest, InPlaceHostBuffersAreCopiedFirst)
{
    RDoublingPlugin plugin;
    SetUpAt(plugin);
    RStereoBlock block(64, 0.25f, -0.25f);
    float* inPlace[2] = {block.in[0].data(), block.in[1].data()};
    plugin.ProcessBlock(inPlace, inPlace, 64, nullptr);
    EXPECT_FLOAT_EQ(block.in[0][63], 0.5f);
    EXPECT_FLOAT_EQ(block.in[1][63], -0.5f);
}

TEST(RAudioPluginProcessingTest, LimiterCeilingAndOutputGuards)
{
    RDoublingPlugin plugin;
    plugin.settings.limiter = true;
    SetUpAt(plugin);
    RStereoBlock block(256, 0.9f, 0.1f);
    plugin.ProcessBlock(block.inputs, block.outputs, 256, nullptr);
    // 1.8 is pulled to the ceiling at once; 0.2 passes.
    EXPECT_NEAR(block.out[0][0], 0.9942600727081299, 1e-6);
    EXPECT_NEAR(block.out[0][255], 0.9942600727081299, 1e-6);
    EXPECT_FLOAT_EQ(block.out[1][255], 0.2f);

    // A not-a-number from the DSP reaches the host as 0, not NaN.
    RDoublingPlugin faulty;
    faulty.produceNaN = true;
    SetUpAt(faulty);
    faulty.ProcessBlock(block.inputs, block.outputs, 256, nullptr);
    EXPECT_EQ(block.out[0][0], 0.0f);

    // The interface silences an input channel whose first sample is not finite or runs away.
    RRecordingInterface host;
    auto* hosted = new RDoublingPlugin();
    host.AttachPlugin(hosted, "VST");
    SetUpAt(*hosted);
    for (float first : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 200000.0f})
    {
        RStereoBlock guarded(16, 0.1f, 0.1f);
        guarded.in[0][0] = first;
        host.ProcessAudio(guarded.inputs, guarded.outputs, 16);
        EXPECT_EQ(guarded.out[0][0], 0.0f) << first;
        EXPECT_EQ(guarded.out[0][15], 0.0f) << first;
        EXPECT_FLOAT_EQ(guarded.out[1][15], 0.2f);
    }
}

TEST(RAudioPluginProcessingTest, BusyProcessingLockPassesThrough)
{
    RDoublingPlugin plugin;
    SetUpAt(plugin);
    std::latch locked(1), done(1);
    std::thread holder([&] {
        plugin.GetProcessingLock().Lock();
        locked.count_down();
        done.wait();
        plugin.GetProcessingLock().Unlock();
    });
    locked.wait();
    RStereoBlock block(64, 0.25f, -0.5f);
    plugin.ProcessBlock(block.inputs, block.outputs, 64, nullptr);
    EXPECT_FLOAT_EQ(block.out[0][63], 0.25f);
    EXPECT_FLOAT_EQ(block.out[1][63], -0.5f);
    EXPECT_TRUE(plugin.sublocks.empty());
    // Without inputs: silence.
    block.out[0].assign(64, 1.0f);
    plugin.ProcessBlock(nullptr, block.outputs, 64, nullptr);
    EXPECT_FLOAT_EQ(block.out[0][10], 0.0f);
    done.count_down();
    holder.join();
}

TEST(RAudioPluginProcessingTest, FullEventListKeepsNoteOffs)
{
    RDoublingPlugin plugin;
    SetUpAt(plugin);
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    const uint8_t controller[4] = {0xB0, 7, 100, 0};
    const uint8_t noteOff[4] = {0x80, 60, 0, 0};
    for (int32_t i = 0; i < RAudioPlugin::kMaxEvents - 1; ++i)
        plugin.ScheduleMIDIEvent(i % 500, noteOn);
    plugin.ScheduleMIDIEvent(10, controller);
    ASSERT_EQ(plugin.GetPendingEventCount(), RAudioPlugin::kMaxEvents);
    plugin.ScheduleMIDIEvent(20, controller);  // dropped: the list is full
    plugin.ScheduleMIDIEvent(30, noteOff);     // displaces the newest other event
    ASSERT_EQ(plugin.GetPendingEventCount(), RAudioPlugin::kMaxEvents);
    EXPECT_EQ(plugin.events[RAudioPlugin::kMaxEvents - 1].message[0], 0x80);
    EXPECT_EQ(plugin.events[RAudioPlugin::kMaxEvents - 2].message[0], 0x90);
}

TEST(RAudioPluginProcessingTest, MIDIThruOffsetsStartAtEachHostBlock)
{
    RRecordingInterface host;
    auto* plugin = new RDoublingPlugin();
    host.AttachPlugin(plugin, "VST");
    plugin->settings.midiThru = true;
    SetUpAt(*plugin);
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    plugin->ScheduleMIDIEvent(100, noteOn);
    RStereoBlock block(256);
    plugin->ProcessBlock(block.inputs, block.outputs, 256, nullptr);  // split at 100
    // Scheduled before the next block: counted from that block's start.
    plugin->ScheduleMIDIEvent(7, noteOn);
    ASSERT_EQ(host.midi.size(), 2u);
    EXPECT_EQ(host.midi[0][0], 100);
    EXPECT_EQ(host.midi[1][0], 7);
}

TEST(RAudioPluginProcessingTest, LatencyRecheckIsPostedNotRunOnTheAudioThread)
{
    RRecordingInterface host;
    auto* plugin = new RDoublingPlugin();
    host.AttachPlugin(plugin, "VST");
    SetUpAt(*plugin);
    TakeCalls(host);
    // Published as a module's reset does when its look-ahead moved.
    plugin->latency = 480;
    plugin->PublishLatency();
    plugin->latencyRecheck = 100;
    RStereoBlock block(64, 0.1f, 0.1f);
    plugin->ProcessBlock(block.inputs, block.outputs, 64, nullptr);
    plugin->ProcessBlock(block.inputs, block.outputs, 64, nullptr);
    EXPECT_TRUE(TakeCalls(host).empty());
    EXPECT_TRUE(plugin->dryLines.empty());
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 480"}));
    EXPECT_EQ(plugin->dryLines.size(), 2u);
}

TEST(RAudioPluginProcessingTest, TransportFillsWhatTheHostLeavesOut)
{
    RDoublingPlugin plugin;
    SetUpAt(plugin, 48000.0);
    RStereoBlock block(480);
    RHostTransport given;
    plugin.ProcessBlock(block.inputs, block.outputs, 480, &given);
    EXPECT_DOUBLE_EQ(plugin.transport.tempo, 120.0);
    EXPECT_EQ(plugin.transport.samplePosition, 0);
    plugin.ProcessBlock(block.inputs, block.outputs, 480, &given);
    EXPECT_EQ(plugin.transport.samplePosition, 480);
    EXPECT_DOUBLE_EQ(plugin.transport.songPosition, 0.02);  // 120 bpm x 10 ms
    given.tempo = 90.0;
    given.songPosition = 8.0;
    given.flags = RHostTransport::kPlaying;
    plugin.ProcessBlock(block.inputs, block.outputs, 480, &given);
    EXPECT_EQ(plugin.transport.flags & RHostTransport::kPositionJumped, RHostTransport::kPositionJumped);
    EXPECT_EQ(plugin.transport.flags & RHostTransport::kPlayStateChanged, RHostTransport::kPlayStateChanged);
    EXPECT_DOUBLE_EQ(plugin.transport.barStart, 8.0);
    EXPECT_DOUBLE_EQ(CurrentTempo.load(), 90.0);  // what the value-entry dialog reads
    given.tempo = -1.0;
    given.songPosition = 8.5;
    plugin.ProcessBlock(block.inputs, block.outputs, 480, &given);
    EXPECT_DOUBLE_EQ(plugin.transport.tempo, 90.0);
    EXPECT_DOUBLE_EQ(CurrentTempo.load(), 90.0);
    EXPECT_EQ(plugin.transport.flags, RHostTransport::kPlaying);
}

namespace {

// A plug-in of 100 ms latency, reported to its host, which plays at 120 BPM in 3/4.
struct RLatencyHost {
    RLatencyHost() : plugin(new RDoublingPlugin())
    {
        plugin->latency = 4800;
        host.AttachPlugin(plugin, "VST");
        host.SetSampleRate(48000.0);
        host.UpdateChannels(false);  // reports 4800
        host.transport.tempo = 120.0;
        host.transport.numerator = 3;
    }
    void Play() { host.ProcessAudio(block.inputs, block.outputs, 64); }

    RRecordingInterface host;
    RDoublingPlugin* plugin;  // owned by the host
    RStereoBlock block{64, 0.1f, 0.1f};
};

}  // namespace

TEST(RAudioPluginProcessingTest, HostBeatPositionMovesBackByTheReportedLatency)
{
    RLatencyHost latency;
    latency.host.transport.songPosition = 4.0;
    latency.Play();
    EXPECT_DOUBLE_EQ(latency.plugin->transport.songPosition, 3.8);  // 100 ms at 2 beats a second
    EXPECT_DOUBLE_EQ(latency.plugin->transport.barStart, 3.0);
    EXPECT_DOUBLE_EQ(latency.host.transport.songPosition, 4.0);
}

// At the song's start the moved-back position lies before it and is kept as a position, with the
// bar before; so is the start of a host that gives no position in its first block (VST 2 hosts at
// an offline render's start), from which the next given position follows on. A hosted plug-in
// takes its host's position whole.
TEST(RAudioPluginProcessingTest, AtTheSongsStartTheMovedBackPositionLiesBeforeIt)
{
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "the host gives 0" : "the host gives no position");
        RLatencyHost latency;
        RHostTransport& transport = latency.plugin->transport;
        latency.host.transport.songPosition = given ? 0.0 : -1.0;
        latency.host.transport.flags = RHostTransport::kPlaying;
        latency.Play();
        EXPECT_DOUBLE_EQ(transport.songPosition, -0.2);
        EXPECT_TRUE(transport.HasSongPosition());
        EXPECT_DOUBLE_EQ(transport.barStart, -3.0);
        RDoublingPlugin hosted;
        hosted.UpdateTransport(&transport);
        EXPECT_DOUBLE_EQ(hosted.transport.songPosition, -0.2);
        latency.host.transport.songPosition = 64 / 24000.0;
        latency.Play();
        EXPECT_DOUBLE_EQ(transport.songPosition, -0.2 + 64 / 24000.0);
        EXPECT_EQ(transport.flags & RHostTransport::kPositionJumped, 0);
    }
}

namespace {

// Outputs a click on every channel at the first sample of each beat its transport counts, at the
// internal rate; its input (to keep it awake) is dropped.
class RBeatClickPlugin : public RAudioPlugin {
public:
    void ProcessBasicPlugin(float**, float** outputs, int32_t samples) override
    {
        const double step = transport.tempo / (60.0 * internalSampleRate);
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i) {
                const double beat = transport.songPosition + i * step;
                outputs[c][i] = std::floor(beat) != std::floor(beat - step) ? 1.0f : 0.0f;
            }
    }
};

}  // namespace

// Oversampled, what the plug-in's processing outputs leaves it later by the way down only: once
// the host has moved the output back by the whole latency it was told, each click peaks on the
// host's beat, from a start inside one.
TEST(RAudioPluginProcessingTest, AnOversampledPluginsBeatLandsOnTheHostsOnceTheHostCompensates)
{
    for (const int32_t choice : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << (1 << choice) << "x");
        RRecordingInterface host;
        auto* plugin = new RBeatClickPlugin();
        plugin->oversamplingChoice = choice;
        host.AttachPlugin(plugin, "VST");
        host.SetSampleRate(48000.0);
        host.UpdateChannels(false);
        const int32_t latency = plugin->GetReportedLatency();
        if (choice > 0) {
            EXPECT_GT(latency, 0) << "the oversampler delays nothing: the check could not fail";
        }
        host.transport.tempo = 120.0;  // a beat every 24000 samples
        host.transport.flags = RHostTransport::kPlaying;
        constexpr int32_t kBlock = 480;
        RStereoBlock block(kBlock, 0.1f, 0.1f);
        std::vector<float> left;
        for (int32_t b = 0; b < 120; ++b) {
            host.transport.songPosition = 0.3 + b * kBlock / 24000.0;
            host.ProcessAudio(block.inputs, block.outputs, kBlock);
            left.insert(left.end(), block.out[0].begin(), block.out[0].end());
        }
        // Beats 1 and 2 of the song: 0.7 and 1.7 beats after the start.
        for (const int32_t beat : {16800, 40800}) {
            const auto from = left.begin() + beat + latency - 2000;
            const auto peak = std::max_element(from, from + 4000,
                                               [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_NEAR(double(peak - left.begin() - latency), beat, 1.0) << "latency " << latency;
        }
    }
}

TEST(RAudioPluginProcessingTest, BlockPathAllocatesNothingAfterWarmUp)
{
    struct PathCase
    {
        const char* what;
        int32_t oversampling;
        bool modulated;
        int32_t latency;
        int32_t mode;
    };
    for (const PathCase& c : {PathCase{"plain", 0, false, 0, 0}, {"modulated", 0, true, 0, 0},
                              {"4x oversampled", 3, false, 0, 0}, {"latency and Mono", 0, false, 64, 3},
                              {"longer than set-up", 0, true, 0, 0}})
    {
        SCOPED_TRACE(c.what);
        RDoublingPlugin plugin;
        RRunningModulator modulator;
        modulator.running = c.modulated;
        plugin.modulators.Append(&modulator);
        plugin.oversamplingChoice = c.oversampling;
        plugin.latency = c.latency;
        plugin.channelMode = c.mode;
        plugin.settings.limiter = true;
        plugin.maxBlockSize = 512;
        SetUpAt(plugin);
        const int32_t samples = std::string(c.what) == "longer than set-up" ? 1500 : 512;
        RStereoBlock block(samples, 0.2f, 0.1f);
        const uint8_t noteOn[4] = {0x90, 60, 100, 0};
        plugin.ProcessBlock(block.inputs, block.outputs, samples, nullptr);
        RTest::RAllocationCounter counter;
        plugin.ScheduleMIDIEvent(100, noteOn);
        plugin.ProcessBlock(block.inputs, block.outputs, samples, nullptr);
        plugin.bypassOn = true;
        plugin.ProcessBlock(block.inputs, block.outputs, samples, nullptr);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

TEST(RAudioPluginProcessingTest, HostChannelsMapOntoThePluginsAndOutputsAreClamped)
{
    RRecordingInterface host;
    auto* plugin = new RDoublingPlugin();
    host.AttachPlugin(plugin, "VST");
    SetUpAt(*plugin);
    ASSERT_TRUE(host.SetChannelCounts(1, 2));

    // A mono host input feeds both channels of a stereo plug-in; the host's array is left alone.
    std::vector<float> mono(32, 0.25f), left(32), right(32);
    float* inputs[2] = {mono.data(), nullptr};
    float* outputs[2] = {left.data(), right.data()};
    host.ProcessAudio(inputs, outputs, 32);
    EXPECT_FLOAT_EQ(left[31], 0.5f);
    EXPECT_FLOAT_EQ(right[31], 0.5f);
    EXPECT_EQ(inputs[1], nullptr);

    // A stereo output the host takes only in part: the missing channel goes to scratch.
    ASSERT_TRUE(host.SetChannelCounts(2, 1));
    std::vector<float> in0(32, 0.1f), in1(32, 0.2f);
    float* stereoIn[2] = {in0.data(), in1.data()};
    float* monoOut[2] = {left.data(), nullptr};
    host.ProcessAudio(stereoIn, monoOut, 32);
    EXPECT_FLOAT_EQ(left[0], 0.2f);

    // Whatever the DSP makes, the host never sees more than 100000 in magnitude.
    ASSERT_TRUE(host.SetChannelCounts(2, 2));
    plugin->gain = 1e7f;
    std::vector<float> loudL(32, 0.5f), loudR(32, -0.5f);
    float* loudIn[2] = {loudL.data(), loudR.data()};
    outputs[0] = left.data();
    outputs[1] = right.data();
    host.ProcessAudio(loudIn, outputs, 32);
    EXPECT_EQ(left[5], 100000.0f);
    EXPECT_EQ(right[5], -100000.0f);
}
