// A value a host writes through a block and then meets with a set-up of the component (a
// transport change's setProcessing off and on, a latency update's deactivation and new
// processing set-up) is what the product plays afterwards: its level is the level of the same
// value played without the set-up. The product's host parameters glide to their values, and a
// set-up ends every glide.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;
constexpr double kRate = 48000.0;
// Blocks played after the write: the measure is taken over the last of them.
constexpr int32_t kBlocksAfter = 100;
constexpr int32_t kMeasuredBlocks = 8;

enum class RSetupKind { kNone, kProcessing, kActivation };

// The product, started as a host starts it, offline: a module switched on or off is set up
// before the block goes on rather than on a worker while the blocks play on, so that two runs
// of the same calls give the same samples.
class RSession {
public:
    RSession() : reference(CreateInstance(kProductName, ""))
    {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kBlock);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
        data = ProcessData{kOffline, kSample32, kBlock, 1, 1, &inBus, &outBus, &none, nullptr, &noEvents, &outEvents,
                           nullptr};
    }
    bool Start()
    {
        if (!reference.object)
            return false;
        return reference.Component()->initialize(&reference.application) == kResultOk &&
               reference.Processor()->setupProcessing(setup) == kResultOk &&
               reference.Component()->setActive(1) == kResultOk &&
               reference.Processor()->setProcessing(1) == kResultOk;
    }
    // One block of a steady two-tone signal; `id` (when given) written to `value` at its start.
    void Play(ParamID id = kNoParameter, double value = 0.0)
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i) {
                const double t = static_cast<double>(frame + i) / kRate;
                in[c][size_t(i)] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) +
                                                      0.1 * std::sin(2.0 * M_PI * 1375.0 * t));
            }
        frame += kBlock;
        RTestParameterChanges changes;
        if (id != kNoParameter)
            changes.Add(id, {{0, value}});
        data.inputParameterChanges = id != kNoParameter ? static_cast<IParameterChanges*>(&changes) : &none;
        reference.Processor()->process(data);
        for (int c = 0; c < 2; ++c)
            for (float sample : out[c])
                squares += static_cast<double>(sample) * sample;
    }
    void SetUp(RSetupKind kind)
    {
        if (kind == RSetupKind::kProcessing) {
            EXPECT_EQ(reference.Processor()->setProcessing(0), kResultOk);
            EXPECT_EQ(reference.Processor()->setProcessing(1), kResultOk);
        } else if (kind == RSetupKind::kActivation) {
            EXPECT_EQ(reference.Processor()->setProcessing(0), kResultOk);
            EXPECT_EQ(reference.Component()->setActive(0), kResultOk);
            EXPECT_EQ(reference.Processor()->setupProcessing(setup), kResultOk);
            EXPECT_EQ(reference.Component()->setActive(1), kResultOk);
            EXPECT_EQ(reference.Processor()->setProcessing(1), kResultOk);
        }
    }
    double ControllerValue(ParamID id) { return reference.Controller()->getParamNormalized(id); }

    static constexpr ParamID kNoParameter = 0xFFFFFFFF;
    double squares = 0.0;  // of every output sample since it was last cleared

private:
    RInstanceReference reference;
    ProcessSetup setup{kOffline, kSample32, kBlock, kRate};
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges none;
    RTestEventList noEvents, outEvents;
    ProcessData data;
    int64_t frame = 0;
};

// The output's RMS over the last blocks of a run of kLeadBlocks + kBlocksAfter blocks: the
// value written at the start of block `write`, the set-up after block kLeadBlocks + delay.
constexpr int32_t kLeadBlocks = 16;

double LevelAfter(ParamID id, double value, RSetupKind kind, int32_t delay, int32_t write = kLeadBlocks)
{
    RSession session;
    if (!session.Start()) {
        ADD_FAILURE() << "the product did not start";
        return 0.0;
    }
    const int32_t end = kLeadBlocks + kBlocksAfter;
    for (int32_t b = 0; b < end; ++b) {
        if (b == kLeadBlocks + delay + 1)
            session.SetUp(kind);
        if (b == end - kMeasuredBlocks)
            session.squares = 0.0;
        if (b == write)
            session.Play(id, value);
        else
            session.Play();
    }
    if (id != RSession::kNoParameter) {
        EXPECT_NEAR(session.ControllerValue(id), value, 1e-6);
    }
    return std::sqrt(session.squares / (2.0 * kBlock * kMeasuredBlocks));
}

}  // namespace

TEST(ProductSetupValue, AValueMetByASetUpIsHeardAsWithoutIt)
{
    struct RCase {
        const char* name;
        ParamID id;
        double value;
    };
    // Ids in the product's host list; the module switch turns the first module off.
    const RCase cases[] = {{"In", 17, 0.1}, {"Out", 18, 0.1}, {"Mix", 19, 0.1}, {"DOVI -> Enable", 2, 0.0}};
    for (RSetupKind kind : {RSetupKind::kProcessing, RSetupKind::kActivation})
        for (int32_t delay : {0, 1, 5}) {
            SCOPED_TRACE(testing::Message() << (kind == RSetupKind::kProcessing ? "setProcessing" : "setActive")
                                            << ", set-up " << delay << " blocks after the write");
            // A set-up starts the product's processing afresh (delays, reverbs, modulators): the
            // level is compared with the same set-up met by the value set long before it.
            const double untouched = LevelAfter(RSession::kNoParameter, 0.0, kind, delay);
            for (const RCase& c : cases) {
                SCOPED_TRACE(c.name);
                const double expected = LevelAfter(c.id, c.value, kind, delay, 0);
                // The value changes what is heard, or the comparison proves nothing.
                ASSERT_GT(std::fabs(20.0 * std::log10(expected / untouched)), 0.3) << expected << " " << untouched;
                EXPECT_NEAR(LevelAfter(c.id, c.value, kind, delay), expected, 1e-5 * expected);
            }
        }
}
