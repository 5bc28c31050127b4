// The multiband plug-in's parameters: creation, band defaults, the host list, which entries are
// active, and band linking.

#include <algorithm>
#include <cmath>

#include "plugin/multiband/RAudioPluginMB.h"

using namespace RParameterFlags;

namespace {

// Cleared on the band panorama, mute and bypass parameters.
constexpr uint8_t kBandOptionBit7 = 0x80;

// Splits are held as log10 of the frequency, so equal steps are equal frequency ratios: 2 is 100
// Hz and 3 is 1 kHz.
constexpr double kSplitMinimum = 1.3010299956639813;  // log10 20 Hz
constexpr double kSplitMaximum = 4.301029995663981;   // log10 20 kHz
constexpr double kSplitDefault = 2.6434526764861874;  // log10 440 Hz

// Default split frequencies by active band count (row n - 1, splits 0 .. n - 2).
constexpr double kDefaultSplits[6][5] = {{0, 0, 0, 0, 0},
                                         {1000, 0, 0, 0, 0},
                                         {200, 2000, 0, 0, 0},
                                         {200, 1000, 5000, 0, 0},
                                         {100, 500, 2000, 8000, 0},
                                         {100, 300, 1000, 3000, 8000}};

// Joins prefix and number: "Band gain " with 1 gives "Band gain 1". Displayed names count from 1,
// while the store names in CreateParameters count from 0.
RString Numbered(const char* prefix, int32_t number)
{
    RString text = RString::Literal(prefix);
    text.Append(RString::FromInteger(number));
    return text;
}

// Range, default and value, in the order the parameter's set-up expects them.
void SetRange(RRealParameter& parameter, double minimum, double maximum, double defaultValue)
{
    parameter.GetValue().SetRange(minimum, maximum);
    parameter.GetValue().SetDefault(defaultValue);
}

// True when the name starts with "Band " in any letter case.
bool HasBandPrefix(const RString& name)
{
    return name.GetLength() >= 5 && name.CompareRangeNoCase(0, RTextRef("Band "), 0, 5) == 0;
}

}  // namespace

// Runs in a fixed order: the core's parameters, the optional mix parameters, the crossover
// settings, the per-band arrays, their defaults, and last the band and master instances. Later
// steps lean on earlier ones, since the arrays must have their size before they are indexed and
// the ranges must be set before the defaults are clamped to them.
void RAudioPluginMB::CreateParameters()
{
    // The multiband plug-in keeps the core's own settings even when a variant is built basic.
    basicModule = false;
    RAudioPlugin::CreateParameters();

    // The MixOptions bits tested from here on also decide what BuildHostParameterList lists and
    // what the block processing reads, so a parameter is set up, listed and applied under the same
    // bit.
    if (MixOptions & kDryWetParameter)
    {
        SetRange(DryWetParameter, 0.0, 1.0, 1.0);
        // The first amount is called "Wet" when a separate dry amount exists; otherwise one
        // control covers both sides of the mix.
        DryWetParameter.Setup(nullptr, (MixOptions & kDryWet2Parameter) ? "Wet" : "Dry/Wet", "DryWet", "");
    }
    if (MixOptions & kDryWet2Parameter)
    {
        // Inside another plug-in the dry signal is that plug-in's business.
        SetRange(DryWet2Parameter, 0.0, 1.0, GetHostingPlugin() ? 0.0 : 1.0);
        DryWet2Parameter.Setup(nullptr, "Dry", "DryWet2", "");
    }
    if (MixOptions & kInputGainParameter)
    {
        SetRange(InputGainParameter, -24.0, 24.0, 0.0);
        InputGainParameter.Setup(nullptr, "Input gain", "InputGain",
                                 "<name>Input gain</name> defines the power modification applied to the incoming "
                                 "signal, before it is split into bands.");
        InputGainParameter.SetShortName("Input");
    }
    if (MixOptions & kOutputGainParameter)
    {
        SetRange(OutputGainParameter, -24.0, 24.0, 0.0);
        OutputGainParameter.Setup(nullptr, "Output gain", "OutputGain",
                                  "<name>Output gain</name> defines the power modification applied to the output "
                                  "signal, right after it is summed from the bands.");
        OutputGainParameter.SetShortName("Output");
        OutputGainParameter.hostOrderKey = OutputGainTag;
    }
    if (MixOptions & kTempGainParameter)
    {
        SetRange(TempGainParameter, -24.0, 24.0, 0.0);
        TempGainParameter.Setup(
            nullptr, "Temporary gain", "TempGain",
            "<name>Temp gain</name> defines a temporary power modification applied to the input signal and then "
            "reversed on the output. You can achieve the same effect by setting <reference>Input gain</reference> "
            "to a value <value>G</value> and <reference>Output gain</reference> to value <value>-G</value>.");
    }

    CrossoverTypeParameter.Setup(nullptr, "Crossover type", "~", "", 0);
    CrossoverTypeParameter.hostOrderKey = 110000;
    // Crossover type and analog mode share a handler that also updates the latency, unlike the
    // plain rebuild handler used for tone, smoothing, release and transient resolution.
    CrossoverTypeParameter.PendingChangeEvent.Connect(this, &RAudioPluginMB::OnCrossoverModeChanged);
    CrossoverAnalogModeParameter.Setup(nullptr, "Crossover analog mode", "~", "", 3);
    CrossoverAnalogModeParameter.hostOrderKey = 110000;
    CrossoverAnalogModeParameter.PendingChangeEvent.Connect(this, &RAudioPluginMB::OnCrossoverModeChanged);

    // One table row per continuous crossover parameter. The loop below turns each row into range,
    // names and order key, and appliesAtOnce adds the kDiscrete flag.
    struct RCrossoverRow
    {
        RRealParameter* parameter;
        double minimum, maximum, defaultValue;
        const char* name;
        const char* storeName;
        const char* shortName;
        int32_t tag;
        bool appliesAtOnce;
    };
    const RCrossoverRow rows[] = {
        {&CrossoverLevelSlopeParameter, 0, 1, 0.5, "Level crossover slope", "CrossoverLevelSlope", "Level slope",
         92000, false},
        {&CrossoverLevelValueParameter, 0, 1, 0, "Level crossover value", "CrossoverLevelValue", "Level", 92000,
         false},
        {&CrossoverToneParameter, -12, 12, 0, "Crossover tone", "CSSlope", "Tone", 110000, true},
        {&CrossoverSmoothingParameter, 0, 1, 0, "Crossover smoothing", "CSSmoothing", "Smoothing", 110000, true},
        {&CrossoverTransientReleaseParameter, 0, 1, 0.05, "Crossover transient release", "CSTransientRelease",
         "Transient release", 110000, true},
        {&CrossoverTransientResolutionParameter, 0, 0.2, 0.05, "Crossover transient resolution",
         "CSTransientResolution", "Transient resolution", 110000, true},
        {&CrossoverSpectralResolutionParameter, 0, 1, 0.5, "Crossover spectral resolution", "CSSpectralResolution",
         "Spectral resolution", 110000, true},
    };
    for (const RCrossoverRow& row : rows)
    {
        SetRange(*row.parameter, row.minimum, row.maximum, row.defaultValue);
        row.parameter->Setup(nullptr, row.name, row.storeName, "");
        row.parameter->SetShortName(row.shortName);
        row.parameter->hostOrderKey = row.tag;
        if (row.appliesAtOnce)
            row.parameter->ParameterFlagsA |= kDiscrete;
    }
    // The level value has no handler connected here: ProcessBasicPlugin reads it as a ramp in each
    // block that uses the level crossover, so moving it needs no rebuild.
    CrossoverLevelSlopeParameter.ValueChangedEvent.Connect(this, &RAudioPluginMB::OnLevelSlopeChanged);
    for (RRealParameter* rebuilds : {static_cast<RRealParameter*>(&CrossoverToneParameter),
                                     static_cast<RRealParameter*>(&CrossoverSmoothingParameter),
                                     static_cast<RRealParameter*>(&CrossoverTransientReleaseParameter),
                                     static_cast<RRealParameter*>(&CrossoverTransientResolutionParameter)})
        rebuilds->ValueChangedEvent.Connect(this, &RAudioPluginMB::OnCrossoverParameterChanged);
    // Kept out of the list above because this change also schedules a latency recheck.
    CrossoverSpectralResolutionParameter.ValueChangedEvent.Connect(this,
                                                                   &RAudioPluginMB::OnSpectralResolutionChanged);

    const int32_t n = GetBandInstanceCount();
    // The loops below dereference entries 0 to n - 1 of the band arrays and 0 to n - 2 of the
    // splits, so the arrays must be sized first.
    ResizeParameterArrays(n);
    for (int32_t b = 0; b < n; ++b)
    {
        RRealParameterDecibelRamped& gain = *BandGainParameters[b];
        SetRange(gain, -24.0, 24.0, 0.0);
        gain.Setup(nullptr, Numbered("Band gain ", b + 1), Numbered("Gain", b), "");
        gain.ParameterFlagsA |= kPublic;

        RRealParameterT<RDoubleValuePanorama>& pan = *BandPanParameters[b];
        SetRange(pan, -1.0, 1.0, 0.0);
        // The panorama steps are set on the value object after SetRange and before Setup, as are
        // those of the split frequencies below.
        pan.GetValue().increment = 0.0005;
        pan.GetValue().maximumIncrement = 0.005;
        pan.Setup(nullptr, Numbered("Band panorama ", b + 1), Numbered("Pan", b), "");
        // The bitwise operators promote the flags to int, hence the cast back to uint8_t. Gain,
        // panorama and the splits gain kPublic, while mute and bypass have it cleared.
        pan.ParameterFlagsA = static_cast<uint8_t>((pan.ParameterFlagsA | kPublic) & ~kBandOptionBit7);

        RSwitchParameter& mute = *BandMuteParameters[b];
        mute.Setup(nullptr, Numbered("Band mute ", b + 1), Numbered("Mute", b), "", false, 0, false);
        mute.ParameterFlagsA &= static_cast<uint8_t>(~(kPublic | kBandOptionBit7));
        RSwitchParameter& bypassBand = *BandBypassParameters[b];
        bypassBand.Setup(nullptr, Numbered("Band bypass ", b + 1), Numbered("Bypass", b), "", false, 0, false);
        bypassBand.ParameterFlagsA &= static_cast<uint8_t>(~(kPublic | kBandOptionBit7));
    }
    // There is a split between each pair of neighbouring bands: four instances give splits 0, 1
    // and 2, and one instance or none gives no split.
    for (int32_t s = 0; s + 1 < n; ++s)
    {
        RBandLimitParameter& split = *SplitParameters[s];
        SetRange(split, kSplitMinimum, kSplitMaximum, kSplitDefault);
        split.GetValue().increment = 0.00075;
        split.GetValue().maximumIncrement = 0.0075;
        split.Setup(nullptr, Numbered("Band limit ", s + 1), Numbered("Limit", s), "");
        split.ParameterFlagsA |= kFineSteps | kPublic;
        split.ValueChangedEvent.Connect(this, &RAudioPluginMB::OnCrossoverParameterChanged);
    }

    // Must follow the SetRange calls, because the default split frequencies are clamped to the
    // minimum and maximum set there.
    SetBandDefaults(DefaultBandCount);

    for (int32_t b = 0; b < n; ++b)
    {
        AttachChild(Bands[b].get(), true);
        // The index lets FeedMeters find the band's slot again, so it must equal the position in
        // Bands.
        Bands[b]->bandIndex = b;
    }
    if (Master)
    {
        AttachChild(Master.get(), true);
        // A negative index marks the master as no band, and FeedMeters refuses its curves for that
        // reason.
        Master->bandIndex = -1;
    }

    // Widens the input side to what the first band takes, so a band with a side chain gives the
    // whole plug-in one. This must come before the side-chain test for the analyzer, which reads
    // the resulting bus count.
    if (n > 0)
        SetBusCounts(std::max(GetInputBusCount(), Bands[0]->GetInputBusCount()), GetOutputBusCount());

    // The band editor's analyzer compares the input with the output (and offers the side chain).
    Analyzer.Alpha = Analyzer.DefaultAlpha = 0.3f;
    const bool sideChain = GetInputBusCount() >= 2;
    // The optional signal bits are cleared before the new ones are set, so a flag left from an
    // earlier setting cannot remain when there is no side chain.
    Analyzer.Flags = static_cast<uint8_t>((Analyzer.Flags & ~RSpectrumAnalyzer::kOptionalSignalFlags) | 0x04 |
                                          (sideChain ? 0x02 : 0x00));
    Analyzer.Source = sideChain ? 3 : 2;
}

// Brings the arrays to n bands and n - 1 splits. Growing adds new objects at the end and shrinking
// destroys the last ones. The objects are held by unique_ptr, so the survivors keep their
// addresses and pointers to them stay valid when the vectors reallocate; pointers to removed ones
// do not.
void RAudioPluginMB::ResizeParameterArrays(int32_t n)
{
    auto resize = [](auto& array, int32_t count) {
        using Item = typename std::decay_t<decltype(array)>::value_type::element_type;
        // With n = 0 the split array is asked for -1 entries, which becomes 0.
        count = std::max(count, 0);
        while (static_cast<int32_t>(array.size()) < count)
            array.push_back(std::make_unique<Item>());
        if (static_cast<int32_t>(array.size()) > count)
            array.resize(count);
    };
    resize(BandGainParameters, n);
    resize(BandPanParameters, n);
    resize(SplitParameters, n - 1);
    resize(BandMuteParameters, n);
    resize(BandBypassParameters, n);
}

// Resets the first n bands and their splits and makes n the active count. Bands beyond n keep
// their settings.
void RAudioPluginMB::SetBandDefaults(int32_t n)
{
    // The lower bound wins even when there are no instances, so BandCount never drops below 1
    // here.
    n = std::clamp(n, 1, std::max(GetBandInstanceCount(), 1));
    for (int32_t s = 0; s + 1 < n && s < static_cast<int32_t>(SplitParameters.size()); ++s)
    {
        RDoubleValue& value = SplitParameters[s]->GetValue();
        const double row = std::min(n, 6) - 1;
        // The table is in Hz and the parameter in log10. Three bands read row 2, so their splits
        // become log10 200 = 2.301 and log10 2000 = 3.301, both inside the range of 1.301 to
        // 4.301.
        value.SetValue(std::clamp(std::log10(kDefaultSplits[static_cast<int32_t>(row)][s]), value.minimum,
                                  value.maximum));
    }
    for (int32_t b = 0; b < n && b < static_cast<int32_t>(BandGainParameters.size()); ++b)
    {
        for (RRealParameter* neutral : {static_cast<RRealParameter*>(BandGainParameters[b].get()),
                                        static_cast<RRealParameter*>(BandPanParameters[b].get())})
        {
            // Zero is neutral for both parameters: 0 dB of gain and the centre of the -1 to 1
            // panorama.
            neutral->GetValue().SetValue(0.0);
            neutral->ClampValue();
        }
        BandMuteParameters[b]->SetState(false);
        BandBypassParameters[b]->SetState(false);
    }
    BandCount = n;
}

// ---- Host list

void RAudioPluginMB::BuildHostParameterList()
{
    AddOwnHostParameters();

    const RString none;
    // Pairs each mix parameter with its option bit, so one that CreateParameters did not set up
    // stays off the list.
    for (auto [bit, parameter] : {std::pair<uint8_t, RParameter*>{kDryWetParameter, &DryWetParameter},
                                  {kDryWet2Parameter, &DryWet2Parameter},
                                  {kInputGainParameter, &InputGainParameter},
                                  {kOutputGainParameter, &OutputGainParameter},
                                  {kTempGainParameter, &TempGainParameter}})
        if (MixOptions & bit)
            AddParameterName(parameter, none);
    for (RParameter* crossover :
         {static_cast<RParameter*>(&CrossoverTypeParameter), static_cast<RParameter*>(&CrossoverAnalogModeParameter),
          static_cast<RParameter*>(&CrossoverLevelSlopeParameter),
          static_cast<RParameter*>(&CrossoverLevelValueParameter), static_cast<RParameter*>(&CrossoverToneParameter),
          static_cast<RParameter*>(&CrossoverSmoothingParameter),
          static_cast<RParameter*>(&CrossoverTransientReleaseParameter),
          static_cast<RParameter*>(&CrossoverTransientResolutionParameter),
          static_cast<RParameter*>(&CrossoverSpectralResolutionParameter)})
        AddParameterName(crossover, none);
    for (auto& gain : BandGainParameters)
        AddParameterName(gain.get(), none);
    for (auto& split : SplitParameters)
        AddParameterName(split.get(), none);
    for (auto& pan : BandPanParameters)
        AddParameterName(pan.get(), none);
    // Mute and bypass alternate band by band. One index serves both arrays because
    // ResizeParameterArrays gives them the same length.
    for (size_t b = 0; b < BandMuteParameters.size(); ++b)
    {
        AddParameterName(BandMuteParameters[b].get(), none);
        AddParameterName(BandBypassParameters[b].get(), none);
    }

    if (Master)
        CopyHostParameters(*Master, MasterParameterPrefix);
    // Copies the parameters of all instances, not just the active ones, so a change of band count
    // does not alter the list; IsHostParameterActive marks the surplus entries. The "Band 1" form
    // of the prefix is what that method and LinkBands parse.
    for (int32_t b = 0; b < GetBandInstanceCount(); ++b)
        CopyHostParameters(*Bands[b], Numbered("Band ", b + 1));

    AddControlHostParameters();
}

// Decides from the name alone: it reads the number after "Band " and compares it with the active
// band count. Names without that prefix are active.
bool RAudioPluginMB::IsHostParameterActive(int32_t index)
{
    const RString name = GetParameterName(index);
    if (!HasBandPrefix(name))
        return true;
    // "Band 4 - Threshold" belongs to band 4; "Band gain 4" reads 0 here and is always active.
    int32_t i = 5;
    const int32_t length = name.GetLength();
    bool negative = false;
    // A minus sign makes the result zero or negative, which never exceeds the band count, so such
    // a name counts as active.
    if (i < length && name.CharAt(i) == u'-')
    {
        negative = true;
        ++i;
    }
    int64_t number = 0;
    // The bound on the running number ends the loop long before overflow: the largest value it can
    // reach is 9,999,999.
    for (; i < length && name.CharAt(i) >= u'0' && name.CharAt(i) <= u'9' && number < 1000000; ++i)
        number = number * 10 + (name.CharAt(i) - u'0');
    // With BandCount = 3, a name starting "Band 4" gives 4 <= 3 and is inactive, while "Band 3" is
    // active.
    return (negative ? -number : number) <= BandCount;
}

// ---- Band linking

void RAudioPluginMB::ParameterChanged(int32_t index, double value)
{
    // The core handles the change first, whether or not it is linked afterwards.
    RAudioPlugin::ParameterChanged(index, value);
    // Inside a block the core defers the change to the editor thread, which calls this again:
    // link there, never on the audio thread.
    if (IsInAudioBlock())
        return;
    // The exchange overwrites this variable when it fails, so it is a fresh local on each call.
    // Only the caller that turns 0 into 1 goes on to link.
    int32_t expected = 0;
    if (!LinkGuard.compare_exchange_strong(expected, 1))
        return;  // a linked change is being copied: its echoes do not link further
    // Resets the guard on every way out of the method, including an exception from LinkBands; a
    // guard left at 1 would turn linking off for good.
    struct RRelease
    {
        std::atomic<int32_t>& guard;
        ~RRelease()
        {
            int32_t held = 1;
            guard.compare_exchange_strong(held, 0);
        }
    } release{LinkGuard};
    // The Alt-held form of linking needs the editor's modifier state; without an editor only the
    // Link switch applies.
    if (Link)
        LinkBands(index, value);
}

// Copies a change made on one band to the same parameter of the other active bands. It finds them
// by name, replacing the band digit and looking the result up in the host list. The change
// handlers this sets off return early in ParameterChanged because LinkGuard is held.
void RAudioPluginMB::LinkBands(int32_t index, double value)
{
    RString name = GetParameterName(index);
    if (!HasBandPrefix(name) || name.GetLength() < 6)
        return;
    const char16_t digit = name.CharAt(5);
    // Accepts a digit from 1 to 9 that names an active band. "Band gain 1" has a letter in this
    // place and is therefore not linked.
    if (digit <= u'0' || digit > u'9' || digit - u'1' >= BandCount)
        return;
    const int32_t source = digit - u'1';
    // The loop edits the name in place, one character per band, so it is made writable once
    // beforehand.
    name.MakeWritable();
    for (int32_t i = 0; i < BandCount; ++i)
    {
        if (i == source)
            continue;
        // For i = 2 the digit becomes 3, so "Band 1 - Threshold" turns into "Band 3 - Threshold".
        // Just this character changes, which keeps the rest of the name as the search key.
        name.GetWritableText()[5] = static_cast<char16_t>(u'1' + i);
        RParameter* target = nullptr;
        {
            // The lock covers the lookup and is released before the value is set, so the handlers
            // started by the set and the refresh do not run under it.
            RLockGuard guard(hostListLock);
            const int32_t found = FindExact(name);
            if (found >= 0)
                target = hostParameters[found]->parameter;
        }
        if (!target)
            continue;  // the other band lacks that parameter
        target->SetNormalizedValue(value);
        target->Refresh(true, false, true);
    }
}

// ---- Change handlers

void RAudioPluginMB::OnCrossoverModeChanged(const RParameterEvent&)
{
    // Marks the crossover first; the next processed block rebuilds it. The latency is updated at
    // once, but only after initialization and with a known sample rate.
    CrossoverDirty = true;
    if (initialized && hostSampleRate > 0.0)
        UpdateLatencyUnlocked();
}

void RAudioPluginMB::OnLevelSlopeChanged(const RParameterEvent&)
{
    // The level crossover is brought up to date in each block that uses it, so the slope needs no
    // full rebuild while that type is built.
    if (BuiltCrossoverType != kCrossoverTypeLevel)
        CrossoverDirty = true;
}

void RAudioPluginMB::OnCrossoverParameterChanged(const RParameterEvent&)
{
    // Only sets the flag. ProcessBasicPlugin rebuilds at the start of its next block, so several
    // changes between two blocks cost one rebuild.
    CrossoverDirty = true;
}

void RAudioPluginMB::OnSpectralResolutionChanged(const RParameterEvent&)
{
    CrossoverDirty = true;
    // A quarter of a second in samples, for example 12000 at 48 kHz. Each further change starts
    // the count again.
    latencyRecheck = static_cast<int32_t>(std::lround(0.25 * hostSampleRate));
}
