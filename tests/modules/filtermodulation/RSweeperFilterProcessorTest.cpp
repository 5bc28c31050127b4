/*
 * Drives RSweeperFilterProcessor::ProcessFilterBlock with hand-made blocks and checks the audio,
 * the fields it writes back into the record and the refresh counter kept in the first channel
 * state. RRun owns the buffers, the slot and the states, and its Record hands out an
 * RSweeperFilterBlockState that points into them, so a run has to outlive its records. To see when
 * and with what settings a filter is refreshed, RSpyInstall puts a logging RSpyBlock into the
 * run's slot. A test calls Record, changes the record as it needs and then processes it; state
 * carries over between calls on the same run.
 */
#include "modules/filtermodulation/RSweeperFilterProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// One filter run over owned buffers: `channels` channels of `count` samples, a slot and states.
struct RRun
{
    // At least one state is allocated even for zero channels, so states[0] exists. Channel k seeds
    // its generator with 100 + k: channels differ from one another, yet two runs built alike hold
    // identical input, which the in-place comparison depends on.
    RRun(int32_t channelCount, int32_t sampleCount, double rate = 48000.0)
        : channels(channelCount), count(sampleCount), states(new RSweeperChannelState[channelCount > 0 ? channelCount : 1])
    {
        for (int32_t k = 0; k < channels; ++k)
        {
            in.emplace_back(count);
            out.emplace_back(count);
            std::mt19937 random(100 + k);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            for (float& v : in.back())
                v = noise(random);
        }
        sampleRate = rate;
        for (int32_t k = 0; k < std::max(channels, 1); ++k)
            states[k].ReserveDelayLine(rate);
    }

    // Fills a record for the run, writing in place when asked.
    RSweeperFilterBlockState Record(int32_t type, bool inPlace = false)
    {
        // The fixed-range family turns the shape into frequencies: refill it.
        shape.resize(count);
        // A slow sine within 0 to 1, the position between a low and a high end: 0.5 at sample 0,
        // near 1 around sample 157.
        for (int32_t i = 0; i < count; ++i)
            shape[i] = 0.5f + 0.5f * std::sin(0.01f * i);
        inputs.clear();
        outputs.clear();
        for (int32_t k = 0; k < channels; ++k)
        {
            // Copying leaves the original noise in `in`, and the filter's result lands in `out` in
            // both modes.
            if (inPlace)
                out[k] = in[k];
            inputs.push_back(in[k].data());
            outputs.push_back(inPlace ? out[k].data() : out[k].data());
        }
        // The pointers pushed above still name `in`; redirecting them makes the kernels read and
        // write the same memory.
        if (inPlace)
            for (int32_t k = 0; k < channels; ++k)
                inputs[k] = out[k].data();
        // The record holds bare pointers into this run. A second call rewrites the shape and the
        // pointer lists and hands back a fresh record, so a test has to repeat its own changes
        // after each call.
        RSweeperFilterBlockState r;
        r.inputs = inputs.data();
        r.outputs = outputs.data();
        r.sampleCount = count;
        r.channelCount = channels;
        r.sampleRate = sampleRate;
        r.channelStates = states.get();
        r.filterType = type;
        r.filterSlot = &slot;
        r.refreshInterval = 1;
        // Frequencies are log10 of Hz: 2.5 is about 316 Hz and 3.5 about 3162 Hz. Each low end
        // differs from its high end, so a test that wants a constant value has to close the gap
        // itself.
        r.frequencyLow = 2.5;
        r.frequencyHigh = 3.5;
        r.resonanceLow = 0.3;
        r.resonanceHigh = 0.6;
        r.gainLow = -6.0;
        r.gainHigh = 6.0;
        r.characterLow = 0.2;
        r.characterHigh = 0.8;
        r.shape = shape.data();
        return r;
    }

    int32_t channels;
    int32_t count;
    double sampleRate;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    std::vector<float> shape;
    std::unique_ptr<RSweeperChannelState[]> states;
    RSweeperFilterSlot slot;
};

// A block that records what the kernels ask of it, installed into a slot by hand.
class RSpyBlock : public RSweeperFilterBlock
{
public:
    // Logs how many samples the first channel has been through when new settings arrive, which is
    // the index of the sample about to be filtered.
    void Setup(const RSweeperFilterSettings& s) override
    {
        refreshes.push_back(processed);
        settings.push_back(s);
    }
    void PrepareState(RSweeperChannelState& state) override { prepared.push_back(&state); }
    float ProcessSample(RSweeperChannelState&, const float* input) override { return *input; }
    // The doubling marks this path: ProcessSample returns its input unchanged and the block calls
    // write nothing, so an output of exactly twice the input shows that the kernel came through
    // here. Just the first channel advances the count, otherwise a stereo run refreshing every two
    // samples would log 0 and 4 instead of 0 and 2.
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override
    {
        if (&state == first)
            ++processed;
        return *input * 2.0f;
    }
    void ProcessBlock(RSweeperChannelState&, const float*, float*, int32_t) override {}
    void ProcessBlockLimited(RSweeperChannelState&, const float*, float*, int32_t) override {}

    const RSweeperChannelState* first = nullptr;
    int32_t processed = 0;
    std::vector<int32_t> refreshes; // sample index of each refresh
    std::vector<RSweeperFilterSettings> settings;
    std::vector<const RSweeperChannelState*> prepared;
};

// Puts a spy into the run's slot under `type`, so that the dispatcher keeps it.
struct RSpyInstall
{
    // The type has to equal the one in the record processed later, or the dispatcher would see a
    // type change. `first` is state 0 because the refresh counter under test lives there.
    RSpyInstall(RRun& run, int32_t type) : slot(run.slot)
    {
        slot.SetType(-7);
        slot.block = &spy;
        slot.type = type;
        spy.first = &run.states[0];
    }
    // The spy is a member and goes away with this object, so the slot must let go of its address
    // first. An install declared after its run is destroyed before it, while the slot still
    // exists.
    ~RSpyInstall() { slot.block = nullptr; }
    RSweeperFilterSlot& slot;
    RSpyBlock spy;
};

} // namespace

// Which values each type uses: unused ones count as constant and never move.
TEST(RSweeperFilterProcessorTest, ClassifiesTypes)
{
    // The rows sit at borders where the set of used values changes: 10 uses resonance and 11
    // nothing, 42 has the gain that 41 lacks, 57 adds gain to the resonance and character of 56,
    // and 91 drops the resonance that 90 still has.
    const struct
    {
        int32_t type;
        bool resonance, gain, character;
    } rows[] = {{0, false, false, false},  {11, false, false, false}, {1, true, false, false},   {10, true, false, false},
                {12, true, false, false},  {41, true, false, false},  {42, true, true, false},    {44, true, true, false},
                {45, true, false, true},   {56, true, false, true},   {57, true, true, true},     {89, true, true, true},
                {90, true, false, true},   {91, false, true, true},   {114, false, true, true},   {115, true, true, false},
                {118, true, true, false}};
    RSweeperFilterProcessor processor;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.type);
        RRun run(1, 16);
        RSweeperFilterBlockState r = run.Record(row.type);
        // Each flag starts true, so one found false afterwards was cleared by the processor for a
        // value the type does not use.
        r.frequencyMoving = r.resonanceMoving = r.gainMoving = r.characterMoving = true;
        processor.ProcessFilterBlock(r);
        EXPECT_FALSE(r.frequencyConstant);
        EXPECT_EQ(r.resonanceMoving, row.resonance);
        EXPECT_EQ(r.resonanceConstant, !row.resonance);
        EXPECT_EQ(r.gainMoving, row.gain);
        EXPECT_EQ(r.gainConstant, !row.gain);
        EXPECT_EQ(r.characterMoving, row.character);
        EXPECT_EQ(r.characterConstant, !row.character);
        if (!row.resonance)
        {
            // With resonance 0.3 this is 0.05 + 99.95 x 0.0081 = 0.859595: q follows the fourth
            // power of the resonance, from 0.05 at 0 to 100 at 1.
            EXPECT_DOUBLE_EQ(r.settings.q, 0.05 + 99.95 * std::pow(0.3, 4)) << "computed from the low end all the same";
        }
        EXPECT_EQ(r.resonanceValues, r.shape) << "moving-range family: the buffers are the shape";
    }
}

// The other three values have equal ends, so the character alone could vary. It is reduced to the
// mean of its ends, (0.2 + 0.6) / 2 = 0.4, and its low step is zeroed. Nothing moves any more, so
// the block belongs to the fixed-range family, and a constant resonance gets no buffer.
TEST(RSweeperFilterProcessorTest, PolymorphCharacterFreezesAtTheMean)
{
    RSweeperFilterProcessor processor;
    RRun run(1, 32);
    RSweeperFilterBlockState r = run.Record(116);
    r.frequencyHigh = r.frequencyLow;
    r.resonanceHigh = r.resonanceLow;
    r.gainHigh = r.gainLow;
    r.characterMoving = true;
    r.characterLowStep = 0.001;
    r.characterHighStep = -0.001;
    r.characterLow = 0.2;
    r.characterHigh = 0.6;
    processor.ProcessFilterBlock(r);
    EXPECT_DOUBLE_EQ(r.characterLow, 0.4);
    EXPECT_DOUBLE_EQ(r.characterHigh, 0.4);
    EXPECT_EQ(r.characterLowStep, 0.0);
    EXPECT_FALSE(r.characterMoving);
    EXPECT_TRUE(r.characterConstant);
    EXPECT_DOUBLE_EQ(r.settings.character, 0.4);
    EXPECT_EQ(r.resonanceValues, nullptr) << "fixed-range family";
}

TEST(RSweeperFilterProcessorTest, KernelSelection)
{
    // 930 fits 10 interval groups x 3 channel groups x 31, where 31 is sixteen values of the last
    // argument under both flags less one, because value 0 gives the same kernel for either flag.
    EXPECT_EQ(RSweeperFilterProcessor::CountDistinctKernels(), 930);
    using P = RSweeperFilterProcessor;
    for (int32_t interval : {1, 2, 4, 8, 16, 32, 64, 128, 256, 3})
        for (int32_t channels : {1, 2, 6})
        {
            EXPECT_EQ(P::SelectKernel(false, interval, channels, 0), P::SelectKernel(true, interval, channels, 0));
            EXPECT_NE(P::SelectKernel(false, interval, channels, 5), P::SelectKernel(true, interval, channels, 5));
        }
    // Intervals 3, 100 and 512 share one general kernel, which 64 does not use. Channel counts
    // behave alike: 1 and 2 are told apart, while 3, 6 and even 0 land on the same kernel.
    EXPECT_EQ(P::SelectKernel(true, 3, 1, 8), P::SelectKernel(true, 100, 1, 8));
    EXPECT_EQ(P::SelectKernel(true, 3, 1, 8), P::SelectKernel(true, 512, 1, 8));
    EXPECT_NE(P::SelectKernel(true, 64, 1, 8), P::SelectKernel(true, 512, 1, 8));
    EXPECT_NE(P::SelectKernel(true, 1, 1, 8), P::SelectKernel(true, 2, 1, 8));
    EXPECT_EQ(P::SelectKernel(true, 8, 6, 8), P::SelectKernel(true, 8, 3, 8));
    EXPECT_EQ(P::SelectKernel(true, 8, 0, 8), P::SelectKernel(true, 8, 3, 8));
    EXPECT_NE(P::SelectKernel(true, 8, 2, 8), P::SelectKernel(true, 8, 3, 8));
    EXPECT_NE(P::SelectKernel(true, 8, 2, 8), P::SelectKernel(true, 8, 1, 8));
}

// The refresh rhythm: which samples refresh, and what the counter does across calls.
TEST(RSweeperFilterProcessorTest, RefreshRhythm)
{
    // A sample refreshes when the counter, which goes up by one per sample, is divisible by the
    // interval. From 2 with interval 4 it reaches 4, 8 and 12 at samples 2, 6 and 10 and ends at
    // 14. From -4 with interval 3, sample 1 sees -3 and sample 4 sees 0. INT_MAX - 1 leaves
    // remainder 2 by 4, like the first row, and the count goes on at INT_MIN, itself divisible by
    // 4.
    const struct
    {
        int32_t interval;
        int32_t counter;
        std::vector<int32_t> refreshes;
        int32_t counterAfter;
    } cases[] = {
        {4, 2, {2, 6, 10}, 14},
        {1, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5},       // group 1 leaves the counter alone
        {0, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5},       // below 1 counts as 1
        {3, 1, {2, 5, 8, 11}, 13},                               // remainder group
        {4, INT_MAX - 1, {2, 6, 10}, INT_MIN + 10},              // wraps with the same rhythm
        {3, -4, {1, 4, 7, 10}, 8},                               // signed remainder
    };
    RSweeperFilterProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("interval " + std::to_string(c.interval) + " from " + std::to_string(c.counter));
        RRun run(1, 12);
        RSpyInstall install(run, 3);
        RSweeperFilterBlockState r = run.Record(3);
        r.refreshInterval = c.interval;
        r.frequencyMoving = true;
        run.states[0].refreshCounter = c.counter;
        processor.ProcessFilterBlock(r);
        EXPECT_EQ(install.spy.refreshes, c.refreshes);
        EXPECT_EQ(run.states[0].refreshCounter, c.counterAfter);
        for (int32_t i = 0; i < 12; ++i)
            ASSERT_EQ(run.out[0][i], 2.0f * run.in[0][i]);
    }
}

// Seven samples with a refresh every eight. The slot has no block for type 1 yet, so the counter
// restarts: 0 + 7 = 7, not 5 + 7 = 12. Had the 5 been kept, the first refresh would have come at
// sample 3, after three samples without settings. The same type again continues to 14, and type 2
// starts over.
TEST(RSweeperFilterProcessorTest, TypeChangeRestartsTheCounter)
{
    RSweeperFilterProcessor processor;
    RRun run(1, 7);
    RSweeperFilterBlockState r = run.Record(1);
    r.refreshInterval = 8;
    run.states[0].refreshCounter = 5;
    processor.ProcessFilterBlock(r);
    EXPECT_EQ(run.states[0].refreshCounter, 7) << "a new block refreshes at its first sample";
    r = run.Record(1);
    r.refreshInterval = 8;
    processor.ProcessFilterBlock(r);
    EXPECT_EQ(run.states[0].refreshCounter, 14);
    r = run.Record(2);
    r.refreshInterval = 8;
    processor.ProcessFilterBlock(r);
    EXPECT_EQ(run.states[0].refreshCounter, 7);
}

TEST(RSweeperFilterProcessorTest, MovingRangeValuesAtARefresh)
{
    RSweeperFilterProcessor processor;
    RRun run(2, 4);
    RSpyInstall install(run, 57);
    RSweeperFilterBlockState r = run.Record(57);
    // Done after Record, which fills the shape with its sine. A flat 0.5 puts a value halfway
    // between its ends: frequency 2.5, so 10^2.5 = 316.23 Hz, and resonance 0.5, so q = 0.05 +
    // 99.95 x 0.0625 = 6.296875.
    std::fill(run.shape.begin(), run.shape.end(), 0.5f);
    r.frequencyLow = 2.0;
    r.frequencyHigh = 3.0;
    r.resonanceLow = 0.0;
    r.resonanceHigh = 1.0;
    // Equal ends moving together give the ramped low end whatever the shape holds.
    r.gainLow = r.gainHigh = 1.0;
    r.gainLowStep = r.gainHighStep = 0.5;
    r.characterLow = r.characterHigh = 0.25;
    r.frequencyMoving = r.resonanceMoving = r.gainMoving = true;
    r.refreshInterval = 2;
    processor.ProcessFilterBlock(r);
    // Four samples at interval 2 refresh at 0 and 2, and the settings are computed once per
    // refresh, not once per channel. Entry 1 belongs to sample 2, where the gain has ramped to 1 +
    // 2 x 0.5 = 2.
    ASSERT_EQ(install.spy.settings.size(), 2u);
    const RSweeperFilterSettings& s = install.spy.settings[1];
    EXPECT_NEAR(s.frequency, 316.22776601683796, 1e-9);
    EXPECT_DOUBLE_EQ(s.q, 6.296875);
    EXPECT_DOUBLE_EQ(s.gain, 2.0);
    EXPECT_EQ(s.character, 0.25);
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_TRUE(r.characterConstant);
    const std::vector<const RSweeperChannelState*> order = {&run.states[0], &run.states[1], &run.states[0],
                                                            &run.states[1]};
    EXPECT_EQ(install.spy.prepared, order);
    EXPECT_EQ(run.states[1].refreshCounter, 0) << "only the first state counts";
}

// The fixed-range value buffers against a numpy float32 model.
TEST(RSweeperFilterProcessorTest, FixedRangeBuffersMatchNumpyFloat32Model)
{
    R_REQUIRE_PYTHON("numpy");
    // The comparison below is exact, so the arithmetic must not depend on the machine. The level
    // is forced first and the table reset after it, so that the primitives are chosen anew at that
    // level.
    ForceCPUFeatureLevelForTesting(0);
    RPrimitives::ResetPrimitiveTableForTesting();
    RSweeperFilterProcessor processor;
    RRun run(1, 1000);
    RSweeperFilterBlockState r = run.Record(57);
    r.frequencyLow = 1.3010299956639813;
    r.frequencyHigh = 4.301029995663981;
    // Copied before the call because the fixed-range family overwrites the shape with frequencies.
    // The eight range ends follow the 1000 samples in the order in which the script unpacks them.
    std::vector<double> input(run.shape.begin(), run.shape.end());
    input.insert(input.end(), {r.frequencyLow, r.frequencyHigh, r.resonanceLow, r.resonanceHigh, r.gainLow, r.gainHigh,
                               r.characterLow, r.characterHigh});
    processor.ProcessFilterBlock(r);
    // Undone before the first assertion: a failing ASSERT leaves the test at once and would
    // otherwise keep the forced level for later tests.
    ForceCPUFeatureLevelForTesting(-1);
    RPrimitives::ResetPrimitiveTableForTesting();
    // Rounding to float32 at the same steps as the code under test is what makes equality
    // possible. Squaring twice gives the fourth power, and 2.3025851 is ln 10, so the exponential
    // turns a log10 frequency into Hz; it is taken in double and then rounded.
    const std::string script = R"(
f32 = np.float32
shape = data[:1000].astype(np.float32)
fl, fh, rl, rh, gl, gh, cl, ch = data[1000:]
def line(lo, hi): return (shape * f32(hi - lo) + f32(lo)).astype(np.float32)
q = line(rl, rh); q = q * q; q = q * q
q = (q * f32(100.0 - 0.05) + f32(0.05)).astype(np.float32)
freq = line(fl, fh) * f32(2.3025851)
freq = np.exp(freq.astype(np.float64)).astype(np.float32)
emit(np.concatenate([q, line(gl, gh), line(cl, ch), freq]))
)";
    const std::vector<double> oracle = RTest::RunNumpy(script, input);
    ASSERT_EQ(oracle.size(), 4000u);
    const float* buffers[4] = {r.resonanceValues, r.gainValues, r.characterValues, r.shape};
    const char* names[4] = {"resonance", "gain", "character", "frequency"};
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t i = 0; i < 1000; ++i)
            ASSERT_EQ(buffers[b][i], float(oracle[b * 1000 + i])) << names[b] << " at " << i;
    EXPECT_EQ(r.shape, run.shape.data());
    EXPECT_EQ(processor.GetScratch(0).GetCapacity(), 1024);
}

TEST(RSweeperFilterProcessorTest, InPlaceEqualsSeparateBuffers)
{
    for (int32_t type : {10, 51, 59, 90, 98, 110, 118})
        for (bool moving : {false, true})
        {
            SCOPED_TRACE("type " + std::to_string(type) + (moving ? " moving" : " fixed"));
            std::vector<float> results[2];
            // Each pass gets its own processor and run, so both start from the same noise and
            // fresh states and the buffer layout is the one difference; equality can then be
            // exact. The moving case shifts the low frequency end by 1e-4 per sample, 0.07 decades
            // over 700 samples.
            for (int32_t pass = 0; pass < 2; ++pass)
            {
                RSweeperFilterProcessor processor;
                RRun run(2, 700, 44100.0);
                RSweeperFilterBlockState r = run.Record(type, pass == 1);
                r.refreshInterval = 4;
                r.frequencyMoving = r.gainMoving = moving;
                r.frequencyLowStep = moving ? 1e-4 : 0.0;
                processor.ProcessFilterBlock(r);
                for (int32_t k = 0; k < 2; ++k)
                    results[pass].insert(results[pass].end(), run.out[k].begin(), run.out[k].end());
            }
            ASSERT_EQ(results[0], results[1]);
        }
}

// 119 lies just past 118, the highest type used here. The slot has held no filter before, and the
// output has to be an exact copy of the input, not the zeros the buffers start with.
TEST(RSweeperFilterProcessorTest, UnknownTypeOnANewSlotPassesAudioThrough)
{
    RSweeperFilterProcessor processor;
    RRun run(2, 64);
    RSweeperFilterBlockState r = run.Record(119);
    processor.ProcessFilterBlock(r);
    EXPECT_EQ(run.out[0], run.in[0]);
    EXPECT_EQ(run.out[1], run.in[1]);
}

TEST(RSweeperFilterProcessorTest, ScratchCapacities)
{
    // One processor serves the rows in order. Capacities round up to a power of two, 3 to 4 and
    // 1000 to 1024, and do not shrink: 5 samples after 1000 still find 1024.
    const struct
    {
        int32_t count, capacity;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {5, 1024}};
    RSweeperFilterProcessor processor;
    for (const auto& c : cases)
    {
        RRun run(1, c.count);
        RSweeperFilterBlockState r = run.Record(42);
        processor.ProcessFilterBlock(r);
        EXPECT_EQ(processor.GetScratch(0).GetCapacity(), c.capacity) << c.count;
        EXPECT_EQ(processor.GetScratch(1).GetCapacity(), c.capacity) << c.count;
    }
}

// After set-up and a warm-up block nothing on the audio path allocates: not a type change, not a
// fixed-range block with every value varying, not a comb whose line grows after a rate change.
TEST(RSweeperFilterProcessorTest, AudioPathAllocatesNothing)
{
    RSweeperFilterProcessor processor;
    processor.Reserve(512);
    RRun run(2, 512, 44100.0);
    // The warm-up also grows the run's own shape and pointer vectors to full size. Later Record
    // calls reuse that capacity, so the counter does not pick up allocations made by the test
    // itself.
    RSweeperFilterBlockState warm = run.Record(1);
    processor.ProcessFilterBlock(warm);

    RTest::RAllocationCounter counter;
    for (int32_t type : {1, 10, 52, 60, 90, 91, 114, 115, 118, 3})
        for (bool moving : {false, true})
        {
            RSweeperFilterBlockState r = run.Record(type);
            r.frequencyMoving = moving;
            r.refreshInterval = 8;
            processor.ProcessFilterBlock(r);
        }
    EXPECT_EQ(counter.Allocations(), 0);

    // A rate change: set-up reserves, the audio thread then grows the comb's line in place.
    for (int32_t k = 0; k < 2; ++k)
        run.states[k].ReserveDelayLine(96000.0);
    // Record copies this field, so the next records carry the rate the lines were just reserved
    // for. The counter is reset after the reservations, which may allocate.
    run.sampleRate = 96000.0;
    counter.Reset();
    for (int32_t type : {91, 114, 117})
    {
        RSweeperFilterBlockState r = run.Record(type);
        processor.ProcessFilterBlock(r);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // Shows that the line did grow; without this check a zero count could also come from a comb
    // that kept its old length.
    EXPECT_EQ(run.states[0].delayLine.GetLength(), 16384);
}
