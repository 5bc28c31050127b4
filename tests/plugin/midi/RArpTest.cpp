#include "plugin/midi/RArp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../RTestPlugin.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RPluginTest;

namespace {

// A child receiver of the plug-in that writes down every note it is given, at its position in
// the whole run.
class RNoteRecorder : public RMIDIProcessorBase
{
public:
    struct RNote
    {
        int64_t at;
        int32_t note;
        bool on;
        int32_t channel;
        bool operator==(const RNote&) const = default;
    };
    void ProcessNote(RMIDINoteEvent& e) override
    {
        if (notes.size() < notes.capacity())
            notes.push_back({blockStart + e.sampleOffset, e.note, e.kind == RMIDINoteEvent::kNoteOn, e.channel});
    }
    std::vector<int32_t> OnNotes() const
    {
        std::vector<int32_t> result;
        for (const RNote& n : notes)
            if (n.on)
                result.push_back(n.note);
        return result;
    }
    std::vector<int64_t> OnTimes() const
    {
        std::vector<int64_t> result;
        for (const RNote& n : notes)
            if (n.on && (result.empty() || result.back() != n.at))
                result.push_back(n.at);
        return result;
    }
    std::vector<RNote> notes;
    int64_t blockStart = 0;
};

// A plug-in with an arpeggiator at 48 kHz and 120 bpm, "1/16x", its notes recorded by a child.
struct RArpFixture
{
    RArpFixture()
    {
        plugin.wantsArpeggiator = true;
        plugin.InitializePlugin();
        plugin.internalSampleRate = 48000.0;
        arp = plugin.GetArpeggiator();
        arp->enabled.SetState(true);
        arp->rate.GetValue().SetIndexRaw(4);
        recorder.notes.reserve(4096);
        plugin.AddMIDIReceiver(&recorder);
        RHostTransport& t = plugin.GetMIDIProcessor().transport;
        t.tempo = 120.0;
        t.flags = RHostTransport::kPlaying;
    }
    ~RArpFixture() { plugin.RemoveMIDIReceiver(&recorder); }

    void Hold(std::initializer_list<int32_t> notes)
    {
        for (int32_t n : notes)
        {
            const uint8_t message[4] = {0x90, static_cast<uint8_t>(n), 100, 0};
            plugin.GetMIDIProcessor().ProcessMIDIEvent(0, message);
        }
    }
    // Only this generator row in every step of bank 1.
    void OnlyRow(int32_t row)
    {
        RArpBank& bank = arp->EnsureBank(1);
        std::fill(std::begin(bank.note), std::end(bank.note), 0);
        std::fill(bank.note + row * 32, bank.note + row * 32 + 32, 1);
    }
    // Blocks of `block` samples with the host position following them.
    void Run(int64_t total, int32_t block = 512)
    {
        for (int64_t start = 0; start < total; start += block)
        {
            plugin.GetMIDIProcessor().transport.songPosition = static_cast<double>(position) / 24000.0;
            recorder.blockStart = position;
            arp->Process(block);
            position += block;
        }
    }

    RTestPlugin plugin;
    RArp* arp = nullptr;
    RNoteRecorder recorder;
    int64_t position = 0;
};

}  // namespace

TEST(RArpTest, SixteenthsAt120BpmStepEvery6000Samples)
{
    RArpFixture f;
    f.Hold({60});
    // The input note went to the arpeggiator alone ("Channel" Off).
    EXPECT_TRUE(f.recorder.notes.empty());
    f.Run(30000);
    // Synced to a playing host the reference sits four samples before the block, so the step on
    // beat 0 lands at sample 4; each note ends two samples before the next step.
    std::vector<RNoteRecorder::RNote> expected;
    for (int64_t step = 4; step < 30208; step += 6000)
    {
        expected.push_back({step, 60, true, 0});
        if (step + 5998 < 30208)
            expected.push_back({step + 5998, 60, false, 0});
    }
    EXPECT_EQ(f.recorder.notes, expected);

    // Stopped, it runs on its own position from the block start.
    RArpFixture g;
    g.plugin.GetMIDIProcessor().transport.flags = 0;
    g.Hold({60});
    g.Run(18432);
    EXPECT_EQ(g.recorder.OnTimes(), (std::vector<int64_t>{0, 6000, 12000, 18000}));
}

TEST(RArpTest, GeneratorOrders)
{
    struct Case
    {
        int32_t row, octaves, sequenceLength;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {18, 2, 32, {60, 64, 72, 76, 60, 64, 72, 76, 60}},
        {18, 2, 3, {60, 64, 72, 60, 64, 72, 60, 64, 72}},
        {19, 2, 32, {60, 72, 64, 76, 60, 72, 64, 76, 60}},
        {20, 2, 32, {76, 72, 64, 60, 76, 72, 64, 60, 76}},
        {21, 2, 32, {76, 64, 72, 60, 76, 64, 72, 60, 76}},
        {22, 2, 32, {60, 64, 72, 76, 72, 64, 60, 64, 72}},
        {23, 2, 32, {60, 64, 72, 76, 76, 72, 64, 60, 60}},
        {24, 1, 32, {60, 64, 60, 64, 60, 64}},  // the chord, every step
        {0, 1, 32, {72, 72, 72}},              // lowest + 12
        {11, 1, 32, {61, 61, 61}},             // lowest + 1
        {12, 1, 32, {60, 60, 60}},
        {13, 1, 32, {64, 64, 64}},  // the second held note
        {15, 1, 32, {64, 64, 64}},  // the fourth: index 3 mod 2
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " sequence " << c.sequenceLength);
        RArpFixture f;
        f.OnlyRow(c.row);
        f.arp->octaves.GetValue().SetValue(c.octaves);
        f.arp->sequenceLength.GetValue().SetValue(c.sequenceLength);
        f.Hold({64, 60});
        const int32_t steps = c.row == 24 ? 3 : static_cast<int32_t>(c.expected.size());
        f.Run(6000LL * (steps - 1) + 512);
        EXPECT_EQ(f.recorder.OnNotes(), c.expected);
    }
}

TEST(RArpTest, RandomRowFollowsTheSeededGenerator)
{
    RArpFixture f;
    f.OnlyRow(17);
    f.arp->octaves.GetValue().SetValue(3);
    f.Hold({60, 62, 67});
    f.Run(6000LL * 19 + 512);
    // Oracle: the 48-bit generator seeded 235342; each step draws the row's number, then the
    // probability draw (which always passes at level 4).
    const std::vector<double> expected = RTest::RunNumpy(R"(
state = 235342
def draw():
    global state
    state = (state * 25214903917 + 11) % (1 << 48)
    return state >> 16
held = [60, 62, 67]
u = 3 * len(held)
out = []
for step in range(20):
    r = draw()
    if r >= u:
        r %= u
    draw()
    out.append(held[r % 3] + 12 * (r // 3))
emit(np.array(out, dtype=float))
)",
                                                         {});
    std::vector<double> played;
    for (int32_t n : f.recorder.OnNotes())
        played.push_back(n);
    EXPECT_EQ(played, expected);
}

TEST(RArpTest, ShuffleDelaysOddSteps)
{
    struct Case
    {
        double shuffle;
        std::vector<int64_t> onsets;
    };
    // A third of a step (2000 samples) at 100 %, half a step at 200 %.
    const Case cases[] = {{1.0, {4, 8004, 12004, 20004, 24004}}, {2.0, {4, 9004, 12004, 21004, 24004}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shuffle);
        RArpFixture f;
        f.arp->shuffle.GetValue().SetValue(c.shuffle);
        f.Hold({60});
        f.Run(24576);
        EXPECT_EQ(f.recorder.OnTimes(), c.onsets);
    }
}

TEST(RArpTest, TransposedNotesOutsideTheMidiRangeAreDropped)
{
    RArpFixture f;
    f.OnlyRow(24);
    RArpBank& bank = f.arp->EnsureBank(1);
    std::fill(std::begin(bank.octave), std::end(bank.octave), 0);
    for (int32_t row : {1, 2, 3})  // +1, 0 and -1 octaves
        std::fill(bank.octave + row * 32, bank.octave + row * 32 + 32, 1);
    f.Hold({5, 120});
    f.Run(512);
    EXPECT_EQ(f.recorder.OnNotes(), (std::vector<int32_t>{17, 5, 120, 108}));
}

TEST(RArpTest, ChannelHoldAndVelocity)
{
    RArpFixture f;
    f.arp->channel.GetValue().SetValue(16);
    f.arp->hold.SetState(true);
    f.arp->ignoreVelocity = false;
    RArpBank& bank = f.arp->EnsureBank(1);
    std::fill(std::begin(bank.velocity), std::end(bank.velocity), 0);
    std::fill(bank.velocity + 2 * 32, bank.velocity + 3 * 32, 1);  // half velocity
    f.Hold({60});
    // "Channel" above Off: the input note also reaches the receivers on its own channel.
    ASSERT_EQ(f.recorder.notes.size(), 1u);
    EXPECT_EQ(f.recorder.notes[0].channel, 0);
    f.recorder.notes.clear();
    const uint8_t off[4] = {0x80, 60, 0, 0};
    f.plugin.GetMIDIProcessor().ProcessMIDIEvent(0, off);  // held by "Hold"
    f.recorder.notes.clear();
    f.Run(6512);
    ASSERT_EQ(f.recorder.OnNotes(), (std::vector<int32_t>{60, 60}));
    EXPECT_EQ(f.recorder.notes[0].channel, 15);
    // Pressing the key again releases it.
    f.Hold({60});
    f.recorder.notes.clear();
    f.Run(12000);
    EXPECT_TRUE(f.recorder.OnNotes().empty());
}

TEST(RArpTest, TheOmnimodListsItsArpeggiatorFromBase91100)
{
    // The name is compared without regard to case; any other name keeps the parameters' own keys.
    const std::pair<const char*, int32_t> kNames[] = {{"ROmnimod", 91100}, {"romnimod", 91100}, {"ROmnimod2", 0},
                                                       {"Other", 0}};
    for (const auto& [name, base] : kNames)
    {
        SCOPED_TRACE(name);
        RAudioPlugin plugin;
        plugin.SetPluginName(RString(name), RString());
        plugin.wantsArpeggiator = true;
        plugin.InitializePlugin();
        RArp* arp = plugin.GetArpeggiator();
        ASSERT_NE(arp, nullptr);
        EXPECT_EQ(arp->enabled.hostOrderKey, base);
        EXPECT_EQ(arp->channel.hostOrderKey, 140000);  // a larger own key stays
        EXPECT_GE(plugin.FindParameterByName("Arpeggiator - Enabled"), 0);
    }
}

TEST(RArpTest, ParametersInTheHostList)
{
    RArpFixture f;
    EXPECT_GE(f.plugin.FindParameterByName("Arpeggiator - Sequence length"), 0);
    EXPECT_GE(f.plugin.FindParameterByName("Arpeggiator - Tempo"), 0);
    EXPECT_EQ(f.arp->channel.hostOrderKey, 140000);
    EXPECT_EQ(f.arp->bank.hostOrderKey, 140300);
    // The minimum of "Channel" and "Tempo" reads "Off".
    EXPECT_EQ(f.arp->channel.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(f.arp->tempo.GetValueText().ToUTF8String(), "Off");
    f.arp->channel.GetValue().SetValue(3);
    EXPECT_EQ(f.arp->channel.GetValueText().ToUTF8String(), "3");
    f.arp->tempo.GetValue().SetValue(120.0);
    EXPECT_NE(f.arp->tempo.GetValueText().ToUTF8String().find("bpm"), std::string::npos);
}

TEST(RArpTest, RunsInTheBlockPathAndResetsWithSetUp)
{
    RArpFixture f;
    f.plugin.hostSampleRate = 48000.0;
    f.plugin.Setup();
    RHostTransport host;
    host.tempo = 120.0;
    host.flags = RHostTransport::kPlaying;
    std::vector<float> left(512), right(512);
    float* io[2] = {left.data(), right.data()};
    const uint8_t noteOn[4] = {0x90, 67, 100, 0};
    f.plugin.ScheduleMIDIEvent(0, noteOn);
    for (int32_t block = 0; block < 14; ++block)
    {
        host.songPosition = block * 512 / 24000.0;
        f.recorder.blockStart = block * 512;
        f.plugin.ProcessBlock(io, io, 512, &host);
    }
    // The note arrives in the first block; the pattern restarts on the next step boundary at or
    // before the second block, so the second block plays it at once.
    ASSERT_FALSE(f.recorder.notes.empty());
    EXPECT_EQ(f.recorder.notes[0], (RNoteRecorder::RNote{512, 67, true, 0}));
    EXPECT_EQ(f.recorder.OnTimes(), (std::vector<int64_t>{512, 6004}));
    // Set-up forgets the held notes.
    f.plugin.Setup();
    f.recorder.notes.clear();
    f.plugin.ProcessBlock(io, io, 512, &host);
    host.songPosition += 6000 / 24000.0;
    f.plugin.ProcessBlock(io, io, 512, &host);
    EXPECT_TRUE(f.recorder.OnNotes().empty());
}

TEST(RArpTest, SustainPedalRouting)
{
    const uint8_t press[4] = {0xB0, 64, 127, 0};
    // "Channel" Off: the children see the pedal up, the arpeggiator and the plug-in's own
    // bookkeeping see it down.
    RArpFixture off;
    off.plugin.GetMIDIProcessor().ProcessMIDIEvent(0, press);
    EXPECT_FALSE(off.recorder.IsSustainDown());
    EXPECT_TRUE(off.arp->GetMIDIPart().IsSustainDown());
    EXPECT_TRUE(off.plugin.GetMIDIProcessor().IsSustainDown());
    // "Channel" 2: everyone sees it down.
    RArpFixture through;
    through.arp->channel.GetValue().SetValue(2);
    through.plugin.GetMIDIProcessor().ProcessMIDIEvent(0, press);
    EXPECT_TRUE(through.recorder.IsSustainDown());
    EXPECT_TRUE(through.arp->GetMIDIPart().IsSustainDown());
    // Switched off, the arpeggiator is out of the way.
    RArpFixture idle;
    idle.arp->enabled.SetState(false);
    idle.plugin.GetMIDIProcessor().ProcessMIDIEvent(0, press);
    EXPECT_TRUE(idle.recorder.IsSustainDown());
    EXPECT_FALSE(idle.arp->GetMIDIPart().IsSustainDown());
}

TEST(RArpTest, StoreRoundTripsAndLoadsOutsideValuesSafely)
{
    RArpFixture fresh;
    RXmlElement element("Arp");
    fresh.plugin.GetArpeggiator()->rate.GetValue().SetIndexRaw(2);
    fresh.arp->enabled.SetState(false);
    fresh.arp->Store(RStorer{1, &element}, true);
    // Only "Rate": its stored default is 1/16 while the parameter's own default is 1/8.
    EXPECT_EQ(element.GetAttributeCount(), 1);
    EXPECT_NE(element.FindAttribute(RAttributeKey("Rate")), nullptr);
    EXPECT_EQ(element.GetSubItemCount(), 0);

    RXmlElement empty("Arp");
    fresh.arp->ignoreVelocity = false;
    fresh.arp->Store(RStorer{0, &empty}, true);
    EXPECT_EQ(fresh.arp->rate.GetIndex(), 4);
    EXPECT_TRUE(fresh.arp->ignoreVelocity);
    EXPECT_TRUE(fresh.arp->autoReset);

    // Banks 3 and 17, an octave step left empty, and changed settings.
    RArpFixture source;
    source.arp->steps.GetValue().SetValue(5);
    source.arp->shuffle.GetValue().SetValue(0.5);
    source.arp->ignoreVelocity = false;
    RArpBank& third = source.arp->EnsureBank(3);
    third.note[3 * 32 + 7] = 1;
    source.arp->EnsureBank(17).probability[2 * 32] = 1;
    RArpBank& first = source.arp->EnsureBank(1);
    for (int32_t row = 0; row < 5; ++row)
        first.octave[row * 32 + 9] = 0;
    first.velocity[3 * 32 + 1] = 1;
    RXmlElement stored("Arp");
    source.arp->Store(RStorer{1, &stored}, true);
    EXPECT_EQ(first.octave[2 * 32 + 9], 1);  // the empty step means "no shift"
    EXPECT_EQ(stored.FindSubItem("OctaveMatrix"), nullptr);
    EXPECT_NE(stored.FindSubItem("VelocityMatrix"), nullptr);

    RArpFixture target;
    target.arp->EnsureBank(5);
    target.arp->Store(RStorer{0, &stored}, true);
    for (int32_t n = 1; n <= 64; ++n)
        EXPECT_EQ(target.arp->GetBank(n) != nullptr, n == 1 || n == 3 || n == 17) << n;
    EXPECT_EQ(target.arp->GetBank(3)->note[3 * 32 + 7], 1);
    EXPECT_EQ(target.arp->GetBank(1)->velocity[3 * 32 + 1], 1);
    EXPECT_EQ(target.arp->steps.GetValue().GetValue(), 5);
    EXPECT_DOUBLE_EQ(target.arp->shuffle.GetParameterValue(), 0.5);
    EXPECT_FALSE(target.arp->ignoreVelocity);
    RXmlElement again("Arp");
    target.arp->Store(RStorer{1, &again}, true);
    EXPECT_EQ(again.Compare(stored), 0);

    // Crafted values are held in range, and the arpeggiator still plays.
    RXmlElement crafted("Arp");
    const auto set = [&](const char* key, int32_t value) {
        RVariant v;
        v.SetInt32(value);
        crafted.SetAttribute(RAttributeKey(key), v);
    };
    set("Enabled", 1);
    set("Steps", 0);
    set("Octaves", 99);
    set("SequenceLength", -3);
    set("Bank", 500);
    set("Rate", 40);
    set("Channel", -7);
    uint8_t shortMatrix[10] = {1, 1, 1};
    crafted.GetOrAddSubItem("VelocityMatrix")->SetValueData(shortMatrix, sizeof(shortMatrix), true);
    RArpFixture loaded;
    loaded.arp->Store(RStorer{0, &crafted}, true);
    EXPECT_EQ(loaded.arp->steps.GetValue().GetValue(), 1);
    EXPECT_EQ(loaded.arp->octaves.GetValue().GetValue(), 5);
    EXPECT_EQ(loaded.arp->sequenceLength.GetValue().GetValue(), 1);
    EXPECT_EQ(loaded.arp->bank.GetValue().GetValue(), 64);
    EXPECT_EQ(loaded.arp->rate.GetIndex(), 9);
    EXPECT_EQ(loaded.arp->GetChannel(), 0);
    EXPECT_TRUE(RArpBank::IsLevelMatrixDefault(loaded.arp->GetBank(1)->velocity));
    loaded.Hold({60, 64});
    loaded.Run(2048);
    EXPECT_FALSE(loaded.recorder.OnNotes().empty());
}

TEST(RArpTest, TenHeldNotesAllocateNothingAfterWarmUp)
{
    RArpFixture f;
    f.OnlyRow(24);
    f.arp->octaves.GetValue().SetValue(3);
    RArpBank& bank = f.arp->EnsureBank(1);
    std::fill(bank.octave, bank.octave + 5 * 32, 1);
    f.Hold({48, 50, 52, 53, 55, 57, 59, 60, 62, 64});
    f.Run(24000);
    RTest::RAllocationCounter counter;
    f.Run(48000);
    EXPECT_EQ(counter.Allocations(), 0);
    // Fifty note-offs per step wait across blocks; none is lost.
    EXPECT_GT(f.arp->GetPendingNoteOffCount(), 0);
}
