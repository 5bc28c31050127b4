/*
 * Sets up a rhythm sequencer with three kinds of sequence (time, volume, filter), stores its state
 * and chooses which sequence plays. A note, a selector or a parked request ends up in the
 * selectors. From there a pending reset leads to ProcessReset, which builds the segment caches and
 * smoothing coefficients from the selected sequences. Selections, edits and loads share the
 * parameter lock with that rebuild, and cache room has to be reserved before a reset is requested.
 * Editor refreshes are passed on through GUIRefreshPending, which ProcessUpdate collects.
 */
#include "modules/gatestep/RGatestepPlugin.h"

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "core/RFormatter.h"
#include "core/RHelpText.h"
#include "core/RLock.h"
#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RStoreKey.h"

namespace {

// SpeedUpIndex holds a position in this table, so moving an entry changes what an index means. The
// default index 2 is "1x".
constexpr const char* kSpeedUpNames[5] = {"1/4x", "1/2x", "1x", "2x", "4x"};
// TriggerSequenceLocked tests for indices 2 and 3 to put a trigger off, so the two "Next bar"
// entries must keep these places.
constexpr const char* kTriggeringNames[4] = {"Immediate", "Immediate single shot", "Next bar",
                                             "Next bar single shot"};
// An entry at index i stands for i + 2 lines per quarter: the default index 2 gives 4 lines, or
// 16th notes.
constexpr const char* kGridLineNames[8] = {"2 (8th notes)", "3 (8th triplets)", "4 (16th notes)",
                                           "5 (quintolets)", "6 (sextolets)",   "7 (septolets)",
                                           "8 (32th notes)", "9 (nontolets)"};
constexpr const char* kKindNames[3] = {"Time", "Volume", "Filter"};
constexpr uint32_t kFilterPanelColor = 0xff007f1bu;
constexpr uint32_t kAdvancedPanelColor = 0xff4f6c7fu;

// The neutral value of each kind: a sequence that stays there changes nothing.
constexpr double kNeutral[3] = {0.0, 1.0, 1.0};
// The y range by kind: a time sequence gives an offset from -8 to 0, the other two an amount from
// 0 to 1.
constexpr double kMinY[3] = {-8.0, 0.0, 0.0};
constexpr double kMaxY[3] = {0.0, 1.0, 1.0};

// Gives the value its range and default before the parameter is registered with the plugin. The
// kResetsOwner flag is then written in both cases, so the outcome doesn't depend on what Setup
// left there. The attack and release times that ProcessReset reads pass true here.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, RDoubleValue& value, const char* name,
               const char* key, double minimum, double maximum, double initial, bool resets, const RString& help)
{
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, name, key, help);
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// The same flag for parameters that don't go through SetupReal. The selectors need it set, because
// ProcessReset is where a new index reaches the segment caches.
void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

void MakeCollapsible(RGroupParameter& panel)
{
    panel.groupBitsA |= RGroupParameter::kCollapsible | RGroupParameter::kCollapseAlwaysStored;
    panel.collapseState = 1;
}

// The stored suffix of a sequence: the kind digit, then the 1-based index ("01", "036", "236").
RString SequenceSuffix(int32_t kind, int32_t index)
{
    // The kind is a single digit from 0 to 2, so no separator is needed to keep two sequences
    // apart. These suffixes are part of the stored state: a changed scheme would no longer find
    // sequences saved before.
    RString suffix = RString::FromInteger(kind);
    suffix += RString::FromInteger(index + 1);
    return suffix;
}

double Pole(double seconds, double rate)
{
    const double length = seconds * rate;
    return std::fabs(length) >= 1e-10 ? std::exp(-1.0 / length) : 0.0;
}

}  // namespace

// ---- RGatestepPlugin

RGatestepPlugin::RGatestepPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RGatestep", "Time");
    // Notes select sequences; the base's "Sinc" setting chooses the read quality.
    settingsOptions |= kTakesMIDI | kSincOption;
    // -1 stands for "nothing waiting" in both arrays. Zero can't serve for that, as it is the
    // index of the first sequence.
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        PendingIndex[k].store(-1, std::memory_order_relaxed);
        ParkedSelection[k].store(-1, std::memory_order_relaxed);
    }
    // Every sequence shares the parameter lock: a load, an edit and a selection never interleave
    // with the audio path's rebuild of a cache. Given here, before anyone can read a sequence: a
    // save that stores a module not set up yet takes it too, while a worker sets the module up.
    for (auto& row : Sequences)
        for (REnvelope& sequence : row)
            sequence.Lock = &GetParameterLock();
}

RGatestepPlugin::~RGatestepPlugin() = default;

RAudioPlugin* RGatestepPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RGatestepPlugin(&context);
    module->basicModule = true;
    return module;
}

void RGatestepPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    SequencesCollapsed.store(false, std::memory_order_relaxed);

    // These arrays, Selectors and the rows of Sequences share one order: 0 time, 1 volume, 2
    // filter.
    const char* selectorNames[3] = {"Sequence (time)", "Sequence (volume)", "Sequence (filter)"};
    const char* selectorKeys[3] = {"SequenceTime", "SequenceVolume", "SequenceFilter"};
    int32_t* selectorValues[3] = {&SequenceTimeIndex, &SequenceVolumeIndex, &SequenceFilterIndex};
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        RIntValue& value = Selectors[k]->GetValue();
        value.Bind(selectorValues[k]);
        value.SetRange(0, kSequencesPerKind - 1);
        value.SetDefault(0);
        Selectors[k]->Setup(this, selectorNames[k], selectorKeys[k], RString(), 0);
        SetResets(*Selectors[k], true);
        Selectors[k]->ValueChangedEvent.Connect(this, &RGatestepPlugin::OnSequenceSelectionChanged);
    }
    LinkSequences.Bind(&LinkSequencesOn);
    LinkSequences.Setup(this, "Link sequences", "LinkSequences",
                        "<name>Link</name> button enables or disables linking of the three sequences. When "
                        "enabled, every time you trigger a time sequence, for example, the volume and filter "
                        "sequences are triggered as well.",
                        false, 0, false);
    SetResets(LinkSequences, false);

    General.Setup(this, "General", "General", "<name>General panel</name> contains the most basic settings.", false);
    Scratch.GetValue().format = RString("{0.2}");
    SetupReal(this, Scratch, Scratch.GetValue(), "Scratch", "Scratch", -8.0, 0.0, 0.0, false,
              "<name>Scratch</name> manually controls the time offset, so it basically lets you move in the time "
              "without editing the time sequence.");
    SetupReal(this, DryWet, DryWet.GetKindValue(), "Dry/Wet", "DryWet", 0.0, 1.0, 1.0, false,
              "<name>Dry/Wet</name> defines how powerful the effect is, thus this is the ratio between dry and wet "
              "signals.");
    // The default 30 is also the lower end, which RTempoValue shows as "Sync with host".
    // TriggerSequenceLocked and OnSequenceSelectionChanged compare the applied tempo with 30.0 to
    // detect that state, so a new minimum has to be changed there too.
    SetupReal(this, Tempo, Tempo.GetKindValue(), "Tempo", "Tempo", 30.0, 320.0, 30.0, false, GetHelpText("R_Tempo"));
    SetupReal(this, Shuffle, Shuffle.GetKindValue(), "Shuffle", "Shuffle", -2.0, 2.0, 0.0, false,
              "<name>Shuffle</name> modifies the timing from straight notes to triplets (100%) and to dotted notes "
              "(200%). The shuffle control can even have negative values in which case you might say the timing "
              "becomes inversed (-100% would be 'half-triplets'). This feature is designed for creative "
              "processing.");
    SpeedUp.GetValue().Bind(&SpeedUpIndex);
    SpeedUp.GetValue().SetChoices(kSpeedUpNames, 5);
    SpeedUp.Setup(this, "Speed-up", "SpeedUp",
                  "<name>Speed</name> lets you change the playback speed while still being in sync with the host "
                  "according to the <reference>Tempo</reference> parameter.",
                  2);
    SpeedUp.SetShortName("Speed");
    SetResets(SpeedUp, false);

    Volume.Setup(this, "Volume", "Volume",
                 "<name>Volume panel</name> controls volume processing. There is a specific set of sequences for "
                 "volume as well as for time and filter. Controls in this panel define how the volume sequences "
                 "are used.",
                 false);
    MakeCollapsible(Volume);
    SetupReal(this, VolumeDepth, VolumeDepth.GetKindValue(), "Depth", "VolumeDepth", 0.0, 1.0, 1.0, false,
              "<name>Depth</name> defines how much the volume sequence actually affect the volume.");
    SetupReal(this, VolumeAttack, VolumeAttack.GetKindValue(), "Attack", "VolumeAttack", 0.0, 0.1, 0.001, true,
              "<name>Attack</name> defines how quickly the volume can rise. A zero value usually causes too quick a "
              "transition, which may result in a click or other artifacts even with maximum click protection.");
    SetupReal(this, VolumeRelease, VolumeRelease.GetKindValue(), "Release", "VolumeRelease", 0.0, 0.1, 0.001,
              true,
              "<name>Release</name> defines how quickly the volume can decrease. A zero value usually causes too "
              "quick a transition, which may result in a click or other artifacts even with maximum click "
              "protection.");

    FilterEnable.Bind(&FilterOn);
    FilterEnable.SetupWithSwitch(
        this, "Filter", "FilterEnable",
        "<name>Filter panel</name> controls filter processing. There is a specific set of sequences for filtering as "
        "well as for time and volume. Filter sequences control the cut-off frequencies of a variable band-pass "
        "filter and here you can set its properties. This processing takes significant amount of CPU, causes "
        "phase shift and change of spectrum even in 100% state, therefore it is disabled by default.",
        false, false);
    FilterEnable.colorHint = kFilterPanelColor;
    MakeCollapsible(FilterEnable);
    SetResets(FilterEnable, true);
    SetupReal(this, FilterAttack, FilterAttack.GetKindValue(), "Attack", "FilterAttack", 0.0, 0.1, 0.001, true,
              "<name>Attack</name> defines how quickly the cut-off frequency can reach the maximum.");
    SetupReal(this, FilterRelease, FilterRelease.GetKindValue(), "Release", "FilterRelease", 0.0, 0.1, 0.001, true,
              "<name>Release</name> defines how quickly the cut-off frequency can reach the minimum.");
    SetupReal(this, FilterMin, FilterMin.GetKindValue(), "High-pass", "FilterMin", 20.0, 20000.0, 1000.0, true,
              "<name>High-pass</name> defines the maximal cut-off frequency of the highpass filter, which is used "
              "in the 0% state.");
    SetupReal(this, FilterMax, FilterMax.GetKindValue(), "Low-pass", "FilterMax", 20.0, 20000.0, 1000.0, true,
              "<name>Low-pass</name> defines the minimal cut-off frequency of the lowpass filter which is used in "
              "the 0% state.");

    Advanced.Setup(this, "Advanced", "Advanced",
                   "<name>Advanced panel</name> contains advanced settings controlling synchronization and editing.",
                   true);
    Advanced.colorHint = kAdvancedPanelColor;
    MakeCollapsible(Advanced);
    Triggering.GetValue().Bind(&TriggeringIndex);
    Triggering.GetValue().SetChoices(kTriggeringNames, 4);
    Triggering.Setup(this, "Triggering", "Triggering", GetHelpText("R_Triggering"), 0);
    SetResets(Triggering, false);
    Triggering.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kHostListed);
    SequenceLength.GetValue().Bind(&SequenceLengthValue);
    // UpdateSequenceLayout clamps to the same 1 to 64, so keep the two in step.
    SequenceLength.GetValue().SetRange(1, 64);
    SequenceLength.GetValue().SetDefault(4);
    SequenceLength.Setup(this, "Sequence length", "SequenceLength", GetHelpText("R_SequenceLength"), 4);
    SetResets(SequenceLength, true);
    SequenceLength.PendingChangeEvent.Connect(this, &RGatestepPlugin::OnSequenceLengthChanged);
    SetupReal(this, ClickProtection, ClickProtection.GetKindValue(), "Click protection", "ClickProtection", 0.0,
              1.0, 1.0, false,
              "<name>Click protection</name> smoothes out the output so that it can diminish clicks cause by sharp "
              "edges.");
    GridLines.GetValue().Bind(&GridLinesIndex);
    GridLines.GetValue().SetChoices(kGridLineNames, 8);
    GridLines.Setup(this, "Grid lines", "GridLines",
                    "<name>Grid lines</name> defines the number of lines per quarter in the editor. It does not "
                    "affect the audio processing in any way.",
                    2);
    SetResets(GridLines, false);
    GridLines.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kHostListed);
    GridLines.PendingChangeEvent.Connect(this, &RGatestepPlugin::OnGridLinesChanged);
    LazySync.Bind(&LazySyncOn);
    LazySync.Setup(this, "Lazy sync", "LazySync",
                   "<name>Lazy sync</name> makes the plugin synchronize to host only if its reported position "
                   "differs significantly enough from the internal value. It is useful for malfunctioning hosts such "
                   "as Logic or ProTools 10, which do not provide accurate synchronization information to the "
                   "plugin. Note that when enabled on extremely long tracks, the plugin can get desynchronized from "
                   "the host slightly in some time, especially if the host's internal synchronization is "
                   "malfunctioning as well.",
                   true, 0, false);
    SetResets(LazySync, false);
    LazySync.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kHostListed);

    // The playback cursor: one marker on whole pixels with four fading lines behind it.
    if (PositionMarkers.GetMarkerCount() == 0)
        PositionMarkers.AddMarker(4, true);
    EnableNoteOff.store(false, std::memory_order_relaxed);
    EditedKind.store(0, std::memory_order_relaxed);
    SequenceBeats.store(4, std::memory_order_relaxed);
    EffectiveLength.store(8, std::memory_order_relaxed);
    SmoothedScratch = 0.0;
    // Gives the sequences their x range from the sequence length, so that MinX and MaxX are in
    // place when ResetToLine runs in the loop below.
    UpdateSequenceLayout();

    const bool acm = LoadPluginOptions().acm != 0;
    for (int32_t k = 0; k < kKindCount; ++k)
        for (int32_t i = 0; i < kSequencesPerKind; ++i)
        {
            // Each sequence starts as a flat line at the neutral value of its kind. ProcessReset
            // recognises such a line with IsConstant and marks the kind inactive, so a fresh
            // instance has no active kind.
            REnvelope& sequence = Sequences[k][i];
            sequence.MinY = kMinY[k];
            sequence.MaxY = kMaxY[k];
            sequence.SnapToGridX = true;
            sequence.SnapToGridY = true;
            sequence.ResetToLine(kNeutral[k], kNeutral[k]);
            // The end point moves with the sequence length.
            sequence.GetPoint(1).Flags &= static_cast<uint8_t>(~REnvelopePoint::kFixedX);
            {
                RGlobalLockGuard global;
                sequence.OnChange.Connect(this, &RGatestepPlugin::OnSequenceChanged);
            }
            // The default name is that of the note which triggers the sequence. The formula is the
            // inverse of the division and remainder in ProcessNote.
            SequenceNames[k][i] = FormatNoteName(k * kSequencesPerKind + i);
            // The first four sequences of each kind also become assignable targets, twelve in
            // total. Kind 1 with i = 2 is named "Volume 3".
            if (i < 4)
            {
                RAssignableEnvelope& target = AssignableSequences[k][i];
                target.ParameterCode = 61;
                target.GlobalAssignable = acm;
                RString name(kKindNames[k]);
                name += " ";
                name += RString::FromInteger(i + 1);
                target.Attach(this, &sequence, name, true);
            }
        }
    // The time hint fits EditedKind, which was set to 0 above.
    EditorLayer.ValueHint = &FormatTimeSequenceHint;
    TimeAxis.SetupIntegers(-8, 0, 1);
    SequenceHolder.Owner = this;
    SequenceSetTarget.Owner = this;
    // The holder looks up the edited sequence each time it is asked, so the target needn't be set
    // again when another sequence is selected. The preset names given here are those for time;
    // UpdateSequenceLayout sets them anew from EditedKind.
    SequencePresets.SetTarget(&SequenceHolder, "RGatestepSequence", nullptr, RString());
    SequenceSetPresets.SetTarget(&SequenceSetTarget, "RGatestepSequenceSet", nullptr, RString());
}

// Volume and filter share one preset kind because both run from 0 to 1 with a neutral 1. Time
// sequences run from -8 to 0, so their presets are kept apart.
const char* RGatestepPlugin::GetSequencePresetKind() const
{
    return EditedKind.load(std::memory_order_relaxed) == kSequenceTime ? "RGatestepSequence"
                                                                         : "RGatestepSequenceVolume";
}

const char* RGatestepPlugin::GetSequenceSetPresetKind() const
{
    // The same split as for single sequences. It lets a set saved from the volume row be loaded
    // into the filter row.
    return EditedKind.load(std::memory_order_relaxed) == kSequenceTime ? "RGatestepSequenceSet"
                                                                         : "RGatestepSequenceVolumeSet";
}

// Brings what depends on the sequence length and the edited kind up to date: preset kinds, beat
// axis, x ranges, layer colour and grid. It takes the parameter lock itself and must run again
// after either of the two changes.
void RGatestepPlugin::UpdateSequenceLayout()
{
    RLockGuard guard(GetParameterLock());
    const int32_t length = std::clamp(SequenceLength.GetValue().GetValue(), 1, 64);
    SequencePresets.SetKind(GetSequencePresetKind());
    SequenceSetPresets.SetKind(GetSequenceSetPresetKind());
    SequenceBeats.store(length, std::memory_order_relaxed);
    BeatAxis.SetupIntegers(0, length, 1);
    for (auto& row : Sequences)
        for (REnvelope& sequence : row)
        {
            // The new range has to be in place before the points are checked against it. Going
            // from 8 beats to 4, for example, points are tested against x = 4. Update follows, so
            // that it works on the points that are left.
            sequence.MinX = 0.0;
            sequence.MaxX = length;
            sequence.RemovePointsOutsideRanges();
            sequence.Update();
        }
    // The layer draws in style colour 2 (time), 3 (volume) or 4 (filter).
    EditorLayer.ColourNumber = 2 + EditedKind.load(std::memory_order_relaxed);
    EditorLayer.OwnColour.alpha = 0;
    UpdateGridLines();
}

void RGatestepPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    // The reset comes after the base setup and the parameter update because it reads the sample
    // rate and the applied values. The pending request is consumed last, as the reset it asks for
    // has just been done.
    UpdateAfterParameterChange();
    ProcessReset();
    ConsumeResetPending();
}

// Derives the state that depends on the selection and on the sample rate. Whatever changes a
// sequence, a selector or a smoothing time has to lead back here, or the caches and coefficients
// stay as they were.
void RGatestepPlugin::ProcessReset()
{
    const double rate = internalSampleRate;
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        // The clamp keeps the row access below within bounds whatever the selector holds.
        const int32_t index = std::clamp(Selectors[k]->GetValue().GetValue(), 0, kSequencesPerKind - 1);
        REnvelope& sequence = Sequences[k][index];
        // A time sequence flat at 0, or a volume or filter sequence flat at 1, changes nothing, so
        // its kind is marked inactive.
        KindActive[k] = !sequence.IsConstant(kNeutral[k]);
        // Builds within the room set aside by ReserveSequenceCaches. That is why edits and loads
        // reserve first and ask for a reset afterwards.
        sequence.TryBuildSegmentsInRoom(SegmentCaches[k]);
        // The editor is asked to refresh just when the index differs from the one applied last, so
        // a reset for another reason, such as a new attack time, doesn't cause a redraw.
        if (index != AppliedIndex[k])
        {
            AppliedIndex[k] = index;
            GUIRefreshPending.store(true, std::memory_order_release);
        }
    }
    // The coefficients count in samples, so they hold for one sample rate. An attack of 0.1 s
    // spans 4800 samples at 48000 Hz but 9600 at 96000 Hz.
    VolumeAttackCoef = Pole(VolumeAttack.GetAppliedValue(), rate);
    VolumeReleaseCoef = Pole(VolumeRelease.GetAppliedValue(), rate);
    FilterAttackCoef = Pole(FilterAttack.GetAppliedValue(), rate);
    FilterReleaseCoef = Pole(FilterRelease.GetAppliedValue(), rate);
}

// Serves both saving and loading; the storer tells which. The base goes first, so that on a load
// the parameters, the sequence length among them, are known before the sequences are read.
int32_t RGatestepPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    RXmlElement* element = storer.element;
    const bool loading = storer.IsLoading();

    // StoreKey works on a plain bool, so the atomic is copied out and written back. When saving,
    // this puts back the same value.
    bool noteOff = EnableNoteOff.load(std::memory_order_relaxed);
    StoreKey<bool>(storer, "EnableNoteOff", noteOff, false);
    EnableNoteOff.store(noteOff, std::memory_order_relaxed);

    // A preset carries no panel state: loading one keeps what the editor shows.
    RXmlElement* root = element->GetRoot();
    const bool preset = root && (root->GetFlags() & RXmlElement::kFlagPartialStore) != 0;
    // The key is passed over in one case: loading from an element whose root is marked as a
    // partial store.
    if (!loading || !preset)
    {
        bool collapsed = SequencesCollapsed.load(std::memory_order_relaxed);
        StoreKey<bool>(storer, "SequencesCollapsed", collapsed, false);
        SequencesCollapsed.store(collapsed, std::memory_order_relaxed);
    }

    // Placed between the loaded parameters and the sequences, so the sequences are read with the x
    // range of the new length and not with that of the state being replaced.
    if (loading)
        UpdateSequenceLayout();

    for (int32_t k = 0; k < kKindCount; ++k)
        for (int32_t i = 0; i < kSequencesPerKind; ++i)
        {
            // A sequence and its name share one sub item. Volume sequence 5 (k = 1, i = 4) has the
            // suffix "15", which gives the item "SEQ15" with the attribute "Name15".
            const RString suffix = SequenceSuffix(k, i);
            RString subName("SEQ");
            subName += suffix;
            RXmlElement* sub = element->GetOrAddSubItem(subName);
            Sequences[k][i].Store(storer.With(sub), true);
            RString nameKey("Name");
            nameKey += suffix;
            // The present name serves as the fallback, so an element without a name leaves it
            // unchanged.
            if (loading)
                SequenceNames[k][i] = sub->GetAttributeText(nameKey, SequenceNames[k][i]);
            else
            {
                RVariant text;
                text.SetString(SequenceNames[k][i]);
                sub->SetAttribute(nameKey, text);
            }
        }
    // The loaded sequences may have more points than the caches have room for, so the room is made
    // before the reset is requested.
    if (loading)
    {
        ReserveSequenceCaches();
        SetResetPending();
        GUIRefreshPending.store(true, std::memory_order_release);
    }
    return result;
}

void RGatestepPlugin::OnSequenceChanged(const REnvelopeChange&)
{
    // An edit may have added points: the room is made here, before the next block builds.
    {
        RLockGuard guard(GetParameterLock());
        ReserveSequenceCaches();
    }
    // Requested after the room is made: a reset that ran earlier could meet a cache too small for
    // the added points.
    SetResetPending();
}

// Sizes the cache of each kind for its largest sequence, not for the selected one, because a note
// can switch to another sequence without a chance to reserve again. With sequences of 2, 9 and 5
// points the room is for 9. ProcessReset builds into the same caches, so callers have to keep it
// out meanwhile, as OnSequenceChanged does with the parameter lock.
void RGatestepPlugin::ReserveSequenceCaches()
{
    for (int32_t k = 0; k < kKindCount; ++k) {
        int32_t largest = 0;
        for (const REnvelope& sequence : Sequences[k])
            largest = std::max(largest, sequence.GetPointCount());
        SegmentCaches[k].Reserve(largest);
    }
}

void RGatestepPlugin::ProcessUpdate()
{
    RunGuarded("RGatestepPlugin::ProcessUpdate", [&] {
        RAudioPlugin::ProcessUpdate();
        // The exchange reads and clears the flag in one step. Several requests since the last call
        // become one refresh, and a request that arrives during the refresh stays set for the next
        // call.
        if (GUIRefreshPending.exchange(false, std::memory_order_acq_rel))
        {
            ++EditorRefreshCount;
            RefreshSequenceEditor();
        }
    });
}

void RGatestepPlugin::SetupGUI()
{
    RAudioPlugin::SetupGUI();
    // Fills the new editor at once instead of waiting for a pending refresh, which may not have
    // been requested.
    RefreshSequenceEditor();
}

// Reports whether the recorded audio has died away. The recording can still be played through a
// time offset, so silent input alone doesn't make the state silent. Samples with a magnitude below
// 1e-8 count as silence.
bool RGatestepPlugin::IsStateSilent()
{
    // The smaller of the two counts is used, so a channel without a record buffer isn't accessed.
    const int32_t channels = std::min(channelCount, static_cast<int32_t>(RecordBuffers.size()));
    for (int32_t c = 0; c < channels; ++c)
    {
        const RDelayBuffer& buffer = *RecordBuffers[static_cast<size_t>(c)];
        // A buffer without storage holds no sound and doesn't stand in the way of silence. Without
        // any buffers the result is true.
        if (!buffer.storage || buffer.size <= 0)
            continue;
        // This test finds positive samples and can end the check early. Negative ones need the
        // slower loop below.
        if (AnyAtOrAbove(buffer.storage, buffer.size, 1e-8f))
            return false;
        // A recording of negative samples only is not silent either.
        for (int32_t i = 0; i < buffer.size; ++i)
            if (buffer.storage[i] <= -1e-8f)
                return false;
    }
    return true;
}

// ---- Selection

void RGatestepPlugin::ProcessNote(RMIDINoteEvent& note)
{
    // The notes run through the kinds one after another: the quotient is the kind and the
    // remainder the index. If a kind has 36 sequences, note 40 is kind 1 (volume), index 4.
    const int32_t n = note.note;
    // By MIDI convention a note-on with zero velocity is a release, so it counts as off here.
    const bool on = note.kind == RMIDINoteEvent::kNoteOn && note.velocity > 0.0;
    const bool off = note.kind == RMIDINoteEvent::kNoteOff ||
                     (note.kind == RMIDINoteEvent::kNoteOn && !(note.velocity > 0.0));
    if (on)
    {
        if (n >= 0 && n < kNoteCount)
            TriggerSequence(n / kSequencesPerKind, n % kSequencesPerKind);
        // A note-on ends here even when its number is outside the range; it isn't passed on to the
        // base.
        return;
    }
    // With EnableNoteOff set, a release returns the kind to its first sequence, whichever one the
    // note had started. Without it, the release goes to the base like other messages.
    if (off && EnableNoteOff.load(std::memory_order_relaxed))
    {
        if (n >= 0 && n < kNoteCount)
            SelectSequence(n / kSequencesPerKind, 0);
        return;
    }
    RAudioPlugin::ProcessNote(note);
}

// Moves one selector from code. The index is limited to the selector's own range, and the value is
// written just when it differs. SetChanged and Refresh run even for the same index, so triggering
// the current sequence again is still reported.
void RGatestepPlugin::SetSelector(int32_t kind, int32_t index)
{
    RIndexParameter& selector = *Selectors[kind];
    RIntValue& value = selector.GetValue();
    const int32_t clamped = std::clamp(index, value.minimum, value.maximum);
    value.SetChanged();
    if (value.GetValue() != clamped)
        value.SetValue(clamped);
    selector.Refresh(true, false, true);
}

// Selects at once, whatever the triggering mode, and doesn't write Position itself. The caller
// must hold the parameter lock.
void RGatestepPlugin::SelectSequenceLocked(int32_t kind, int32_t index)
{
    const bool linked = LinkSequences.GetState();
    for (int32_t k = 0; k < kKindCount; ++k)
        if (linked || k == kind)
        {
            // Drops a trigger still waiting for its moment; otherwise it could later replace the
            // selection made here.
            PendingIndex[k].store(-1, std::memory_order_relaxed);
            SetSelector(k, index);
        }
    SetResetPending();
    GUIRefreshPending.store(true, std::memory_order_release);
}

// Starts a sequence according to the triggering mode; the caller must hold the parameter lock.
// With linking on, the same index goes to all three kinds.
void RGatestepPlugin::TriggerSequenceLocked(int32_t kind, int32_t index)
{
    const bool linked = LinkSequences.GetState();
    const int32_t mode = Triggering.GetIndex();
    // The "Next bar" modes just note the index. The selectors stay as they are, so there is
    // nothing to reset or redraw yet.
    if (mode == 2 || mode == 3)
    {
        for (int32_t k = 0; k < kKindCount; ++k)
            if (linked || k == kind)
                PendingIndex[k].store(index, std::memory_order_relaxed);
        return;
    }
    const double length = EffectiveLength.load(std::memory_order_relaxed);
    // Tells whether the position is more than 0.1 short of the end. With a length of 8, position 5
    // is (7.9 > 5) while 7.95 is not. Near the end the index is also left pending and the position
    // isn't rewound below; earlier on, an older pending index is cleared.
    const bool beforeEnd = length - 0.1 > Position.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < kKindCount; ++k)
        if (linked || k == kind)
            PendingIndex[k].store(beforeEnd ? -1 : index, std::memory_order_relaxed);
    // At a tempo of 30 the position belongs to the host and must not be moved. Otherwise the
    // sequence starts again from 0.
    if (beforeEnd && std::fabs(Tempo.GetAppliedValue() - 30.0) >= 1e-10)
        Position.store(0.0, std::memory_order_relaxed);
    for (int32_t k = 0; k < kKindCount; ++k)
        if (linked || k == kind)
            SetSelector(k, index);
    SetResetPending();
    // The editor refreshes from its own thread (ProcessUpdate).
    GUIRefreshPending.store(true, std::memory_order_release);
}

void RGatestepPlugin::TriggerSequence(int32_t kind, int32_t index)
{
    // The kind is used as an array index on both paths below, so it is checked before the lock is
    // tried.
    if (kind < 0 || kind >= kKindCount)
        return;
    // The block path already holds the parameter lock (it is re-entrant), so a note inside a
    // block takes it at once. Anywhere else a busy lock parks the note for the next block.
    RCriticalSection& lock = GetParameterLock();
    // Lock(false) doesn't wait, so a thread delivering notes isn't held up by a load or an edit.
    if (!lock.Lock(false))
    {
        // There is one slot per kind: if several notes arrive while the lock is busy, the last one
        // wins.
        ParkedSelection[kind].store(index, std::memory_order_release);
        return;
    }
    TriggerSequenceLocked(kind, index);
    lock.Unlock();
}

// The counterpart of TriggerSequence for a plain selection. It shares the same parking slot, so a
// later trigger replaces a parked selection and the other way round.
void RGatestepPlugin::SelectSequence(int32_t kind, int32_t index)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    RCriticalSection& lock = GetParameterLock();
    if (!lock.Lock(false))
    {
        // Parked as a plain selection: the high bit tells it from a parked trigger.
        ParkedSelection[kind].store(index | 0x40000000, std::memory_order_release);
        return;
    }
    SelectSequenceLocked(kind, index);
    lock.Unlock();
}

// Carries out what was parked while the lock was busy. It calls the _Locked functions directly, so
// the parameter lock must be held. Kinds are handled in order, which matters with linking on: if
// time 3 and filter 7 are parked, every kind ends up with 7.
void RGatestepPlugin::ApplyParkedSelections()
{
    for (int32_t k = 0; k < kKindCount; ++k)
    {
        // Taking and clearing in one step means that a note parked at this moment is either
        // handled now or kept for the next call.
        const int32_t parked = ParkedSelection[k].exchange(-1, std::memory_order_acq_rel);
        if (parked < 0)
            continue;
        // The mark is bit 30, below the sign bit, so a marked value is still positive and passes
        // the test above. 0x40000005 is a plain selection of index 5, while 5 is a trigger of it.
        if (parked & 0x40000000)
            SelectSequenceLocked(k, parked & ~0x40000000);
        else
            TriggerSequenceLocked(k, parked);
    }
}

void RGatestepPlugin::OnSequenceSelectionChanged(const RParameterEvent&)
{
    // Synced to the host the position follows the song position; otherwise a new selection
    // starts from its beginning.
    if (std::fabs(Tempo.GetAppliedValue() - 30.0) >= 1e-10)
        Position.store(0.0, std::memory_order_relaxed);
}

// ---- Sequence sets

bool RGatestepSequenceSetTarget::AskNewPresetName(RXmlElement& element, RString& name, bool skipNameQuery)
{
    // Once the base has declined, nothing is written to the element.
    if (!RPresetable::AskNewPresetName(element, name, skipNameQuery))
        return false;
    RGatestepPlugin& owner = *Owner;
    // Held across the whole loop, so the set isn't mixed from sequences before and after an edit.
    RLockGuard guard(owner.GetParameterLock());
    const int32_t kind = owner.EditedKind.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < RGatestepPlugin::kSequencesPerKind; ++i)
    {
        // Unlike the plugin state, a set numbers its items from 0 and leaves out the kind: "SEQ0"
        // with "Name0". It can therefore be read back into another row. StoreLock has to build the
        // same keys.
        RString subName("SEQ");
        subName += RString::FromInteger(i);
        RXmlElement* sub = element.GetOrAddSubItem(subName);
        owner.Sequences[kind][i].Store(RStorer{1, sub}, false);
        RString nameKey("Name");
        nameKey += RString::FromInteger(i);
        RVariant text;
        text.SetString(owner.SequenceNames[kind][i]);
        sub->SetAttribute(nameKey, text);
    }
    return true;
}

// Loads a set into the row of the edited kind. The order is: take the locks, hold back the
// exchange with the host, mark the load on the parameter locks, read, reserve the caches, then
// undo the marks. The result tells whether reading ran to its end.
bool RGatestepSequenceSetTarget::StoreLock(RXmlElement& element)
{
    RGatestepPlugin& owner = *Owner;
    RAudioPlugin* root = owner.GetRootPlugin();
    bool completed = false;
    {
        // The same locks, in the same order, as a whole-state load.
        RAudioPlugin* lockOwner = owner.sharedLocks ? root : &owner;
        const RTreeSetupLocks structure(*lockOwner);
        RLockGuard list(lockOwner->GetHostListLock());
        const RStateTransferMark mark(owner);
        owner.RaiseHostExchangeSuppression();
        // The second entry is null when the plugin is its own root, so that one lock doesn't get
        // BeginLoad twice. The null test in the loops also covers a paramLock that isn't there.
        RParameterLock* const locks[2] = {owner.paramLock.get(), root != &owner ? root->paramLock.get() : nullptr};
        for (RParameterLock* lock : locks)
            if (lock)
                lock->BeginLoad();
        owner.SetResetPending();
        // Read once, so the whole set goes into one row even if the editor switches kind during
        // the load.
        const int32_t kind = owner.EditedKind.load(std::memory_order_relaxed);
        // The guard keeps an exception from leaving this block. EndLoad and
        // LowerHostExchangeSuppression below must run after a failed read too, to balance the
        // calls above.
        completed = RunGuarded("StoreLock", [&] {
            for (int32_t i = 0; i < RGatestepPlugin::kSequencesPerKind; ++i)
            {
                RString subName("SEQ");
                subName += RString::FromInteger(i);
                RXmlElement* sub = element.GetOrAddSubItem(subName);
                owner.Sequences[kind][i].Store(RStorer{0, sub}, true);
                RString nameKey("Name");
                nameKey += RString::FromInteger(i);
                owner.SequenceNames[kind][i] = sub->GetAttributeText(nameKey, owner.SequenceNames[kind][i]);
            }
        });
        // Needed after a failed read as well, because some sequences may already have been
        // replaced by larger ones.
        owner.ReserveSequenceCaches();
        for (RParameterLock* lock : locks)
            if (lock)
                lock->EndLoad();
        owner.LowerHostExchangeSuppression();
    }
    owner.GUIRefreshPending.store(true, std::memory_order_release);
    // A set doesn't carry a sequence length, so the loaded sequences are fitted to the present
    // one. This runs after the block above has released its locks, and it takes the parameter lock
    // itself.
    owner.UpdateSequenceLayout();
    return completed;
}

// ---- The edited sequence as a preset target

REnvelope* RGatestepSequenceHolder::GetEnvelope()
{
    // Kind and index are looked up at the time of the call, so a preset goes to the sequence being
    // edited now. The clamps keep both within the arrays.
    const int32_t kind = std::clamp(Owner->EditedKind.load(std::memory_order_relaxed), 0, 2);
    const int32_t index =
        std::clamp(Owner->GetSelector(kind).GetValue().GetValue(), 0, RGatestepPlugin::kSequencesPerKind - 1);
    return &Owner->GetSequence(kind, index);
}

RLock* RGatestepSequenceHolder::GetLock()
{
    return Owner->EditorLayer.GetLock();
}

void RGatestepSequenceHolder::OnEnvelopeLoaded()
{
    {
        // A loaded preset may have more points than the sequence it replaces. As after an edit,
        // the room is made under the lock first and the reset is requested after it.
        RLockGuard guard(Owner->GetParameterLock());
        Owner->ReserveSequenceCaches();
    }
    Owner->SetResetPending();
}

// ---- Value hints

void FormatTimeSequenceHint(RString& text, double x, double y)
{
    // In a time sequence y is itself a position, so both numbers are shown as they are.
    RFormatter f(RTextRef("Position : {0.2}\nOutput position : {1.2}"));
    f.AddDouble(x).AddDouble(y);
    text = f.GetText();
}

void FormatVolumeSequenceHint(RString& text, double x, double y)
{
    RFormatter f(RTextRef("Position : {0.2}\nOutput : {1.2}"));
    // The curve's height is squared to get the level: y = 0.5 shows the decibels of 0.25, and y =
    // 1 those of 1.
    f.AddDouble(x).AddString(FormatDecibels(y * y));
    text = f.GetText();
}

void FormatFilterSequenceHint(RString& text, double x, double y)
{
    RFormatter f(RTextRef("Position : {0.2}\nAmount : {1.2}%"));
    // The amount is kept from 0 to 1 and shown in percent: 0.35 reads 35.
    f.AddDouble(x).AddDouble(y * 100.0);
    text = f.GetText();
}
