/*
 * Runs a wave-folding distortion: it drives the input, filters it, folds it at a raised rate,
 * filters and levels the result, then mixes it with the untouched signal. Two paths share the
 * filter, fold and post stages: ProcessBasicPlugin works on the module's own state,
 * ProcessBasicPluginState on a state handed in by the caller, with modulation. Filter coefficients
 * and the oversampler belong to the module, while signal histories and work buffers belong to the
 * state. A state has to be sized by Update before it can process, and in the modulated path
 * PrepareProcessState has to come before the contexts of a block.
 */
#include "modules/wavefolder/RWaveFolderPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/modulators/RModulationState.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

// One over the square root of two: at this Q a second-order section has no resonance peak at its
// cut-off.
constexpr double kSectionQ = 0.7071067811865476;
// Kept a hair under 20000 so that a value landing a rounding error below the maximum still counts
// as off.
constexpr double kLowPassOffAbove = 19999.9999999999;  // a low-pass at its maximum is off
constexpr double kHighPassOffBelow = 20.0;             // a high-pass at its minimum is off
constexpr uint32_t kFilterColor = 0xff007f1bu;         // alpha 255, green 127, blue 27
constexpr int32_t kOversamplerQuality = 5;             // four Butterworth sections
constexpr uint8_t kFurtherOption = 0x80;               // ParameterFlagsA bit 7
constexpr int32_t kFilterVersion = 92300;              // the filters' version stamp

// Callers use this in both directions, so it clears the bit as well as setting it, whatever state
// the parameter came with. The cast is needed because the complement is computed as an int.
void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// The value gets its range, default and start before the parameter is registered with the plugin;
// default and start are the same number, so a new parameter stands at its default.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, double minimum, double maximum, double initial,
               const char16_t* name, const char16_t* key, const char* help)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    value.SetValue(initial);
    parameter.Setup(plugin, RString(name), RString(key), RString(help));
}

// Rounds down to a whole exponent: for 8 the loop passes 2, 4 and 8 and stops at 16, giving 3. A
// factor of 1 or less gives 0.
int32_t Log2(int32_t factor)
{
    int32_t shift = 0;
    while ((1 << (shift + 1)) <= factor)
        ++shift;
    return shift;
}

constexpr const char* kGainInHelp =
    "<name>Drive</name> defines the power modification applied to the input signal. The higher the drive, the "
    "more processed the signal will be.";
constexpr const char* kGainOutHelp =
    "<name>Output gain</name> defines the power modification applied to the output signal. You can use it to "
    "compensate for the added volume, however <reference>AGC</reference> provides an easier solution.";
constexpr const char* kDryWetHelp =
    "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
    "processing at all.";
constexpr const char* kCharacterHelp =
    "<name>Character</name> controls the sound character, 0% being most digital, 100% being most analog-like. "
    "Above 100% it gets, well, more than analog :).";
constexpr const char* kSymmetryHelp =
    "<name>Symmetry</name> offsets the signal vertically making the parts above 0 get processed differently "
    "from parts below 0 resulting in various changes in timbre.";
constexpr const char* kNonLinearityHelp =
    "<name>Non-linearity</name> introduces some more complex behaviour such that different levels are "
    "processed differently. This results in various changes in timbre.";
constexpr const char* kPreHPHelp =
    "<name>Pre HP</name> defines the input high-pass filter cut-off frequency which may be used to remove part "
    "of the signal before the actual processing, which usually lowers the amount of distortion.";
constexpr const char* kPreLPHelp =
    "<name>Pre LP</name> defines the input low-pass filter cut-off frequency which may be used to remove part "
    "of the signal before the actual processing, which usually lowers the amount of distortion.";
constexpr const char* kPostLPHelp =
    "<name>Post LP</name> defines the output low-pass filter cut-off frequency which may be used to remove part "
    "of the signal after the actual processing, hence removing some of the distorted signal.";
constexpr const char* kOversamplingHelp =
    "<name>Oversampling</name> provides an oversampling which may be essential to get truly analog sound "
    "without digital artifacts. It requires less CPU than the global oversampling, is designed specifically for "
    "this purpose and sounds different. A factor of 8x is usually sufficient unless extreme modulation is used, "
    "in which case the resulting extreme sound properties are usually more like a result of the processing than "
    "a digital.";
constexpr const char* kAGCHelp =
    "<name>Automatic gain control</name> (AGC) enables automatic adjustment of the output volume so that it "
    "matches the input volume. Note that since this is a nonlinear operation, it may cause some distortion of "
    "its own. Also note that it takes some time for the AGC to adjust the volume when its setting has been "
    "changed.";
constexpr const char* kDCBlockerHelp =
    "<name>DC blocker</name> activates the integrated DC blocker that should remove any signal offset.";

}  // namespace

// ---- RWaveFolderProcessState

void RWaveFolderProcessState::Update(const RWaveFolderPlugin& module)
{
    // Bounds the count to what the fixed-size pointer arrays of the processing methods can hold.
    // The methods compare against this stored count later, because the module's own count may have
    // changed since.
    channels = std::clamp(module.effectiveChannelCount, 0, RAudioPlugin::kMaxChannels);
    const auto n = static_cast<size_t>(channels);
    // The gain control is set up for at least one channel even when the state has none.
    agc.Setup(std::max(channels, 1), module.internalSampleRate);
    dcBlocker.assign(n, BiquadState{});
    oversampler.assign(n, RLightOversamplerChannel{});
    inputHighPass.assign(n, BiquadState{});
    inputLowPass.assign(n, BiquadState{});
    outputLowPass.assign(n, BiquadState{});
    // Must be set before the buffers below, which are sized from it, and which Values() divides by
    // it. With a capacity of 1024 the six value buffers take 6144 floats and kGainIn, index 3,
    // starts at 3072.
    capacity = module.GetBlockCapacity();
    values.assign(static_cast<size_t>(kValueBufferCount) * static_cast<size_t>(capacity), 0.0f);
    dry.assign(n * static_cast<size_t>(capacity), 0.0f);
    // Separate from the dry buffer because a skipped block uses this memory as input and output at
    // once, which makes TakeDry copy it into dry.
    silence.assign(n * static_cast<size_t>(capacity), 0.0f);
}

// ---- RWaveFolderPlugin

RWaveFolderPlugin::RWaveFolderPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    // Copied rather than referenced, as CreateParameters needs it later: it passes the address of
    // this member to the modulation states.
    if (context)
        CreationContext = *context;
    SetPluginName("RWaveFolder", "Distortion");
    multiParameterCount = 0;
}

RWaveFolderPlugin::~RWaveFolderPlugin() = default;

RAudioPlugin* RWaveFolderPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RWaveFolderPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RWaveFolderPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    // The wrapper is handed Create as its factory, so the multiband variant is built from the same
    // single-band module and needs no folding code of its own.
    auto* wrapper = new RMultiBandPlugin(&context, "WaveFolder", "Distortion", &RWaveFolderPlugin::Create);
    wrapper->SetNames("DEvivIdurerUR", "Distortion", "RMultiBandWaveFolder");
    wrapper->SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    wrapper->modulatorCount = 4;
    wrapper->multiParameterCount = 64;
    return wrapper;
}

void RWaveFolderPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    // For parameters whose changes are followed by ramps or per-block values, so a change needs no
    // reset. The modulation state is created here only if modulationStates was set beforehand;
    // without one, ContextValues falls back to a single value per block.
    auto modulatable = [&](RRealParameter& parameter) {
        SetResets(parameter, false);
        if (modulationStates)
            parameter.CreateModulationState(&CreationContext);
    };
    GainIn.GetValue().referenceFraction = 0.5;
    SetupReal(this, GainIn, -24.0, 80.0, 0.0, u"Drive", u"GainIn", kGainInHelp);
    modulatable(GainIn);
    GainOut.GetValue().referenceFraction = 0.5;
    SetupReal(this, GainOut, -24.0, 24.0, 0.0, u"Gain Out", u"GainOut", kGainOutHelp);
    modulatable(GainOut);
    GainOut.SetShortName(RString(u"Output"));
    SetupReal(this, DryWet, 0.0, 1.0, 1.0, u"Dry/Wet", u"DryWet", kDryWetHelp);
    modulatable(DryWet);
    SetupReal(this, Character, 0.0, 2.0, 1.0, u"Character", u"Character", kCharacterHelp);
    modulatable(Character);
    Symmetry.GetValue().referenceFraction = 0.5;
    SetupReal(this, Symmetry, -1.0, 1.0, 0.0, u"Symmetry", u"Symmetry", kSymmetryHelp);
    modulatable(Symmetry);
    SetupReal(this, NonLinearity, 0.0, 1.0, 0.0, u"Non-linearity", u"NonLinearity", kNonLinearityHelp);
    modulatable(NonLinearity);

    SetupReal(this, PreHP, 20.0, 20000.0, 20.0, u"Pre HP", u"PreHP", kPreHPHelp);
    PreLP.GetValue().referenceFraction = 1.0;
    SetupReal(this, PreLP, 20.0, 20000.0, 20000.0, u"Pre LP", u"PreLP", kPreLPHelp);
    PostLP.GetValue().referenceFraction = 1.0;
    SetupReal(this, PostLP, 20.0, 20000.0, 20000.0, u"Post LP", u"PostLP", kPostLPHelp);
    for (RRealParameter* filter : {static_cast<RRealParameter*>(&PreHP), static_cast<RRealParameter*>(&PreLP),
                                   static_cast<RRealParameter*>(&PostLP)})
    {
        SetResets(*filter, true);
        filter->colorHint = kFilterColor;
        filter->versionStamp = kFilterVersion;
    }

    // The parameter stores the exponent, so 0 to 10 covers factors 1 to 1024.
    Oversampling.GetKindValue().SetRange(0, kLargestExponent);
    Oversampling.Setup(this, RString(u"Oversampling"), RString(u"Oversampling"), RString(kOversamplingHelp), 0);
    // The factor is read from the parameter only in ProcessReset, so a change has to request a
    // reset to take effect. AGC and DC blocker are read anew for each block and can do without.
    SetResets(Oversampling, true);
    AGC.Setup(this, RString(u"Automatic gain control"), RString(u"AGC"), RString(kAGCHelp), true, 0, false);
    SetResets(AGC, false);
    DCBlocker.Setup(this, RString(u"DC blocker"), RString(u"DCBlocker"), RString(kDCBlockerHelp), true, 0, false);
    SetResets(DCBlocker, false);
    // The parameter base's further option (on by default) is off for these four.
    for (RParameter* parameter : {static_cast<RParameter*>(&GainOut), static_cast<RParameter*>(&Oversampling),
                                  static_cast<RParameter*>(&AGC), static_cast<RParameter*>(&DCBlocker)})
        parameter->ParameterFlagsA &= static_cast<uint8_t>(~kFurtherOption);
}

// Both terms are held to at least 1, so an updated state has a capacity above 0, and a capacity of
// 0 marks one that Update has not sized. The factor here is the base class's, not that of the
// module's own Oversampler: a limit of 512 at factor 2 gives 1024.
int32_t RWaveFolderPlugin::GetBlockCapacity() const
{
    return std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1);
}

void RWaveFolderPlugin::Setup_Locked()
{
    // The base goes first because the two calls after it work from the internal rate, channel
    // count and block limit.
    RAudioPlugin::Setup_Locked();
    UpdateAfterParameterChange();
    ProcessReset();
}

void RWaveFolderPlugin::UpdateAfterParameterChange()
{
    UpdateArpeggiator();
    // The coefficients depend on the sample rate, so they are renewed with each set-up. A cut-off
    // of 10 Hz removes a constant offset and leaves the audible range nearly untouched.
    RBiquad::Setup(DCSection, kBiquadHighPass, 0.0, 10.0, internalSampleRate, kSectionQ);
    // Covers the module's own state only; states made through CreateProcessState are sized by
    // UpdateProcessState.
    OwnState.Update(*this);
    // Character, Symmetry and Non-linearity start from where they stand: no ramp after a set-up.
    for (RRealParameter* parameter : {static_cast<RRealParameter*>(&Character),
                                      static_cast<RRealParameter*>(&Symmetry),
                                      static_cast<RRealParameter*>(&NonLinearity)})
        parameter->MoveRampStart(parameter->GetAppliedValue());
}

void RWaveFolderPlugin::ProcessReset()
{
    // The clamp keeps the shift below in range: an exponent of 3 gives a factor of 8. The
    // per-channel histories live in the processing states and are not touched here.
    const int32_t k = std::clamp(Oversampling.GetValue().GetValue(), 0, kLargestExponent);
    Oversampler.Setup(internalSampleRate, 1 << k, kOversamplerQuality);
}

void RWaveFolderPlugin::ApplyPreFilters(RWaveFolderProcessState& state, float** buffers, int32_t samples)
{
    // The histories exist only for the channels the state was sized for, so a larger module count
    // must not index past them.
    const int32_t channels = std::min(effectiveChannelCount, state.channels);
    const double highPass = PreHP.GetAppliedValue();
    // At exactly 20 the filter is skipped; at 20.5 it runs. While it is skipped its histories stay
    // as they were.
    if (highPass - 1e-10 > kHighPassOffBelow)
    {
        // Coefficients are worked out on each call from the applied value, so a moved cut-off
        // needs no separate update step. They are shared by all contexts; only the histories are
        // per state.
        RBiquad::Setup(InputHighPass, kBiquadHighPass, 0.0, highPass, internalSampleRate, kSectionQ);
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(InputHighPass, state.inputHighPass[static_cast<size_t>(c)], buffers[c], buffers[c], samples);
    }
    const double lowPass = PreLP.GetAppliedValue();
    if (lowPass < kLowPassOffAbove)
    {
        RBiquad::Setup(InputLowPass, kBiquadLowPass, 0.0, lowPass, internalSampleRate, kSectionQ);
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(InputLowPass, state.inputLowPass[static_cast<size_t>(c)], buffers[c], buffers[c], samples);
    }
}

template <class FoldFunction>
void RWaveFolderPlugin::FoldChannels(RWaveFolderProcessState& state, float** buffers, int32_t samples,
                                     const FoldFunction& fold)
{
    const int32_t channels = std::min(effectiveChannelCount, state.channels);
    const int32_t factor = Oversampler.factor;
    // Without oversampling the kernel runs straight on the buffer, and its sample index equals the
    // block's sample index.
    if (factor <= 1)
    {
        for (int32_t c = 0; c < channels; ++c)
            fold(buffers[c], samples, 0);
        return;
    }
    // Pieces of kRaisedPiece raised samples give what one pass over the whole block gives: the
    // upsampler interpolates across a cut as within the block, the kernel counts its ramps from
    // the block's start, and the decimation cascade carries its histories in double precision.
    // The last piece is kept at kCascadeShortestBlocked raised samples or more (the one before it
    // then gives up a chunk): a shorter run takes the cascade's sample-by-sample path, which
    // rounds otherwise than its blocked path does.
    const int32_t piece = kRaisedPiece / factor;
    float* raised = RaisedPiece.data();
    for (int32_t c = 0; c < channels; ++c)
    {
        RLightOversamplerChannel& history = state.oversampler[static_cast<size_t>(c)];
        // The input sample just before the current piece, which the upsampler needs to interpolate
        // across the cut. At the start of a block there is none in the buffer, and the channel's
        // history is passed along as well.
        float before = 0.0f;
        for (int32_t first = 0; first < samples;)
        {
            int32_t n = std::min(piece, samples - first);
            const int32_t rest = samples - first - n;
            // At factor 4 a piece is 1024 samples. A block of 1025 would leave 1 sample, or 4
            // raised ones, so this piece shrinks by 64 to 960 and the last one gets 65, or 260
            // raised. From factor 8 up a single leftover sample already makes 8 raised ones and
            // the test does not hold.
            if (rest > 0 && rest * factor < kCascadeShortestBlocked)
                n -= kCascadeChunk / factor;
            Oversampler.UpsamplePiece(history, buffers[c], before, raised, first, n, samples);
            // Has to be read before Downsample writes the folded result over the same samples;
            // otherwise the next piece would interpolate from processed signal.
            before = buffers[c][first + n - 1];
            // The start index is given in raised samples, so a parameter ramp continues over the
            // cut instead of starting again: at factor 8 a piece beginning at sample 512 starts at
            // kernel sample 4096.
            fold(raised, n * factor, first * factor);
            // Writes back only this piece's range, so the input of later pieces is still intact
            // when they are raised.
            Oversampler.Downsample(history, raised, buffers[c] + first, n);
            first += n;
        }
    }
}

void RWaveFolderPlugin::ApplyPostStages(RWaveFolderProcessState& state, float** buffers, int32_t samples, bool agc)
{
    const int32_t channels = std::min(effectiveChannelCount, state.channels);
    const double lowPass = PostLP.GetAppliedValue();
    if (lowPass < kLowPassOffAbove)
    {
        RBiquad::Setup(OutputLowPass, kBiquadLowPass, 0.0, lowPass, internalSampleRate, kSectionQ);
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(OutputLowPass, state.outputLowPass[static_cast<size_t>(c)], buffers[c], buffers[c], samples);
    }
    // Comes after the fold because an offset can arise there: with Symmetry away from 0 even
    // silence folds to a constant.
    if (DCBlocker.GetState())
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(DCSection, state.dcBlocker[static_cast<size_t>(c)], buffers[c], buffers[c], samples);
    // Runs last in this method so that the gain control acts on the filtered, offset-free signal.
    // Both callers apply the output gain afterwards, so the gain control does not cancel it. The
    // flag is the one that decided whether MeasureInput ran for this piece, which keeps the two
    // halves paired.
    if (agc)
        state.agc.ApplyGain(buffers, samples, channels);
}

namespace {

// The dry signal of a piece: the inputs, or the state's copy where an output buffer is its input
// buffer (the chain writes the outputs before the mix reads the dry signal).
void TakeDry(RWaveFolderProcessState& state, float** inputs, float** outputs, int32_t channels, int32_t offset,
             int32_t samples, float** dry)
{
    for (int32_t c = 0; c < channels; ++c)
    {
        // A missing input channel counts as silence: for a channel the state covers, zeros are
        // written to its dry buffer so later stages get a valid pointer.
        const float* in = inputs[c] ? inputs[c] + offset : nullptr;
        // Channels beyond a state's (one not updated since the channel count grew) have no copy.
        if ((in && in != outputs[c] + offset) || c >= state.channels)
        {
            dry[c] = const_cast<float*>(in);
            continue;
        }
        // One stretch of the state's capacity per channel, so samples must not exceed the
        // capacity; both callers cut their blocks accordingly.
        float* copy = state.dry.data() + static_cast<size_t>(c) * static_cast<size_t>(state.capacity);
        if (in)
            std::memcpy(copy, in, sizeof(float) * static_cast<size_t>(samples));
        else
            std::memset(copy, 0, sizeof(float) * static_cast<size_t>(samples));
        dry[c] = copy;
    }
}

}  // namespace

void RWaveFolderPlugin::ProcessSkippedBlock(int32_t samples)
{
    RWaveFolderProcessState& state = OwnState;
    if (samples <= 0 || state.capacity <= 0)
        return;
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    // The ramp start counts too: a Symmetry that has just moved from 0.3 to 0 still folds silence
    // to something other than zero while it ramps down.
    const bool foldsToConstant =
        std::fabs(Symmetry.GetAppliedValue()) >= 1e-10 || std::fabs(Symmetry.GetRampStart()) >= 1e-10;
    if (foldsToConstant && channels >= 1 && channels <= state.channels) {
        float* buffers[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
            buffers[c] = state.silence.data() + static_cast<size_t>(c) * static_cast<size_t>(state.capacity);
        for (int32_t offset = 0; offset < samples; offset += state.capacity) {
            const int32_t n = std::min(state.capacity, samples - offset);
            // Cleared again for each piece because processing in place leaves the folded output in
            // these buffers.
            for (int32_t c = 0; c < channels; ++c)
                std::fill_n(buffers[c], n, 0.0f);
            ProcessBasicPlugin(buffers, buffers, n);
        }
        // Processing the silence has already advanced the gain control and the ramps, so the
        // shortcuts below must not run as well.
        return;
    }
    // With Symmetry at 0 the gain control's progress is worked out from the sample count, without
    // running any audio.
    if (AGC.GetState())
        state.agc.Skip(samples);
    RRealParameter::SettleRamps({&GainIn, &Character, &Symmetry, &NonLinearity, &GainOut, &DryWet});
}

void RWaveFolderPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    RWaveFolderProcessState& state = OwnState;
    if (samples <= 0)
        return;
    // Without input pointers or a sized state there is nothing to fold with, so the base class
    // deals with the block.
    if (!inputs || state.capacity <= 0)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    // Channels beyond the state's count have no histories: they still get input gain, output gain
    // and mix, but no filters, fold or gain control.
    const int32_t folded = std::min(channels, state.channels);
    const bool agc = AGC.GetState();
    // Sub-blocks never exceed the set-up's block limit; a longer call (not made by the block loop)
    // runs in pieces, its ramps then completing within the first piece.
    for (int32_t offset = 0; offset < samples; offset += state.capacity)
    {
        const int32_t n = std::min(state.capacity, samples - offset);
        float* dry[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
            out[c] = outputs[c] + offset;
        TakeDry(state, inputs, outputs, channels, offset, n, dry);
        // Measured on the dry signal, before the drive, so that the gain control can bring the
        // output back to the level that came in.
        if (agc)
            state.agc.MeasureInput(dry, n, folded);
        // This copy is what first fills the outputs; from here on the stages work in place on them
        // while dry stays unchanged for the mix.
        ApplyGainRampCopy(GainIn, dry, out, n, 1.0, false);
        ApplyPreFilters(state, out, n);

        // Each of the three moves from the value the last block ended on, per kernel sample.
        const double kernelSamples = static_cast<double>(n) * Oversampler.factor;
        bool ramps[3] = {};
        double starts[3] = {}, steps[3] = {};
        RRealParameter* shaping[3] = {&Character, &Symmetry, &NonLinearity};
        // Moving from 0.5 to 1.0 over 512 samples at factor 4 gives a step of 0.5 / 2048, about
        // 0.000244 per kernel sample. Differences under 1e-10 count as no ramp, and the current
        // value is used with a step of 0.
        for (int32_t i = 0; i < 3; ++i)
        {
            const double v = shaping[i]->GetAppliedValue();
            const double p = shaping[i]->GetRampStart();
            ramps[i] = std::fabs(v - p) >= 1e-10;
            starts[i] = ramps[i] ? p : v;
            steps[i] = ramps[i] ? (v - p) / kernelSamples : 0.0;
            // Makes this value the start of the next piece or block; without it the same ramp
            // would be run again.
            if (ramps[i])
                shaping[i]->MoveRampStart(v);
        }
        const WaveFoldSettings settings{starts[0], steps[0], starts[1], steps[1], starts[2], steps[2]};
        const RWaveFoldSelection selection =
            RWaveFoldSelection::ForBlock(starts[0], ramps[0], starts[2], ramps[2], ramps[0] || ramps[1] || ramps[2]);
        // FoldChannels counts kernel samples from 0 for each channel, so all channels follow the
        // same ramp.
        FoldChannels(state, out, n,
                     [&](float* x, int32_t count, int32_t first) {
                         WaveFoldBlock(selection, settings, x, count, first);
                     });

        ApplyPostStages(state, out, n, agc);
        ApplyGainRamp(GainOut, out, n, 1.0);
        // Last, since it needs the finished wet signal in out and the untouched one in dry.
        MixDryWet(DryWet, dry, out, n, false);
    }
}

// ---- The state path

int32_t RWaveFolderPlugin::CreateProcessState(void* memory)
{
    // With a null pointer the call only reports the size. Otherwise the state is built in the
    // caller's memory, which must have at least this size and the alignment given by
    // GetProcessStateAlignment. The new state has capacity 0 and cannot fold until
    // UpdateProcessState has sized it.
    if (memory)
        new (memory) RWaveFolderProcessState();
    return static_cast<int32_t>(sizeof(RWaveFolderProcessState));
}

int32_t RWaveFolderPlugin::GetProcessStateAlignment()
{
    return alignof(RWaveFolderProcessState);
}

bool RWaveFolderPlugin::UpdateProcessState(void*, RProcessState* state)
{
    // A null pointer or a state of another type is passed over, and the result is true in either
    // case.
    if (auto* own = dynamic_cast<RWaveFolderProcessState*>(state))
        own->Update(*this);
    return true;
}

RRealParameter& RWaveFolderPlugin::ModulatableParameter(int32_t which)
{
    switch (which)
    {
    case kGainInValue:
        return GainIn;
    case kGainOutValue:
        return GainOut;
    case kDryWetValue:
        return DryWet;
    case kCharacterValue:
        return Character;
    case kNonLinearityValue:
        return NonLinearity;
    // Takes kSymmetryValue and also keeps the function returning a valid reference for an unlisted
    // index.
    default:
        return Symmetry;
    }
}

void RWaveFolderPlugin::PrepareProcessState()
{
    // The reset comes first so that the oversampling factor is settled before any context of the
    // block reads it.
    if (ConsumeResetPending())
        ProcessReset();
    for (int32_t i = 0; i < kModulatableCount; ++i)
        BlockValues[i].Prepare(ModulatableParameter(i));
}

// Decides between one value and a buffer of values. A block ramp is built linearly in the curve's
// control domain, modulation is applied there too, and only then is the result mapped back to the
// parameter's own range.
bool RWaveFolderPlugin::ContextValues(int32_t which, RModulationVoice* voice, int32_t offset, int32_t count,
                                      int32_t total, float* out, float& single)
{
    RRealParameter& parameter = ModulatableParameter(which);
    RModulationState* modulation = parameter.GetModulationState();
    if (!modulation)
    {
        single = static_cast<float>(parameter.GetAppliedValue());
        return false;
    }
    const RBlockValue& block = BlockValues[which];
    const bool modulated = voice && block.modulated;
    // Modulation that does not move within the block can be served by one value, which spares the
    // per-sample work.
    const bool isStatic = !modulated || modulation->IsStaticForBlock(*voice, total);
    const RDoubleValue& v = parameter.GetValue();
    const double range = v.maximum - v.minimum;
    // Maps a parameter value to its control position. A range of zero gives position 0 instead of
    // dividing by zero, and values outside the range are held to its ends.
    auto control = [&](double value) {
        return v.CurveFromNormalized(range != 0.0 ? std::clamp((value - v.minimum) / range, 0.0, 1.0) : 0.0);
    };
    if (block.ramping || !isStatic)
    {
        const double start = control(block.start);
        // The step is spread over the whole block, not this piece, so pieces join up. From 0.2 to
        // 0.6 over 512 samples it is 0.00078125, and a piece at offset 256 starts at 0.4.
        const double step = block.ramping ? (control(block.end) - start) / total : 0.0;
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(start + (offset + i) * step);
        if (modulated)
            modulation->ApplyToBuffer(*voice, out, count);
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(v.minimum + range * v.CurveToNormalized(out[i]));
        return true;
    }
    if (modulated)
    {
        // The same route as the buffer case, with a single value: to control position, modulation,
        // then back through the curve. The block's start value serves because this branch is
        // reached only when nothing ramps.
        const double y = v.CurveToNormalized(modulation->ApplyModulation(control(block.start), *voice, total));
        single = static_cast<float>(v.minimum + range * y);
        return false;
    }
    single = static_cast<float>(parameter.GetAppliedValue());
    return false;
}

void RWaveFolderPlugin::ProcessStatePiece(RModulationVoice* voice, RWaveFolderProcessState& state, float** inputs,
                                          float** outputs, int32_t offset, int32_t samples, int32_t total)
{
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    const int32_t folded = std::min(channels, state.channels);
    float* dry[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
        out[c] = outputs[c] + offset;
    TakeDry(state, inputs, outputs, channels, offset, samples, dry);
    // Each parameter has its own buffer in the state, so the bands do not overwrite one another.
    // The returned pointer refers to that buffer and holds good only until the next piece refills
    // it.
    auto band = [&](int32_t which, int32_t buffer) {
        RBandValue value;
        float single = 0.0f;
        float* values = state.Values(buffer);
        if (ContextValues(which, voice, offset, samples, total, values, single))
            value.perSample = values;
        else
            value.value = single;
        return value;
    };

    const bool agc = AGC.GetState();
    if (agc)
        state.agc.MeasureInput(dry, samples, folded);
    ApplyGainParameterBand(*this, band(kGainInValue, RWaveFolderProcessState::kGainIn), dry, out, samples, 1.0f,
                           kMaxChannels);
    ApplyPreFilters(state, out, samples);

    // Parameter values come one per base-rate sample while the kernel runs at the raised rate, so
    // the kernel gets a shift to relate the two: at factor 8 the shift is 3, and kernel sample 20
    // belongs to value 2.
    const int32_t shift = Log2(Oversampler.factor);
    float singles[3] = {};
    RWaveFoldSource sources[3];
    bool varies[3] = {};
    const int32_t order[3][2] = {{kCharacterValue, RWaveFolderProcessState::kCharacter},
                                 {kSymmetryValue, RWaveFolderProcessState::kSymmetry},
                                 {kNonLinearityValue, RWaveFolderProcessState::kNonLinearity}};
    for (int32_t i = 0; i < 3; ++i)
    {
        float* values = state.Values(order[i][1]);
        varies[i] = ContextValues(order[i][0], voice, offset, samples, total, values, singles[i]);
        // A constant parameter points into singles, so that array has to stay alive until the fold
        // below has finished.
        sources[i] = varies[i] ? RWaveFoldSource{values, shift, -1} : RWaveFoldSource{&singles[i], 0, 0};
    }
    const RWaveFoldSelection selection =
        RWaveFoldSelection::ForSources(varies[0], sources[0].values[0], varies[2], sources[2].values[0]);
    FoldChannels(state, out, samples, [&](float* x, int32_t count, int32_t first) {
        WaveFoldSources(selection, sources[0], sources[1], sources[2], x, count, first);
    });

    ApplyPostStages(state, out, samples, agc);
    ApplyGainParameterBand(*this, band(kGainOutValue, RWaveFolderProcessState::kGainOut), out, out, samples, 1.0f,
                           kMaxChannels);
    MixDryWetBand(*this, band(kDryWetValue, RWaveFolderProcessState::kDryWet), dry, out, samples, false);
}

int32_t RWaveFolderPlugin::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                                   bool)
{
    // Goes through RProcessState first because a void pointer has to be turned back into the type
    // it was passed as before it can be cast down to the derived state.
    auto* state = static_cast<RWaveFolderProcessState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || samples <= 0)
        return 0;
    // A state that was created but not yet sized ends up here, and the base class handles its
    // block.
    if (!inputs || state->capacity <= 0)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return 0;
    }
    auto* voice = static_cast<RModulationVoice*>(a1);
    // The state's buffers hold one sub-block of the set-up's limit; a longer call runs in pieces
    // that share the block's ramps.
    for (int32_t offset = 0; offset < samples; offset += state->capacity)
        ProcessStatePiece(voice, *state, inputs, outputs, offset, std::min(state->capacity, samples - offset),
                          samples);
    return 0;
}
