#pragma once

// AETHER's gate sequencer in the product as the binding tests play it: the bank that runs it
// alone, a steady tone for it to gate, and where the gate opens in a render against the host's
// song, for either binding's host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "product/RProductSelectorBanks.h"
#include "support/RTestTools.h"

namespace RProductTest {

constexpr double kGateRate = 48000.0;
// The sequencer alone among "aesel"'s banks, and the one where it plays the bar before backwards
// through the gate.
constexpr int32_t kSequencerBank = 1;
constexpr int32_t kReverseBank = 8;

// A 440 Hz tone at -12 dBFS on both sides.
inline float GateTone(int64_t frame, int32_t)
{
    return static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * double(frame) / kGateRate));
}

// The left channel of a render whose blocks of `block` frames hold each channel in turn.
inline std::vector<double> LeftChannel(const std::vector<float>& rendered, int32_t block)
{
    std::vector<double> left;
    const size_t n = size_t(block);
    for (size_t start = 0; start + n <= rendered.size(); start += 2 * n)
        left.insert(left.end(), rendered.begin() + long(start), rendered.begin() + long(start + n));
    return left;
}

// AETHER alone on, at `mix`, its selector at `bank`: set before the first block.
template <typename Instance>
void SequencerAlone(Instance& host, double mix, int32_t bank = kSequencerBank)
{
    RAudioPlugin& product = host.Plugin();
    for (const char* group : kGroupSwitches)
        host.Set(HostIndexOf(product, group), std::string(group) == "AETHER -> Enable" ? 1.0 : 0.0);
    for (const RProductSelector& selector : ProductSelectors(product))
        if (selector.name == "aesel")
            host.Set(selector.hostIndex, selector.BankValue(bank));
    host.Set(HostIndexOf(product, "AETHER -> Mix"), mix);
}

// A state of the product with the sequencer alone on at its first pattern, AETHER's mix at 100 %,
// and the output's "Limiter" (on in the default state; its look-ahead delays what the sequencer
// outputs) on or off.
template <typename Instance>
std::vector<uint8_t> SequencerAloneState(bool limiter = true)
{
    Instance maker;
    SequencerAlone(maker, 1.0);
    maker.Set(HostIndexOf(maker.Plugin(), "Limiter"), limiter ? 1.0 : 0.0);
    maker.Start();
    maker.Play();
    return maker.Save();
}

// With the host playing from `start` quarter notes at 120 BPM: where the gate's first pattern
// opens on the tone (its envelope rising through the middle of its closed and open levels, from
// the second half second on), as song positions of the host's compensated output (moved back by
// the latency the plug-in reports) within the pattern's eighth notes; their median, in beats.
template <typename Instance>
double GateOpeningPhase(Instance& host, double start, int32_t block)
{
    host.signal = &GateTone;
    host.PlayAt(120.0, start);
    while (host.rendered.size() / 2 < size_t(2.5 * kGateRate))
        host.Play();
    const int32_t latency = host.Plugin().GetReportedLatency();
    const std::vector<double> found = RTest::RunNumpy(
        "from scipy.signal import hilbert\n"
        "start, latency, rate = float(args[0]), int(args[1]), float(args[2])\n"
        "e = np.abs(hilbert(x))\nsteady = e[int(0.5 * rate):]\n"
        "middle = (np.percentile(steady, 2) + np.percentile(steady, 98)) / 2\n"
        "up = np.nonzero((e[1:] >= middle) & (e[:-1] < middle))[0] + 1\n"
        "up = up[(up > 0.5 * rate) & (up < len(e) - 0.1 * rate)]\n"
        "frame = up - 1 + (middle - e[up - 1]) / (e[up] - e[up - 1])\n"
        "emit([len(up), np.median(np.mod(start + (frame - latency) / rate * 2.0, 0.5))])",
        LeftChannel(host.rendered, block),
        {std::to_string(start), std::to_string(latency), std::to_string(kGateRate)});
    EXPECT_EQ(found.size(), 2u);
    if (found.size() != 2u)
        return 0.0;
    EXPECT_GE(found[0], 6.0) << "the gate opened fewer times than its pattern does";
    return found[1];
}

// The song's start, where the latency compensation reaches back before it, and three places
// inside the first bar, each with the "Limiter" on and off: the gate opens on the same song
// positions from each, and where the sequencer's attack and release put it after the
// pattern's eighth notes (the rise from what the release left of the gain through the middle of
// the closed and open levels), to 0.05 ms.
template <typename Instance, typename Make>
void ExpectTheGateOnTheSongFromEveryStart(const Make& make, int32_t block)
{
    const double attack = 0.0048, release = 0.0215;
    const double model = attack * std::log((1.0 - std::exp(-0.125 / release)) / 0.5) * 1000.0;
    for (const bool limiter : {true, false}) {
        SCOPED_TRACE(limiter ? "Limiter on" : "Limiter off");
        const std::vector<uint8_t> state = SequencerAloneState<Instance>(limiter);
        for (const double start : {0.0, 1.37, 2.0, 3.9}) {
            SCOPED_TRACE(testing::Message() << "from beat " << start);
            auto host = make();
            ASSERT_TRUE(host->Load(state));
            host->Start();
            EXPECT_NEAR(GateOpeningPhase(*host, start, block) * 500.0, model, 0.05)
                << "the openings lie off the song's eighth notes (ms after them)";
        }
    }
}

}  // namespace RProductTest
