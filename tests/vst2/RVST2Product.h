#pragma once

// The product as a VST 2 host drives it for the tests of its banks and states, bouncing offline
// (or playing in real time when asked): made through the creation entry, given its rate and
// block size, resumed at Start, values set through setParameter, blocks of the test signal (or of
// silence), chunks saved and loaded, and the values the host holds: read when it starts the
// effect, then the ones it set and the ones the effect automated.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "product/RProductSelectorBanks.h"
#include "support/RAllocationCounter.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace RVST2Test {

constexpr int32_t kProductBlock = 256;
constexpr float kProductRate = 48000.0f;

// The product through the VST 2 entry with a host that bounces offline (or, with `offline`
// false, plays in real time): opened, given its rate and block size, resumed at Start. One at a
// time: the test host takes the callbacks of the last one made.
class RVST2Product {
public:
    explicit RVST2Product(bool offline = true)
    {
        host.processLevel = offline ? RVST2::kVstProcessLevelOffline : RVST2::kVstProcessLevelRealtime;
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        EXPECT_NE(adapter, nullptr);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, kProductRate);
        host.Dispatch(RVST2::effSetBlockSize, 0, kProductBlock);
        host.onAutomate = [this](int32_t index, float value) {
            if (takesEdits)
                Hold(index, value);
        };
    }
    void Start()
    {
        for (int32_t i = 0; i < host.effect->numParams; ++i)
            Hold(i, host.effect->getParameter(host.effect, i));
        host.Dispatch(RVST2::effMainsChanged, 0, 1);
    }
    void Set(int32_t index, double value)
    {
        Hold(index, static_cast<float>(value));
        if (hostThread)
            hostThread->Run(
                [&] { host.effect->setParameter(host.effect, index, static_cast<float>(value)); });
        else
            host.effect->setParameter(host.effect, index, static_cast<float>(value));
    }
    // What the host holds of each parameter (its own writes and the effect's automation).
    std::vector<double> HostValues()
    {
        std::lock_guard<std::mutex> hold(heldLock);
        return held;
    }
    // A VST 2 host sends back nothing of the effect's automation, and sends a lane's value as it
    // changes.
    static constexpr bool kSendsBackEdits = false;
    // The value the plug-in receives for one Set gives: setParameter takes a float.
    static double Held(double value) { return static_cast<float>(value); }
    // The host switches the effect off and on again.
    void Suspend() { host.Dispatch(RVST2::effMainsChanged, 0, 0); }
    void Resume() { host.Dispatch(RVST2::effMainsChanged, 0, 1); }
    // What the host reads back of a parameter from the plug-in.
    double HostReads(int32_t index) { return host.effect->getParameter(host.effect, index); }
    // How many audioMasterAutomate of `value` for a parameter reached the host.
    int32_t HostEdits(int32_t index, double value)
    {
        std::lock_guard<std::recursive_mutex> records(host.recordLock);
        return int32_t(std::count(host.automated.begin(), host.automated.end(),
                                  std::pair<int32_t, float>(index, static_cast<float>(value))));
    }
    // From here on the host takes no value of the effect's automation (its own automation plays):
    // what it holds is what it sent.
    void TakeNoEdits() { takesEdits = false; }
    // From the next block on, the host plays from `start` quarter notes into the song (its start
    // by default) at `tempo` in 4/4 and answers so when the effect asks for the time (without a
    // call it answers none).
    void PlayAt(double tempo, double start = 0.0)
    {
        time = VstTimeInfo{};
        time.sampleRate = kProductRate;
        time.tempo = tempo;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = RVST2::kVstTransportPlaying | RVST2::kVstPpqPosValid | RVST2::kVstTempoValid |
                     RVST2::kVstTimeSigValid;
        songStart = frame;
        songStartBeat = start;
        host.timeInfo = &time;
    }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kProductBlock; ++i)
                in[size_t(c)][size_t(i)] = silent ? 0.0f : signal(frame + i, c);
        if (host.timeInfo) {
            time.ppqPos = songStartBeat + double(frame - songStart) * time.tempo / (60.0 * kProductRate);
            time.samplePos = std::round(time.ppqPos * 60.0 * kProductRate / time.tempo);
        }
        frame += kProductBlock;
        // The test host records every callback: room for the block's, so that only the
        // effect's own allocations are counted.
        {
            std::lock_guard<std::recursive_mutex> records(host.recordLock);
            for (std::vector<int32_t>* record : {&host.opcodes, &host.timeFilters})
                if (record->capacity() - record->size() < 1024)
                    record->reserve(2 * record->size() + 4096);
            if (host.automated.capacity() - host.automated.size() < 1024)
                host.automated.reserve(2 * host.automated.size() + 4096);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        {
            const RTest::RAllocationCounter counter;
            host.effect->processReplacing(host.effect, inputs, outputs, kProductBlock);
            processAllocations += counter.Allocations() + counter.Frees();
        }
        for (const auto& channel : out)
            rendered.insert(rendered.end(), channel.begin(), channel.end());
    }
    std::vector<uint8_t> Save()
    {
        return host.SaveChunk();
    }
    // effSetChunk answers 1 for a loaded chunk and 0 for a refused one.
    bool Load(std::vector<uint8_t> bytes)
    {
        if (!adapter)
            return false;
        const intptr_t result =
            host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
        EXPECT_TRUE(result == 0 || result == 1) << result;
        return result == 1;
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    // The latency the effect reports: the initial delay it gives the host (at its switch-on, and
    // with audioMasterIOChanged from the owner's thread once it changed).
    int32_t Latency() { return Plugin().GetReportedLatency(); }
    // A host's queries of a parameter: VST 2 knows only the text of the value it has.
    static constexpr bool kTextOfAnyValue = false;
    double QueryValue(int32_t index) { return host.effect->getParameter(host.effect, index); }
    std::string QueryName(int32_t index) { return host.Text(RVST2::effGetParamName, index); }
    std::string QueryText(int32_t index, double) { return host.Text(RVST2::effGetParamDisplay, index); }
    std::optional<std::string> QueryHeldText(int32_t index) { return QueryText(index, 0.0); }

    std::vector<float> rendered;
    // What the blocks play: frame, channel -> sample.
    float (*signal)(int64_t, int32_t) = RProductTest::TestSignal;
    bool silent = false;  // Play gives silence in place of the test signal
    // Set writes from this thread of the host's own (its controls) when there is one; the
    // blocks play on the caller's.
    RVST2HostThread* hostThread = nullptr;
    // The allocations and frees of this thread inside the effect's processReplacing.
    int64_t processAllocations = 0;

private:
    // The effect automates from the framework's own thread too.
    void Hold(int32_t index, float value)
    {
        std::lock_guard<std::mutex> hold(heldLock);
        if (index >= 0 && size_t(index) >= held.size())
            held.resize(size_t(index) + 1);
        if (index >= 0)
            held[size_t(index)] = value;
    }

    std::mutex heldLock;
    std::vector<double> held;
    std::atomic<bool> takesEdits{true};
    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(kProductBlock)},
        out{2, std::vector<float>(kProductBlock)};
    int64_t frame = 0;
    VstTimeInfo time{};
    int64_t songStart = 0;
    double songStartBeat = 0.0;
};

}  // namespace RVST2Test
