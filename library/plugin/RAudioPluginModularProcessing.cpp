// The modular plug-in's audio path: it follows the compiled chain (entries, pointer maps, output
// records, compensations) and makes no routing decision of its own. Audio thread: nothing here
// allocates for blocks no longer than set-up allowed, and no lock is taken.

#include <algorithm>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPluginModular.h"

namespace {

// Runs one audio block through the hosted modules in chain order, on one of two paths.
// ProcessBasicPlugin lets ProcessPlugin point each entry's own arrays at the caller's buffers,
// then feed the display taps and compensation delays. ProcessBasicPluginState serves one voice's
// state, and ProcessPluginState wires stack copies so the entry's arrays stay unchanged. Once the
// entries have run, both paths clear the outputs if HasLatency is set and then add the output
// records. The chain must not be rebuilt during a block, because its entries and buffers are
// reached through plain pointers.
constexpr const char* kProcessGuardName = "RAudioPluginModular::Processor::Process plugin";
// Pointer elements one state entry copies to the stack: 64 buses x 8 channel slots.
constexpr int32_t kMaxStatePointers = 512;

// A null source means silence, so callers can pass an unconnected input straight through. A null
// destination is skipped, equal pointers (in-place processing) cost nothing, and memmove allows
// the two blocks to overlap partly.
void CopyChannel(float* dst, const float* src, int32_t samples)
{
    if (!dst)
        return;
    if (!src)
        std::memset(dst, 0, sizeof(float) * static_cast<size_t>(samples));
    else if (dst != src)
        std::memmove(dst, src, sizeof(float) * static_cast<size_t>(samples));
}

void ZeroChannel(float* dst, int32_t samples)
{
    if (dst)
        std::memset(dst, 0, sizeof(float) * static_cast<size_t>(samples));
}

}  // namespace

// What one block hands down to each entry. The pointer arrays are borrowed from the caller and
// laid out as bus * stride + channel: with stride 2, channel 1 of bus 2 is element 5. The channels
// field counts the slots in use, while stride is the distance between buses.
struct RAudioPluginModular::RProcessingFrame
{
    float** inputs;
    float** outputs;
    int32_t samples;
    int32_t channels;
    int32_t stride;
    std::vector<RBusBufferPair>* busBuffers;  // null: the plug-in's own, already in the entries
};

// Returns true when the caller must overwrite the tap and false when it must add to what is there.
// ProcessPlugin picks its write loop by this result.
bool RDisplayTap::Prepare(int32_t samples, int32_t channels)
{
    if (sampleCount > samples && channelCount == channels)
        return false;
    sampleCount = samples;
    // Buffers only grow, both in number and in length, so a shorter block or fewer channels reuse
    // the memory already there.
    if (static_cast<int32_t>(buffers.size()) < channels)
        buffers.resize(static_cast<size_t>(channels));
    for (int32_t k = 0; k < channels; ++k)
        if (static_cast<int32_t>(buffers[static_cast<size_t>(k)].size()) < samples)
            buffers[static_cast<size_t>(k)].resize(static_cast<size_t>(samples));
    channelCount = channels;
    return true;
}

void RAudioPluginModular::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    const int32_t stride = std::max(channelStride, 1);
    // Null inputs count as zero buses, so copyBus never reads the array and writes silence
    // instead. The same happens to an output bus beyond the last input bus.
    const int32_t inputBuses = inputs ? inputBusCount : 0;
    const int32_t outputBuses = GetOutputBusCount();
    auto copyBus = [&](int32_t from, int32_t to) {
        for (int32_t k = 0; k < channels; ++k)
            CopyChannel(outputs[to * stride + k], from < inputBuses ? inputs[from * stride + k] : nullptr, samples);
    };
    auto zeroOutputs = [&] {
        for (int32_t b = 0; b < outputBuses; ++b)
            for (int32_t k = 0; k < channels; ++k)
                ZeroChannel(outputs[b * stride + k], samples);
    };
    // With no modules the plug-in is a wire: each output bus takes the input bus of the same
    // number. With two inputs and three outputs, the third output gets silence.
    if (SubPlugins.GetCount() == 0)
    {
        if (outputBuses != 1)
            for (int32_t b = 0; b < outputBuses; ++b)
                copyBus(b, b);
        else
            copyBus(0, 0);
        return;
    }
    // The dry copy has to come before the records, which are added on top of it. With a direct
    // input and no entries the code goes on: the loop below does nothing and the input stays in
    // the output.
    if (!DirectInput.empty() && DirectInput[0])
        copyBus(0, 0);
    else if (ChainEntries.empty())
    {
        zeroOutputs();
        return;
    }
    const RProcessingFrame frame{inputs, outputs, samples, channels, stride, nullptr};
    for (auto& entry : ChainEntries)
        ProcessPlugin(*entry, frame);
    // The order matters: clearing after the entries drops whatever was written straight to the
    // outputs, the direct copy included, and clearing before the records lets their sum start from
    // silence.
    if (HasLatency)
        zeroOutputs();
    AddOutputRecords(BusBuffers, outputs, samples);
}

// Hands the block's length to the modules without processing audio, each with the transport for
// its own place in the chain. It leaves out the same entries as ProcessPlugin: those without a
// module, and those bypassed with DWB set.
void RAudioPluginModular::ProcessSkippedBlock(int32_t samples)
{
    for (const std::unique_ptr<RChainEntry>& entry : ChainEntries) {
        RAudioPlugin* hosted = entry->processor->Plugin.get();
        RHostTransport later;
        if (hosted && !(hosted->bypassOn && entry->processor->DWB))
            hosted->SkipBlock(TransportOfHosted(entry->latencyAfter, later), samples);
    }
}

// Sums bus buffers into the outputs at unity gain. It adds and never clears, so the caller decides
// what the outputs hold beforehand. The table is a parameter because a voice may bring its own
// buffers.
void RAudioPluginModular::AddOutputRecords(const std::vector<RBusBufferPair>& table, float** outputs,
                                           int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    const int32_t stride = std::max(channelStride, 1);
    // At least 1, since it is the divisor of the modulo below.
    const int32_t outputBuses = std::max(GetOutputBusCount(), 1);
    for (const RChainOutput& record : OutputRecords)
        for (int32_t k = 0; k < channels; ++k)
        {
            // Output numbers wrap round the buses there are: with two output buses, record output
            // 3 lands on bus 1, and at stride 2 its second channel is element 3.
            float* dst = outputs[(record.output % outputBuses) * stride + k];
            const size_t pair = static_cast<size_t>(record.bus * stride + k);
            if (!dst || pair >= table.size())
                continue;
            const std::vector<float>& src = table[pair].half[record.half];
            // A buffer shorter than the block is left out of the sum, so the read cannot run past
            // its end.
            if (static_cast<int32_t>(src.size()) >= samples)
                VectorMultiplyAccumulate(dst, src.data(), samples, 1.0f);
        }
}

// Wires the entry, runs its module, then feeds the tap and the compensation. The wiring writes
// into the entry's own arrays, so two threads must not run one entry through here at the same
// time.
void RAudioPluginModular::ProcessPlugin(RChainEntry& entry, const RProcessingFrame& frame)
{
    Processor& processor = *entry.processor;
    RAudioPlugin* hosted = processor.Plugin.get();
    if (!hosted)
        return;
    const bool bypassed = hosted->bypassOn;
    // Bypass alone does not stop the call: without DWB the module still gets its ProcessBlock and
    // only the meters are left out.
    if (bypassed && processor.DWB)
        return;
    const int32_t n = frame.channels;
    const int32_t s = frame.stride;
    RunGuarded(kProcessGuardName, [&] {
        for (int32_t i = 0; i < processor.DeclaredInputCount; ++i)
        {
            const int32_t a = i * s;
            // The first channel's map value decides for the whole bus. Zero or more is an index
            // into the caller's array, whose pointers are fetched anew for each block; a negative
            // value keeps the pointer already stored in the entry.
            if (entry.inputMap[static_cast<size_t>(a)] >= 0)
            {
                if (n == 1)
                    entry.inputs[static_cast<size_t>(a)] = entry.inputs[static_cast<size_t>(a + 1)] =
                        frame.inputs ? frame.inputs[entry.inputMap[static_cast<size_t>(a)]] : nullptr;
                else
                    for (int32_t k = 0; k < n; ++k)
                        entry.inputs[static_cast<size_t>(a + k)] =
                            frame.inputs ? frame.inputs[entry.inputMap[static_cast<size_t>(a + k)]] : nullptr;
            }
            else if (n == 1 && s > 1)
                entry.inputs[static_cast<size_t>(a + 1)] = entry.inputs[static_cast<size_t>(a)];
        }
        for (int32_t j = 0; j < processor.DeclaredOutputCount; ++j)
        {
            const int32_t a = j * s;
            const int32_t map = entry.outputMap[static_cast<size_t>(a)];
            if (map < 0)
            {
                if (n == 1 && s > 1)
                    entry.outputs[static_cast<size_t>(a + 1)] = entry.outputs[static_cast<size_t>(a)];
            }
            else if (n == 1)
            {
                entry.outputs[static_cast<size_t>(a)] = frame.outputs[map];
                // A stereo-only module writing straight to a mono output: its second channel
                // goes to a private block that is thrown away.
                if (hosted->minimumChannelCount > 1 && s > 1)
                    entry.outputs[static_cast<size_t>(a + 1)] = scratch.data();
            }
            else
                for (int32_t k = 0; k < n; ++k)
                    entry.outputs[static_cast<size_t>(a + k)] = frame.outputs[entry.outputMap[static_cast<size_t>(a + k)]];
        }
        float** inputs = entry.inputs.empty() ? nullptr : entry.inputs.data();
        if (!bypassed && inputs)
            processor.UpdateInputMeters(inputs, frame.samples, n);
        // The entry's arrays hold the buses its processor declares; a module that asks for more
        // (a side chain the stored processor does not feed) reads silence there. Its beat is that
        // of its output where the host hears it, after the latency of the entries after it.
        RHostTransport later;
        hosted->ProcessBlock(inputs, static_cast<int32_t>(entry.inputs.size()), entry.outputs.data(),
                             static_cast<int32_t>(entry.outputs.size()), frame.samples,
                             TransportOfHosted(entry.latencyAfter, later));
        // Muting clears the result after the module has run, so its internal state keeps moving.
        // It comes before the output meters and the tap, which therefore see silence.
        if (processor.Mute)
            for (int32_t j = 0; j < processor.DeclaredOutputCount; ++j)
                for (int32_t k = 0; k < n; ++k)
                    ZeroChannel(entry.outputs[static_cast<size_t>(j * s + k)], frame.samples);
        if (!bypassed)
            processor.UpdateOutputMeters(entry.outputs.data(), frame.samples, n);
    });
    // Taps 0..15 only: a stored channel of 16 or more names no tap.
    if (processor.FeedbackChannel >= 0 && processor.FeedbackChannel < kDisplayTaps && !entry.outputs.empty())
    {
        RDisplayTap& tap = DisplayTaps[static_cast<size_t>(processor.FeedbackChannel)];
        const bool overwrite = tap.Prepare(frame.samples, n);
        const float gain = static_cast<float>(processor.FeedbackGain);
        // Only the first output bus is tapped, as k runs from 0 to the channel count without a bus
        // offset.
        for (int32_t k = 0; k < n && k < static_cast<int32_t>(entry.outputs.size()); ++k)
        {
            const float* src = entry.outputs[static_cast<size_t>(k)];
            float* dst = tap.buffers[static_cast<size_t>(k)].data();
            if (!src)
                continue;
            if (overwrite)
                for (int32_t i = 0; i < frame.samples; ++i)
                    dst[i] = src[i] * gain;
            else
                VectorMultiplyAccumulate(dst, src, frame.samples, gain);
        }
    }
    if (entry.compensation)
        RunCompensation(*entry.compensation, frame);
}

// Delays the listed buses in place. The entry's module has already run by then, so a bus it wrote
// in this block is delayed with its new content.
void RAudioPluginModular::RunCompensation(RChainDelayCompensation& compensation, const RProcessingFrame& frame)
{
    const int32_t n = frame.channels;
    if (n < 1)
        return;
    for (RChainDelayCompensation::Bus& bus : compensation.buses)
    {
        if (bus.delay <= 0 || bus.channels.empty() || !bus.channels[0])
            continue;
        const int32_t count = std::min<int32_t>(n, static_cast<int32_t>(bus.channels.size()));
        // A bus with an input number is first filled from the caller's input, so the delay works
        // on a copy and the input stays untouched. Without inputs it is filled with silence, and
        // the line still runs and gives out what it holds. A negative number delays what the
        // buffer already contains.
        if (bus.inputBus >= 0)
            for (int32_t k = 0; k < count; ++k)
                CopyChannel(bus.channels[static_cast<size_t>(k)],
                            frame.inputs ? frame.inputs[bus.inputBus * frame.stride + k] : nullptr, frame.samples);
        for (int32_t k = 0; k < count && k < static_cast<int32_t>(bus.lines.size()); ++k)
            bus.lines[static_cast<size_t>(k)]->ProcessInPlace(bus.channels[static_cast<size_t>(k)], frame.samples);
    }
}

// Processes a block for one voice's state and returns 0 when done or 3 when the block could not be
// run. A caller must not rely on the outputs after 3, since earlier entries may already have
// written to them.
int32_t RAudioPluginModular::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                                     bool countUse)
{
    auto* state = static_cast<RHostProcessState*>(a2);
    // The sub-states are matched to entries by position, so a state made for another chain
    // generation would pair them wrongly. It is refused before any entry is touched.
    if (!state || state->generation != StateGeneration.load(std::memory_order_acquire))
        return 3;
    auto** inputs = static_cast<float**>(a3);
    const int32_t channels = effectiveChannelCount;
    const int32_t stride = std::max(channelStride, 1);
    const int32_t inputBuses = inputs ? inputBusCount : 0;
    const int32_t outputBuses = GetOutputBusCount();
    std::vector<RBusBufferPair>* table = &BusBuffers;
    if (countUse)
    {
        // The state's own buffers: voices then never share a bus. Allocated by the first block.
        table = StateBusBuffers(state);
        // The length covers the longest oversampled block, with a floor of 1024: 512 samples at
        // factor 4 give 2048, while 128 at factor 2 give 256 and so 1024.
        ResizeBusBuffers(*table, BusCount, std::max(2, channels), stride,
                         std::max(1024, maxBlockSize * std::max(oversamplingFactor, 1)));
    }
    if (ChainEntries.empty())
    {
        // Buses present on both sides are copied and the remaining outputs cleared: with one input
        // and three outputs, bus 0 is copied and buses 1 and 2 are silent. Null inputs clear them
        // all.
        for (int32_t b = 0; b < std::min(inputBuses, outputBuses); ++b)
            for (int32_t k = 0; k < channels; ++k)
                CopyChannel(outputs[b * stride + k], inputs[b * stride + k], samples);
        for (int32_t b = std::max(inputBuses, 0); b < outputBuses; ++b)
            for (int32_t k = 0; k < channels; ++k)
                ZeroChannel(outputs[b * stride + k], samples);
        return 0;
    }
    if (inputBuses > 0 && !DirectInput.empty() && DirectInput[0] && channels > 0)
        for (int32_t k = 0; k < channels; ++k)
            CopyChannel(outputs[k], inputs[k], samples);
    const RProcessingFrame frame{inputs, outputs, samples, channels, stride, table};
    // Only 3 ends the loop. The 1 from a skipped entry lets the chain go on.
    for (size_t i = 0; i < ChainEntries.size(); ++i)
        if (ProcessPluginState(*ChainEntries[i], a1, state->SubState(static_cast<int32_t>(i)), frame, countUse) == 3)
            return 3;
    if (HasLatency)
        for (int32_t b = 0; b < outputBuses; ++b)
            for (int32_t k = 0; k < channels; ++k)
                ZeroChannel(outputs[b * stride + k], samples);
    AddOutputRecords(*table, outputs, samples);
    return 0;
}

// The voice counterpart of ProcessPlugin. It returns 1 for a skipped entry, 3 on failure, and
// otherwise the module's own result, or 0 if the module was not run.
int32_t RAudioPluginModular::ProcessPluginState(RChainEntry& entry, void* voice, RProcessState* subState,
                                                const RProcessingFrame& frame, bool countUse)
{
    Processor& processor = *entry.processor;
    RAudioPlugin* hosted = processor.Plugin.get();
    // A missing module counts as bypassed, which keeps the later calls through the pointer from
    // being reached.
    const bool bypassed = !hosted || hosted->bypassOn;
    if (bypassed && processor.DWB)
        return 1;
    const int32_t n = frame.channels;
    const int32_t s = frame.stride;
    const int32_t inputCount = processor.DeclaredInputCount * s;
    const int32_t outputCount = processor.DeclaredOutputCount * s;
    // Must stay ahead of the copies below, which would otherwise write past the stack arrays. At
    // stride 2 the limit is 256 buses each way.
    if (inputCount > kMaxStatePointers || outputCount > kMaxStatePointers)
        return 3;
    // Copies: several voices may run the same entry at once.
    float* inputs[kMaxStatePointers];
    float* outputs[kMaxStatePointers];
    std::copy_n(entry.inputs.data(), inputCount, inputs);
    std::copy_n(entry.outputs.data(), outputCount, outputs);
    auto busBuffer = [&](int32_t row, int32_t k, int32_t h) {
        return (*frame.busBuffers)[static_cast<size_t>(row + k)].half[h].data();
    };
    // Chooses the pointers for each bus: the caller's buffer if mapped, the state's own buffer if
    // countUse is set, or else the copied entry pointer. The map has one element per pointer and
    // is read at i * s, whereas rows and halves have one per bus and are read at i. A row is
    // already an index into the buffer table, so only the channel is added.
    auto wire = [&](float** pointers, const std::vector<int32_t>& map, const std::vector<int32_t>& rows,
                    const std::vector<int32_t>& halves, float** plugin, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t a = i * s;
            if (map[static_cast<size_t>(a)] >= 0)
            {
                for (int32_t k = 0; k < std::max(n, 1) && k < s; ++k)
                    pointers[a + k] = plugin ? plugin[map[static_cast<size_t>(a + (n == 1 ? 0 : k))]] : nullptr;
            }
            else if (countUse)
            {
                for (int32_t k = 0; k < std::max(n, 1) && k < s; ++k)
                    pointers[a + k] = busBuffer(rows[static_cast<size_t>(i)], n == 1 ? 0 : k,
                                                halves[static_cast<size_t>(i)]);
            }
            else if (n == 1 && s > 1)
                pointers[a + 1] = pointers[a];
            if (n == 1 && s > 1)
                pointers[a + 1] = pointers[a];
        }
    };
    int32_t result = 0;
    const bool ran = RunGuarded(kProcessGuardName, [&] {
        wire(inputs, entry.inputMap, entry.inputRows, entry.inputHalves, frame.inputs, processor.DeclaredInputCount);
        wire(outputs, entry.outputMap, entry.outputRows, entry.outputHalves, frame.outputs,
             processor.DeclaredOutputCount);
        auto zeroAll = [&] {
            for (int32_t j = 0; j < processor.DeclaredOutputCount; ++j)
                for (int32_t k = 0; k < n; ++k)
                    ZeroChannel(outputs[j * s + k], frame.samples);
        };
        // The transport is updated first because the state call takes none as an argument.
        if (subState && subState->active && !bypassed)
        {
            RHostTransport later;
            hosted->UpdateTransport(TransportOfHosted(entry.latencyAfter, later));
            result = hosted->ProcessBasicPluginStateLocked(voice, subState, processor.DeclaredInputCount ? inputs : nullptr,
                                                           outputs, frame.samples, countUse);
            if (processor.Mute)
                zeroAll();
            // Leaves only the guarded lambda; the module's status reaches the caller through
            // result.
            return;
        }
        // Without an active sub-state, or when bypassed, the entry passes its inputs on bus by
        // bus. With one input and two outputs, the first is copied and the second cleared. A muted
        // entry or one without inputs gives silence.
        if (processor.DeclaredInputCount > 0 && !processor.Mute)
        {
            for (int32_t j = 0; j < processor.DeclaredOutputCount; ++j)
                for (int32_t k = 0; k < n; ++k)
                    if (j < processor.DeclaredInputCount)
                        CopyChannel(outputs[j * s + k], inputs[j * s + k], frame.samples);
                    else
                        ZeroChannel(outputs[j * s + k], frame.samples);
        }
        else
            zeroAll();
    });
    // A guarded call that did not complete is reported as 3, whatever result holds, and so ends
    // the whole block.
    return ran ? result : 3;
}
