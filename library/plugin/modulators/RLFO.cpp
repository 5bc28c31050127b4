/*
 * Builds the plug-in's modulators and resets, stores and removes them. A modulator sets its
 * parameters to ranges and defaults in CreateParameters, which both the constructor and a later
 * reset run, while its envelope group waits until the plug-in has assigned the version tag.
 * Parameter events only raise atomic flags or refresh the plug-in's active flag, except that
 * switching a modulator off can write saved values back to its link targets. The plug-in owns the
 * modulators through `lfos`; its other lists hold plain pointers, which a modulator removes in its
 * destructor. Link changes are followed by UpdateModulatorsActive, so the shared
 * `modulatorsActive` flag stays current.
 */
#include "plugin/modulators/RLFO.h"

#include <algorithm>
#include <cmath>

#include "plugin/RSubPluginSlot.h"

namespace {

// Passed as the third text of Setup by the helpers below, in the position where the pitch
// detection mode gives a text of its own.
const RString kOwnStore = RString::Literal("~");

// A template because the parameter classes differ while the value of each binds to RDoubleValue.
// The range goes in before the default and both before Setup, so Setup finds a complete value.
// Callers must pass a default inside the range, as nothing here checks it.
template <class Parameter>
void SetupReal(Parameter& parameter, double minimum, double maximum, double defaultValue, const char16_t* name,
               const char16_t* help)
{
    RDoubleValue& v = parameter.GetValue();
    v.SetRange(minimum, maximum);
    v.SetDefault(defaultValue);
    parameter.Setup(nullptr, RString(name), kOwnStore, RString(help));
}

void SetupSwitch(RSwitchParameter& parameter, const char16_t* name, const char16_t* help)
{
    parameter.Setup(nullptr, RString(name), kOwnStore, RString(help), false, 0, false);
}

// The text format is written into the value first, so it is in place by the time SetupReal runs
// Setup.
void SetupDecibels(RRealParameterPlain& parameter, double minimum, double maximum, double defaultValue,
                   const char16_t* name, const char16_t* help)
{
    parameter.GetValue().format = RString(u"{+0.2} dB");
    SetupReal(parameter, minimum, maximum, defaultValue, name, help);
}

// Shared by the follower, envelope and random sections, so a new default here moves all three.
// With the defaults the window runs from 0.75 to 0.75 + 0.5 = 1.25, which wraps to 0.25: a sine
// goes from -1 to +1 over exactly that span. The interval may reach 2.0, two full periods of the
// shape.
void SetupPhase(RRealParameterPhase& phase, RRealParameterPhase& interval)
{
    SetupReal(phase, 0.0, 1.0, 0.75, u"Phase",
              u"<name>Phase</name> defines the offset from zero of the signal curve. The default 75% is where "
              u"common shapes such as sine or triangle are minimal; from there the value rises to its maximum at "
              u"25%.");
    SetupReal(interval, 0.0, 2.0, 0.5, u"Interval size",
              u"<name>Interval</name> defines the size of the interval from the oscillator shape in addition to "
              u"<control>Phase</control>. The phase is where the window on the shape starts and the interval its "
              u"size; the default 50% is the span over which a sine rises from minimum to maximum.");
}

// Shared by the follower and envelope detectors. The two default frequencies equal the limits, 20
// and 20000, so a fresh or reset modulator starts with the bandpass disabled. The default Q is
// 1/sqrt(2). The short names are set after Setup has given the long ones.
void SetupBandpass(RRealParameterFrequencyOff& minimum, RRealParameterFrequencyOffAtMax& maximum,
                   RRealParameterPlain& q)
{
    SetupReal(minimum, 20.0, 20000.0, 20.0, u"Bandpass min",
              u"<name>Minimum</name> defines the high-pass filter cut-off frequency. The bandpass is disabled if "
              u"both frequencies are set to their limits, thus from 20Hz to 20kHz.");
    minimum.SetShortName(RString(u"Min"));
    SetupReal(maximum, 20.0, 20000.0, 20000.0, u"Bandpass max",
              u"<name>Maximum</name> defines the low-pass filter cut-off frequency.The bandpass is disabled if "
              u"both frequencies are set to their limits, thus from 20Hz to 20kHz.");
    maximum.SetShortName(RString(u"Max"));
    SetupReal(q, 0.05, 10.0, 0.7071067811865476, u"Bandpass Q",
              u"<name>Q</name> defines the bandwidth for the high-pass and low-pass filters.");
    q.SetShortName(RString(u"Q"));
}

void SetupLogFrequency(RRealParameterLogFrequency& parameter, double hertz, const char16_t* name,
                       const char16_t* help)
{
    SetupReal(parameter, std::log10(20.0), std::log10(20000.0), std::log10(hertz), name, help);
}

// The position in this table is the choice's value, and its length is passed as a literal 3 to
// SetChoices, so a new entry needs that count changed too.
const char* const kPitchDetectionModes[] = {"Robust", "Spectrum", "Loudest frequency"};

}  // namespace

// Puts the modulator into its default state and then connects the event handlers. Because the
// connections come last, setting the first defaults runs none of them; on a later reset they are
// already connected. The plug-in enters the modulator in its lists afterwards, in
// CreateModulators.
RAudioPlugin::RLFO::RLFO(RAudioPlugin* plugin) : RParameterLinkList(plugin)
{
    // Read before CreateParameters, which uses it to decide whether the parameters that need an
    // input signal are set up. A null plug-in counts as having no input.
    hasAudioInput = plugin && plugin->GetInputBusCount() != 0;
    generator.Owner = this;
    // The flag is added before tempoSync creates its parameters, so it is already there when they
    // are made.
    tempoSync.flags |= RTempoSync::kCount;
    CreateParameters();
    tempoSync.CreateParameters(nullptr);
    tempoSync.UpdateNoteLength();

    enabledParameter.ValueChangedEvent.Connect(this, &RLFO::OnEnabledChanged);
    // The casts to the common base give the list a single element type, which the loop needs
    // because the members are of different parameter classes. All five feed one handler and so one
    // flag.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&followerAttack), static_cast<RRealParameter*>(&followerRelease),
                              static_cast<RRealParameter*>(&followerHold), static_cast<RRealParameter*>(&followerRMSLength),
                              static_cast<RRealParameter*>(&followerDelay)})
        p->ValueChangedEvent.Connect(this, &RLFO::OnFollowerDetectorChanged);
    for (RRealParameter* p : {static_cast<RRealParameter*>(&detectorAttack), static_cast<RRealParameter*>(&detectorRelease),
                              static_cast<RRealParameter*>(&detectorHold), static_cast<RRealParameter*>(&envelopeRMSLength)})
        p->ValueChangedEvent.Connect(this, &RLFO::OnEnvelopeDetectorChanged);
    // Hold, RMS length and delay are connected to a second event as well, so OnDetectorRoomNeeded
    // hears of a pending change to them. Attack and release are left out.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&followerHold), static_cast<RRealParameter*>(&followerRMSLength),
                              static_cast<RRealParameter*>(&followerDelay), static_cast<RRealParameter*>(&detectorHold),
                              static_cast<RRealParameter*>(&envelopeRMSLength)})
        p->PendingChangeEvent.Connect(this, &RLFO::OnDetectorRoomNeeded);
}

// Takes this object out of the plug-in's lists of plain pointers, which would otherwise keep
// pointing at freed memory. The plug-in and those lists must therefore still exist when a
// modulator is destroyed.
RAudioPlugin::RLFO::~RLFO()
{
    if (!owner)
        return;
    // Walks backwards because RemoveAt moves the later entries down: going forwards, the entry
    // after a removed one would be skipped.
    for (int32_t i = owner->modulators.GetCount() - 1; i >= 0; --i)
        if (owner->modulators[i] == this)
            owner->modulators.RemoveAt(i);
    RPointerArray<RHostParameterSource>& sources = owner->secondParameterSources;
    for (int32_t i = sources.GetCount() - 1; i >= 0; --i)
        if (sources[i] == this)
            sources.RemoveAt(i);
    owner->RemoveMIDIReceiver(this);
}

// Returns the modulator to its defaults, links included. Run by the constructor and by
// ResetModulator, so whatever is set here must be fit to be set twice. The generator, the tempo
// sync, the index and the version tag are not touched and survive a reset.
void RAudioPlugin::RLFO::CreateParameters()
{
    // The links go first and the atomic count follows, so the count is brought to zero together
    // with the list.
    ClearLinksLocked();
    linkCount.store(0, std::memory_order_relaxed);

    SetupSwitch(enabledParameter, u"Enabled", u"");
    // Matches a switch that is off, so the first switching on is seen by OnEnabledChanged as a
    // real change.
    lastEnabled = false;
    restoreWhenDisabled = false;
    phaseSyncGroup.store(0, std::memory_order_relaxed);

    SetupReal(frequency, 0.001, 100.0, 1.0, u"Frequency", u"<name>Frequency</name> defines the modulation speed.");
    phase = 1.0;
    followerValue = 0.0;
    envelopeValue = 0.0;

    SetupSwitch(sideChain, u"Side-chain",
                u"<name>Side-chain input</name> makes the modulator analyze the side-chain input instead of the "
                u"regular input.");
    feedbackChannel.store(0, std::memory_order_relaxed);

    SetupSwitch(midiReset, u"MIDI reset parameter", u"");
    // Removes only the public flag, which marks a parameter as automatable, and keeps the other
    // bits. It follows Setup so that Setup cannot put the flag back.
    midiReset.ParameterFlagsA &= ~RParameterFlags::kPublic;
    lastMIDIReset = false;
    mode.store(kShape, std::memory_order_relaxed);
    transientMode = 0;

    // Everything in this block analyses an input signal. Without an input bus these parameters are
    // never set up and stay as constructed, so code that uses them has to check `hasAudioInput`
    // first.
    if (hasAudioInput)
    {
        SetupReal(followerLFOModulation, 0.0, 1.0, 0.0, u"LFO modulation",
                  u"<name>LFO modulation</name> defines the amount of LFO modulation to be applied in addition to "
                  u"the follower. At 0% only the follower acts, at 100% the modulator behaves as in normal mode; "
                  u"switch to normal mode for a moment to edit the LFO settings.");
        SetupDecibels(levelMin, -120.0, 0.0, -50.0, u"Level min",
                      u"<name>Level min</name> defines the minimum input level that is transformed into a "
                      u"modulator value of 0%. With -50 dB ... -20 dB, levels at or below -50 dB give 0% and levels "
                      u"at or above -20 dB give 100%.");
        SetupDecibels(levelMax, -120.0, 0.0, 0.0, u"Level max",
                      u"<name>Level max</name> defines the maximum input level that is transformed into a "
                      u"modulator value of 100%. With -50 dB ... -20 dB, levels at or below -50 dB give 0% and "
                      u"levels at or above -20 dB give 100%.");
        SetupReal(followerAttack, 0.0, 1.0, 0.01, u"Attack",
                  u"<name>Attack</name> defines how quickly the detector follows a rising level.");
        SetupReal(followerRelease, 0.0, 10.0, 0.1, u"Release",
                  u"<name>Release</name> defines how quickly the detector follows a falling level.");
        SetupReal(followerHold, 0.0, 10.0, 0.0, u"Hold",
                  u"<name>Hold</name> defines how long the detector holds a peak before it releases.");
        SetupReal(followerRMSLength, 0.0, 1.0, 0.01, u"RMS length",
                  u"<name>RMS length</name> defines the window over which the detector averages the level.");
        SetupReal(followerDelay, 0.0, 10.0, 0.0, u"Delay",
                  u"<name>Delay</name> defines how much the follower output should be delayed. It is a powerful "
                  u"way to keep attacks intact for example.");
        SetupPhase(followerPhase, followerIntervalSize);
        SetupReal(followerThreshold, 0.0, 1.0, 0.025, u"Threshold",
                  u"<name>Maximize</name> enables threshold-based maximization. Normally the input drives the "
                  u"follower; in this mode each input sample counts as 0 or 1 depending on whether it lies below or "
                  u"above the threshold, which gives very fast, sharp transitions.");
        SetupBandpass(followerBandpassMin, followerBandpassMax, followerBandpassQ);
        SetupReal(pitchModulation, 0.0, 1.0, 0.0, u"Pitch modulation",
                  u"<name>Pitch modulation</name> lets you employ the pitch detector (configurable from the "
                  u"<reference>Pitch tab</reference>) in the detector.");
        SetupReal(transientModulation, 0.0, 1.0, 0.0, u"Transient modulation",
                  u"<name>Transient modulation</name> lets you detect transients and blend that detection with the "
                  u"control signal.");
        maximize = false;
        followerMode = 2;
        followerReleaseTimeMode = 0;
        followerProject = false;
    }

    SetupReal(envelopeLFOModulation, 0.0, 1.0, 0.0, u"LFO modulation",
              u"<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the "
              u"envelope.");
    triggerSource = 0;
    actionOn = 0;
    actionOff = 4;
    SetupSwitch(triggerParameter, u"Trigger",
                u"<name>Trigger</name> button servers for manual triggering. It can be associated to other "
                u"modulators as well for example, so it enables you to trigger the envelope pretty much any way.");
    lastTrigger = false;
    // The settings are written directly and then copied whole to the active ones, so both copies
    // agree and the new values count at once rather than staying pending.
    envelope.Settings.Attack = 0.02;
    envelope.Settings.Release = 0.2;
    envelope.Settings.Sustain = 1.0;
    envelope.ActiveSettings = envelope.Settings;
    envelope.ImmediateRelease = false;
    if (hasAudioInput)
    {
        // Replaces the 0 assigned above: a modulator with an audio input starts with trigger
        // source 1, one without keeps 0.
        triggerSource = 1;
        // The defaults leave a gap of 20 dB between starting and releasing. A level rising to -35
        // dB passes -40 and starts the envelope, a drop to -50 dB keeps it in sustain, and only a
        // fall below -60 dB releases it. The gap keeps a level hovering around one threshold from
        // retriggering.
        SetupDecibels(thresholdOn, -80.0, 0.0, -40.0, u"Threshold on",
                      u"<name>Threshold On</name> defines the note-on level. The envelope starts when the input "
                      u"level rises above it and stays in sustain until the level falls below <reference>Threshold "
                      u"Off</reference>, which starts the release.");
        SetupDecibels(thresholdOff, -80.0, 0.0, -60.0, u"Threshold off",
                      u"<name>Threshold Off</name> defines the note off level. Once the input level falls below it, "
                      u"the release starts; the envelope starts again when the level rises above <reference>"
                      u"Threshold On</reference>.");
        SetupReal(detectorAttack, 0.0, 1.0, 0.01, u"Detector Attack",
                  u"<name>Attack</name> defines how quickly the detector follows a rising level.");
        detectorAttack.SetShortName(RString(u"Attack"));
        SetupReal(detectorRelease, 0.0, 10.0, 0.01, u"Detector Release",
                  u"<name>Release</name> defines how quickly the detector follows a falling level.");
        detectorRelease.SetShortName(RString(u"Release"));
        SetupReal(detectorHold, 0.0, 10.0, 0.02, u"Detector Hold",
                  u"<name>Hold</name> defines how long the detector holds a peak before it releases.");
        SetupReal(envelopeRMSLength, 0.0, 1.0, 0.02, u"RMS length",
                  u"<name>RMS length</name> defines the window length used for smoothing the input. Without it "
                  u"single peaks would make note-ons and short gaps note-offs; a longer window smooths and delays "
                  u"more.");
        SetupBandpass(envelopeBandpassMin, envelopeBandpassMax, envelopeBandpassQ);
        envelopeReleaseTimeMode = 0;
    }
    envelopeProject = false;
    // Outside the input block, since the envelope can also be triggered by hand and needs its
    // window without an audio input too.
    SetupPhase(envelopePhase, envelopeIntervalSize);

    SetupReal(randomLFOModulation, 0.0, 1.0, 0.0, u"LFO modulation",
              u"<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the random "
              u"generator.");
    // The range is symmetric around 0, which is the song's tempo, so negative and positive values
    // lie on either side of it.
    SetupReal(randomSpeed, -10.0, 10.0, 0.0, u"Speed",
              u"<name>Speed</name> defines the speed of the random changes proportional to the current tempo. 0% "
              u"means that the speed is the same as your song's tempo.");
    SetupReal(randomSmoothness, 0.0, 1.0, 1.0, u"Smoothness",
              u"<name>Smoothness</name> defines the amount of smoothing of the randomizer curve in order to "
              u"minimize abrupt edges.");
    randomMode = 0;
    eachTargetDifferent = false;
    syncToLFO = false;
    randomProject = false;
    SetupPhase(randomPhase, randomIntervalSize);
    trueRandom = false;
    lastStep = 0;

    if (hasAudioInput)
    {
        SetupReal(pitchLFOModulation, 0.0, 1.0, 0.0, u"LFO modulation",
                  u"<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to the "
                  u"pitch detector.");
        pitchShift.Setup(nullptr);
        // The defaults of this pair span the whole 20 to 20000 Hz range, while the recognized pair
        // further down starts at 50 to 1000 Hz. They are separate limits: this one maps a pitch to
        // a modulation value, the other bounds what the detector accepts.
        SetupLogFrequency(minFrequency, 20.0, u"Min frequency",
                          u"<name>Min frequency</name> defines the frequency, which will cause the modulated "
                          u"parameters to have their minimum values.");
        SetupLogFrequency(maxFrequency, 20000.0, u"Max frequency",
                          u"<name>Max frequency</name> defines the frequency, which will cause the modulated "
                          u"parameters to have their maximum values.");
        SetupLogFrequency(minRecognizedFrequency, 50.0, u"Min recognized frequency",
                          u"<name>Min frequency</name> defines the minimum recognizable frequency.");
        minRecognizedFrequency.SetShortName(RString(u"Min recognized"));
        SetupLogFrequency(maxRecognizedFrequency, 1000.0, u"Max recognized frequency",
                          u"<name>Max frequency</name> defines the maximum recognizable frequency.");
        maxRecognizedFrequency.SetShortName(RString(u"Max recognized"));
        // The choices are filled in before Setup, so that the default index 0, "Robust", already
        // names an entry.
        pitchDetectionMode.GetValue().SetChoices(kPitchDetectionModes, 3);
        pitchDetectionMode.hostOrderKey = 160500;
        pitchDetectionMode.Setup(nullptr, RString(u"Pitch detection mode"), RString(u"PitchDetectionMode"),
                                 RString(u"<name>Pitch detection mode</name> controls the way the pitch is detected."),
                                 0);
        SetupReal(stabilization, 0.0, 1.0, 0.01, u"Stabilization",
                  u"<name>Stabilization</name> specifies how quickly can the pitch make bigger changes.");
        SetupReal(pitchSpeed, 0.0, 1.0, 0.75, u"Speed",
                  u"<name>Speed</name> specifies how quickly the pitch can change.");
        SetupReal(pitchThreshold, 0.0, 1.0, 0.1, u"Threshold",
                  u"<name>Threshold</name> controls the minimum input level for the pitch to change.");
        SetupReal(detectionAccuracy, 0.0, 1.0, 0.8, u"Detection accuracy",
                  u"<name>Accuracy</name> defines how quickly and accurately the detector will work at the expense "
                  u"of higher CPU usage.");
        // The range comes before Setup, so the default of 12 passed there falls inside 8 to 14.
        fftSize.GetValue().SetRange(8, 14);
        fftSize.Setup(nullptr, RString(u"FFT size"), kOwnStore,
                      RString(u"<name>FFT size</name> defines the resolution of the pitch detector (for 44/48kHz "
                              u"sampling rates, automatically converted when needed)."),
                      12);
        SetupReal(autoTuneSpeed, 0.0, 1.0, 0.5, u"Auto-tune speed",
                  u"<name>Speed</name> defines how quickly the plugin adjusts, when a note has been changed. Higher "
                  u"speed makes the results immediately in tune, but can cause less natural results.");
        SetupReal(autoTuneDepth, 0.0, 1.0, 0.5, u"Auto-tune depth",
                  u"<name>Depth</name> defines how accurate the output should be. With 100% depth the output of the "
                  u"detector shall be exactly in tune. With a lower depth the plugin tolerates more deviation.");
        autoTuneEnable = false;
    }
    // Cleared last, so a flag raised earlier, or by a handler while a reset was setting the values
    // above, does not outlive the call.
    followerSettingsChanged.store(false, std::memory_order_relaxed);
    envelopeSettingsChanged.store(false, std::memory_order_relaxed);
}

// Kept apart from CreateParameters because it copies `versionTag`, which CreateModulators assigns
// only after the constructor has returned. It binds the parameters to `envelope` once; a reset
// rewrites that envelope's settings and leaves the binding alone.
void RAudioPlugin::RLFO::CreateGroupParameters()
{
    envelopeParameters.flags = RADSRParameterSet::kFullSet;
    envelopeParameters.option = 0;
    envelopeParameters.tag = versionTag;
    envelopeParameters.Setup(nullptr, envelope);
}

// ---- Settings that arrive from outside

void RAudioPlugin::RLFO::SetMode(int32_t newMode)
{
    // An unknown mode becomes kShape instead of being clamped to the nearest one: both -1 and
    // kModeCount give kShape. The store comes first because DetectsPitch and DetectsLevel take no
    // argument and have to see the new mode.
    mode.store(newMode >= 0 && newMode < kModeCount ? newMode : kShape, std::memory_order_relaxed);
    // Off the audio thread (a load, the editor): a mode that detects pitch has its detector now.
    if (DetectsPitch())
        MakePitchDetector();
    if (DetectsLevel())
        MakeLevelDetector();
}

// Out-of-range groups are clamped, so -3 becomes 0. The upper limit is itself allowed, which makes
// the valid values 0 up to and including kPhaseSyncGroupCount.
void RAudioPlugin::RLFO::SetPhaseSyncGroup(int32_t group)
{
    phaseSyncGroup.store(std::clamp(group, 0, kPhaseSyncGroupCount), std::memory_order_relaxed);
}

// Clamped like the phase sync group, with 0 and kFeedbackChannelCount both valid.
void RAudioPlugin::RLFO::SetFeedbackChannel(int32_t channel)
{
    feedbackChannel.store(std::clamp(channel, 0, kFeedbackChannelCount), std::memory_order_relaxed);
}

// Sets the rate in hertz, limited to the parameter's own range of 0.001 to 100: 250 becomes 100
// and 0 becomes 0.001.
void RAudioPlugin::RLFO::SetFrequency(double hertz)
{
    RDoubleValue& v = frequency.GetValue();
    // The finite test comes before the clamp because std::clamp hands a NaN straight through. NaN
    // and both infinities give the stored default instead.
    v.SetValue(std::isfinite(hertz) ? std::clamp(hertz, v.minimum, v.maximum) : kStoredFrequencyDefault);
    // A loaded rate takes effect at once: no glide from the previous one.
    frequency.ApplyImmediately();
}

// ---- Events

void RAudioPlugin::RLFO::OnFollowerDetectorChanged(const RParameterEvent&)
{
    // Only a flag is raised, so the handler never waits and several changes in a row merge into
    // one. The release order lets a thread that reads the flag with acquire also see what was
    // written before it.
    followerSettingsChanged.store(true, std::memory_order_release);
}

void RAudioPlugin::RLFO::OnEnvelopeDetectorChanged(const RParameterEvent&)
{
    envelopeSettingsChanged.store(true, std::memory_order_release);
}

// Refreshes the plug-in's active flag and, with `restoreWhenDisabled` set, saves the targets'
// values when switched on and puts them back when switched off. A target at 0.3 on enabling that
// was modulated to 0.8 returns to 0.3.
void RAudioPlugin::RLFO::OnEnabledChanged(const RParameterEvent&)
{
    const bool now = enabledParameter.GetState();
    if (owner)
        owner->UpdateModulatorsActive();
    // An event that reports the same state again must stop here: a second "on" would overwrite the
    // saved values with ones already modulated.
    if (now == lastEnabled)
        return;
    lastEnabled = now;
    // Tested after `lastEnabled` is updated, so the state is tracked correctly even while
    // restoring is turned off.
    if (!restoreWhenDisabled)
        return;
    // Declared before the lock guard and so destroyed after it: the deferral ends only once the
    // link lock has been released.
    RStructureChangeDeferral deferral;
    RLockGuard guard(linkLock);
    for (RParameterLink* link : links)
    {
        if (now)
        {
            // Saved for disabled links as well, so a link enabled later still has a value to
            // return to. A link without a target saves 0.0.
            const RParameter* target = link->GetTarget();
            link->backupValue = target ? target->GetNormalizedValue() : 0.0;
        }
        else if (link->enabled && link->backupValue >= 0.0)
        {
            // Reached only for enabled links; a negative saved value counts as nothing to restore,
            // since normalized values start at 0.
            link->SetTargetValue(link->backupValue);
        }
    }
}

// The base class finishes its own work first, so the count copied into the atomic `linkCount` is
// that of the loaded list. The active flag is refreshed last.
void RAudioPlugin::RLFO::OnLinksLoaded()
{
    RParameterLinkList::OnLinksLoaded();
    linkCount.store(GetLinkCount(), std::memory_order_relaxed);
    if (owner)
        owner->UpdateModulatorsActive();
}

// ---- The plug-in's side

void RAudioPlugin::CreateModulators()
{
    // Makes a repeated call harmless: without it the modulators would be created and listed a
    // second time.
    if (modulatorsCreated)
        return;
    for (int32_t i = 0; i < modulatorCount; ++i)
    {
        auto lfo = std::make_unique<RLFO>(this);
        lfo->index = i;
        // Modulators from `modulatorLimit` upwards carry the late version tag. With a limit of 4
        // and a count of 8, indexes 0 to 3 get 0 and 4 to 7 get kLateVersion.
        lfo->versionTag = i >= modulatorLimit ? RLFO::kLateVersion : 0;
        // The lists receive plain pointers; ownership passes to `lfos` at the end of the loop
        // body. Moving the unique_ptr does not move the object, so these pointers stay valid.
        modulators.Append(lfo.get());
        secondParameterSources.Append(lfo.get());
        AddMIDIReceiver(lfo.get());
        // Must follow the assignment of `versionTag`, which it copies into the envelope
        // parameters.
        lfo->CreateGroupParameters();
        lfos.push_back(std::move(lfo));
    }
    modulatorsCreated = true;
    // Adds a second input bus for the side-chain and keeps the output count. It applies only with
    // exactly one input bus, at least one modulator and both switches set, so a plug-in without an
    // input or with several keeps its layout.
    if (GetInputBusCount() == 1 && !lfos.empty() && modulatorSideChainBus && hostingPlugin)
        SetBusCounts(2, GetOutputBusCount());
}

// Destroys the modulators from last to first, the reverse of their creation; clearing the vector
// in one go would not promise that order.
void RAudioPlugin::DestroyModulators()
{
    // Each modulator leaves the plug-in's lists as it goes.
    while (!lfos.empty())
        lfos.pop_back();
}

// Recomputes one flag over all modulators: it is true when at least one has targets and is
// enabled. It has to run after whatever changes either condition, as nothing else in this code
// writes the flag.
void RAudioPlugin::UpdateModulatorsActive()
{
    bool active = false;
    for (const std::unique_ptr<RLFO>& lfo : lfos)
    {
        // Never waits: an "Enabled" switched by another modulator's link runs this on the audio
        // thread.
        if (lfo->HasTargets() && lfo->enabledParameter.GetState())
            active = true;
    }
    modulatorsActive.store(active, std::memory_order_release);
}

// Gives null for a negative or too large index, which the callers below rely on to ignore
// modulators that do not exist. The plug-in keeps ownership of the result.
RAudioPlugin::RLFO* RAudioPlugin::GetModulator(int32_t k) const
{
    return k >= 0 && k < static_cast<int32_t>(lfos.size()) ? lfos[static_cast<size_t>(k)].get() : nullptr;
}

// Looks at the links' own enabled flags, not at the modulator's "Enabled" switch, so it can be
// true for a modulator that is off. The link lock is held for the whole walk, so this call may
// wait, unlike UpdateModulatorsActive.
bool RAudioPlugin::HasEnabledModulatorLink(int32_t k)
{
    RLFO* lfo = GetModulator(k);
    if (!lfo)
        return false;
    RLockGuard guard(lfo->GetLinkLock());
    for (int32_t i = 0; i < lfo->GetLinkCount(); ++i)
        if (lfo->GetLink(i)->enabled)
            return true;
    return false;
}

// Stores the settings without the links, which StoreModulatorLinks writes separately. An index
// without a modulator stores nothing.
void RAudioPlugin::StoreModulatorSettings(int32_t k, const RStorer& storer)
{
    if (RLFO* lfo = GetModulator(k))
        lfo->Store(storer);
}

void RAudioPlugin::StoreModulatorLinks(int32_t k, const RStorer& storer)
{
    if (RLFO* lfo = GetModulator(k))
        lfo->StoreLinks(storer);
}

// Resets the modulator in place: it keeps its index, its version tag and its entries in the
// plug-in's lists. CreateParameters drops its links, hence the refresh of the active flag
// afterwards.
void RAudioPlugin::ResetModulator(int32_t k)
{
    if (RLFO* lfo = GetModulator(k))
    {
        lfo->CreateParameters();
        UpdateModulatorsActive();
    }
}

// Removes the links of all modulators but leaves their settings alone. The active flag is
// recomputed once at the end rather than after each one.
void RAudioPlugin::ClearModulatorLinks()
{
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        lfo->ClearLinksLocked();
    UpdateModulatorsActive();
}

bool RAudioPlugin::RecreateModulatorParameters()
{
    bool changed = false;
    // The `|=` evaluates its right side each time, so every modulator creates its link parameters
    // even after an earlier one reported a change. A short-circuiting `||` with `changed` on the
    // left would skip the rest.
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        changed |= lfo->CreateLinkParameters();
    return changed;
}
