// The AAX adapter's audio side: channel counts and latency agreed with the host, the host's
// transport, the render call with MIDI in and out, and host notifications. Process and
// GetPlaybackInfo run on the host's audio thread; the rest on its main thread.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aax/RAudioPluginAAXAdapter.h"
#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RHostTransport.h"

namespace {

// Plug-in pointer slots of one block's buses.
constexpr int32_t kMaxRoutedPointers = RAudioPlugin::kMaxChannels * 4;

// The clamp keeps a host format's channel count between 0 and kMaxChannels, so the counts stored
// from it can size pointer copies without a further check for negative or oversized values.
int32_t ChannelsOf(AAX_EStemFormat format)
{
    return std::clamp(AAX_STEM_FORMAT_CHANNEL_COUNT(format), 0, RAudioPlugin::kMaxChannels);
}

}  // namespace

AAX_Result RAudioPluginAAXAdapter::ResetFieldData(int32_t fieldIndex, void* data, uint32_t size) const
{
    // Every other field, and a null block, is answered with success and left untouched.
    if (fieldIndex != RAAXAlgorithmContext::kPrivateData || !data)
        return AAX_SUCCESS;
    std::memset(data, 0, size);
    // The render callback reads the adapter back from here; a smaller block holds no address.
    if (size >= sizeof(void*))
    {
        // What gets copied is the pointer's value, not the object. It has the adapter's own type,
        // and because the class has two bases, a reader must take it back as exactly this type: a
        // base-class pointer may hold a different address.
        const RAudioPluginAAXAdapter* self = this;
        std::memcpy(data, &self, sizeof(self));
    }
    return AAX_SUCCESS;
}

AAX_Result RAudioPluginAAXAdapter::PreparePlugin()
{
    // Stays success when there is no plug-in or controller yet; otherwise it becomes the
    // controller's answer to the latency.
    AAX_Result result = AAX_SUCCESS;
    RunGuarded("RAudioPluginAAXAdapter::PreparePlugin", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin || !Controller())
            return;
        // Both start as None, so a query that fails without writing leaves a defined format to
        // convert.
        AAX_EStemFormat input = AAX_eStemFormat_None;
        AAX_EStemFormat output = AAX_eStemFormat_None;
        Controller()->GetInputStemFormat(&input);
        Controller()->GetOutputStemFormat(&output);
        // Process later relies on these two counts to know how many entries of the host's pointer
        // arrays it may read, so they must describe the stems the host really runs.
        hostInputChannels = ChannelsOf(input);
        hostOutputChannels = ChannelsOf(output);
        SetChannelCounts(hostInputChannels, hostOutputChannels);
        UpdateChannels(false);
        // Read after the channel update, so a latency that changes with the channel counts is
        // reported in its new value.
        result = Controller()->SetSignalLatency(plugin->GetReportedLatency());
    });
    return result;
}

void RAudioPluginAAXAdapter::ReportLatency(int32_t samples)
{
    RunGuarded("RAudioPluginAAXAdapter::ReportLatency", [&] {
        // The interface takes the figure first, whether or not a controller is there to be told.
        RAudioPluginInterface::ReportLatency(samples);
        // During construction the controller does not exist yet; PreparePlugin reports it.
        if (constructed && Controller())
            Controller()->SetSignalLatency(samples);
    });
}

void RAudioPluginAAXAdapter::GetPlaybackInfo()
{
    // The steps below write some fields only on success, only while looping or only while playing.
    // Without this reset, values of the previous block, such as the playing flag, would remain.
    transport.Reset();
    RunGuarded("RAudioPluginAAXAdapter::GetPlaybackInfo", [&] {
        const AAX_ITransport* host = Transport();
        if (!host)
            return;
        int64_t location = 0;
        if (host->GetCurrentNativeSampleLocation(&location) == AAX_SUCCESS)
            transport.samplePosition = location;
        double tempo = -1.0;
        if (host->GetCurrentTempo(&tempo) == AAX_SUCCESS)
            transport.tempo = tempo;
        int64_t ticks = 0;
        host->GetCurrentTickPosition(&ticks);
        // Ticks become quarter notes: 1440000 ticks give 1.5. A failed tick query leaves 0, the
        // song's start.
        constexpr double kQuartersPerTick = 1.0 / kTicksPerQuarter;
        transport.songPosition = static_cast<double>(ticks) * kQuartersPerTick;
        int32_t numerator = 4;
        int32_t denominator = 4;
        host->GetCurrentMeter(&numerator, &denominator);
        // One unusable number replaces the whole meter, so 0/8 becomes 4/4 and not 4/8. The
        // denominator is therefore at least 1 when the bar length is worked out.
        if (numerator < 1 || denominator < 1)
            numerator = denominator = 4;
        // The meter and the song position must be in place before BarStartOf runs on this same
        // transport object.
        transport.numerator = numerator;
        transport.denominator = denominator;
        // Bars of numerator x 4 / denominator quarter notes, as the plug-in core finds them for
        // every host that gives no bar position: three quarters in 6/8.
        transport.barStart = transport.BarStartOf(transport.songPosition);
        bool looping = false;
        int64_t start = 0;
        int64_t end = 0;
        host->GetCurrentLoopPosition(&looping, &start, &end);
        if (looping)
        {
            transport.cycleStart = static_cast<double>(start) * kQuartersPerTick;
            transport.cycleEnd = static_cast<double>(end) * kQuartersPerTick;
        }
        bool playing = false;
        host->IsTransportPlaying(&playing);
        if (playing)
            transport.flags |= RHostTransport::kPlaying;
    });
}

// The order matters: transport and incoming MIDI are set before the audio runs, and MIDI output is
// posted after it, so that events made during this block leave with it.
void RAudioPluginAAXAdapter::Process(const RAAXAlgorithmContext& context)
{
    RunGuarded("RAudioPluginAAXAdapter::Process", [&] {
        RAudioPlugin* plugin = GetPlugin();
        if (!plugin || !context.bufferLength || *context.bufferLength <= 0 || !context.outputs)
            return;
        const int32_t samples = *context.bufferLength;
        GetPlaybackInfo();
        if (TakesMIDI())
            DeliverMIDIInput(context.midiInNode);

        // The plug-in reads a full stride of pointers per bus; the host's arrays hold only its
        // stems' channels, so both go through arrays of the plug-in's layout.
        const int32_t perBus = std::clamp(plugin->channelStride, 0, RAudioPlugin::kMaxChannels);
        // The test counts at least two buses because the input side may fill two even when the
        // plug-in has one output bus. With a stride of kMaxChannels, four output buses still fit
        // and a fifth does not.
        if (perBus * std::max(plugin->GetOutputBusCount(), 2) > kMaxRoutedPointers)
            return;
        float* inputs[kMaxRoutedPointers] = {};
        BuildInputPointers(context, plugin->GetInputBusCount(), perBus, hostInputChannels, inputs);
        // The main output stem only; further output buses write into the interface's scratch.
        float* outputs[kMaxRoutedPointers] = {};
        // Copies no more than the host's own channels: a stereo stem with a stride of 8 fills two
        // slots and leaves six null.
        std::copy(context.outputs, context.outputs + std::clamp(hostOutputChannels, 0, perBus), outputs);
        {
            // While this scope lives, GenerateMIDIEvent recognises calls from inside the block and
            // uses the queue that needs no lock. It closes before the output is sent.
            RHostBlockScope block(this);
            ProcessAudio(inputs, outputs, samples);
        }
        if (SendsMIDI())
            SendMIDIOutput(context.midiOutNode);
    });
}

void RAudioPluginAAXAdapter::BuildInputPointers(const RAAXAlgorithmContext& context, int32_t buses, int32_t perBus,
                                                int32_t hostChannels, float** out)
{
    // Only a main and a side-chain bus are filled. Slots of further buses are not written here;
    // Process has already set them to null.
    buses = std::clamp(buses, 0, 2);
    perBus = std::clamp(perBus, 0, RAudioPlugin::kMaxChannels);
    std::fill(out, out + buses * perBus, nullptr);
    const int32_t mainChannels = std::clamp(hostChannels, 0, perBus);
    if (buses < 1 || !context.inputs || mainChannels == 0)
        return;
    for (int32_t c = 0; c < mainChannels; ++c)
        out[c] = context.inputs[c];
    // Exactly the side-chain stem's channels, and only where the host says they start.
    if (buses == 2 && context.sideChainChannel && *context.sideChainChannel >= 0)
    {
        // With a stride of 8 and a side chain starting at host channel 2, inputs[2] goes to
        // out[8], the first slot of the second bus.
        const int32_t first = *context.sideChainChannel;
        for (int32_t j = 0; j < std::min(kSideChainChannels, perBus); ++j)
            out[perBus + j] = context.inputs[first + j];
    }
}

// ---- MIDI

void RAudioPluginAAXAdapter::DeliverMIDIInput(AAX_IMIDINode* node)
{
    AAX_CMidiStream* stream = node ? node->GetNodeBuffer() : nullptr;
    if (!stream || !stream->mBuffer)
        return;
    RAudioPlugin* plugin = GetPlugin();
    for (uint32_t i = 0; i < stream->mBufferSize; ++i)
    {
        // The packet's timestamp serves as the event's sample offset in the block, and packets are
        // scheduled in the order the host lists them.
        const AAX_CMidiPacket& packet = stream->mBuffer[i];
        plugin->ScheduleMIDIEvent(static_cast<int32_t>(packet.mTimestamp), packet.mData);
    }
}

void RAudioPluginAAXAdapter::GenerateMIDIEvent(int32_t offset, const uint8_t* message)
{
    AAX_CMidiPacket packet;
    // The timestamp is unsigned, so a negative offset is raised to 0; cast directly, -1 would
    // become 4294967295.
    packet.mTimestamp = static_cast<uint32_t>(std::max(offset, 0));
    packet.mLength = 4;
    // Four bytes are read whatever the kind of message, so the caller must supply four even for a
    // shorter one.
    std::memcpy(packet.mData, message, 4);
    packet.mIsImmediate = false;
    if (RHostBlockScope::IsInBlock(this))
    {
        // Inside the block a full queue drops the event and counts it, which avoids both growing
        // the queue and waiting.
        if (!midiOutBlock.Append(packet))
            droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RunGuarded("RAudioPluginAAXAdapter::GenerateMIDIEvent", [&] {
        RLockGuard guard(midiOutLock);
        if (!midiOutQueue.Append(packet))
            droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
    });
}

void RAudioPluginAAXAdapter::SendMIDIOutput(AAX_IMIDINode* node)
{
    // Busy: another thread is appending; its events go out with the next block.
    if (midiOutLock.Lock(false))
    {
        // Events from outside are appended behind the block's own, and both share one capacity:
        // with 1000 already there and 100 waiting, 24 fit and 76 are counted as dropped.
        for (int32_t i = 0; i < midiOutQueue.count; ++i)
            if (!midiOutBlock.Append(midiOutQueue.events[static_cast<size_t>(i)]))
                droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed);
        // Emptied before the lock is released; otherwise an event appended in between would be
        // wiped unsent.
        midiOutQueue.count = 0;
        midiOutLock.Unlock();
    }
    if (node)
        for (int32_t i = 0; i < midiOutBlock.count; ++i)
            node->PostMIDIPacket(&midiOutBlock.events[static_cast<size_t>(i)]);
    // Emptied even when there is no node, so old events don't go out with a later block.
    midiOutBlock.count = 0;
}

// ---- Notifications

bool RAudioPluginAAXAdapter::ChangeHostText(RString& text, const void* data)
{
    const auto* hostString = static_cast<const AAX_IString*>(data);
    // A null notification or null string leaves the stored text as it was.
    const char* bytes = hostString ? hostString->Get() : nullptr;
    if (!bytes)
        return false;
    const RString received(bytes);
    if (received.GetLength() == text.GetLength() &&
        received.CompareRangeNoCase(0, text, 0, received.GetLength()) == 0)
        return false;
    text = received;
    return true;
}

AAX_Result RAudioPluginAAXAdapter::NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size)
{
    RunGuarded("RAudioPluginAAXAdapter::NotificationReceived", [&] {
        switch (type)
        {
        case AAX_eNotificationEvent_EnteringOfflineMode:
            ChangeOfflineMode(true);
            break;
        case AAX_eNotificationEvent_ExitingOfflineMode:
            ChangeOfflineMode(false);
            break;
        case AAX_eNotificationEvent_TrackNameChanged:
            ChangeHostText(trackName, data);
            break;
        case AAX_eNotificationEvent_SessionPathChanged:
            ChangeHostText(projectPath, data);
            break;
        default:
            break;
        }
    });
    // The base class receives every notification, including those handled above, and its result
    // alone is the answer to the host.
    return AAX_CEffectParameters::NotificationReceived(type, data, size);
}
