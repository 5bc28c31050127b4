// The block step of a modulator: phase, tempo sync, trigger, the shape read once per call, the
// mode's value and the write into every linked target. Audio thread: nothing here allocates or
// waits.

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "core/RRandom48.h"
#include "plugin/RSubPluginSlot.h"
#include "plugin/modulators/RLFO.h"

namespace {

constexpr int32_t kTableLength = RSignalGenerator::kTableLength;
// Where a single-shot cycle holds without SingleShotReset: the last table entry, 8191/8192.
constexpr double kSingleShotEnd = 0.9998779296875;

}  // namespace

bool RAudioPlugin::RLFO::IsRunning() const
{
    return enabledParameter.GetState() && !suspended && (!owner || owner->settings.modulatorsEnabled);
}

bool RAudioPlugin::RLFO::HasTargets() const
{
    // Links edited since the last block count from the next block on; while an edit holds the
    // lock the last count stands.
    auto& lock = const_cast<RCriticalSection&>(linkLock);
    if (lock.Lock(false))
    {
        linkCount.store(links.GetCount(), std::memory_order_relaxed);
        lock.Unlock();
    }
    return linkCount.load(std::memory_order_relaxed) > 0;
}

void RAudioPlugin::RLFO::Setup(RAudioPlugin& plugin)
{
    // The first block reads the shape at position 0.
    phase = 1.0;
    followerValue = 0.0;
    envelopeValue = 0.0;

    const double rate = plugin.internalSampleRate;
    // The level detector is made for an LFO that detects levels now; one switched to an audio
    // mode later makes it then (SetMode, or a block asking the user-interface thread for it).
    if (hasAudioInput && plugin.GetInputBusCount() != 0)
    {
        if (levelDetector)
            levelDetector->Setup(plugin);
        else if (DetectsLevel())
            levelDetector = std::make_unique<RLFOLevelDetector>(plugin);
        // One channel each: the graphs show the level, the output and the first input channel.
        followerGraph.Setup(&plugin.meterLock, 1, rate);
        envelopeGraph.Setup(&plugin.meterLock, 1, rate);
    }

    envelope.SampleRate = rate;
    envelopeVoice.ResetToIdle();
    audioGate = 0;
    heldNotes = 0;
    lastTrigger = triggerParameter.GetState();
    envelope.NeedsUpdate.store(false, std::memory_order_relaxed);
    envelope.Update();

    generator.PrepareSmoothingIfUsed();
    SetupPitch(rate);
    UpdateDetector(true);
    followerSettingsChanged.store(false, std::memory_order_relaxed);
    envelopeSettingsChanged.store(false, std::memory_order_relaxed);

    // Every step key starts at one draw, the held value at the next.
    randomClock = 0.0;
    uint32_t d = RRandom48::Next();
    if (d == 0xFFFFFFFFu)
        d = 0;
    for (uint64_t& key : stepKeys)
        key = d;
    const uint32_t held = RRandom48::Next();
    heldRandomValue = held == 0xFFFFFFFFu ? 0.0 : held / 4294967295.0;
}

void RAudioPlugin::RLFO::OnArpeggiatorRestart()
{
    if (arpReset)
        phase = RMIDITrigger::phase;
}

void RAudioPlugin::RLFO::ProcessNote(RMIDINoteEvent& note)
{
    if (!enabledParameter.GetState())
        return;
    RMIDITrigger::ProcessNote(note);
    const int32_t current = GetMode();
    if (current == kRandomizer)
        ProcessRandomizerNote(note);
    else if (current == kEnvelope)
        ProcessEnvelopeNote(note);
}

void RAudioPlugin::RLFO::Trigger()
{
    if (enabledParameter.GetState())
        phase = RMIDITrigger::phase;
}

double RAudioPlugin::RLFO::ReadShape()
{
    // A settings change re-renders before the read; a render that cannot have the generator's
    // lock now is tried again next call, and this one reads the table in place.
    if (generator.Changed.exchange(false, std::memory_order_acq_rel) && !generator.TryUpdate())
        generator.Changed.store(true, std::memory_order_release);

    double position;
    if (RMIDITrigger::enabled && singleShot)
    {
        const double end = singleShotReset ? 1.0 : kSingleShotEnd;
        position = phase < 0.0 ? 0.0 : (phase > end ? end : phase);
    }
    else
    {
        position = phase - std::floor(phase);
    }
    // Floored before the conversion, so no position can become a negative or huge index.
    const double x = position * kTableLength;
    const double whole = std::floor(x);
    const float f = static_cast<float>(x - whole);
    const int32_t i = static_cast<int32_t>(whole) & (kTableLength - 1);
    generator.HighlightPosition.store(position, std::memory_order_relaxed);
    const RSignalGenerator::RTableRead read(generator);
    const float* t = read.GetTable();
    return static_cast<double>(t[i] + f * (t[i + 1] - t[i]));
}

double RAudioPlugin::RLFO::ShapeAt(double position) const
{
    const double x = std::isfinite(position) ? position * kTableLength : 0.0;
    const double whole = std::floor(x);
    const double f = x - whole;
    // The index wraps through a 64-bit integer, so a far position stays inside the table.
    const int32_t i = static_cast<int32_t>(static_cast<int64_t>(std::fmod(whole, 1048576.0 * kTableLength)) &
                                           (kTableLength - 1));
    const RSignalGenerator::RTableRead read(const_cast<RSignalGenerator&>(generator));
    const float* t = read.GetTable();
    return t[i] + (static_cast<double>(t[i + 1]) - t[i]) * f;
}

double RAudioPlugin::RLFO::ShapeValue(double value, bool project, double phaseShift, double interval, double lfo,
                                      double lfoModulation) const
{
    const double shaped =
        project ? ShapeAt(phaseShift + value * interval) : std::clamp(2.0 * value - 1.0, -1.0, 1.0);
    return shaped + (lfo - shaped) * lfoModulation;
}

void RAudioPlugin::RLFO::Process(float** inputs, int32_t samples, int32_t channels)
{
    if (!owner)
        return;
    RAudioPlugin& plugin = *owner;
    const double rate = plugin.internalSampleRate;
    // The value itself, not a processing copy: an edit counts from the next sub-block whoever made it.
    const double hertz = frequency.GetParameterValue();
    // Below 1 Hz there is no clock: the phase holds rather than turning NaN.
    double increment = rate >= 1.0 && std::isfinite(hertz) ? hertz / rate : 0.0;
    // A phase that went bad (a host's song position, say) restarts the cycle.
    if (!std::isfinite(phase))
        phase = 0.0;

    tempoSync.UpdateNoteLength();

    const int32_t group = phaseSyncGroup.load(std::memory_order_relaxed);
    if (group >= 1 && group <= kPhaseSyncGroupCount && !tempoSync.IsEnabled())
        RAudioPlugin::SyncModulatorPhase(plugin.sharedState, group - 1, &phase, &increment, samples);

    if (RMIDITrigger::enabled)
    {
        // The song position does not move a triggered cycle: only its rate follows the tempo.
        double ignored = phase;
        tempoSync.GetSyncedPhase(plugin.transport, ignored, increment, rate);
        const bool reset = midiReset.GetState();
        if (reset && !lastMIDIReset)
            phase = RMIDITrigger::phase;
        lastMIDIReset = reset;
    }
    else
    {
        tempoSync.GetSyncedPhase(plugin.transport, phase, increment, rate);
    }

    const double lfo = ReadShape();

    int32_t current = mode.load(std::memory_order_relaxed);
    if ((current == kFollower || current == kPitch) && plugin.GetInputBusCount() == 0)
    {
        // Nothing to follow: the modulator stays a shape modulator for good.
        current = kShape;
        mode.store(kShape, std::memory_order_relaxed);
    }
    // The audio modes read the side chain when asked and the plug-in has one; the analysed
    // channels never exceed the plug-in's.
    int32_t analysed = samples;
    if (inputs && samples > 0 && sideChain.GetState() && plugin.GetInputBusCount() == 2)
        inputs += channels;
    if (!inputs)
        analysed = 0;
    channels = std::clamp(channels, 0, RAudioPlugin::kMaxChannels);
    // A feedback channel, when the plug-in offers them and one is named: what was stored in it
    // since the last block replaces the input, and is consumed.
    float* feedbackInputs[RAudioPlugin::kMaxChannels];
    if (samples > 0 && plugin.GetInputBusCount() != 0 && (current == kFollower || current == kEnvelope || current == kPitch))
    {
        if (RFeedbackChannel* record =
                feedbackChannels ? feedbackChannels->Find(feedbackChannel.load(std::memory_order_relaxed)) : nullptr)
        {
            analysed = std::min(record->storedSamples, record->capacity);
            if (analysed >= 1 && channels >= 1)
            {
                const int32_t stored = static_cast<int32_t>(record->buffers.size());
                for (int32_t c = 0; c < channels; ++c)
                    feedbackInputs[c] = record->buffers[static_cast<size_t>(std::min(c, stored - 1))];
                inputs = feedbackInputs;
            }
            else
            {
                analysed = 0;
            }
            record->storedSamples = 0;
            record->secondCounter = 0;
        }
    }

    useTargetValues = false;
    switch (current)
    {
    case kFollower:
        output = ProcessFollower(inputs, analysed, channels, lfo);
        break;
    case kEnvelope:
        output = ProcessEnvelope(inputs, analysed, channels, samples, lfo);
        break;
    case kRandomizer:
        output = ProcessRandomizer(lfo, samples, linkCount.load(std::memory_order_relaxed));
        useTargetValues = eachTargetDifferent;
        break;
    case kPitch:
        output = ProcessPitch(inputs, analysed, lfo);
        break;
    default:
        output = lfo;
        break;
    }

    if (std::isfinite(increment))
        phase += samples * increment;

    // An edit holding the links keeps every target at its last value for this sub-block. A
    // module switched by a target changes its host's structure once the lock is let go.
    RStructureChangeDeferral deferral;
    if (!linkLock.Lock(false))
        return;
    if (useTargetValues)
    {
        const RParameterLink* first = links.GetCount() > 0 ? links[0] : nullptr;
        for (int32_t k = 0; k < links.GetCount(); ++k)
            if (links[k]->enabled)
                links[k]->TransferBipolar(targetValues[k % kTargetValueCount], first);
    }
    else
    {
        TransferBipolar(output);
    }
    linkLock.Unlock();
}

void RAudioPlugin::RLFO::ProcessUpdate()
{
    RunGuarded("RAudioPlugin::RLFO::ProcessUpdate", [&] {
        if (!RSignalGenerator::ShowHighlightPosition.load(std::memory_order_relaxed))
            return;
        RGlobalLockGuard guard;
        if (generator.PositionEvent.GetSubscriberCount() > 0 && generator.PositionEvent.GetQueuedCount() == 0)
            generator.PositionEvent.PostPending(&GetGlobalEventSender(), RGeneratorEvent());
    });
}
