#pragma once

// The product as a VST 3 host drives it for the tests of its banks and states: created through
// the factory, loaded and started in the host's order, changes at the start of a block, blocks of
// the test signal or of silence (offline unless asked for real time; with the host's transport
// when asked), states saved and loaded, and the values the host holds: read when it starts
// processing, then the ones it sent and the ones the plug-in's edits (its component handler's
// performEdit) gave.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "product/RProductSelectorBanks.h"
#include "support/RAllocationCounter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

namespace RVST3Test {

constexpr int32_t kProductBlock = 256;

// The product as a VST 3 host drives it, rendering the test signal and keeping what came out.
class RVST3Product {
public:
    explicit RVST3Product(ProcessModes mode = kOffline)
        : reference(CreateInstance(kProductName, "")), mode(mode)
    {
        data =
            ProcessData{mode,  kSample32, kProductBlock, 1,          1,      &buffers.inBus, &buffers.outBus,
                        &none, nullptr,   &noEvents,     &outEvents, nullptr};
        initialized =
            reference.object && reference.Component()->initialize(&reference.application) == kResultOk;
        if (initialized)
            reference.Controller()->setComponentHandler(&handler);
    }
    ~RVST3Product()
    {
        if (initialized)
            reference.Controller()->setComponentHandler(nullptr);
    }
    // A project's state, before processing starts or while it runs. A refusal answers the
    // binding's failure for a chunk it cannot load.
    bool Load(const std::vector<uint8_t>& state)
    {
        if (!initialized)
            return false;
        RTestStream stream;
        stream.bytes = state;
        const tresult result = reference.Component()->setState(&stream);
        if (result != kResultOk) {
            EXPECT_EQ(result, kInternalError);
        }
        return result == kResultOk;
    }
    void Start()
    {
        ProcessSetup setup{mode, kSample32, kProductBlock, 48000.0};
        ASSERT_TRUE(initialized);
        ASSERT_EQ(reference.Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(reference.Component()->setActive(1), kResultOk);
        ASSERT_EQ(reference.Processor()->setProcessing(1), kResultOk);
        for (int32_t i = 0; i < reference.Controller()->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (reference.Controller()->getParameterInfo(i, info) == kResultOk &&
                info.id < RAudioPluginVST3Adapter::kFirstControllerId)
                handler.Hold(info.id, reference.Controller()->getParamNormalized(info.id));
        }
    }
    // A change at the start of the next block.
    void Set(int32_t index, double value)
    {
        handler.Hold(ParamID(index), value);
        pending.push_back({index, value});
    }
    // What the host holds of each of the plug-in's parameters.
    std::vector<double> HostValues() { return handler.Values(); }
    // From the next block on, the host plays from `start` quarter notes into the song (its start
    // by default) at `tempo` in 4/4 and says so in every block's process context (without a call
    // it gives none).
    void PlayAt(double tempo, double start = 0.0)
    {
        songStartBeat = start;
        context = ProcessContext{};
        context.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
        context.sampleRate = 48000.0;
        context.tempo = tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        songStart = frame;
        data.processContext = &context;
    }
    // A VST 3 host sends back an edit of the plug-in's that it takes, in its next changes.
    static constexpr bool kSendsBackEdits = true;
    // The value the plug-in receives for the value a change carries: VST 3 passes it whole.
    static double Held(double value) { return value; }
    // The host stops the plug-in and starts it again: processing stopped (with `processing`) and
    // the component deactivated; activated again and processing started.
    void Suspend(bool processing = true)
    {
        if (processing) {
            ASSERT_EQ(reference.Processor()->setProcessing(0), kResultOk);
        }
        ASSERT_EQ(reference.Component()->setActive(0), kResultOk);
    }
    void Resume(bool processing = true)
    {
        ASSERT_EQ(reference.Component()->setActive(1), kResultOk);
        if (processing) {
            ASSERT_EQ(reference.Processor()->setProcessing(1), kResultOk);
        }
    }
    // What the host reads back of a parameter from the controller.
    double HostReads(int32_t index) { return reference.Controller()->getParamNormalized(ParamID(index)); }
    // How many performEdit of `value` for a parameter reached the host.
    int32_t HostEdits(int32_t index, double value)
    {
        const std::string edit = "perform " + std::to_string(index) + " " + std::to_string(value);
        const std::vector<std::string> calls = handler.calls.Snapshot();
        return int32_t(std::count(calls.begin(), calls.end(), edit));
    }
    // From here on the host takes no edit of the plug-in's (its automation plays): what it holds
    // is what it sent.
    void TakeNoEdits() { handler.takesEdits = false; }
    // Runs inside the handler's performEdit, after the host took the edit (a host busy there
    // while its audio thread runs on, say). Set it before the plug-in can edit.
    void OnPerformEdit(std::function<void(ParamID, ParamValue)> hook)
    {
        handler.onPerformEdit = std::move(hook);
    }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kProductBlock; ++i)
                buffers.in[c][size_t(i)] = silent ? 0.0f : signal(frame + i, c);
        if (data.processContext) {
            context.projectTimeSamples =
                frame - songStart +
                int64_t(std::llround(songStartBeat * 60.0 * context.sampleRate / context.tempo));
            context.projectTimeMusic =
                songStartBeat + double(frame - songStart) * context.tempo / (60.0 * context.sampleRate);
        }
        frame += kProductBlock;
        RTestParameterChanges changes;
        for (const auto& [index, value] : pending)
            changes.Add(ParamID(index), {{0, value}});
        data.inputParameterChanges = pending.empty() ? static_cast<IParameterChanges*>(&none) : &changes;
        {
            const RTest::RAllocationCounter counter;
            reference.Processor()->process(data);
            processAllocations += counter.Allocations() + counter.Frees();
        }
        pending.clear();
        for (int c = 0; c < 2; ++c)
            rendered.insert(rendered.end(), buffers.out[c].begin(), buffers.out[c].end());
    }
    std::vector<uint8_t> Save()
    {
        RTestStream state;
        EXPECT_EQ(reference.Component()->getState(&state), kResultOk);
        return state.bytes;
    }
    RAudioPlugin& Plugin() { return reference.Plugin(); }
    // The latency the host reads now.
    int32_t Latency() { return static_cast<int32_t>(reference.Processor()->getLatencySamples()); }
    // The instance's edit controller, which hosts hand the project's state too.
    IEditController* Controller() { return reference.Controller(); }
    // A host's queries of a parameter: its value, its record's title and a value's text.
    static constexpr bool kTextOfAnyValue = true;
    double QueryValue(int32_t index) { return Controller()->getParamNormalized(ParamID(index)); }
    std::string QueryName(int32_t index)
    {
        ParameterInfo info{};
        EXPECT_EQ(Controller()->getParameterInfo(index, info), kResultOk);
        return Narrow(info.title);
    }
    std::string QueryText(int32_t index, double value)
    {
        String128 text{};
        EXPECT_EQ(Controller()->getParamStringByValue(ParamID(index), value, text), kResultOk);
        return Narrow(text);
    }
    // The text of the value the host reads back, or none when the plug-in refuses it.
    std::optional<std::string> QueryHeldText(int32_t index)
    {
        String128 text{};
        if (Controller()->getParamStringByValue(ParamID(index), QueryValue(index), text) != kResultOk)
            return std::nullopt;
        return Narrow(text);
    }

    std::vector<float> rendered;
    // What the blocks play: frame, channel -> sample.
    float (*signal)(int64_t, int32_t) = RProductTest::TestSignal;
    bool silent = false;  // Play gives silence in place of the test signal
    // The allocations and frees of this thread inside the plug-in's process calls.
    int64_t processAllocations = 0;

private:
    // The plug-in edits from the framework's own thread too.
    class RHoldingHandler : public RTestComponentHandler {
    public:
        tresult performEdit(ParamID id, ParamValue value) override
        {
            if (takesEdits)
                Hold(id, value);
            if (onPerformEdit)
                onPerformEdit(id, value);
            return RTestComponentHandler::performEdit(id, value);
        }
        void Hold(ParamID id, double value)
        {
            std::lock_guard<std::mutex> hold(lock);
            if (id >= RAudioPluginVST3Adapter::kFirstControllerId)
                return;
            if (id >= values.size())
                values.resize(size_t(id) + 1);
            values[id] = value;
        }
        std::vector<double> Values()
        {
            std::lock_guard<std::mutex> hold(lock);
            return values;
        }
        std::atomic<bool> takesEdits{true};
        std::function<void(ParamID, ParamValue)> onPerformEdit;

    private:
        std::mutex lock;
        std::vector<double> values;
    };

    // Before the instance: it outlives the plug-in's last call.
    RHoldingHandler handler;
    RInstanceReference reference;
    ProcessModes mode;
    bool initialized = false;
    std::vector<std::pair<int32_t, double>> pending;
    RStereoBuffers buffers{kProductBlock};
    RTestParameterChanges none;
    RTestEventList noEvents, outEvents;
    ProcessData data;
    ProcessContext context{};
    int64_t frame = 0;
    int64_t songStart = 0;
    double songStartBeat = 0.0;
};

}  // namespace RVST3Test
