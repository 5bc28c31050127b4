/*
 * Exercises the impulse response of an amp stage: its convolution, resampling, background kernel
 * builds, Load and Clear buttons, and the FLAC bytes kept in a saved state. In the audio tests
 * FillResponse makes a buffer, SetImpulseResponse gives it to a stage, and Setup builds the
 * kernels before the call returns; where Setup is left out, the next processed block queues the
 * build on the pool instead. Store writes the state with RStorer{1, ...} and reads it with
 * RStorer{0, ...}, so a round trip is a write from one amp and a read into another. The dialogs
 * are replaced through static hooks, which tests in one process share.
 */
#include "modules/amp/RAmpStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/RBuffer.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "RAmpTestTools.h"

using namespace RAmpTest;

namespace {

// A response of `channels` channels at `rate`, channel c being the taps of `taps[c]`.
void FillResponse(RSampleBuffer& buffer, const std::vector<std::vector<float>>& taps, double rate)
{
    // The length comes from the first channel alone, so taps must hold at least one channel and no
    // later channel may be longer, or the copy below would run past its end.
    buffer.SetSize(static_cast<int32_t>(taps.size()), static_cast<int32_t>(taps[0].size()));
    buffer.sampleRate = rate;
    for (size_t c = 0; c < taps.size(); ++c)
        std::copy(taps[c].begin(), taps[c].end(), buffer.GetChannel(static_cast<int32_t>(c)));
}

// An amp whose first stage alone runs, shaper off: the output is the stage's convolution.
std::unique_ptr<RBriskAmpPlugin> ConvolvingAmp(int32_t channels = 2)
{
    // Stages are counted from zero: index 0 is the stage under test and index 1 the one switched
    // off here.
    auto amp = MakeAmp(channels);
    MakeStagesLinear(*amp);
    Switch(*amp, amp->GetStage(1).StageSwitch, false);
    return amp;
}

// Feeds the amp one block after another, so filter and convolution history carries over from block
// to block, and returns one output vector per input channel. All channels need the same length,
// and it must be a multiple of kBlock, because the last call also reads and writes a full block.
std::vector<std::vector<float>> RunChannels(RBriskAmpPlugin& amp, const std::vector<std::vector<float>>& in)
{
    const size_t length = in[0].size();
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(length));
    for (size_t start = 0; start < length; start += kBlock)
    {
        std::vector<float*> i, o;
        for (size_t c = 0; c < in.size(); ++c)
        {
            // The plugin takes pointers to non-const samples, hence the cast; the output goes to
            // buffers of its own, so input and output can be compared afterwards.
            i.push_back(const_cast<float*>(in[c].data()) + start);
            o.push_back(out[c].data() + start);
        }
        amp.ProcessBasicPlugin(i.data(), o.data(), kBlock);
    }
    return out;
}

// At Convolution 100 % the stage's output is the input convolved with the normalised response
// (peak 2 halved), from the first sample on: no latency.
TEST(RAmpImpulseResponseTest, FullConvolutionEqualsScipyFftconvolveWithoutLatency)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    std::vector<float> taps = Noise(3000, 0.5f, 21);
    // One tap at a known place stands above the noise and sets the peak, so normalising divides
    // every tap by 2 and this one must read 1.0 below.
    taps[7] = 2.0f;
    RSampleBuffer response;
    FillResponse(response, {taps}, kRate);
    auto amp = ConvolvingAmp();
    amp->GetStage(0).SetImpulseResponse(response);
    amp->Setup();  // builds the kernels at once
    EXPECT_FLOAT_EQ(amp->GetStage(0).GetImpulseResponse().GetChannel(0)[7], 1.0f);

    const std::vector<float> signal = Noise(16 * kBlock, 0.5f, 22);
    const auto out = RunChannels(*amp, {signal, signal});
    // RunNumpy takes a single array, so taps and signal travel joined and the script splits them
    // at 3000; that number must follow the length of the taps. The script cuts the full
    // convolution to the signal's length, since the amp emits no tail after its input ends.
    std::vector<double> joined(taps.begin(), taps.end());
    joined.insert(joined.end(), signal.begin(), signal.end());
    const std::vector<double> theirs = RTest::RunNumpy(R"(
from scipy import signal
h, x = data[:3000], data[3000:]
emit(signal.fftconvolve(x, h / np.max(np.abs(h)))[:len(x)]))",
                                                       joined);
    // A size mismatch must end the test here, because the loop indexes both arrays by the signal's
    // length.
    ASSERT_EQ(theirs.size(), signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_NEAR(out[0][i], theirs[i], 2e-5) << i;
        ASSERT_EQ(out[0][i], out[1][i]) << i;  // a mono response feeds both channels
    }
}

// The counterpart of the peak of 2 above: a peak of 0.5 is not raised to 1, so normalising only
// ever lowers a response. No Setup is needed, as the level is settled when the response is set.
TEST(RAmpImpulseResponseTest, QuietResponsesKeepTheirLevel)
{
    RSampleBuffer response;
    FillResponse(response, {{0.5f, -0.25f}}, kRate);
    auto amp = MakeAmp();
    amp->GetStage(0).SetImpulseResponse(response);
    EXPECT_EQ(amp->GetStage(0).GetImpulseResponse().GetChannel(0)[0], 0.5f);
}

// Output channel c uses response channel c % 2. Channels 0 and 2 therefore pass the signal
// unchanged, while 1 and 3 give it at half level, 5 samples late.
TEST(RAmpImpulseResponseTest, TwoChannelResponseFeedsFourChannelsInTurn)
{
    std::vector<float> first(64, 0.0f), second(64, 0.0f);
    first[0] = 1.0f;
    second[5] = 0.5f;
    RSampleBuffer response;
    FillResponse(response, {first, second}, kRate);
    auto amp = ConvolvingAmp(4);
    // With fewer running channels the wrap from response channel 1 back to 0 would not be tested.
    ASSERT_EQ(amp->effectiveChannelCount, 4);
    amp->GetStage(0).SetImpulseResponse(response);
    amp->Setup();
    const std::vector<float> signal = Noise(4 * kBlock, 0.5f, 23);
    const auto out = RunChannels(*amp, {signal, signal, signal, signal});
    // Starts at 5 because the delayed channels refer to signal[i - 5]; channel 3 at sample 12, for
    // instance, must equal half of signal[7].
    for (size_t i = 5; i < signal.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
        {
            const float expected = c % 2 == 0 ? signal[i] : 0.5f * signal[i - 5];
            ASSERT_NEAR(out[c][i], expected, 1e-6) << "channel " << c << " sample " << i;
        }
}

// The response lasts 4410 / 44100 = 0.1 s, so its copy has 4800 samples at 48 kHz and 9600 at 96
// kHz.
TEST(RAmpImpulseResponseTest, AResponseAtAnotherRateIsResampledOnceAndReused)
{
    RSampleBuffer response;
    FillResponse(response, {Noise(4410, 0.5f, 24)}, 44100.0);
    auto amp = ConvolvingAmp();
    RAmpStage& stage = amp->GetStage(0);
    stage.SetImpulseResponse(response);
    // Setting the response does not resample it; the copy is made by Setup, when the kernels are
    // built.
    EXPECT_EQ(stage.GetResampledResponse().GetLength(), 0);
    amp->Setup();
    const RSampleBuffer& copy = stage.GetResampledResponse();
    ASSERT_EQ(copy.GetLength(), 4800);
    EXPECT_EQ(copy.sampleRate, 48000.0);
    // The address of the samples identifies the copy: a second Setup at an unchanged rate must
    // leave it in place.
    const float* made = copy.GetChannel(0);
    amp->Setup();
    EXPECT_EQ(stage.GetResampledResponse().GetChannel(0), made);  // the same copy, not a new one
    // A new host rate makes the kept copy useless, so the following Setup has to make another at
    // the new rate.
    amp->hostSampleRate = 96000.0;
    amp->Setup();
    EXPECT_EQ(stage.GetResampledResponse().GetLength(), 9600);
}

// Load while audio runs: the kernels are built on the pool and crossfaded in over 0.05 fs, with
// no allocation on the audio thread; afterwards the output is the convolution.
TEST(RAmpImpulseResponseTest, BackgroundRebuildCrossfadesWithoutAllocating)
{
    // Two taps far apart keep the expected output a sum of two terms that can be written out by
    // hand.
    std::vector<float> taps(200, 0.0f);
    taps[0] = 0.25f;
    taps[150] = -0.5f;
    RSampleBuffer response;
    FillResponse(response, {taps}, kRate);
    auto amp = ConvolvingAmp();
    RAmpStage& stage = amp->GetStage(0);
    const std::vector<float> signal = Noise(40 * kBlock, 0.5f, 25);
    std::vector<float> left(signal.size()), right(signal.size());
    // Used instead of RunChannels, which allocates vectors for every block and would spoil the
    // count below. The pointer arrays live on the stack and the outputs are allocated beforehand,
    // so what is counted comes from the amp.
    auto block = [&](size_t start) {
        float* in[2] = {const_cast<float*>(signal.data()) + start, const_cast<float*>(signal.data()) + start};
        float* out[2] = {left.data() + start, right.data() + start};
        amp->ProcessBasicPlugin(in, out, kBlock);
    };
    // One block without a response comes first, so that the response arrives while audio is
    // already running.
    block(0);
    stage.SetImpulseResponse(response);
    block(kBlock);  // queues the rebuild
    // Waiting here makes the test repeatable: the kernels are finished before counting starts, and
    // the crossfade falls inside the counted loop.
    stage.GetConvolver().WaitForRebuild();
    bool faded = false;
    {
        RTest::RAllocationCounter counter;
        for (size_t start = 2 * kBlock; start < signal.size(); start += kBlock)
        {
            // The flag is read between blocks, so it has to be gathered over the whole loop; after
            // the last block the fade must be over.
            block(start);
            faded = faded || stage.GetConvolver().IsCrossfading();
        }
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_TRUE(faded);
    EXPECT_FALSE(stage.GetConvolver().IsCrossfading());
    // Only the last four blocks are compared, long after the fade, when both taps at 0 and 150
    // apply in full.
    for (size_t i = signal.size() - 4 * kBlock; i < signal.size(); ++i)
        ASSERT_NEAR(left[i], 0.25f * signal[i] - 0.5f * signal[i - 150], 1e-5) << i;
}

// The background build reads the response and makes its resampled copy: Load, Clear and a state
// load each wait for a queued or running build before they replace them, so when they return no
// build runs any more, and the stage ends convolving with what was set last.
TEST(RAmpImpulseResponseTest, LoadClearAndStateLoadWaitForTheKernelBuild)
{
    // The slow response is four seconds of stereo at 44.1 kHz, which must become 192000 samples
    // per channel before its kernels can be built. That gives the changes below a good chance of
    // meeting a build still under way.
    RSampleBuffer slow, quick;
    FillResponse(slow, {Noise(4 * 44100, 0.5f, 51), Noise(4 * 44100, 0.5f, 52)}, 44100.0);  // resampled
    std::vector<float> taps(64, 0.0f);
    taps[5] = 0.5f;
    FillResponse(quick, {taps}, kRate);
    // The state is written by an amp that is destroyed at the end of the inner block, so loading
    // it later rests on the element alone.
    RXmlElement withQuick("State");
    {
        auto source = ConvolvingAmp();
        source->GetStage(0).SetImpulseResponse(quick);
        source->Store(RStorer{1, &withQuick});
    }
    auto amp = ConvolvingAmp();
    RAmpStage& stage = amp->GetStage(0);
    const std::vector<float> signal = Noise(kBlock, 0.5f, 53);
    // The state load stands last on purpose: the check after the loop expects the quick response,
    // which a final Clear would have removed.
    const std::vector<std::function<void()>> changes = {
        [&] { stage.ClearImpulseResponse(); },
        [&] { stage.SetImpulseResponse(quick); },
        [&] { amp->Store(RStorer{0, &withQuick}); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "change " << i);
        // Every round sets the slow response anew and processes one block, because processing is
        // what queues the build.
        stage.SetImpulseResponse(slow);
        RunChannels(*amp, {signal, signal});  // queues the build of the slow response
        changes[i]();
        // The test itself does not wait here, so the idle state must already hold when the change
        // returns.
        EXPECT_EQ(stage.GetConvolver().GetRebuildJob().GetState(), RJob::kIdle);
    }
    // Builds the kernels in this thread, so the output can be checked from the start without a
    // crossfade. The tap at 5 then gives half of signal[i - 5], in the second channel too, since
    // the response is mono.
    amp->Setup();
    const auto out = RunChannels(*amp, {signal, signal});
    for (size_t i = 5; i < signal.size(); ++i)
        ASSERT_NEAR(out[1][i], 0.5f * signal[i - 5], 1e-6) << i;
}

// The response is a pure delay of 10 samples, so any convolution left over after Clear would show
// as a shifted signal.
TEST(RAmpImpulseResponseTest, ClearStopsTheConvolutionAtOnce)
{
    std::vector<float> taps(32, 0.0f);
    taps[10] = 1.0f;
    RSampleBuffer response;
    FillResponse(response, {taps}, kRate);
    auto amp = ConvolvingAmp();
    RAmpStage& stage = amp->GetStage(0);
    stage.SetImpulseResponse(response);
    amp->Setup();
    // No Setup follows this call: the very first sample processed afterwards must already equal
    // the input, without a fade.
    stage.ClearImpulseResponse();
    EXPECT_FALSE(stage.HasImpulseResponse());
    // The encoded bytes have to go along with the samples.
    EXPECT_EQ(stage.GetStoredBytes().GetSize(), 0);
    const std::vector<float> signal = Noise(2 * kBlock, 0.5f, 26);
    const auto out = RunChannels(*amp, {signal, signal});
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR(out[0][i], signal[i], 1e-6) << i;
}

// ---- The Load button: the file hook, the length question, errors

struct RScriptedDialogs
{
    // Puts scripted answers in place of the file chooser, the question and the error box. The
    // hooks capture nothing and work on static members, so tests set chosen and answer through the
    // type's name. An object must live as long as buttons are pushed, and two must not overlap,
    // since the first one destroyed removes the hooks of both.
    RScriptedDialogs()
    {
        RAmpStage::FileChooser = [](RAmpStage&, const RString& title, const RString& key, RString& path) {
            EXPECT_EQ(title.ToUTF8String(), "Load impulse response");
            EXPECT_EQ(key.ToUTF8String(), "LoadIR");
            // An empty choice plays the user who cancels: the hook returns false and leaves the
            // path untouched.
            if (chosen.empty())
                return false;
            path = RString(chosen.c_str());
            return true;
        };
        GetDialogHooks().question = [](RControl*, const RString&) {
            ++questions;
            return answer;
        };
        GetDialogHooks().error = [](RControl*, const RString&) { ++errors; };
        // Only the counters start afresh; chosen and answer keep the values of an earlier object,
        // so a test has to set them before it relies on them.
        questions = errors = 0;
    }
    ~RScriptedDialogs()
    {
        // The hooks outlive this object unless they are taken out here, and later tests would then
        // get scripted answers.
        RAmpStage::FileChooser = nullptr;
        GetDialogHooks().question = nullptr;
        GetDialogHooks().error = nullptr;
    }
    static inline std::string chosen;
    // Returned by the question hook as it stands: in the test below 0 declines the long response
    // and 1 accepts it.
    static inline int32_t answer = 0;
    static inline int32_t questions = 0;
    static inline int32_t errors = 0;
};

// Pushes the buttons through cancel, load, clear, refusal, acceptance and a broken file in one
// sequence, so each step starts from the state the previous one left.
TEST(RAmpImpulseResponseTest, LoadAsksOnlyAboutResponsesLongerThanTenSeconds)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string exact = sandbox.Path("exact.wav").string(), longer = sandbox.Path("longer.wav").string();
    // Ten seconds at 48 kHz are 480000 samples. The two files sit on either side of that limit,
    // one sample apart, so a comparison with >= in place of > would be noticed.
    const RTest::RToolResult made = RTest::RunPython(
        "import sys, numpy as np\nfrom scipy.io import wavfile\n"
        "for path, n in ((sys.argv[1], 480000), (sys.argv[2], 480001)):\n"
        "    x = np.zeros(n, dtype=np.int16); x[0] = 16384\n"
        "    wavfile.write(path, 48000, x)\n",
        {exact, longer});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    RScriptedDialogs dialogs;
    auto amp = MakeAmp();
    RAmpStage& stage = amp->GetStage(3);

    // The value is static and may hold a path from before, so it is emptied to make the first push
    // a cancelled one.
    RScriptedDialogs::chosen.clear();
    stage.Load.Push();  // cancelled: nothing
    EXPECT_FALSE(stage.HasImpulseResponse());

    RScriptedDialogs::chosen = exact;
    stage.Load.Push();
    EXPECT_EQ(RScriptedDialogs::questions, 0);
    ASSERT_TRUE(stage.HasImpulseResponse());
    EXPECT_EQ(stage.GetImpulseResponse().GetLength(), 480000);
    EXPECT_TRUE(stage.Clear.IsEnabled());  // the buttons refresh the enabled controls

    stage.Clear.Push();
    EXPECT_FALSE(stage.HasImpulseResponse());
    EXPECT_FALSE(stage.Clear.IsEnabled());
    // The stage is empty at this point, so after the refusal HasImpulseResponse proves that
    // nothing was loaded; the second push then raises the question count from 1 to 2.
    RScriptedDialogs::chosen = longer;
    RScriptedDialogs::answer = 0;
    stage.Load.Push();
    EXPECT_EQ(RScriptedDialogs::questions, 1);
    EXPECT_FALSE(stage.HasImpulseResponse());
    RScriptedDialogs::answer = 1;
    stage.Load.Push();
    EXPECT_EQ(RScriptedDialogs::questions, 2);
    EXPECT_EQ(stage.GetImpulseResponse().GetLength(), 480001);

    // The file carries the RIFF and WAVE marks but nothing usable after them, so it fails while
    // being read. One error is reported, and the stage may not give up its present response before
    // the new one has been read.
    RScriptedDialogs::chosen = sandbox.WriteFile("broken.wav", "RIFF0000WAVEjunk").string();
    stage.Load.Push();
    EXPECT_EQ(RScriptedDialogs::errors, 1);
    EXPECT_EQ(stage.GetImpulseResponse().GetLength(), 480001);  // the previous response stays
}

// ---- State

RXmlElement* StageChild(RXmlElement& root, const char* key)
{
    // Null when there is no such child, which the tests use to check absence as well. Stage
    // elements are named K plus the index from zero, so K8 belongs to GetStage(8).
    return root.FindSubItem(RString(key));
}

// Two responses that differ in channel count, length and rate show that these are kept for each
// stage separately. The bytes are checked twice: by the flac tool, and by loading them into a
// second amp.
TEST(RAmpImpulseResponseTest, StateKeepsResponsesAsFlacBytesThatFlacDecodes)
{
    R_REQUIRE_TOOL("flac");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RSampleBuffer first, last;
    FillResponse(first, {Noise(1000, 0.9f, 31), Noise(1000, 0.9f, 32)}, kRate);
    FillResponse(last, {Noise(500, 0.3f, 33)}, 44100.0);
    auto amp = MakeAmp();
    amp->GetStage(0).SetImpulseResponse(first);
    amp->GetStage(8).SetImpulseResponse(last);

    RXmlElement state("State");
    amp->Store(RStorer{1, &state});
    RXmlElement* k0 = StageChild(state, "K0");
    ASSERT_NE(k0, nullptr);
    ASSERT_NE(StageChild(state, "K8"), nullptr);
    // A stage without a response writes no element at all, so its absence in a state means an
    // empty stage.
    EXPECT_EQ(StageChild(state, "K1"), nullptr);
    ASSERT_NE(StageChild(state, "EqIn"), nullptr);
    ASSERT_NE(StageChild(state, "EqOut"), nullptr);

    // The bytes are a FLAC stream that the reference decoder reads back as the response, to
    // within a few steps of 24 bits (16 bits would miss by up to 1.5e-5).
    const RBuffer* bytes = k0->GetValue().GetBuffer();
    ASSERT_NE(bytes, nullptr);
    RTest::RTestSandbox sandbox;
    // The size is passed explicitly because the stream may contain zero bytes, at which a plain C
    // string would end.
    const auto flacPath = sandbox.WriteFile(
        "k0.flac", std::string_view(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetSize()));
    const std::string wavPath = sandbox.Path("k0.wav").string();
    const RTest::RToolResult decoded = RTest::RunTool({"flac", "-d", "-s", "-f", "-o", wavPath, flacPath.string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // Channel after channel, to match the script, which transposes the (1000, 2) array from the
    // WAV reader before flattening it.
    std::vector<double> ours;
    for (int32_t c = 0; c < 2; ++c)
        ours.insert(ours.end(), first.GetChannel(c), first.GetChannel(c) + 1000);
    // The 24-bit samples may arrive in 32-bit integers either as they are or shifted up by 8 bits,
    // and the script tells these apart by the largest value. Noise near 0.9 gives about 7.5
    // million unshifted, below 2^23 = 8388608, and far more when shifted.
    const std::vector<double> theirs = RTest::RunNumpy(R"(
from scipy.io import wavfile
rate, pcm = wavfile.read(args[0])
assert rate == 48000 and pcm.shape == (1000, 2), (rate, pcm.shape)
scale = 2.0 ** 23 if pcm.dtype == np.int32 and np.abs(pcm).max() < 2 ** 23 else 2.0 ** 31
emit(pcm.T.astype(np.float64) / scale))",
                                                       {}, {wavPath});
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(theirs[i], ours[i], 1e-6) << i;

    // Loaded into another amp: the same stages hold the decoded responses, their controls are
    // enabled, and storing again gives the same bytes.
    auto loaded = MakeAmp();
    loaded->Store(RStorer{0, &state});
    loaded->UpdateGUIState();
    // Runs over all stages, not just the two with responses, to prove that the others stayed
    // empty. Load must be enabled everywhere, as it is the way to fill an empty stage.
    for (int32_t s = 0; s < RBriskAmpPlugin::kStageCount; ++s)
    {
        const bool has = s == 0 || s == 8;
        RAmpStage& stage = loaded->GetStage(s);
        EXPECT_EQ(stage.HasImpulseResponse(), has) << s;
        EXPECT_EQ((stage.Convolution.ParameterFlagsB & RParameterFlags::kEnabled) != 0, has) << s;
        EXPECT_EQ(stage.Clear.IsEnabled(), has) << s;
        EXPECT_TRUE(stage.Load.IsEnabled()) << s;
    }
    // The stage keeps the response at its own rate; the copy for the host rate is a separate
    // buffer.
    EXPECT_EQ(loaded->GetStage(8).GetImpulseResponse().sampleRate, 44100.0);
    EXPECT_NEAR(loaded->GetStage(0).GetImpulseResponse().GetChannel(1)[17], first.GetChannel(1)[17], 1e-6);
    EXPECT_EQ(RModuleTest::SavedBytes(*amp), RModuleTest::SavedBytes(*loaded));
    const std::vector<uint8_t> once = RModuleTest::SavedBytes(*loaded);
    RXmlElement again("State");
    // Writes the amp's state and reads it back into the same amp, which must leave its saved bytes
    // as they were.
    loaded->StoreLock(RStorer{1, &again});
    loaded->StoreLock(RStorer{0, &again});
    EXPECT_EQ(RModuleTest::SavedBytes(*loaded), once);
}

TEST(RAmpImpulseResponseTest, StatesWithoutOrWithBrokenResponsesStillLoad)
{
    RSampleBuffer response;
    FillResponse(response, {Noise(300, 0.5f, 41)}, kRate);
    auto amp = MakeAmp();
    amp->GetStage(0).SetImpulseResponse(response);
    // Both stages get the same response, so a difference after loading can only come from the
    // damage done to K1.
    amp->GetStage(1).SetImpulseResponse(response);
    RXmlElement state("State");
    amp->Store(RStorer{1, &state});

    // A damaged K1: stage 2 loads without a response, stage 1 keeps its own.
    const uint8_t junk[] = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3};
    // The bytes begin with the FLAC mark but end after eleven, so they look right at first and
    // fail in decoding.
    RVariant broken;
    broken.SetBuffer(junk, sizeof(junk), false);
    // The element stays and only its value changes: this is the case of bad data, not of a missing
    // element.
    StageChild(state, "K1")->SetValue(broken);
    // Without the equalizers' elements, which the load creates.
    state.RemoveSubItems(RString("EqIn"));
    state.RemoveSubItems(RString("EqOut"));
    // Makes sure they are really gone; otherwise the checks after the load would pass without the
    // load creating anything.
    ASSERT_EQ(StageChild(state, "EqIn"), nullptr);
    auto loaded = MakeAmp();
    loaded->Store(RStorer{0, &state});
    EXPECT_TRUE(loaded->GetStage(0).HasImpulseResponse());
    EXPECT_FALSE(loaded->GetStage(1).HasImpulseResponse());
    // The undecodable bytes must not be kept either, or they could find their way into the next
    // save.
    EXPECT_EQ(loaded->GetStage(1).GetStoredBytes().GetSize(), 0);
    EXPECT_NE(StageChild(state, "EqIn"), nullptr);
    EXPECT_NE(StageChild(state, "EqOut"), nullptr);

    // A state without any response clears every stage's.
    RXmlElement empty("State");
    // A new amp without responses writes this state, so it has its ordinary elements but no K
    // elements. Loading it has to empty stage 0, which still holds a response here.
    MakeAmp()->Store(RStorer{1, &empty});
    loaded->Store(RStorer{0, &empty});
    loaded->UpdateGUIState();
    EXPECT_FALSE(loaded->GetStage(0).HasImpulseResponse());
    EXPECT_FALSE(loaded->GetStage(0).Clear.IsEnabled());
}

}  // namespace

namespace {

// A stage's response as it stands, channel after channel.
std::vector<float> ResponseSamples(const RSampleBuffer& response)
{
    // Sample i of channel c lands at c * length + i, so with 700 samples first[700 + 5] is sample
    // 5 of the second channel.
    std::vector<float> samples;
    for (int32_t c = 0; c < response.GetChannelCount(); ++c)
        samples.insert(samples.end(), response.GetChannel(c), response.GetChannel(c) + response.GetLength());
    return samples;
}

// A loaded response set again and saved, 100 times over, keeps its level and its bytes bit for
// bit: the stored response is read at the writer's scale (2^23 - 3 at 24 bits, 32765 at 16), not
// at the reader's, which took 3.6e-7 (24 bits) or 9e-5 (16 bits) off the level at every cycle.
TEST(RAmpImpulseResponseTest, AResponseSavedAndLoadedAHundredTimesComesBackBitForBit)
{
    for (const int32_t bits : {32, 16})
    {
        SCOPED_TRACE(testing::Message() << "bits " << bits);
        RSampleBuffer original;
        FillResponse(original, {Noise(700, 0.9f, 51), Noise(700, 0.9f, 52)}, kRate);
        // Full scale in both directions shows a scale error most clearly: 8388605 / 8388605 is
        // exactly 1, while 8388605 / 8388608 would fall short by 3.6e-7. A peak of exactly 1 also
        // leaves nothing for the normalising to change.
        original.GetChannel(0)[3] = 1.0f;
        original.GetChannel(1)[5] = -1.0f;
        original.bits = bits;
        auto amp = MakeAmp();
        amp->GetStage(0).SetImpulseResponse(original);
        RXmlElement state("State");
        amp->Store(RStorer{1, &state});
        auto loaded = MakeAmp();
        loaded->Store(RStorer{0, &state});
        // The reference is taken after the first round trip, since encoding rounds the noise to
        // whole steps once; from then on nothing may move.
        const std::vector<float> first = ResponseSamples(loaded->GetStage(0).GetImpulseResponse());
        const std::vector<uint8_t> bytes = RModuleTest::SavedBytes(*loaded);
        // Within one step of the writer's scale of the response set at first.
        const std::vector<float> set = ResponseSamples(original);
        const double step = bits == 16 ? 1.0 / 32765.0 : 1.0 / 8388605.0;
        for (size_t i = 0; i < set.size(); ++i)
            ASSERT_NEAR(first[i], set[i], step) << i;
        EXPECT_EQ(first[3], 1.0f);
        EXPECT_EQ(first[700 + 5], -1.0f);

        for (int32_t cycle = 1; cycle <= 100; ++cycle)

        {
            // A separate copy keeps the argument apart from the stage's own buffer, which
            // SetImpulseResponse replaces.
            RSampleBuffer again;
            again.CopyFrom(loaded->GetStage(0).GetImpulseResponse());
            loaded->GetStage(0).SetImpulseResponse(again);
            RXmlElement saved("State");
            loaded->Store(RStorer{1, &saved});
            // A new amp in every cycle ensures that the samples can only have come through the
            // saved state. It also becomes the source of the next cycle, so a tiny loss would add
            // up.
            loaded = MakeAmp();
            loaded->Store(RStorer{0, &saved});
            ASSERT_EQ(ResponseSamples(loaded->GetStage(0).GetImpulseResponse()), first) << "cycle " << cycle;
            ASSERT_EQ(RModuleTest::SavedBytes(*loaded), bytes) << "cycle " << cycle;
        }
    }
}

// A response the flac tool encoded (from a 24-bit WAV that sox made) loads from a state: each
// sample is the tool's integer at the writer's scale.
TEST(RAmpImpulseResponseTest, AResponseEncodedByTheFlacToolLoadsAtTheWritersScale)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_TOOL("flac");
    RTest::RTestSandbox sandbox;
    const std::string wav = sandbox.Path("ir.wav").string(), flac = sandbox.Path("ir.flac").string();
    // 0.02 s at 48 kHz are 960 mono samples. The gain of -0.5 dB puts the peak near 0.94, below 1,
    // so normalising does not alter the level being compared.
    const RTest::RToolResult made = RTest::RunTool({"sox", "-n", "-r", "48000", "-b", "24", "-c", "1", wav,
                                                    "synth", "0.02", "sine", "700", "gain", "-0.5"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const RTest::RToolResult encoded = RTest::RunTool({"flac", "-s", "-f", "-o", flac, wav});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.errors;
    // Decodes to bare samples of three little-endian bytes each, 2880 bytes in all, so the test
    // can read the integers without parsing a header.
    const RTest::RToolResult raw =
        RTest::RunTool({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                        "-c", "-o", "-", flac});
    ASSERT_EQ(raw.exitCode, 0) << raw.errors;
    ASSERT_EQ(raw.output.size(), 960u * 3);

    // This response serves only to get a state with a K0 element, whose bytes are then exchanged
    // for the tool's.
    RSampleBuffer response;
    FillResponse(response, {Noise(100, 0.5f, 53)}, kRate);
    auto amp = MakeAmp();
    amp->GetStage(0).SetImpulseResponse(response);
    RXmlElement state("State");
    amp->Store(RStorer{1, &state});
    const std::string bytes = sandbox.ReadFile("ir.flac");
    RVariant value;
    value.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    StageChild(state, "K0")->SetValue(value);
    auto loaded = MakeAmp();
    loaded->Store(RStorer{0, &state});
    ASSERT_TRUE(loaded->GetStage(0).HasImpulseResponse());
    const RSampleBuffer& ir = loaded->GetStage(0).GetImpulseResponse();
    ASSERT_EQ(ir.GetLength(), 960);
    // The tolerance is relative to the sample, so a zero must come back as exactly zero, and a
    // scale that is 3.6e-7 off exceeds the 2.5e-7 allowed.
    for (int32_t i = 0; i < 960; ++i)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(raw.output.data()) + 3 * i;
        // Joins three bytes and extends the sign from bit 23: FF FF FF gives 0xFFFFFF, the XOR
        // makes it 0x7FFFFF, and subtracting 0x800000 leaves -1. The cast to uint8_t above
        // matters, as a signed char would spread its sign over the upper bytes.
        const int32_t k = ((p[0] | (p[1] << 8) | (p[2] << 16)) ^ 0x800000) - 0x800000;
        // Within 1.5 float steps of k / (2^23 - 3); the reader's own scale is 3.6e-7 away.
        ASSERT_NEAR(ir.GetChannel(0)[i], k / 8388605.0, 2.5e-7 * std::fabs(k / 8388605.0)) << i;
    }
}

}  // namespace
