/*
 * Implements a two-tap delay: it registers the parameters, sizes lines and scratch buffers at
 * set-up and renders blocks. Both render paths write the dry signal to the outputs first, then
 * prepare the lines of each enabled tap and run a kernel chosen from the tap's settings.
 * ProcessBasicPlugin works on the module's own State with ramps across the block, while
 * ProcessBasicPluginState works on a state and modulation voice handed in and may cut the block
 * into steps. Setup_Locked must run before either, because they share its scratch buffers.
 * ProcessReset turns the filter, offset and switch settings into State.
 */
#include "modules/delay/RDelayPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "core/RThreadPool.h"
#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr uint32_t kFilterColor = 0xff007f1bu;      // dark green
constexpr uint32_t kSaturationColor = 0xff7f0000u;  // dark red
constexpr uint32_t kPanoramaColor = 0xff007f7du;    // teal
// Serves as the top of the Delay parameter and as the limit in TapDelaySamples, so free and synced
// times end at the same length.
constexpr double kMaxDelaySeconds = 10.0;
constexpr double kMaxOffsetSeconds = 0.1;
constexpr int32_t kSyncLengthEighth = 10;  // "1 / 8"

// The order is part of the behaviour: processing tests the index, and any index other than 0 means
// serial.
constexpr const char* kDelayModeNames[] = {"Parallel", "Serial"};
// The index is copied into feedbackFilterMode, where 0 filters the input and 1 filters inside the
// loop.
constexpr const char* kFilterModeNames[] = {"Input filter", "Feedback filter"};
constexpr const char* kAlgorithmNames[] = {"Tape", "Modern"};
// The kernel selection tests these positions, 1 for Classic and 2 for PingPong, and old settings
// are loaded by index, so the order has to stay.
constexpr const char* kModeNames[] = {"Default", "Classic", "PingPong"};

constexpr const char* kDryHelp =
    "<name>Dry</name> controls the amount of the dry signal in the output. Use <reference>Gain</reference> to "
    "control each of the tap outputs, thus the amount of wet signal.";
constexpr const char* kDelayModeHelp =
    "<name>Delay mode</name> defines how the separate taps are processed. <value>Serial</value> mode produces a "
    "higher density of echoes when both tap are used, because it makes the second tap process the signal output "
    "from the first one.";
constexpr const char* kFilterModeHelp =
    "<name>Mode</name> determines which signal is being processed by the band-pass, if enabled. <value>Input "
    "filter</value> makes the filter process the input directly. <value>Feedback filter</value> performs "
    "processing in the feedback loop, which processes every echo again. This results in the typical tape sound, "
    "where the echoes become less and less similar to the original sound due to imperfections of the tape.";
constexpr const char* kMinFrequencyHelp =
    "<name>Min frequency</name> defines the minimal frequency passed into the delay taps.";
constexpr const char* kMaxFrequencyHelp =
    "<name>Max frequency</name> defines the maximal frequency passed into the delay taps.";
constexpr const char* kResonanceHelp = "<name>Resonance</name> defines the bandpass filter resonance.";
constexpr const char* kSaturationHelp =
    "<name>Saturation</name> defines the amount of saturation applied to the delayed signal. Please note that it "
    "is applied in the feedback, therefore the signal is saturated more and more on each echo.";
constexpr const char* kTapHelp = "<name>Tap panel</name> determines the properties of one delay tap.";
constexpr const char* kFeedbackHelp =
    "<name>Feedback</name> determines how much of the signal is returned to the input after the delay time.";
constexpr const char* kGainHelp =
    "<name>Gain</name> defines the amount of signal created by particular tap. It affects only the volume of the "
    "delayed signal.";
constexpr const char* kPanoramaHelp = "<name>Panorama</name> determines the tap panorama.";
constexpr const char* kDelayHelp =
    "<name>Delay</name> determines how long it takes to pass the signal from the output back to the input, thus "
    "how long it takes to the sound to be played again.";
constexpr const char* kLeftOffsetHelp =
    "<name>Left offset</name> determines the predelay of the left channel. When negative, the predelay is applied "
    "to the right channel similarly. This effect can be useful for controlling stereo spread. It can also be used "
    "to make the delay \"slightly off-sync\". Please note that this is actually applied to stereo signals only.";
constexpr const char* kRightOffsetHelp =
    "<name>Right offset</name> determines the predelay of the right channel. When negative, the predelay is "
    "applied to the left channel similarly. This effect can be useful for controlling stereo spread. It can also "
    "be used to make the delay \"slightly off-sync\". Please note that this is actually applied to stereo signals "
    "only.";
constexpr const char* kAlgorithmHelp =
    "<name>Algorithm</name> controls the way the delay handles changing the delay time. By default "
    "<value>Tape</value> algorithm is used, which causes pitch changes typically for tapes changing the playback "
    "speed. <value>Modern</value> algorithm performs a purely digital processing, which avoids the pitch changing "
    "effect.";
constexpr const char* kModeHelp =
    "<name>Mode</name> determines way the delay works. <value>Default</value> mode makes the first echo dependent "
    "on the feedback. Conversely <value>classic</value> mode makes the first echo independent on the feedback "
    "setting. Finally <value>ping-pong</value> mode is similar to classic mode, but it switches between the "
    "channels in stereo, so you can use it to get the typical left-right Ping-Pong echoes with nonzero panorama.";
constexpr const char* kFreezeHelp =
    "<name>Freeze</name> switch enables the freeze mode, which stops changing the delay buffer completely, so that "
    "it is played over and over again. On its own it is useless, but it may be creatively useful if you automate "
    "or modulate it.";
constexpr const char* kSilenceHelp =
    "<name>Silence</name> switch makes the contents of the delay feedback buffer silent whenever enabled. While it "
    "isn't too useful manually, it may be handy for creating rhythmical effects via modulators or automation.";
constexpr const char* kShuffleHelp =
    "<name>Shuffle</name> simulates shuffling using 2 delays. The default 0% means no shuffling is performed and "
    "the processing can be considerably faster.";

// The filter, offset and Enabled settings, which ProcessReset converts into state, carry this
// flag. Feedback, Gain, Panorama and Delay are read anew for each block and go without it.
void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// Range, default and registration of a real parameter, then its reset-on-change setting.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, const RString& name, const RString& storeName,
               const char* help, double minimum, double maximum, double initial, bool resets)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, name, storeName, RString(help));
    SetResets(parameter, resets);
}

// N is deduced from the name array, so the number of choices cannot drift away from the list of
// names.
template <int32_t N>
void SetupEnum(RAudioPlugin* plugin, REnumParameter& parameter, const char* const (&choices)[N],
               const RString& name, const RString& storeName, const char* help, int32_t initial, bool resets)
{
    parameter.GetValue().SetChoices(choices, N);
    parameter.Setup(plugin, name, storeName, RString(help), initial);
    SetResets(parameter, resets);
}

// Builds the stored names of the second tap, such as "feedback1" from "feedback". Saved settings
// are found by these names, so stem and suffix must not change.
RString Suffixed(const char* stem, const RString& suffix)
{
    RString text(stem);
    text.Append(RTextRef(suffix));
    return text;
}

// Reads an optional "-" and decimal digits, stopping at the first other character; no digits
// give 0. Saturates instead of overflowing.
int32_t ParseLeadingInteger(const RString& text)
{
    const int32_t length = text.GetLength();
    int32_t i = 0;
    bool negative = false;
    if (i < length && text[i] == u'-')
    {
        negative = true;
        ++i;
    }
    int64_t value = 0;
    // The cap at 2^32 keeps value * 10 well inside 64 bits however many digits follow, and still
    // lies beyond the int32_t range, so the final clamp sees the overflow: "99999999999" ends as
    // 2147483647.
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{1} << 32);
    // The sign is applied before the clamp so that INT32_MIN can be reached: "-7abc" gives -7.
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void LoadLegacyChoice(REnumParameter& parameter, int32_t index)
{
    // The index comes straight from a saved file and may lie outside the choices, so it is clamped
    // before listeners are told.
    parameter.GetValue().SetIndexRaw(index);
    parameter.ClampValue();
    parameter.NotifyValueChanged();
}

}  // namespace

RDelayPlugin::RDelayPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RDelay", "Delay");
    // The ranges are already in place between construction and CreateParameters, which sets the
    // same limits again.
    for (RRealParameter* frequency : {static_cast<RRealParameter*>(&MinFrequency),
                                      static_cast<RRealParameter*>(&MaxFrequency)})
        frequency->GetValue().SetRange(20.0, 20000.0);
    for (RDelayTapParameters& tap : Taps)
    {
        // Both ranges are symmetric around 0, -1 to 1 and -2 to 2, so 0 lies at the fraction 0.5.
        tap.Panorama.GetValue().referenceFraction = 0.5;
        tap.Shuffle.GetValue().referenceFraction = 0.5;
    }
}

RDelayPlugin::~RDelayPlugin() = default;

// Also handed to the multiband wrapper as the factory for its bands. The caller takes ownership of
// the returned object.
RAudioPlugin* RDelayPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RDelayPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RDelayPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    // The bands are built on the wrapper's creation context: its name tells them to start dry-less.
    RPluginCreationContext bandContext = context;
    // Works on a copy, so the caller's context keeps its own name. CreateParameters compares
    // against this name, and a match makes Dry default to 0 instead of 1.
    bandContext.pluginName = RString(kMultiBandClassName);
    auto* wrapper = new RMultiBandPlugin(&bandContext, "Delay", "Delay", &RDelayPlugin::Create);
    wrapper->SetNames(kMultiBandClassName, "Delay", "RMultiBandDelay");
    wrapper->SetBusCounts(2, 1);
    wrapper->modulatorCount = 4;
    wrapper->channelCapacity = kMaxChannels;
    wrapper->MixOptions |= RAudioPluginMB::kDryWet2Parameter;  // the mix reads "Wet"
    wrapper->hostListOptions &= static_cast<uint8_t>(~kOversamplingInHostList);
    wrapper->OutputGainTag = 1;
    return wrapper;
}

void RDelayPlugin::CreateParameters()
{
    // The base parameters are registered before the delay's own; moving this call would change the
    // order of registration.
    RAudioPlugin::CreateParameters();
    const bool multiBandBand = GetCreationContext().pluginName == RString(kMultiBandClassName);
    // A band that started with Dry at 1 would let the dry signal through in addition to the
    // wrapper's own dry/wet mix.
    SetupReal(this, Dry, "Dry", "Dry", kDryHelp, 0.0, 1.0, multiBandBand ? 0.0 : 1.0, true);
    Dry.versionStamp = (layoutOptions & kExtendedLayout) ? 61 : 110000;
    SetupEnum(this, DelayMode, kDelayModeNames, "Delay mode", "DelayMode", kDelayModeHelp, 0, false);
    SetupEnum(this, FilterMode, kFilterModeNames, "Filter mode", "FilterMode", kFilterModeHelp, 0, true);
    FilterMode.versionStamp = 5;
    SetupReal(this, MinFrequency, "Min frequency", "MinFrequency", kMinFrequencyHelp, 20.0, 20000.0, 20.0, true);
    MinFrequency.colorHint = kFilterColor;
    MinFrequency.versionStamp = 1;
    MinFrequency.SetShortName("Min");
    SetupReal(this, MaxFrequency, "Max frequency", "MaxFrequency", kMaxFrequencyHelp, 20.0, 20000.0, 20000.0,
              true);
    MaxFrequency.colorHint = kFilterColor;
    MaxFrequency.versionStamp = 1;
    MaxFrequency.SetShortName("Max");
    // The default of 20000 Hz is the top of the range, hence the fraction 1.
    MaxFrequency.GetValue().referenceFraction = 1.0;
    SetupReal(this, Resonance, "Resonance", "Resonance", kResonanceHelp, 0.0, 1.0, 0.5, true);
    Resonance.colorHint = kFilterColor;
    Resonance.versionStamp = 5;
    SetupReal(this, Saturation, "Saturation", "Saturation", kSaturationHelp, 0.0, 1.0, 0.0, true);
    Saturation.colorHint = kSaturationColor;
    Saturation.versionStamp = 73;
    // Two separate loops on purpose: both taps' parameters are registered before the first tempo
    // sync adds its own, and merging the loops would interleave them.
    for (int32_t t = 0; t < kTaps; ++t)
        CreateTapParameters(t);
    for (int32_t t = 0; t < kTaps; ++t)
        InitTapSync(t);
}

void RDelayPlugin::CreateTapParameters(int32_t t)
{
    RDelayTapParameters& tap = Taps[t];
    // Stored names and panel headers count differently: the second tap is stored with "1" but
    // shown as "Tap 2".
    const RString suffix = t == 0 ? RString() : RString("1");
    RString header("Tap ");
    header.Append(t == 0 ? "1" : "2");
    // Apart from names, this last argument is the only thing in the method that differs between
    // the two taps.
    tap.Enabled.SetupWithSwitch(this, header, Suffixed("tap", suffix), RString(kTapHelp), false, t == 0);
    SetResets(tap.Enabled, true);
    SetupReal(this, tap.Feedback, "Feedback", Suffixed("feedback", suffix), kFeedbackHelp, 0.0, 1.0, 0.4, false);
    // Processing squares the gain, so the default of 0.7071 comes out as a factor of 0.5. Feedback
    // is squared as well: its default of 0.4 feeds back 0.16.
    SetupReal(this, tap.Gain, "Gain", Suffixed("gain", suffix), kGainHelp, 0.0, 1.0, 0.707106781186, false);
    SetupReal(this, tap.Panorama, "Panorama", Suffixed("panorama", suffix), kPanoramaHelp, -1.0, 1.0, 0.0, false);
    tap.Panorama.colorHint = kPanoramaColor;
    SetupReal(this, tap.Delay, "Delay", Suffixed("delay", suffix), kDelayHelp, 0.0, kMaxDelaySeconds, 0.1, false);
    SetupReal(this, tap.LeftOffset, "Left offset", Suffixed("LeftOffset", suffix), kLeftOffsetHelp,
              -kMaxOffsetSeconds, kMaxOffsetSeconds, 0.0, true);
    tap.LeftOffset.SetShortName("Left");
    tap.LeftOffset.versionStamp = 74;
    tap.LeftOffset.GetValue().referenceFraction = 0.5;
    SetupReal(this, tap.RightOffset, "Right offset", Suffixed("RightOffset", suffix), kRightOffsetHelp,
              -kMaxOffsetSeconds, kMaxOffsetSeconds, 0.0, true);
    tap.RightOffset.SetShortName("Right");
    tap.RightOffset.versionStamp = 1;
    tap.RightOffset.GetValue().referenceFraction = 0.5;
    SetupEnum(this, tap.Algorithm, kAlgorithmNames, "Algorithm", Suffixed("Algorithm", suffix), kAlgorithmHelp, 0,
              false);
    tap.Algorithm.versionStamp = 110400;
    // The default index 1 is Classic; the choice called "Default" is index 0.
    SetupEnum(this, tap.Mode, kModeNames, "Mode", Suffixed("mode", suffix), kModeHelp, 1, false);
    tap.Freeze.Setup(this, "Freeze", Suffixed("Freeze", suffix), RString(kFreezeHelp), false, 0, false);
    SetResets(tap.Freeze, false);
    tap.Freeze.versionStamp = 73;
    tap.Silence.Setup(this, "Silence", Suffixed("Silence", suffix), RString(kSilenceHelp), false, 0, false);
    SetResets(tap.Silence, false);
    tap.Silence.versionStamp = 120000;
    SetupReal(this, tap.Shuffle, "Shuffle", Suffixed("Shuffle", suffix), kShuffleHelp, -2.0, 2.0, 0.0, false);
    tap.Shuffle.GetValue().referenceFraction = 0.5;
    tap.Shuffle.versionStamp = 110300;
    tap.SetDelayBySync.Setup(this, "Set delay by sync", "X", RString(), false, 0, false);
    // The switch works as a command through its change event, and both taps register it under the
    // same stored name, so it is taken out of what gets saved.
    tap.SetDelayBySync.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
    SetResets(tap.SetDelayBySync, false);
    tap.SetDelayBySync.versionStamp = 140000;
    tap.SetDelayBySync.ValueChangedEvent.Connect(this, &RDelayPlugin::OnSetDelayBySync);
}

void RDelayPlugin::InitTapSync(int32_t t)
{
    RTempoSync& sync = TempoSync[t];
    // The flags and the prefix that tells the two taps apart are set before CreateParameters runs
    // on the sync.
    sync.flags = RTempoSync::kCount | RTempoSync::kModify;
    sync.prefix = RString(t == 0 ? "1" : "2");
    sync.CreateParameters(this);
    // The default and the current index are both set, since changing one does not show in the
    // other here; the note length derived from the index is then brought up to date.
    sync.length.GetValue().defaultIndex = kSyncLengthEighth;
    sync.length.GetValue().SetIndexRaw(kSyncLengthEighth);
    sync.UpdateNoteLength();
}

void RDelayPlugin::OnSetDelayBySync(const RParameterEvent& event)
{
    // Both switches share this handler, so the sender is compared to find the tap. Only switching
    // on acts; switching off again leaves the delay as it is.
    for (int32_t t = 0; t < kTaps; ++t)
        if (event.parameter == &Taps[t].SetDelayBySync && Taps[t].SetDelayBySync.GetState())
            SetDelayFromLines(t);
}

void RDelayPlugin::SetDelayFromLines(int32_t t)
{
    // Before the first set-up (or with no channels) there is no line to take a time from.
    if (State.GetChannelCount() <= 0 || !(internalSampleRate > 0.0))
        return;
    // Takes the loop length the lines hold, so a time that came from tempo sync can be kept as a
    // free time: 24000 samples at 48 kHz become 0.5 s.
    const int32_t n = State.GetLoopLength(t);
    RRealParameterTime& delay = Taps[t].Delay;
    const RDoubleValue& range = delay.GetValue();
    double seconds = n / internalSampleRate;
    // Both limits are applied because the length comes from the lines and not from the parameter's
    // own range.
    seconds = std::max(std::min(seconds, range.maximum), range.minimum);
    // The stored and the applied value are set together, so GetTapDelaySamples, which reads the
    // applied one, sees the new time without waiting for a later update.
    delay.GetValue().SetValue(seconds);
    delay.SetAppliedValue(seconds);
    delay.NotifyValueChanged();
    delay.Refresh(true, false, true);
}

// Uses the applied parameter value without a modulation voice; the per-voice path calls
// TapDelaySamples with its own modulated time.
int32_t RDelayPlugin::GetTapDelaySamples(int32_t t) const
{
    return TapDelaySamples(t, Taps[t].Delay.GetAppliedValue());
}

// The result lies between 1 and ten seconds' worth of samples, and a usable tempo sync takes
// precedence over delaySeconds.
int32_t RDelayPlugin::TapDelaySamples(int32_t t, double delaySeconds) const
{
    const double fs = internalSampleRate;
    const double limit = kMaxDelaySeconds * fs;
    const RTempoSync& sync = TempoSync[t];
    if (sync.IsEnabled())
    {
        // In double: a tempo or note length of 0 (or not a number) keeps the free time, and a
        // very slow tempo stops at the longest delay instead of overflowing.
        const double beatsTimesRate = transport.tempo * sync.GetNoteRate();
        // A whole note lasts 240 / tempo seconds, which the note rate divides: at tempo 120 and
        // rate 8 that is 240 / 960 = 0.25 s, or 12000 samples at 48 kHz.
        const double synced = beatsTimesRate > 0.0 ? std::trunc(fs * 240.0 / beatsTimesRate) : 0.0;
        // A synced time below 2 samples, including the 0 set above for an unusable tempo, falls
        // through to the free time.
        if (synced >= 2.0)
            return static_cast<int32_t>(std::min(synced, limit));
    }
    // A time written in seconds carries rounding from its curve: 0.25 s at 48 kHz is 12000
    // samples, not 11999.
    const double samples = std::trunc(delaySeconds * fs + 1e-7);
    // Written as a negated comparison so that not-a-number also ends up at 1 sample instead of
    // reaching the integer conversion.
    if (!(samples >= 1.0))
        return 1;
    return static_cast<int32_t>(std::min(samples, limit));
}

void RDelayPlugin::Setup_Locked()
{
    // The base class goes first; the channel count, sample rate and block size are read only after
    // it has run.
    RAudioPlugin::Setup_Locked();
    // Rings that outgrow their reservation are allocated by a worker-pool job.
    if (GetThreadPool().GetThreadCount() == 0)
        GetThreadPool().SetThreadCount(-1);
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    State.Allocate(channels, internalSampleRate);
    // Reserves for the delay as it stands now; a longer one set later is dealt with by
    // PrepareTapLines.
    for (int32_t t = 0; t < kTaps; ++t)
        State.ReserveTap(t, GetTapDelaySamples(t));
    // Twice the offset range, because a channel can receive its own offset of 0.1 s and the other
    // side's negative offset of 0.1 s at once, 0.2 s in total.
    for (RVariableDelayLine& line : State.offsetLines)
        line.Reserve(static_cast<int32_t>(std::ceil(2.0 * kMaxOffsetSeconds * internalSampleRate)));
    // Every buffer the audio thread needs, for the longest block the set-up announces; a multiple
    // of 8 floats keeps each channel's start 32-byte aligned.
    InputCopyLength = (std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1) + 7) & ~7;
    // A row is the longest oversampled block rounded up to a multiple of 8, so 500 samples take
    // 504. ScratchChannel finds a channel by multiplying with this same length.
    const size_t perChannel = static_cast<size_t>(InputCopyLength);
    InputCopy.assign(static_cast<size_t>(channels) * perChannel, 0.0f);
    FilterScratch.assign(static_cast<size_t>(channels) * perChannel, 0.0f);
    // Row 0 holds the dry gains and rows 1 to 9 the nine float parameters of
    // ProcessBasicPluginState. A further float parameter there needs a further row here.
    ParameterFloats.assign(10 * perChannel, 0.0f);
    // One row each for the minimum frequency, the maximum frequency and the resonance, which are
    // rendered in double for the filter set-up.
    ParameterDoubles.assign(3 * perChannel, 0.0);
    // The first block ramps from the values as they stand.
    for (RRealParameter* parameter : ModulatableParameters())
        parameter->MoveRampStart(parameter->GetAppliedValue());
    // Comes last because it configures the tap lines that were allocated and reserved above.
    ProcessReset();
}

// Runs at the end of set-up and again from PrepareProcessState when a reset is pending. It works
// on the module's own State; ProcessBasicPluginState repeats the same steps for the state it is
// given.
void RDelayPlugin::ProcessReset()
{
    TempoSync[0].UpdateNoteLength();
    TempoSync[1].UpdateNoteLength();
    // Gathers the settings in plain values, so ResetTapLines needs no access to the parameters.
    RDelayTapSettings taps[kTaps];
    for (int32_t t = 0; t < kTaps; ++t)
    {
        taps[t].enabled = Taps[t].Enabled.GetState();
        taps[t].leftOffset = Taps[t].LeftOffset.GetAppliedValue();
        taps[t].rightOffset = Taps[t].RightOffset.GetAppliedValue();
        taps[t].shuffle = Taps[t].Shuffle.GetAppliedValue();
    }
    const double fs = internalSampleRate;
    State.ResetTapLines(taps, fs);

    // Comparisons are false for not-a-number: such a side stays off.
    const double maxFrequency = MaxFrequency.GetAppliedValue();
    const double minFrequency = MinFrequency.GetAppliedValue();
    // At its default of 20000 Hz the low-pass stays off and costs nothing. The limit of 0.499
    // times the sample rate, 23952 Hz at 48 kHz, keeps the cutoff below half the sample rate.
    State.lowPassActive = (maxFrequency <= 0.499 * fs && maxFrequency <= 19999.0) ? 1 : 0;
    // The same idea at the low end: the default of 20 Hz lies under the 21 Hz threshold, so the
    // high-pass is skipped.
    State.highPassActive = (minFrequency <= 0.499 * fs && minFrequency >= 21.0) ? 1 : 0;
    const int32_t filterMode = FilterMode.GetIndex();
    // An index outside the two choices leaves the previous mode in place.
    if (filterMode == 0 || filterMode == 1)
        State.feedbackFilterMode = static_cast<uint8_t>(filterMode);
    if (!State.lowPassActive && !State.highPassActive)
    {
        // With neither filter running there is nothing to place in the loop, so the mode falls
        // back to 0 and the coefficients are left alone.
        State.feedbackFilterMode = 0;
        return;
    }
    // Maps the resonance range 0 to 1 onto a q of 0.1 to 0.9, so q never reaches 0; the default of
    // 0.5 gives 0.5.
    const double q = static_cast<float>(Resonance.GetAppliedValue() * 0.8 + 0.1);
    if (State.lowPassActive)
        RBiquad::Setup(State.lowPass, kBiquadLowPass, 0.0, maxFrequency, fs, q);
    if (State.highPassActive)
        RBiquad::Setup(State.highPass, kBiquadHighPass, 0.0, minFrequency, fs, q);
}

// The base class stores or loads first. The old attribute names are looked at only when loading
// and only afterwards, so where present they override what the base class has just set.
int32_t RDelayPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    RXmlElement* element = storer.element;
    if (!element || storer.IsStoring())
        return result;
    const RAttributeKey classicKey(RString(u"parameterclassicmode"));
    if (element->HasAttribute(classicKey))
    {
        // GetCachedAttribute belongs to the HasAttribute call just before it, so no other lookup
        // may come between the two.
        LoadLegacyChoice(Taps[0].Mode, element->GetCachedAttribute().GetInt32());
        // The second tap's attribute has no presence check of its own. Text without digits parses
        // to 0, which selects "Default".
        const RString second = element->GetAttributeText(RAttributeKey(RString(u"parameterclassicmode1")));
        LoadLegacyChoice(Taps[1].Mode, ParseLeadingInteger(second));
    }
    const RAttributeKey serialKey(RString(u"parameterserialmode"));
    if (element->HasAttribute(serialKey))
        LoadLegacyChoice(DelayMode, element->GetCachedAttribute().GetInt32());
    return result;
}

namespace {

// A value by the per-block ramp rule: it ramps from where the last block left it when it moved by
// 1e-10 or more (then the ramp start moves on); smaller movements add up in place.
struct BlockRamp
{
    // start and end are parameter values before any squaring. When ramps is false the two are
    // equal.
    double start = 0.0;
    double end = 0.0;
    bool ramps = false;
};

// Moves the parameter's ramp start as a side effect, so it may be called once per parameter and
// block; a second call would report no movement.
BlockRamp TakeBlockRamp(RRealParameter& parameter)
{
    const double now = parameter.GetAppliedValue();
    const double last = parameter.GetRampStart();
    if (std::fabs(now - last) >= 1e-10)
    {
        parameter.MoveRampStart(now);
        return {last, now, true};
    }
    // The ramp start is left where it was, so slow drifts are measured from the same point until
    // together they reach 1e-10.
    return {now, now, false};
}

}  // namespace

// The index is a row number: a channel for InputCopy and FilterScratch. It is valid only after
// Setup_Locked has set the row length.
float* RDelayPlugin::ScratchChannel(std::vector<float>& storage, int32_t index) const
{
    return storage.data() + static_cast<size_t>(index) * static_cast<size_t>(InputCopyLength);
}

// Fills in[] with pointers the taps can read after the outputs have been written. A false result
// means in[] is not usable, and the caller has to leave the block to the dry path.
bool RDelayPlugin::TapInputs(float** inputs, float** outputs, int32_t channels, int32_t samples, float** in)
{
    // Every scratch buffer holds InputCopyLength samples.
    if (samples > InputCopyLength)
        return false;
    // The dry copy overwrites outputs that share a buffer with their input: the taps read a copy.
    for (int32_t c = 0; c < channels; ++c)
    {
        float* source = inputs ? inputs[c] : nullptr;
        if (source && source != outputs[c])
        {
            in[c] = source;
            continue;
        }
        // A missing input is given a row of zeros, so the code that follows never meets a null
        // pointer.
        float* copy = ScratchChannel(InputCopy, c);
        if (source)
            std::memcpy(copy, source, sizeof(float) * static_cast<size_t>(samples));
        else
            std::memset(copy, 0, sizeof(float) * static_cast<size_t>(samples));
        in[c] = copy;
    }
    return true;
}

// Returns true when filtered[] holds the signal to use; on false the caller keeps the unfiltered
// input. The filter histories are in the state passed in, so each sample range must go through
// once and in order.
bool RDelayPlugin::FilterInputs(RDelayState& state, float** in, int32_t channels, int32_t offset, int32_t n,
                                float** filtered)
{
    // In feedback mode the filters belong to the loop and run in the kernels, so filtering here as
    // well would apply them twice.
    if (state.feedbackFilterMode || !(state.lowPassActive || state.highPassActive) || channels < 1)
        return false;
    for (int32_t c = 0; c < channels; ++c)
    {
        float* scratch = ScratchChannel(FilterScratch, c) + offset;
        const float* source = in[c] + offset;
        if (state.lowPassActive)
        {
            BiquadProcess(state.lowPass, state.inputLowPassStates[c], source, scratch, n);
            source = scratch;
        }
        // When both filters are on, source already points at the scratch row and the high-pass
        // works in place on the low-pass output; alone it reads the input directly.
        if (state.highPassActive)
            BiquadProcess(state.highPass, state.inputHighPassStates[c], source, scratch, n);
        // Points at the start of the row rather than at offset, because the kernels add the offset
        // themselves.
        filtered[c] = ScratchChannel(FilterScratch, c);
    }
    return true;
}

namespace {

// The freeze fade's state at a block or step start: on starts a fade from level 0 (or turns a
// running release upward again), off starts the release, and a release that has reached 0 ends.
void UpdateDelayFreezeFade(RDelayState& state, int32_t t, bool freeze, double sampleRate)
{
    // Only direction and state are decided here, not the level. A release therefore ends at the
    // first call that finds the level at 0, not within a block.
    if (freeze)
    {
        // On again while a release runs: the level turns upward from where it stands.
        if (!state.FreezeFadeActive[t])
        {
            state.FreezeFadeActive[t] = 1;
            state.FreezeFadeLevel[t] = 0.0f;
        }
        // The full travel from 0 to 1 takes a hundredth of a second, which is 480 samples at 48
        // kHz.
        state.FreezeFadeStep[t] = static_cast<float>(100.0 / sampleRate);
    }
    else if (state.FreezeFadeActive[t])
    {
        // The small tolerance counts a level that rounding left just above 0 as finished.
        if (static_cast<double>(state.FreezeFadeLevel[t]) - 1e-10 > 0.0)
            state.FreezeFadeStep[t] = static_cast<float>(-100.0 / sampleRate);
        else
            state.FreezeFadeActive[t] = 0;
    }
}

// "Silence" just switched on: the next fadeLength samples each main line delivers fade out and the
// rest of its ring is cleared; the silent instances then store zeros.
void StartDelaySilence(RDelayState& state, int32_t t, int32_t channels, int32_t fadeLength)
{
    // Expects to be called once when the switch goes on, which the callers detect with
    // silenceWasOn; calling it for each block would fade the same ring again and again.
    for (int32_t c = 0; c < channels; ++c)
    {
        RVariableDelayLine& line = state.mainLines[t][c];
        if (line.ringSize <= 0 || !line.samples)
            continue;
        // Works as a wrap-around only because ring sizes are powers of two.
        const int32_t mask = line.ringSize - 1;
        const int32_t m = std::min(fadeLength, line.ringSize);
        double gain = 1.0;
        const double step = m > 0 ? 1.0 / m : 0.0;
        for (int32_t i = 0; i < m; ++i)
        {
            // The fade starts at the read position, so it falls on the samples heard next. With m
            // = 480 the factors run 1, 479/480 and so on down to 1/480.
            line.samples[(line.readPos + i) & mask] *= static_cast<float>(gain);
            gain -= step;
        }
        // When the fade covers the whole ring there is nothing left to clear.
        if (fadeLength < line.ringSize)
            for (int32_t i = m; i < line.ringSize; ++i)
                line.samples[(line.readPos + i) & mask] = 0.0f;
    }
}

}  // namespace

void RDelayPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    // Nothing to do, and every ramp step below divides by the count.
    if (samples <= 0)
        return;
    RDelayState& state = State;
    // The state keeps the channel count it was allocated with, so the smallest of the three counts
    // bounds every per-channel access below.
    const int32_t channels = std::min(std::min(effectiveChannelCount, kMaxChannels), state.GetChannelCount());
    float* in[kMaxChannels] = {};
    // Offline, a longer delay gets its ring in this block rather than when a worker has made it.
    const bool offline = (processingFlags & kOffline) != 0;
    if (!TapInputs(inputs, outputs, channels, samples, in))
    {
        // A block longer than the set-up announced passes dry rather than overrunning a buffer.
        if (inputs)
            CopyInputsToOutputs(inputs, outputs, samples);
        return;
    }

    // A false result from GetRamp means a steady value, and clearing the step selects the
    // constant-gain loop.
    double dryStart = 0.0, dryStep = 0.0;
    if (!Dry.GetRamp(samples, dryStart, dryStep, 1.0))
        dryStep = 0.0;
    // The dry signal overwrites the outputs, so it has to be written before the first tap and
    // after TapInputs has saved shared inputs.
    for (int32_t c = 0; c < channels; ++c)
    {
        float* out = outputs[c];
        const float* x = in[c];
        if (dryStep == 0.0)
        {
            const float gain = static_cast<float>(dryStart);
            for (int32_t i = 0; i < samples; ++i)
                out[i] = x[i] * gain;
        }
        else
        {
            // The gain is computed from the sample index instead of being added up, so rounding
            // does not build up over a long block.
            for (int32_t i = 0; i < samples; ++i)
                out[i] = static_cast<float>(x[i] * (dryStart + i * dryStep));
        }
    }

    // Saturation is shared by the taps and therefore taken once, outside the tap loop; taking it
    // inside would leave the second tap without the ramp.
    const BlockRamp saturation = TakeBlockRamp(Saturation);
    // A saturation that ramps from or towards 0 still counts as on, so the fade itself is
    // processed.
    const bool saturationOff = !saturation.ramps && saturation.start <= 1e-8;
    float* filtered[kMaxChannels] = {};
    float** tapInput = FilterInputs(state, in, channels, 0, samples, filtered) ? filtered : in;

    const double fs = internalSampleRate;
    const double inverse = 1.0 / samples;
    const bool serial = DelayMode.GetIndex() != 0;
    int32_t processed = 0;
    for (int32_t t = 0; t < kTaps; ++t)
    {
        if (!state.tapEnabled[t])
            continue;
        RDelayTapParameters& tap = Taps[t];
        const int32_t algorithm = tap.Algorithm.GetIndex();
        const double shuffle = tap.Shuffle.GetAppliedValue();
        if (!state.PrepareTapLines(algorithm, t, GetTapDelaySamples(t), shuffle, offline))
            continue;  // its first ring is still being allocated
        const BlockRamp feedback = TakeBlockRamp(tap.Feedback);
        const BlockRamp panorama = TakeBlockRamp(tap.Panorama);
        const BlockRamp gain = TakeBlockRamp(tap.Gain);
        // In serial mode a tap after the first to run reads the outputs, which by then hold the
        // dry signal as well as what the earlier tap made of them.
        float** source = serial && processed > 0 ? outputs : tapInput;
        UpdateDelayFreezeFade(state, t, tap.Freeze.GetState(), fs);
        const bool silence = tap.Silence.GetState();
        // Silence fades over 10 ms, 480 samples at 48 kHz, but never longer than the block.
        // silenceWasOn limits this to the moment of switching on.
        if (silence && !state.silenceWasOn[t])
            StartDelaySilence(state, t, channels, std::min(static_cast<int32_t>(std::nearbyint(fs * 0.01)), samples));
        state.silenceWasOn[t] = silence ? 1 : 0;

        TapBlockValues values;
        values.Panorama = panorama.start;
        values.PanoramaStep = (panorama.end - panorama.start) * inverse;
        // The squares are taken at the two ends and the ramp runs straight between them: a gain
        // moving from 0.5 to 1 over 480 samples starts at 0.25 and rises by 0.75 / 480 per sample.
        values.Gain = gain.start * gain.start;
        const double gainEnd = gain.start + (gain.end - gain.start);
        values.GainStep = (gainEnd * gainEnd - values.Gain) * inverse;
        values.Saturation = saturation.start;
        values.SaturationStep = (saturation.end - saturation.start) / samples;
        // Squared like the gain, so a setting of 0.5 returns a quarter of the signal.
        values.Feedback = feedback.start * feedback.start;
        const double feedbackEnd = feedback.start + (feedback.end - feedback.start);
        values.FeedbackStep = (feedbackEnd * feedbackEnd - values.Feedback) * inverse;

        DelayTapFeatures features;
        features.ramped = feedback.ramps || panorama.ramps || gain.ramps;
        const int32_t mode = tap.Mode.GetIndex();
        features.mode = mode == 2 ? DelayMode::PingPong : mode == 1 ? DelayMode::Classic : DelayMode::Default;
        // Each tap owns two neighbouring offset lines, left at 2t and right at 2t + 1; a length of
        // 0 leaves the predelay out of the kernel.
        features.leftPredelayed = state.offsetLines[2 * t].GetLength() >= 1;
        features.rightPredelayed = state.offsetLines[2 * t + 1].GetLength() >= 1;
        // feedbackFilterMode is 0 whenever the filters work on the input, so a filter runs either
        // there or in the loop.
        features.loopHighPass = state.feedbackFilterMode && state.highPassActive;
        features.loopLowPass = state.feedbackFilterMode && state.lowPassActive;
        features.saturate = !saturationOff;
        features.freezeFade = state.FreezeFadeActive[t] != 0;
        features.silence = silence;
        features.algorithm = algorithm != 0 ? DelayAlgorithm::Modern : DelayAlgorithm::Tape;
        // Called before the kernel, so the observer sees the values the kernel is about to use.
        // This path selects by features and has no key index, hence the -1.
        if (CallObserver)
            CallObserver(CallObserverContext, TapCall{t, features, -1, values, 0, samples});
        SelectDelayTapKernel(features)(channels, values, state, t, source, outputs, 0, samples);
        state.played = true;
        // Only taps that ran are counted here: if the first is still waiting for its ring, the
        // second reads the input even in serial mode.
        ++processed;
    }
}

int32_t RDelayPlugin::CreateProcessState(void* memory)
{
    // With null memory only the size is reported, so a caller can ask first and allocate
    // afterwards. Memory passed in must have at least that size and the alignment
    // GetProcessStateAlignment gives.
    if (memory)
        new (memory) RDelayState();
    return static_cast<int32_t>(sizeof(RDelayState));
}

int32_t RDelayPlugin::GetProcessStateAlignment()
{
    return alignof(RDelayState);
}

bool RDelayPlugin::UpdateProcessState(void*, RProcessState* state)
{
    // Gives the state the same channel count and reserves as Setup_Locked gives State, so the two
    // must be changed together. A state of another type is left alone and still reported as a
    // success.
    if (auto* own = dynamic_cast<RDelayState*>(state))
    {
        own->Allocate(std::clamp(effectiveChannelCount, 0, kMaxChannels), internalSampleRate);
        for (int32_t t = 0; t < kTaps; ++t)
            own->ReserveTap(t, GetTapDelaySamples(t));
        for (RVariableDelayLine& line : own->offsetLines)
            line.Reserve(static_cast<int32_t>(std::ceil(2.0 * kMaxOffsetSeconds * internalSampleRate)));
    }
    return true;
}

void RDelayPlugin::PrepareProcessState()
{
    // A pending reset is handled before the parameters prepare their block, so the note lengths
    // used by TapDelaySamples are current when the states are processed.
    if (ConsumeResetPending())
        ProcessReset();
    for (RRealParameter* parameter : ModulatableParameters())
        parameter->PrepareBlock();
}

// Setup_Locked uses this list to place the ramp starts and PrepareProcessState to prepare the
// block. A parameter that becomes modulatable has to be added here as well as to the order table
// in ProcessBasicPluginState.
std::array<RRealParameter*, 13> RDelayPlugin::ModulatableParameters()
{
    return {&Dry,           &MinFrequency,   &MaxFrequency,    &Resonance,   &Saturation,
            &Taps[0].Feedback, &Taps[0].Gain, &Taps[0].Panorama, &Taps[0].Delay,
            &Taps[1].Feedback, &Taps[1].Gain, &Taps[1].Panorama, &Taps[1].Delay};
}

void RDelayPlugin::WriteDryBand(RModulationVoice* voice, float** inputs, float** outputs, int32_t channels,
                                int32_t samples)
{
    // Rendering sample by sample is worth it only when modulation moves within this block for this
    // voice; otherwise one value serves the whole block.
    const bool perSample = Dry.GetModulationState() && !Dry.IsBlockConstantFor(voice, samples);
    float* gains = ParameterFloats.data();
    double gain = 1.0;
    if (perSample)
    {
        // Uses row 0 of ParameterFloats, which the later parameter rendering leaves free. The
        // values are squared in place, so a Dry of 0.5 passes a quarter of the signal.
        Dry.RenderBlock(voice, samples, gains);
        for (int32_t i = 0; i < samples; ++i)
            gains[i] *= gains[i];
    }
    else
    {
        gain = Dry.GetModulationState() ? Dry.GetBlockValue(voice, samples) : Dry.GetAppliedValue();
        gain *= gain;
    }
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* x = inputs[c];
        float* out = outputs[c];
        if (perSample)
            for (int32_t i = 0; i < samples; ++i)
                out[i] = x[i] * gains[i];
        else if (std::fabs(gain - 1.0) < 1e-10)
        {
            // At unity gain the samples are copied unchanged, and nothing is done if input and
            // output are already the same buffer.
            if (x != out)
                std::memcpy(out, x, sizeof(float) * static_cast<size_t>(samples));
        }
        else
        {
            const float g = static_cast<float>(gain);
            for (int32_t i = 0; i < samples; ++i)
                out[i] = x[i] * g;
        }
    }
}

int32_t RDelayPlugin::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // a2 must point at an RProcessState; the static_cast is needed because dynamic_cast cannot
    // start from a void pointer. A state of another type yields null and ends the call.
    auto* state = dynamic_cast<RDelayState*>(static_cast<RProcessState*>(a2));
    // A block of 0 samples changes nothing: no ramp, fade or line moves.
    if (!state || samples <= 0)
        return 0;
    auto* voice = static_cast<RModulationVoice*>(a1);
    auto** inputs = static_cast<float**>(a3);
    const int32_t channels = std::min(std::min(effectiveChannelCount, kMaxChannels), state->GetChannelCount());
    float* in[kMaxChannels] = {};
    const bool offline = (processingFlags & kOffline) != 0;
    if (!TapInputs(inputs, outputs, channels, samples, in))
    {
        if (inputs)
            CopyInputsToOutputs(inputs, outputs, samples);
        return 0;
    }
    // Passes in rather than inputs: missing inputs have become zeros there, and shared buffers
    // have been copied.
    WriteDryBand(voice, in, outputs, channels, samples);

    // The parameter values: a buffer per sample where modulation moves within the block, else one
    // value. Twelve, in this order: the three filter values in double, the rest in float.
    RRealParameter* const order[12] = {&MinFrequency,     &MaxFrequency,  &Resonance,         &Saturation,
                                       &Taps[0].Feedback, &Taps[0].Gain,  &Taps[0].Panorama,  &Taps[0].Delay,
                                       &Taps[1].Feedback, &Taps[1].Gain,  &Taps[1].Panorama,  &Taps[1].Delay};
    // Each entry points either at a rendered row or at the matching single value. Comparing the
    // pointer with the address of the single value is how the two cases are told apart later.
    const double* doubles[3] = {};
    const float* floats[9] = {};
    double doubleValues[3] = {};
    float floatValues[9] = {};
    bool perSampleModulation = false;
    for (int32_t k = 0; k < 12; ++k)
    {
        RRealParameter& parameter = *order[k];
        // Only the two frequencies, entries 0 and 1 of the order table, are modulated on a
        // logarithmic scale.
        const bool logarithmic = k < 2;
        const bool perSample = parameter.GetModulationState() && !parameter.IsBlockConstantFor(voice, samples);
        // One parameter moving within the block is enough to make the whole voice run in short
        // steps.
        perSampleModulation = perSampleModulation || perSample;
        if (k < 3)
        {
            double* buffer = ParameterDoubles.data() + static_cast<size_t>(k) * static_cast<size_t>(InputCopyLength);
            if (perSample)
            {
                if (logarithmic)
                    parameter.RenderBlockLogarithmic(voice, samples, buffer);
                else
                    parameter.RenderBlockDouble(voice, samples, buffer);
                doubles[k] = buffer;
            }
            else
            {
                doubleValues[k] = !parameter.GetModulationState() ? parameter.GetAppliedValue()
                                  : logarithmic ? parameter.GetBlockValueLogarithmic(voice, samples)
                                                : parameter.GetBlockValue(voice, samples);
                doubles[k] = &doubleValues[k];
            }
            continue;
        }
        const int32_t j = k - 3;
        // Shifted by one row because row 0 belongs to the dry gains, which gives saturation row 1
        // and the second tap's delay row 9.
        float* buffer = ParameterFloats.data() + static_cast<size_t>(j + 1) * static_cast<size_t>(InputCopyLength);
        if (perSample)
        {
            parameter.RenderBlock(voice, samples, buffer);
            floats[j] = buffer;
        }
        else
        {
            floatValues[j] = static_cast<float>(
                parameter.GetModulationState() ? parameter.GetBlockValue(voice, samples) : parameter.GetAppliedValue());
            floats[j] = &floatValues[j];
        }
    }
    // Element i of a rendered buffer, or the single value.
    auto doubleAt = [&](int32_t k, int32_t i) { return doubles[k] == &doubleValues[k] ? doubleValues[k] : doubles[k][i]; };
    auto floatAt = [&](int32_t j, int32_t i) { return floats[j] == &floatValues[j] ? floatValues[j] : floats[j][i]; };
    // If saturation moves within the block it is kept on throughout, since a 0 at the start of a
    // step says nothing about the samples after it.
    const bool saturationPerSample = floats[0] != &floatValues[0];

    const double fs = internalSampleRate;
    // Without movement inside the block a single step covers it; otherwise filters, delay times
    // and fades are brought up to date every kModulationStepLength samples.
    const int32_t step = perSampleModulation ? kModulationStepLength : samples;
    const bool serial = DelayMode.GetIndex() != 0;
    const int32_t filterMode = FilterMode.GetIndex();
    const int32_t fadeLength = static_cast<int32_t>(std::nearbyint(fs * 0.01));
    // Switches, offsets and shuffle do not change within the block, so they are read once and
    // reused for each step.
    RDelayTapSettings settings[kTaps];
    for (int32_t t = 0; t < kTaps; ++t)
    {
        settings[t].enabled = Taps[t].Enabled.GetState();
        settings[t].leftOffset = Taps[t].LeftOffset.GetAppliedValue();
        settings[t].rightOffset = Taps[t].RightOffset.GetAppliedValue();
        settings[t].shuffle = Taps[t].Shuffle.GetAppliedValue();
    }
    for (int32_t o = 0; o < samples; o += step)
    {
        const int32_t n = std::min(step, samples - o);
        state->ResetTapLines(settings, fs);

        // Filter settings are sampled at the first index of the step and hold until the next one.
        const double minFrequency = doubleAt(0, o);
        const double maxFrequency = doubleAt(1, o);
        // Uses the same thresholds as ProcessReset, but writes to the voice's own state, so voices
        // with different modulation do not disturb each other's filters.
        state->lowPassActive = (maxFrequency <= 0.499 * fs && maxFrequency <= 19999.0) ? 1 : 0;
        state->highPassActive = (minFrequency >= 21.0 && minFrequency <= 0.499 * fs) ? 1 : 0;
        if (filterMode == 0 || filterMode == 1)
            state->feedbackFilterMode = static_cast<uint8_t>(filterMode);
        if (state->lowPassActive || state->highPassActive)
        {
            const double q = static_cast<float>(doubleAt(2, o) * 0.8 + 0.1);
            if (state->lowPassActive)
                RBiquad::Setup(state->lowPass, kBiquadLowPass, 0.0, maxFrequency, fs, q);
            if (state->highPassActive)
                RBiquad::Setup(state->highPass, kBiquadHighPass, 0.0, minFrequency, fs, q);
        }
        else
            state->feedbackFilterMode = 0;
        float* filtered[kMaxChannels] = {};
        float** tapInput = FilterInputs(*state, in, channels, o, n, filtered) ? filtered : in;
        const float saturation = floatAt(0, o);
        const bool saturationOff = !saturationPerSample && saturation <= 1e-8f;

        int32_t processed = 0;
        for (int32_t t = 0; t < kTaps; ++t)
        {
            if (!state->tapEnabled[t])
                continue;
            RDelayTapParameters& tap = Taps[t];
            const int32_t algorithm = tap.Algorithm.GetIndex();
            // Entry 0 of the float values is saturation, followed by four values per tap: the
            // second tap starts at 1 + 4 = 5, and its delay time is entry 8.
            const int32_t base = 1 + 4 * t;
            // Unlike in ProcessBasicPlugin, a tap whose lines are not ready goes on through the
            // loop: its fades and switches are updated and only the kernel call is skipped.
            const bool ready = state->PrepareTapLines(algorithm, t, TapDelaySamples(t, floatAt(base + 3, o)),
                                                      tap.Shuffle.GetAppliedValue(), offline);
            UpdateDelayFreezeFade(*state, t, tap.Freeze.GetState(), fs);
            const bool silence = tap.Silence.GetState();
            // The fade must fit into the current step, so in a modulated block it may be shorter
            // than 10 ms.
            if (silence && !state->silenceWasOn[t])
                StartDelaySilence(*state, t, channels, std::min(fadeLength, n));
            state->silenceWasOn[t] = silence ? 1 : 0;

            const float feedback = floatAt(base, o);
            const float gain = floatAt(base + 1, o);
            TapBlockValues values;
            values.Panorama = floatAt(base + 2, o);
            // Squared as in ProcessBasicPlugin, so a given setting sounds equally loud on both
            // paths.
            values.Gain = gain * gain;
            values.Saturation = saturation;
            values.Feedback = feedback * feedback;
            float** source = serial && processed > 0 ? outputs : tapInput;
            DelayTapInputs inputsOfKey;
            inputsOfKey.perSampleModulation = perSampleModulation;
            inputsOfKey.mode = tap.Mode.GetIndex();
            inputsOfKey.leftPredelayLength = state->offsetLines[2 * t].GetLength();
            inputsOfKey.rightPredelayLength = state->offsetLines[2 * t + 1].GetLength();
            inputsOfKey.filtersInFeedback = state->feedbackFilterMode != 0;
            inputsOfKey.highPassActive = state->highPassActive != 0;
            inputsOfKey.lowPassActive = state->lowPassActive != 0;
            inputsOfKey.saturationOff = saturationOff;
            inputsOfKey.freezeFadeActive = state->FreezeFadeActive[t] != 0;
            inputsOfKey.silence = silence;
            inputsOfKey.algorithm = algorithm;
            // An empty key means the settings match no kernel; the tap is then silent for this
            // step.
            if (const std::optional<DelayTapKey> key = DecideDelayTapKey(inputsOfKey); key && ready)
            {
                const int32_t index = DelayTapKeyIndex(*key);
                if (CallObserver)
                    CallObserver(CallObserverContext, TapCall{t, DelayTapKeyFeatures(*key), index, values, o, n});
                // source and outputs point at the start of the block and the kernel applies o
                // itself, which is why the filtered rows are kept at full block positions.
                GetDelayTapKeyKernel(index)(channels, values, *state, t, source, outputs, o, n);
                state->played = true;
            }
            // A tap without a valid mode still counts for the serial routing.
            ++processed;
        }
    }
    return 0;
}
