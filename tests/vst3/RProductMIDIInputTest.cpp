// A note through the VST 3 entry reaches a module whose processor has its MIDI input switched on
// in the loaded state, at the note's offset: the rhythm sequencer selects the note's sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RPluginInstanceCreation.h"
#include "product/RRhythmProduct.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 512;

struct RRhythmInstance : RInstanceReference
{
    explicit RRhythmInstance(RPluginInstanceFactory factory)
        : RInstanceReference(static_cast<IAudioProcessor*>(
              new RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin>(factory(RRhythmProduct::Context())))))
    {
        EXPECT_EQ(Component()->initialize(&application), kResultOk);
        ProcessSetup setup{kOffline, kSample32, kBlock, 48000.0};
        EXPECT_EQ(Processor()->setupProcessing(setup), kResultOk);
        EXPECT_EQ(Component()->setActive(1), kResultOk);
        EXPECT_EQ(Processor()->setProcessing(1), kResultOk);
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(kBlock);
            out[c].resize(kBlock);
        }
    }
    ~RRhythmInstance()
    {
        Processor()->setProcessing(0);
        Component()->setActive(0);
        Component()->terminate();
    }
    // One block of a steady tone, with a note-on at `offset` when it is not negative.
    void Block(int32_t offset, int16_t pitch)
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][static_cast<size_t>(i)] = 0.25f * static_cast<float>(std::sin(0.03 * double(frame + i)));
        frame += kBlock;
        float* inPointers[2] = {in[0].data(), in[1].data()};
        float* outPointers[2] = {out[0].data(), out[1].data()};
        AudioBusBuffers inBus{2, 0, {inPointers}};
        AudioBusBuffers outBus{2, 0, {outPointers}};
        RTestEventList events, outEvents;
        if (offset >= 0)
        {
            Event on{};
            on.type = Event::kNoteOnEvent;
            on.sampleOffset = offset;
            on.noteOn = NoteOnEvent{0, pitch, 0.0f, 0.8f, 0, -1};
            events.events.push_back(on);
        }
        RTestParameterChanges none;
        ProcessData data{kOffline, kSample32, kBlock, 1, 1, &inBus, &outBus, &none, nullptr, &events, &outEvents,
                         nullptr};
        Processor()->process(data);
    }
    std::vector<float> in[2], out[2];
    int64_t frame = 0;
};

}  // namespace

TEST(ProductMIDIInput, ANoteReachesTheRhythmSequencerWhoseInputIsOnAtItsOffset)
{
    // Note 36 + 5: the volume kind's sequence 5; 72 + 9, on the block's last sample: the filter
    // kind's sequence 9.
    struct RCase
    {
        const char* name;
        RPluginInstanceFactory factory;
        bool midiInput;
    };
    const RCase cases[] = {{"MIDI input on", &RRhythmProduct::CreateListening, true},
                           {"MIDI input off", &RRhythmProduct::CreateDeaf, false},
                           {"in a modular module in the ordered list", &RRhythmProduct::CreateNested, true}};
    for (const auto& [name, factory, midiInput] : cases)
    {
        SCOPED_TRACE(name);
        RRhythmInstance instance(factory);
        RGatestepPlugin* rhythm = RRhythmProduct::Find(instance.Plugin());
        ASSERT_NE(rhythm, nullptr);
        for (int32_t b = 0; b < 4; ++b)
            instance.Block(-1, 0);
        const int32_t volume = RRhythmProduct::Selected(*rhythm, kSequenceVolume);
        const int32_t filter = RRhythmProduct::Selected(*rhythm, kSequenceFilter);
        ASSERT_NE(volume, 5);
        ASSERT_NE(filter, 9);
        instance.Block(200, 36 + 5);
        EXPECT_EQ(RRhythmProduct::Selected(*rhythm, kSequenceVolume), midiInput ? 5 : volume);
        // The block was split at the note: the module's last piece began there.
        EXPECT_EQ(rhythm->lastBlockLength, kBlock - 200);
        instance.Block(kBlock - 1, 72 + 9);
        EXPECT_EQ(RRhythmProduct::Selected(*rhythm, kSequenceFilter), midiInput ? 9 : filter);
    }
}
