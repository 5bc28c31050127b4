/*
 * Feeds constant or silent stereo blocks to RAudioPlugin::ProcessBlock and checks what comes out,
 * and whether the DSP ran, as bypass and silence sleeping take effect. RMutingPlugin writes zeros
 * and counts its calls, so with an input of 1 an output sample reads directly as the weight of the
 * dry signal. RBlock owns the samples and the pointer arrays, and SetUpAt gives the plug-in its
 * rate and sizes before the first block. The last test enters through the hosted, lock-taking path
 * instead. The sleep test changes a static switch shared by all plug-ins, so it has to restore it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "plugin/RAudioPlugin.h"

namespace {

// A plug-in that silences its input (so what reaches the output during a fade is the dry part
// only), with a latency and a declared silence tail.
class RMutingPlugin : public RAudioPlugin
{
public:
    int32_t GetLatency() override { return latency; }
    int32_t GetSilenceTailLength() override { return tail; }
    void ProcessBasicPlugin(float**, float** outputs, int32_t samples) override
    {
        ++calls;
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            std::fill(outputs[c], outputs[c] + samples, 0.0f);
    }
    // The 7 is a marker: the hosted-entry test tells a call that got through (7) from one turned
    // away by a busy lock (0).
    int32_t ProcessBasicPluginState(void*, void*, void*, float**, int32_t, bool) override { return 7; }
    int32_t latency = 0;
    int32_t tail = 0;
    // Goes up by one per ProcessBasicPlugin call. Tests that have already run blocks read it first
    // and compare the difference.
    int32_t calls = 0;
};

// The pointers lead into the vectors' own storage, so the vectors must not grow after
// construction, and a copy of an RBlock would still point at the original's samples.
struct RBlock
{
    RBlock(int32_t samples, float value)
        : in(2, std::vector<float>(samples, value)), out(2, std::vector<float>(samples))
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<std::vector<float>> in, out;
    float* inputs[2];
    float* outputs[2];
};

// The fields come first because Setup works from them. 4800 is the longest block a test here
// passes to ProcessBlock.
void SetUpAt(RAudioPlugin& plugin, double rate)
{
    plugin.hostSampleRate = rate;
    plugin.channelCount = 2;
    plugin.maxBlockSize = 4800;
    plugin.Setup();
}

}  // namespace

TEST(RAudioPluginBypassTest, FadeLastsOneTwentiethOfASecondAgainstTheDelayedDrySignal)
{
    RMutingPlugin plugin;
    plugin.latency = 10;
    // Sleeping is off so that bypass alone decides whether the DSP runs.
    plugin.settings.sleepOnSilence = false;
    SetUpAt(plugin, 48000.0);
    RBlock block(4800, 1.0f);
    plugin.ProcessBlock(block.inputs, block.outputs, 4800, nullptr);  // primes the dry lines
    plugin.bypassOn = true;
    plugin.ProcessBlock(block.inputs, block.outputs, 4800, nullptr);
    // The processed weight falls by 20 / 48000 per sample: the dry part reaches 1 after 2400.
    EXPECT_NEAR(block.out[0][0], 0.0f, 1e-6f);
    // 1200 samples into the fade the dry weight is 1200 * 20 / 48000 = 0.5, and the processed part
    // adds nothing.
    EXPECT_NEAR(block.out[0][1200], 0.5f, 1e-3f);
    EXPECT_NEAR(block.out[0][2399], 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(block.out[1][4799], 1.0f);
    // bypassFade is the dry weight, and it stops at exactly 1 when the fade is over.
    EXPECT_FLOAT_EQ(plugin.bypassFade, 1.0f);
    // SmartBypass with latency keeps the DSP running under the dry signal.
    const int32_t calls = plugin.calls;
    plugin.ProcessBlock(block.inputs, block.outputs, 480, nullptr);
    EXPECT_EQ(plugin.calls, calls + 1);

    // Un-bypassing fades back.
    plugin.bypassOn = false;
    plugin.ProcessBlock(block.inputs, block.outputs, 4800, nullptr);
    EXPECT_NEAR(block.out[0][0], 1.0f, 1e-3f);
    EXPECT_NEAR(block.out[0][2400], 0.0f, 1e-3f);

    // The dry signal is aligned with the processed one: a step at the input reaches the bypassed
    // output after the latency.
    RBlock silent(4800, 0.0f);
    // Two silent blocks prepare the step: this one flushes the ones out of the 10-sample dry
    // delay, and the next, bypassed, runs the 2400-sample fade to its end. The step is then heard
    // at full dry weight.
    plugin.ProcessBlock(silent.inputs, silent.outputs, 4800, nullptr);
    plugin.bypassOn = true;
    plugin.settings.smartBypass = true;
    plugin.ProcessBlock(silent.inputs, silent.outputs, 4800, nullptr);
    RBlock step(64, 1.0f);
    plugin.ProcessBlock(step.inputs, step.outputs, 64, nullptr);
    // With a latency of 10, input sample 0 comes out as sample 10, so sample 9 still carries the
    // silence before the step.
    EXPECT_FLOAT_EQ(step.out[0][9], 0.0f);
    EXPECT_FLOAT_EQ(step.out[0][10], 1.0f);
}

TEST(RAudioPluginBypassTest, ReversingMidFadeContinuesFromTheCurrentWeight)
{
    RMutingPlugin plugin;
    plugin.latency = 4;
    plugin.settings.sleepOnSilence = false;
    SetUpAt(plugin, 48000.0);
    RBlock block(1200, 1.0f);
    plugin.ProcessBlock(block.inputs, block.outputs, 1200, nullptr);
    plugin.bypassOn = true;
    plugin.ProcessBlock(block.inputs, block.outputs, 1200, nullptr);  // half way: dry weight 0.5
    // One sample moves the weight by 20 / 48000, about 0.0004. The 2e-3 tolerance below therefore
    // allows a few steps but not a fade that restarts from 0 or 1.
    const float last = block.out[0][1199];
    plugin.bypassOn = false;
    plugin.ProcessBlock(block.inputs, block.outputs, 1200, nullptr);
    // No jump: the dry weight goes on from 0.5 and falls back to 0 in the remaining 25 ms.
    EXPECT_NEAR(block.out[0][0], last, 2e-3f);
    EXPECT_NEAR(block.out[0][1199], 0.0f, 2e-3f);
}

TEST(RAudioPluginBypassTest, PlainBypassActsAtOnceAndStopsTheDSP)
{
    RMutingPlugin plugin;
    // Without smartBypass there is no fade: the first sample after the switch is already fully
    // dry, or fully processed on the way back.
    plugin.settings.smartBypass = false;
    plugin.settings.sleepOnSilence = false;
    SetUpAt(plugin, 48000.0);
    RBlock block(256, 0.5f);
    plugin.bypassOn = true;
    plugin.ProcessBlock(block.inputs, block.outputs, 256, nullptr);
    EXPECT_FLOAT_EQ(block.out[0][0], 0.5f);
    EXPECT_EQ(plugin.calls, 0);
    plugin.bypassOn = false;
    plugin.ProcessBlock(block.inputs, block.outputs, 256, nullptr);
    EXPECT_FLOAT_EQ(block.out[0][0], 0.0f);
    EXPECT_EQ(plugin.calls, 1);
}

TEST(RAudioPluginBypassTest, SleepsAfterTwoSecondsOfSilencePlusTheTail)
{
    struct SleepCase
    {
        const char* what;
        int32_t tail;
        bool globalSwitch;
        int32_t blocksToSleep;  // 100 ms blocks; 0: never
    };
    // Two seconds at 4800 Hz are 9600 samples, or 20 blocks of 480. The tail counts in samples, so
    // 4800 more add 10 blocks and give 30.
    for (const SleepCase& c : {SleepCase{"no tail", 0, true, 20}, {"one-second tail", 4800, true, 30},
                               {"sleeping switched off", 0, false, 0}})
    {
        SCOPED_TRACE(c.what);
        RAudioPlugin::sleepOnSilenceEnabled = c.globalSwitch;
        RMutingPlugin plugin;
        plugin.tail = c.tail;
        SetUpAt(plugin, 4800.0);  // 100 ms blocks of 480 samples
        RBlock loud(480, 0.5f), silent(480, 0.0f);
        // Sound first makes sure the plug-in is awake, so the loop below counts its silence from
        // the start.
        plugin.ProcessBlock(loud.inputs, loud.outputs, 480, nullptr);
        EXPECT_FALSE(plugin.IsSleeping());
        int32_t blocks = 0;
        // The cap of 50 blocks ends the loop when the plug-in never sleeps; the longest expected
        // wait is 30.
        while (!plugin.IsSleeping() && blocks < 50)
        {
            plugin.ProcessBlock(silent.inputs, silent.outputs, 480, nullptr);
            ++blocks;
        }
        EXPECT_EQ(plugin.IsSleeping() ? blocks : 0, c.blocksToSleep);
        if (!plugin.IsSleeping())
            continue;
        // Asleep, silent blocks cost no DSP; 1e-8 at the input wakes it and is processed.
        const int32_t calls = plugin.calls;
        plugin.ProcessBlock(silent.inputs, silent.outputs, 480, nullptr);
        EXPECT_EQ(plugin.calls, calls);
        // A single tiny sample, in the second channel and past the middle of the block, is found
        // only if the silence check covers both channels and the whole length.
        RBlock faint(480, 0.0f);
        faint.in[1][300] = 1e-8f;
        plugin.ProcessBlock(faint.inputs, faint.outputs, 480, nullptr);
        EXPECT_FALSE(plugin.IsSleeping());
        EXPECT_EQ(plugin.calls, calls + 1);
        // A pending MIDI event wakes it too.
        while (!plugin.IsSleeping())
            plugin.ProcessBlock(silent.inputs, silent.outputs, 480, nullptr);
        // Read again here, because the blocks on the way back to sleep ran the DSP too.
        const int32_t before = plugin.calls;
        const uint8_t noteOn[4] = {0x90, 60, 100, 0};
        plugin.ScheduleMIDIEvent(0, noteOn);
        plugin.ProcessBlock(silent.inputs, silent.outputs, 480, nullptr);
        EXPECT_EQ(plugin.calls, before + 1);
    }
    // The last case left the static switch off, which would keep plug-ins in later tests from
    // sleeping.
    RAudioPlugin::sleepOnSilenceEnabled = true;
}

TEST(RAudioPluginBypassTest, HostedEntryWithABusyLockReturnsZeroAndSilence)
{
    RMutingPlugin plugin;
    SetUpAt(plugin, 48000.0);
    RBlock block(64, 0.0f);
    // The plug-in's ProcessBasicPluginState writes no output, so the zero checked at the end must
    // come from the locked entry itself.
    block.out[0].assign(64, 1.0f);
    EXPECT_EQ(plugin.ProcessBasicPluginStateLocked(nullptr, nullptr, nullptr, block.outputs, 64, true), 7);
    // The latch locked delays the second call until the other thread owns the lock, and done keeps
    // it owned until the result is checked.
    std::latch locked(1), done(1);
    std::thread holder([&] {
        plugin.GetProcessingLock().Lock();
        locked.count_down();
        done.wait();
        plugin.GetProcessingLock().Unlock();
    });
    locked.wait();
    EXPECT_EQ(plugin.ProcessBasicPluginStateLocked(nullptr, nullptr, nullptr, block.outputs, 64, true), 0);
    EXPECT_FLOAT_EQ(block.out[0][63], 0.0f);
    // Must come before the join: the holder waits for it, and joining first would never return.
    done.count_down();
    holder.join();
}
