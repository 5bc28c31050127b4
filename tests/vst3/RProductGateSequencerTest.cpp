// AETHER's gate sequencer in the product, as a VST 3 host plays it. With its gate held open the
// sequencer only delays, and the element's blend of it with the dry signal is that signal at any
// Mix: the module's delay is its latency, by which the element delays its dry tap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "RVST3Product.h"
#include "core/RLock.h"
#include "modules/gatestep/RGatestepPlugin.h"
#include "product/RProductSelectorBanks.h"
#include "product/RRhythmProduct.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

// The sequencer alone among "aesel"'s banks.
constexpr int32_t kSequencerBank = 1;

// AETHER alone on, at `mix`, its selector at the sequencer's bank: set before the first block.
void SequencerAlone(RVST3Product& host, double mix)
{
    RAudioPlugin& product = host.Plugin();
    for (const char* group : kGroupSwitches)
        host.Set(HostIndexOf(product, group), std::string(group) == "AETHER -> Enable" ? 1.0 : 0.0);
    for (const RProductSelector& selector : ProductSelectors(product))
        if (selector.name == "aesel")
            host.Set(selector.hostIndex, selector.BankValue(kSequencerBank));
    host.Set(HostIndexOf(product, "AETHER -> Mix"), mix);
}

}  // namespace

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
