// The VST 3 instance's audio side: processing set-up and switch, latency and tail, the block
// call, and the outgoing MIDI queue.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/RAudioPlugin.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Helpers.h"

using namespace RVST3;

namespace {

// Pointer slots of the per-block channel tables (buses x channels per bus).
constexpr int32_t kMaxTableEntries = 512;

uint8_t ToMIDIValue(float value)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value * 127.0f), 0L, 127L));
}

// Every sample 0 (or -0). A sounding channel ends the scan at its first chunk; a silent one is
// one pass of bit tests the compiler vectorises.
bool IsSilent(const float* samples, int32_t count)
{
    constexpr int32_t kChunk = 16;
    int32_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        uint32_t bits = 0;
        for (int32_t k = 0; k < kChunk; ++k) {
            uint32_t word;
            std::memcpy(&word, samples + i + k, sizeof(word));
            bits |= word;
        }
        if (bits & 0x7FFFFFFFu)
            return false;
    }
    for (; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

}  // namespace

tresult RAudioPluginVST3Adapter::canProcessSampleSize(int32_t symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult RAudioPluginVST3Adapter::setupProcessing(ProcessSetup& setup)
{
    // A sample size or rate the plug-in cannot run at is refused before anything changes.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue || !IsSupportedSampleRate(setup.sampleRate))
        return kResultFalse;
    RunGuarded("RAudioPluginVST3Adapter::setupProcessing", [&] {
        processSetup = setup;
        processMode = setup.processMode;
        SetOfflineMode(setup.processMode == kOffline);
        SetSampleRate(setup.sampleRate);
        UpdateChannels(false);
    });
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::setProcessing(TBool state)
{
    return SwitchState(processing, state, false, "RAudioPluginVST3Adapter::setProcessing");
}

uint32_t RAudioPluginVST3Adapter::getLatencySamples()
{
    return Guarded("RAudioPluginVST3Adapter::getLatencySamples", 0u, [&] {
        // Hosts ask from any of their threads, and again from inside the restartComponent that
        // reports a change, on the thread that reported it: nothing here is shared but the atomic.
        const int32_t latency = std::max(GetPlugin()->GetReportedLatency(), 0);
        hostLatency.store(latency);
        return static_cast<uint32_t>(latency);
    });
}

uint32_t RAudioPluginVST3Adapter::getTailSamples()
{
    return Guarded("RAudioPluginVST3Adapter::getTailSamples", 0u, [&] {
        const int32_t tail = GetPlugin()->GetTailSizeAtHostRate();
        return tail < 0 ? kInfiniteTail : static_cast<uint32_t>(tail);
    });
}

void RAudioPluginVST3Adapter::UpdateTransport(const ProcessContext* context)
{
    transport.Reset();
    if (!context)
        return;
    const uint32_t s = context->state;
    transport.samplePosition = context->projectTimeSamples;
    if ((s & ProcessContext::kTempoValid) && context->tempo > 1.0)
        transport.tempo = context->tempo;
    if (s & ProcessContext::kProjectTimeMusicValid)
        transport.songPosition = context->projectTimeMusic;
    if (s & ProcessContext::kTimeSigValid)
    {
        transport.numerator = context->timeSigNumerator < 2 ? 1 : context->timeSigNumerator;
        transport.denominator = context->timeSigDenominator < 2 ? 1 : context->timeSigDenominator;
    }
    if (s & ProcessContext::kBarPositionValid)
    {
        // Bars start on the grid of the signature's note value: quarters for x/4 and x/2,
        // eighths for x/8.
        const double k = std::max(transport.denominator / 4, 1);
        transport.barStart = std::nearbyint(context->barPositionMusic * k) / k;
    }
    if ((s & ProcessContext::kCycleActive) && context->cycleStartMusic < context->cycleEndMusic - 1e-10)
    {
        transport.cycleStart = context->cycleStartMusic;
        transport.cycleEnd = context->cycleEndMusic;
    }
    if (s & ProcessContext::kPlaying)
        transport.flags |= RHostTransport::kPlaying;
}

void RAudioPluginVST3Adapter::ScheduleInputEvent(const Event& event)
{
    uint8_t message[4] = {0, 0, 0, 1};
    switch (event.type)
    {
    case Event::kNoteOnEvent:
        message[1] = static_cast<uint8_t>(event.noteOn.pitch & 0x7F);
        if (ToMIDIValue(event.noteOn.velocity) == 0 || event.noteOn.velocity == 0.0f)
            message[0] = static_cast<uint8_t>(0x80 + (event.noteOn.channel & 15));
        else
        {
            message[0] = static_cast<uint8_t>(0x90 + (event.noteOn.channel & 15));
            message[2] = ToMIDIValue(event.noteOn.velocity);
        }
        break;
    case Event::kNoteOffEvent:
        message[0] = static_cast<uint8_t>(0x80 + (event.noteOff.channel & 15));
        message[1] = static_cast<uint8_t>(event.noteOff.pitch & 0x7F);
        message[2] = ToMIDIValue(event.noteOff.velocity);
        break;
    case Event::kPolyPressureEvent:
        message[0] = static_cast<uint8_t>(0xA0 + (event.polyPressure.channel & 15));
        message[1] = static_cast<uint8_t>(event.polyPressure.pitch & 0x7F);
        message[2] = ToMIDIValue(event.polyPressure.pressure);
        break;
    case Event::kDataEvent:
        message[3] = 0;
        if (event.data.bytes)
            std::memcpy(message, event.data.bytes, std::min<uint32_t>(event.data.size, 4));
        break;
    default:
        return;
    }
    GetPlugin()->ScheduleMIDIEvent(event.sampleOffset, message);
}

void RAudioPluginVST3Adapter::ZeroOutputs(ProcessData& data)
{
    if (!data.outputs || data.numSamples <= 0)
        return;
    for (int32_t b = 0; b < data.numOutputs; ++b)
    {
        const AudioBusBuffers& bus = data.outputs[b];
        if (!bus.channelBuffers32)
            continue;
        for (int32_t c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::memset(bus.channelBuffers32[c], 0, static_cast<size_t>(data.numSamples) * sizeof(float));
    }
}

void RAudioPluginVST3Adapter::WriteSilenceFlags(ProcessData& data)
{
    if (!data.outputs)
        return;
    for (int32_t b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        uint64_t flags = 0;
        // A block without samples holds nothing the host could skip.
        if (bus.channelBuffers32 && data.numSamples > 0)
            for (int32_t c = 0; c < std::min(bus.numChannels, 64); ++c)
                if (bus.channelBuffers32[c] && IsSilent(bus.channelBuffers32[c], data.numSamples))
                    flags |= uint64_t{1} << c;
        bus.silenceFlags = flags;
    }
}

void RAudioPluginVST3Adapter::ApplyParameterQueues(IParameterChanges* changes, int32_t samples)
{
    if (!changes)
        return;
    const int32_t queues = changes->getParameterCount();
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32_t points = queue->getPointCount();
        for (int32_t p = 0; p < points; ++p) {
            int32_t offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk)
                continue;
            // A point on the last sample is where the block ends: the ramp reaches it there.
            if (samples > 0 && offset == samples - 1)
                offset = samples;
            ApplyParameterChange(id, std::max(offset, 0), value);
        }
    }
}

tresult RAudioPluginVST3Adapter::process(ProcessData& data)
{
    if (data.numSamples < 0)
        return kResultOk;
    // The whole call is the audio thread's block path, the parameter changes before the block
    // included: what they set off takes the block's ways (locks only tried, set-ups and chain
    // compiles handed to a worker once the call is over).
    const RAudioPlugin::RAudioBlockScope inBlock;
    const bool finished = RunGuarded("RAudioPluginVST3Adapter::process", [&] {
        RAudioPlugin& plugin = *GetPlugin();
        // The host built this block's queues from the values it had set on the controller by now.
        blockStamp = setCalls.load(std::memory_order_acquire);
        ApplyParameterQueues(data.inputParameterChanges, data.numSamples);
        ClearPendingValues();
        UpdateTransport(data.processContext);
        if (IEventList* events = data.inputEvents)
        {
            const int32_t count = events->getEventCount();
            for (int32_t i = 0; i < count; ++i)
            {
                Event event{};
                if (events->getEvent(i, event) == kResultOk)
                    ScheduleInputEvent(event);
            }
        }
        // A flush call (no samples) or one that only carries parameter changes: what it brought is
        // applied, no audio buffer is touched, and the MIDI queue waits for a block with audio.
        if (data.numSamples == 0 || (data.numInputs == 0 && data.numOutputs == 0))
            return;

        const int32_t perBus = std::max(plugin.channelStride, 1);
        const int32_t inputBuses = std::min(plugin.GetInputBusCount(), kMaxTableEntries / perBus);
        const int32_t outputBuses = std::min(plugin.GetOutputBusCount(), kMaxTableEntries / perBus);
        // Only the entries in use are cleared: the tables are large enough for any plug-in.
        float* inputTable[kMaxTableEntries];
        float* outputTable[kMaxTableEntries];
        auto fill = [perBus](float** table, int32_t buses, const AudioBusBuffers* given, int32_t count) {
            std::fill_n(table, std::max(buses, 1) * perBus, nullptr);
            for (int32_t b = 0; b < std::min(buses, count); ++b)
                if (given && given[b].channelBuffers32)
                    for (int32_t c = 0; c < std::min(given[b].numChannels, perBus); ++c)
                        table[b * perBus + c] = given[b].channelBuffers32[c];
        };
        fill(inputTable, inputBuses, data.inputs, data.numInputs);
        fill(outputTable, outputBuses, data.outputs, data.numOutputs);
        // Hosts that render offline without a new set-up (Ardour's export) mark each block: the
        // block is offline when either says so.
        UpdateOfflineMode(processMode == kOffline || data.processMode == kOffline);
        ProcessAudio(inputTable, outputTable, data.numSamples);
        if (data.outputEvents)
            HandOverEvents(data.outputEvents);
    });
    // The host must not play what a half-processed block left in its buffers.
    if (!finished)
        ZeroOutputs(data);
    // What the buffers hold now, whatever flags the host passed in: a stale "silent" would make
    // it drop a tail, a stale "sounding" keep it from skipping silence.
    WriteSilenceFlags(data);
    return kResultOk;
}

// ---- Outgoing MIDI

void RAudioPluginVST3Adapter::GenerateMIDIEvent(int32_t offset, const uint8_t* bytes)
{
    if (!bytes)
        return;
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = offset;
    const uint8_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    const int16_t channel = b0 & 15;
    constexpr float kInverse127 = 0.007874016f;
    bool carriesBytes = false;
    switch (b0 >> 4)
    {
    case 0x8:
        event.type = Event::kNoteOffEvent;
        event.noteOff = NoteOffEvent{channel, static_cast<int16_t>(b1), b2 * kInverse127, -1, 0.0f};
        break;
    case 0x9:
        event.type = Event::kNoteOnEvent;
        event.noteOn = NoteOnEvent{channel, static_cast<int16_t>(b1), 0.0f, b2 * kInverse127, 0, -1};
        break;
    case 0xA:
        event.type = Event::kPolyPressureEvent;
        event.polyPressure = PolyPressureEvent{channel, static_cast<int16_t>(b1), b2 * kInverse127, -1};
        break;
    case 0xB:
        event.type = Event::kLegacyMIDICCOutEvent;
        event.midiCCOut = LegacyMIDICCOutEvent{b1, static_cast<int8_t>(channel), static_cast<int8_t>(b2 & 0x7F),
                                               static_cast<int8_t>(b3 & 0x7F)};
        break;
    case 0xC:
        event.type = Event::kLegacyMIDICCOutEvent;
        event.midiCCOut = LegacyMIDICCOutEvent{static_cast<uint8_t>(kCtrlProgramChange), static_cast<int8_t>(channel),
                                               static_cast<int8_t>(b1 & 0x7F), 0};
        break;
    case 0xD:
        event.type = Event::kLegacyMIDICCOutEvent;
        event.midiCCOut = LegacyMIDICCOutEvent{static_cast<uint8_t>(kAfterTouch), static_cast<int8_t>(channel),
                                               static_cast<int8_t>(b1 & 0x7F), 0};
        break;
    case 0xE:
        event.type = Event::kLegacyMIDICCOutEvent;
        event.midiCCOut = LegacyMIDICCOutEvent{static_cast<uint8_t>(kPitchBend), static_cast<int8_t>(channel),
                                               static_cast<int8_t>(b1 & 0x7F), static_cast<int8_t>(b2 & 0x7F)};
        break;
    default:
        // System messages and stray data bytes go as they are.
        event.type = Event::kDataEvent;
        event.data.size = 4;
        event.data.type = DataEvent::kMidiSysEx;
        carriesBytes = true;
        break;
    }
    RLockGuard guard(eventQueueLock);
    // A host that never asks for MIDI output must not make the queue grow without end.
    if (queuedCount >= kOutputEventCapacity)
        return;
    if (carriesBytes)
        std::memcpy(&queuedBytes[4 * static_cast<size_t>(queuedCount)], bytes, 4);
    queuedEvents[static_cast<size_t>(queuedCount++)] = event;
}

void RAudioPluginVST3Adapter::HandOverEvents(IEventList* list)
{
    int32_t count = 0;
    {
        // Busy (an editor thread appending): the events go with the next block.
        if (!eventQueueLock.Lock(false))
            return;
        count = queuedCount;
        std::memcpy(handedEvents.get(), queuedEvents.get(), static_cast<size_t>(count) * sizeof(Event));
        std::memcpy(handedBytes.get(), queuedBytes.get(), static_cast<size_t>(count) * 4);
        queuedCount = 0;
        eventQueueLock.Unlock();
    }
    // The data bytes live in handedBytes until the next process call; the host may keep the
    // pointer that long.
    for (int32_t i = 0; i < count; ++i)
    {
        Event& event = handedEvents[static_cast<size_t>(i)];
        if (event.type == Event::kDataEvent)
            event.data.bytes = &handedBytes[4 * static_cast<size_t>(i)];
        list->addEvent(event);
    }
}

int32_t RAudioPluginVST3Adapter::GetQueuedEventCount()
{
    RLockGuard guard(eventQueueLock);
    return queuedCount;
}
