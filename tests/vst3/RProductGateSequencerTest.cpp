// AETHER's gate sequencer in the product, as a VST 3 host plays it. The bank that runs it alone
// gates a steady tone step by step as its selected volume sequence says, in time with the host's
// tempo, or at 120 BPM where the host gives none. With its gate held open the sequencer only
// delays, and the element's blend of it with the dry signal is that signal at any Mix: the
// module's delay is its latency, by which the element delays its dry tap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RVST3Product.h"
#include "core/RLock.h"
#include "modules/gatestep/RGatestepPlugin.h"
#include "product/RProductGateSequencer.h"
#include "product/RProductSelectorBanks.h"
#include "product/RRhythmProduct.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

double LevelDB(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

}  // namespace

// Over two bars of sixteenth steps, the middle half of every step the selected pattern holds open
// is louder by more than 6 dB than that of every step it holds closed (AETHER's mix at 100 %, the
// macros at their defaults), the steps counted on the host's clock from the output's latency on.
TEST(ProductGateSequencer, TheSequencerGatesEachStepAsItsPatternSaysInTheHostsTempo)
{
    for (const double tempo : {0.0, 100.0, 140.0}) {
        const double bpm = tempo > 0.0 ? tempo : 120.0;
        SCOPED_TRACE(tempo > 0.0 ? std::to_string(tempo) + " BPM from the host" : std::string("no host tempo"));
        RVST3Product host;
        host.signal = &GateTone;
        SequencerAlone(host, 1.0);
        if (tempo > 0.0)
            host.PlayAt(tempo);
        host.Start();
        const double step = kGateRate * 60.0 / bpm / 4.0;
        const size_t frames = size_t(32 * step) + 4096;
        while (host.rendered.size() / 2 < frames)
            host.Play();
        RGatestepPlugin* sequencer = RRhythmProduct::Find(host.Plugin());
        ASSERT_NE(sequencer, nullptr);
        REnvelope& pattern =
            sequencer->GetSequence(kSequenceVolume, RRhythmProduct::Selected(*sequencer, kSequenceVolume));
        const size_t latency = size_t(host.Plugin().GetReportedLatency());
        const std::vector<double> out = LeftChannel(host.rendered, kProductBlock);
        double quietestOpen = 1e9, loudestClosed = -1e9;
        int32_t closedSteps = 0;
        std::string levels;
        for (int32_t k = 0; k < 32; ++k) {
            const double level = LevelDB(out, latency + size_t((k + 0.25) * step), latency + size_t((k + 0.75) * step));
            const bool open = pattern.GetValueAt(std::fmod((k + 0.5) / 4.0, 4.0)) > 0.5;
            if (open)
                quietestOpen = std::min(quietestOpen, level);
            else {
                loudestClosed = std::max(loudestClosed, level);
                ++closedSteps;
            }
            levels += (open ? " open " : " closed ") + std::to_string(level);
        }
        EXPECT_GT(closedSteps, 0) << "the pattern closes no step: the sequencer gates nothing";
        EXPECT_LT(closedSteps, 32) << "the pattern opens no step";
        EXPECT_GT(quietestOpen - loudestClosed, 6.0) << levels;
    }
}

TEST(ProductGateSequencer, WithItsGateOpenTheBlendWithTheDrySignalIsTheSignalAtAnyMix)
{
    std::vector<std::vector<float>> renders;
    const double mixes[] = {1.0, 0.0, 0.3, 0.7};
    for (const double mix : mixes) {
        RVST3Product host;
        SequencerAlone(host, mix);
        RGatestepPlugin* sequencer = RRhythmProduct::Find(host.Plugin());
        ASSERT_NE(sequencer, nullptr);
        {
            // Every volume sequence open: the sequencer plays its input delayed, nothing else.
            RLockGuard guard(sequencer->GetParameterLock());
            for (int32_t i = 0; i < RGatestepPlugin::kSequencesPerKind; ++i)
                sequencer->GetSequence(kSequenceVolume, i).ResetToLine(1.0, 1.0);
            sequencer->SetResetPending();
        }
        host.Start();
        for (int32_t b = 0; b < 48000 / kProductBlock; ++b)
            host.Play();
        renders.push_back(host.rendered);
    }
    for (size_t m = 1; m < renders.size(); ++m) {
        const double difference = RelativeDifference(renders[m], renders[0]);
        EXPECT_LE(difference, kSameRender) << "mix " << mixes[m] << " differs from 100 % by "
                                           << 20.0 * std::log10(std::max(difference, 1e-30)) << " dB";
    }
}

// A real-time host that gives the sequencer's macros new values in every block (the pattern over
// all eight, how deep, how fast, the swing, the dry/wet, the filter and its low-pass): the audio
// thread allocates and frees nothing, in the sequencer's bank and in the one that also plays the
// bar before backwards.
TEST(ProductGateSequencer, ItsMacrosMovedInEveryRealTimeBlockAllocateNothing)
{
    const char* const macros[] = {"aegs", "aegd", "aega", "aegr", "aegx", "aegw", "aegf", "aegl"};
    for (const int32_t bank : {kSequencerBank, kReverseBank}) {
        SCOPED_TRACE(testing::Message() << "aesel bank " << bank + 1);
        std::vector<uint8_t> state;
        {
            RVST3Product maker;
            SequencerAlone(maker, 0.4, bank);
            maker.Start();
            maker.Play();
            state = maker.Save();
        }
        RVST3Product host(kRealtime);
        host.signal = &GateTone;
        ASSERT_TRUE(host.Load(state));
        host.Start();
        std::vector<int32_t> entries;
        for (const char* macro : macros) {
            entries.push_back(HostIndexOf(host.Plugin(), macro));
            ASSERT_GE(entries.back(), 0) << macro;
        }
        for (int32_t b = 0; b < 8; ++b)
            host.Play();
        const uint32_t seed = 20260190u + uint32_t(bank);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 generator(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        host.processAllocations = 0;
        for (int32_t b = 0; b < 3000; ++b) {
            for (const int32_t entry : entries)
                host.Set(entry, unit(generator));
            host.Play();
        }
        EXPECT_EQ(host.processAllocations, 0);
    }
}

// With the host's transport the gate locks to the song: after the host's latency compensation it
// opens on the same song positions whether the host plays from the song's start or from inside a
// bar, and whether the output's Limiter delays what the sequencer outputs or not, offline and in
// real time.
TEST(ProductGateSequencer, ItOpensOnTheSameSongPositionsFromTheSongsStartAndFromInsideABar)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    for (const ProcessModes mode : {kOffline, kRealtime}) {
        SCOPED_TRACE(mode == kOffline ? "offline" : "real time");
        ExpectTheGateOnTheSongFromEveryStart<RVST3Product>(
            [mode] { return std::make_unique<RVST3Product>(mode); }, kProductBlock);
    }
}
