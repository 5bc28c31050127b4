// The envelope mode of a modulator: an ADSR started and released by MIDI notes, by an audio gate
// on the detected input level, or by the "Trigger" switch, each through the start and stop
// actions. Audio thread: the notes and the block step share the voice without a lock; the
// plug-in's processing order keeps them apart.

#include <algorithm>
#include <cmath>

#include "plugin/RHostTransport.h"
#include "plugin/modulators/RLFO.h"

namespace {

// The actions of "ActionOn" and "ActionOff".
enum REnvelopeAction : int32_t
{
    kStartSingle = 0,
    kStart = 1,
    kStartForced = 2,
    kStartLegato = 3,
    kStopSingle = 4,
    kStop = 5,
};

}  // namespace

void RAudioPlugin::RLFO::StartEnvelope(int32_t offset, bool forced)
{
    if (forced)
        envelopeVoice.ResetToIdle();
    envelope.NoteOn(envelopeVoice, offset);
}

void RAudioPlugin::RLFO::ApplyEnvelopeAction(bool start)
{
    const int32_t action = start ? actionOn : actionOff;
    switch (action)
    {
    case kStartSingle:
    case kStart:
    case kStartLegato:
        StartEnvelope(0, false);
        break;
    case kStartForced:
        StartEnvelope(0, true);
        break;
    case kStopSingle:
    case kStop:
        envelope.NoteOff(envelopeVoice, 0.0);
        break;
    default:
        break;
    }
}

void RAudioPlugin::RLFO::ProcessEnvelopeNote(const RMIDINoteEvent& note)
{
    if (triggerSource != 0 || note.note < 0)
        return;
    if (midiChannel != 0 && note.channel + 1 != midiChannel)
        return;
    if (note.note < midiNoteMin || note.note > midiNoteMax)
        return;
    const bool on = note.kind == RMIDINoteEvent::kNoteOn;
    if (!on && note.kind != RMIDINoteEvent::kNoteOff)
        return;
    const int32_t held = note.channelHeldCount;
    const int32_t action = on ? actionOn : actionOff;
    bool acts;
    if (action == kStartSingle || action == kStopSingle)
    {
        if (on)
        {
            if (held > 1)
                return;
            acts = heldNotes++ == 0;
        }
        else
        {
            if (held > 0)
                return;
            heldNotes = std::max(heldNotes, 1) - 1;
            acts = heldNotes == 0;
        }
    }
    else if (on && action == kStartLegato)
    {
        if (held < 2)
            return;
        acts = true;
    }
    else
    {
        heldNotes = 0;
        acts = true;
    }
    if (!acts)
        return;
    switch (action)
    {
    case kStartSingle:
    case kStart:
    case kStartLegato:
        StartEnvelope(note.sampleOffset, false);
        break;
    case kStartForced:
        StartEnvelope(note.sampleOffset, true);
        break;
    case kStopSingle:
    case kStop:
        envelope.NoteOff(envelopeVoice, note.sampleOffset);
        break;
    default:
        break;
    }
}

double RAudioPlugin::RLFO::ProcessEnvelope(float** inputs, int32_t n, int32_t channels, int32_t samples, double lfo)
{
    if (envelope.NeedsUpdate.exchange(false, std::memory_order_acq_rel))
        envelope.Update();
    // A detector edit changes nothing of the envelope's curve (its own edits raise NeedsUpdate
    // above), so only the detector is updated: rebuilding the curve here would allocate on the
    // audio thread for nothing.
    // Both flags are cleared whichever is set.
    const bool settingsChanged = envelopeSettingsChanged.exchange(false, std::memory_order_acq_rel);
    const bool retry = detectorRetry.exchange(false, std::memory_order_acq_rel);
    if (settingsChanged || retry)
        UpdateDetector();

    if (samples > 0 && hasAudioInput && triggerSource == 1 && owner->GetInputBusCount() != 0)
    {
        const double on = std::pow(10.0, thresholdOn.GetParameterValue() / 20.0);
        const double off = std::pow(10.0, thresholdOff.GetParameterValue() / 20.0);
        if (const float* level = DetectLevel(inputs, n, channels, false, envelopeBandpassMin.GetParameterValue(),
                                             envelopeBandpassMax.GetParameterValue(),
                                             envelopeBandpassQ.GetParameterValue(), false))
        {
            const int32_t count = levelDetector->size;
            int32_t gate = audioGate;
            // At most one transition per block: the scan stops at the first crossing.
            for (int32_t i = 0; i < count; ++i)
            {
                if (gate == 1 && level[i] < off)
                {
                    gate = 0;
                    break;
                }
                if (gate == 0 && level[i] > on)
                {
                    gate = 1;
                    break;
                }
            }
            if (envelopeGraph.IsCurveActive())
            {
                // The graph shows amplitudes: the detector's buffer is free after the scan.
                float* shown = levelDetector->output.data();
                for (int32_t i = 0; i < count; ++i)
                    shown[i] = std::sqrt(std::max(shown[i], 0.0f));
                const float* channels[1] = {shown};
                envelopeGraph.FeedChannels(RLFOLevelGraph::kLevelFeed, channels, count, 1);
            }
            if (gate != audioGate)
            {
                audioGate = gate;
                ApplyEnvelopeAction(gate == 1);
            }
        }
    }
    else if (samples > 0)
    {
        envelopeGraph.FeedConstant(RLFOLevelGraph::kLevelFeed, 0.0f, samples);
    }

    const bool trigger = triggerParameter.GetState();
    if (trigger != lastTrigger)
    {
        lastTrigger = trigger;
        ApplyEnvelopeAction(trigger);
    }

    const double tempo = owner->transport.tempo;
    if (tempo > 0.0)
        envelope.SetTempo(envelopeVoice, tempo);
    if (envelope.NeedsUpdate.exchange(false, std::memory_order_acq_rel))
        envelope.Update();

    const double level = envelope.Advance(envelopeVoice, std::max(samples, 0));
    envelopeValue = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    const double result = ShapeValue(envelopeValue, envelopeProject, envelopePhase.GetParameterValue(),
                                     envelopeIntervalSize.GetParameterValue(), lfo,
                                     envelopeLFOModulation.GetParameterValue());
    if (samples > 0 && envelopeGraph.IsCurveActive())
    {
        envelopeGraph.FeedConstant(RLFOLevelGraph::kOutputFeed, static_cast<float>(result * 0.5 + 0.5), samples);
        if (n > 0)
            envelopeGraph.FeedChannels(RLFOLevelGraph::kInputFeed, inputs, n, 1);
    }
    return result;
}
