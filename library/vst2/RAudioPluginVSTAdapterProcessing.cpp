// The real-time side of the VST 2 adapter: the audio block, MIDI in and out, and the host's time
// info. Everything here runs on the host's audio thread except processEvents and a
// GenerateMIDIEvent from outside the block, which may come from any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RHostTransport.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

// Room for the plug-in's pointer arrays of one block on the stack.
constexpr int32_t kMaxRoutedPointers = RAudioPlugin::kMaxChannels * 4;

}  // namespace

void RAudioPluginVSTAdapter::MapTimeInfo(const VstTimeInfo* info, bool offline, RHostTransport& transport)
{
    transport.Reset();
    if (!info)
        return;
    const int32_t flags = info->flags;
    // At the song start of an offline render hosts report 0 before they report real positions.
    if (!(offline && info->samplePos - 1e-10 <= 0.0) && std::fabs(info->samplePos) < 9.0e18)
        transport.samplePosition = std::llround(info->samplePos);
    if ((flags & RVST2::kVstTempoValid) && info->tempo > 1.0)
        transport.tempo = info->tempo;
    if ((flags & RVST2::kVstPpqPosValid) && !(offline && info->ppqPos - 1e-10 <= 0.0))
        transport.songPosition = info->ppqPos;
    if ((flags & RVST2::kVstTimeSigValid) && info->timeSigNumerator != 0)
    {
        transport.numerator = info->timeSigNumerator;
        transport.denominator = info->timeSigDenominator;
    }
    if (flags & RVST2::kVstBarsValid)
    {
        // The bar start on the grid of the signature's note value: eighths in 7/8, quarters in 4/4.
        const int32_t perQuarter = std::max(transport.denominator / 4, 1);
        transport.barStart = std::round(info->barStartPos * perQuarter) / perQuarter;
    }
    if (info->cycleEndPos - 1e-10 > info->cycleStartPos)
    {
        transport.cycleStart = info->cycleStartPos;
        transport.cycleEnd = info->cycleEndPos;
    }
    if (offline || (flags & RVST2::kVstTransportPlaying))
        transport.flags |= RHostTransport::kPlaying;
}

void RAudioPluginVSTAdapter::MapHostChannels(float* const* host, int32_t limit, int32_t used, int32_t perBus,
                                             int32_t busCount, float** out)
{
    used = std::min(used, perBus);
    int32_t s = 0;
    for (int32_t b = 0; b < busCount; ++b)
    {
        float** bus = out + b * perBus;
        // The bound is tested before the host's pointer is read.
        if (!host || used <= 0 || s >= limit || !host[s])
        {
            std::fill(bus, bus + perBus, nullptr);
            s += std::max(used, 1);
            continue;
        }
        int32_t last = s;
        for (int32_t k = 0; k < used; ++k)
        {
            last = std::min(s + k, limit - 1);
            bus[k] = host[last];
        }
        s = last + 1;
        std::fill(bus + used, bus + perBus, bus[used - 1]);
    }
}

void RAudioPluginVSTAdapter::ZeroOutputs(float** outputs, int32_t sampleFrames)
{
    for (int32_t c = 0; c < effect.numOutputs; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, static_cast<size_t>(sampleFrames) * sizeof(float));
}

void RAudioPluginVSTAdapter::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    // Hosts may call with 0 frames while the transport starts: nothing happens, not even MIDI.
    if (!outputs || sampleFrames <= 0)
        return;
    // A block that failed half-way would leave the host what its buffers held before.
    if (!RunGuarded("RAudioPluginVSTAdapter::processReplacing", [&] { ProcessBlock(inputs, outputs, sampleFrames); }))
        ZeroOutputs(outputs, sampleFrames);
}

void RAudioPluginVSTAdapter::ProcessBlock(float** inputs, float** outputs, int32_t sampleFrames)
{
    RAudioPlugin* plugin = GetPlugin();
    if (!plugin)
    {
        ZeroOutputs(outputs, sampleFrames);
        return;
    }
    // Its writes between the blocks cannot meet one: they apply at once.
    if (const std::thread::id self = std::this_thread::get_id();
        blockThread.load(std::memory_order_relaxed) != self)
        blockThread.store(self, std::memory_order_relaxed);
    // The host's process level, asked for every block: the plug-in switches under its own lock,
    // with no set-up while its oversampling factor stays.
    const bool offline = IsOffline();
    UpdateOfflineMode(offline);
    MapTimeInfo(getTimeInfo(kTimeInfoFilter), offline, transport);
    DeliverMIDIInput();

    const int32_t h = plugin->channelCount;
    const int32_t p = std::max(plugin->channelStride, 1);
    const int32_t inputBuses = plugin->GetInputBusCount();
    const int32_t outputBuses = plugin->GetOutputBusCount();
    {
        RHostBlockScope owner(this);
        // The host's arrays go through as they are only when they hold exactly the plug-in's
        // layout; otherwise the interface would read past them.
        if (fullLayout && h == p && plugin->defaultChannelCount == p)
        {
            ProcessAudio(inputs, outputs, sampleFrames);
        }
        else if (p * std::max(inputBuses, outputBuses) <= kMaxRoutedPointers)
        {
            float* routedInputs[kMaxRoutedPointers];
            float* routedOutputs[kMaxRoutedPointers];
            MapHostChannels(inputs, requestedInputChannels, h, p, inputBuses, routedInputs);
            MapHostChannels(outputs, requestedOutputChannels, h, p, outputBuses, routedOutputs);
            ProcessAudio(routedInputs, routedOutputs, sampleFrames);
        }
        else
        {
            ZeroOutputs(outputs, sampleFrames);
        }
    }
    SendMIDIOutput();
}

// ---- MIDI

int32_t RAudioPluginVSTAdapter::processEvents(VstEvents* events)
{
    RunGuarded("RAudioPluginVSTAdapter::processEvents", [&] {
        if (!events || events->numEvents <= 0)
            return;
        // Held for the copies only; the audio thread merely tries it.
        // Hosts allocate the list with room for all its events: index through a pointer.
        VstEvent* const* entries = events->events;
        RLockGuard guard(midiInLock);
        for (int32_t i = 0; i < events->numEvents; ++i)
        {
            const VstEvent* event = entries[i];
            // Only short MIDI messages reach the plug-in; SysEx and other kinds are dropped.
            if (!event || event->type != RVST2::kVstMidiType)
                continue;
            VstMidiEvent copy;
            std::memcpy(&copy, event, sizeof(copy));
            if (!midiInQueue.Append(copy))
                droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
        }
    });
    return 1;
}

void RAudioPluginVSTAdapter::DeliverMIDIInput()
{
    // Busy: another thread is appending right now; its events wait for the next block.
    if (midiInLock.Lock(false))
    {
        midiInQueue.Swap(midiInBlock);
        midiInLock.Unlock();
    }
    RAudioPlugin* plugin = GetPlugin();
    for (int32_t i = 0; i < midiInBlock.count; ++i)
    {
        const VstMidiEvent& event = midiInBlock.events[static_cast<size_t>(i)];
        plugin->ScheduleMIDIEvent(event.deltaFrames, reinterpret_cast<const uint8_t*>(event.midiData));
    }
    midiInBlock.count = 0;
}

void RAudioPluginVSTAdapter::GenerateMIDIEvent(int32_t offset, const uint8_t* message)
{
    VstMidiEvent event{};
    event.type = RVST2::kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = offset;
    std::memcpy(event.midiData, message, 4);
    if (RHostBlockScope::IsInBlock(this))
    {
        if (!midiOutBlock.Append(event))
            droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RunGuarded("RAudioPluginVSTAdapter::GenerateMIDIEvent", [&] {
        RLockGuard guard(midiOutLock);
        if (!midiOutQueue.Append(event))
            droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
    });
}

void RAudioPluginVSTAdapter::SendMIDIOutput()
{
    static_assert(offsetof(RHostEventList, reserved) == offsetof(VstEvents, reserved));
    static_assert(offsetof(RHostEventList, events) == offsetof(VstEvents, events));
    if (midiOutLock.Lock(false))
    {
        for (int32_t i = 0; i < midiOutQueue.count; ++i)
            if (!midiOutBlock.Append(midiOutQueue.events[static_cast<size_t>(i)]))
                droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
        midiOutQueue.count = 0;
        midiOutLock.Unlock();
    }
    if (midiOutBlock.count == 0)
        return;
    hostEvents.numEvents = midiOutBlock.count;
    for (int32_t i = 0; i < midiOutBlock.count; ++i)
        hostEvents.events[static_cast<size_t>(i)] = reinterpret_cast<VstEvent*>(&midiOutBlock.events[static_cast<size_t>(i)]);
    midiOutBlock.count = 0;
    sendVstEventsToHost(reinterpret_cast<VstEvents*>(&hostEvents));
}
