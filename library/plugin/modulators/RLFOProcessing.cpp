// The block step of a modulator: phase, tempo sync, trigger, the shape read once per call, the
// mode's value and the write into every linked target. Audio thread: nothing here allocates or
// waits.

#include <cmath>

#include "core/RExceptionGuard.h"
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

void RAudioPlugin::RLFO::Setup(RAudioPlugin&)
{
    // The first block reads the shape at position 0.
    phase = 1.0;
    followerValue = 0.0;
    envelopeValue = 0.0;
    SetupPitch(owner ? owner->internalSampleRate : 0.0);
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

void RAudioPlugin::RLFO::Process(float** inputs, int32_t samples, int32_t channels)
{
    (void)inputs;
    (void)channels;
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
    // The modes' own detectors feed in here once they exist; until then every mode gives the
    // shape, which each of them blends towards by its "LFO modulation" anyway.
    output = current == kPitch ? ProcessPitch(inputs, samples, lfo) : lfo;

    if (std::isfinite(increment))
        phase += samples * increment;

    // An edit holding the links keeps every target at its last value for this sub-block.
    if (!linkLock.Lock(false))
        return;
    TransferBipolar(output);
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
