// A note through the VST 2 entry reaches a module whose processor has its MIDI input switched on
// in the loaded state, at the note's offset: the rhythm sequencer selects the note's sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginInstanceCreation.h"
#include "product/RRhythmProduct.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;

namespace {

constexpr int32_t kBlock = 512;

}  // namespace

TEST(RVST2ProductMIDIInputTest, ANoteReachesTheRhythmSequencerWhoseInputIsOnAtItsOffset)
{
    struct RCase
    {
        const char* name;
        RPluginInstanceFactory factory;
        // Expected outcome: true when the notes must change the selection, false when it must stay
        // at the values read before the first note.
        bool midiInput;
    };
    const RCase cases[] = {{"MIDI input on", &RRhythmProduct::CreateListening, true},
                           {"MIDI input off", &RRhythmProduct::CreateDeaf, false},
                           {"in a modular module in the ordered list", &RRhythmProduct::CreateNested, true}};
    for (const auto& [name, factory, midiInput] : cases)
    {
        SCOPED_TRACE(name);
        RVST2TestHost host;
        RAudioPluginVSTAdapter* adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, factory);
        // A failed ASSERT leaves the whole test function, so a null adapter is not dereferenced
        // below and the remaining cases do not run.
        ASSERT_NE(adapter, nullptr);
        host.Adopt(adapter->getAeffect());
        host.Start(48000.0f, kBlock);
        RGatestepPlugin* rhythm = RRhythmProduct::Find(*adapter->GetPlugin());
        ASSERT_NE(rhythm, nullptr);

        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(kBlock);
            out[c].resize(kBlock);
        }
        // The pointers are taken after the resize and reused for each block, so the vectors must
        // not be resized from here on.
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        int64_t frame = 0;
        // The frame counter carries the sine's phase from one block to the next, so the input has
        // no jump at block borders.
        auto block = [&] {
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[c][size_t(i)] = 0.25f * static_cast<float>(std::sin(0.03 * double(frame + i)));
            frame += kBlock;
            host.effect->processReplacing(host.effect, inputs, outputs, kBlock);
        };
        for (int32_t b = 0; b < 4; ++b)
            block();
        const int32_t volume = RRhythmProduct::Selected(*rhythm, kSequenceVolume);
        const int32_t filter = RRhythmProduct::Selected(*rhythm, kSequenceFilter);
        // If sequence 5 or 9 were already selected, the listening cases would pass without a note
        // arriving.
        ASSERT_NE(volume, 5);
        ASSERT_NE(filter, 9);

        // Note 36 + 5: the volume kind's sequence 5; 72 + 9: the filter kind's sequence 9.
        VstMidiEvent first = MakeMIDIEvent(200, 0x90, 36 + 5, 100);
        // The event goes in before the block it belongs to; its offset of 200 leaves 512 - 200 =
        // 312 frames for the last piece, with the MIDI input on or off.
        host.SendEvents({reinterpret_cast<VstEvent*>(&first)});
        block();
        EXPECT_EQ(RRhythmProduct::Selected(*rhythm, kSequenceVolume), midiInput ? 5 : volume);
        // The block was split at the note: the module's last piece began there.
        EXPECT_EQ(rhythm->lastBlockLength, kBlock - 200);
        // The edge case: frame 511, the block's last, and on the second MIDI channel (0x91) where
        // the first note used the first (0x90).
        VstMidiEvent second = MakeMIDIEvent(kBlock - 1, 0x91, 72 + 9, 100);
        host.SendEvents({reinterpret_cast<VstEvent*>(&second)});
        block();
        EXPECT_EQ(RRhythmProduct::Selected(*rhythm, kSequenceFilter), midiInput ? 9 : filter);
        host.Close();
    }
}
