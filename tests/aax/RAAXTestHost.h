#pragma once

// The AAX test host: it plays what an AAX host does with the library. It hands a recording
// collection to the registration (every descriptor call kept in order as a line of text), and
// for one instance it is the controller, the transport, the automation delegate and the MIDI
// nodes, recording what the plug-in asks of it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "aax/AAX_CEffectParameters.h"
#include "aax/RAAXDescriptors.h"

namespace RAAXTest {

struct RRecordedComponent
{
    std::vector<std::string> fields;                   // "AudioIn 0", "MIDINode 5 0 Cadmira ffff", ...
    std::vector<std::pair<uint32_t, int32_t>> properties;  // in the order added
    AAXProcessProc process = nullptr;
    bool added = false;
};

struct RRecordedEffect
{
    std::string name;
    std::vector<std::pair<uint32_t, AAXCreateObjectProc>> procedures;
    std::vector<std::unique_ptr<RRecordedComponent>> components;
    // Only components the effect added.
    std::vector<const RRecordedComponent*> Added() const;
};

class RRecordingCollection;

class RAAXTestHost : public IACFUnknown
{
public:
    RAAXTestHost();
    ~RAAXTestHost() override;

    AAX_ICollection* GetCollection() override;

    // What the registration recorded.
    std::string effectID;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
    RRecordedEffect effect;
    bool giveNoDescriptor = false;  // the collection answers no effect descriptor
    int32_t refuseComponentAt = -1;  // the n-th component request (from 0) gets none

private:
    std::unique_ptr<RRecordingCollection> collection;
};

// The host side of one instance.
class RAAXInstanceHost : public AAX_IController, public AAX_ITransport, public AAX_IAutomationDelegate
{
public:
    AAX_Result GetSampleRate(float* rate) const override;
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override;
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override;
    AAX_Result SetSignalLatency(int32_t samples) override;
    AAX_ITransport* GetTransport() override { return this; }
    AAX_IAutomationDelegate* GetAutomationDelegate() override { return this; }

    AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const override;
    AAX_Result GetCurrentTempo(double* beatsPerMinute) const override;
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override;
    AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override;
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* startTicks, int64_t* endTicks) const override;
    AAX_Result IsTransportPlaying(bool* playing) const override;

    // Recorded as "touch <id>", "release <id>", "set <id> <value>"; a set request is answered
    // with UpdateParameterNormalizedValue on the instance, as hosts do, unless `answersSets` is
    // off (a host playing its automation, which takes no value of the plug-in's).
    AAX_Result PostTouchRequest(AAX_CParamID identifier) override;
    AAX_Result PostReleaseRequest(AAX_CParamID identifier) override;
    AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalized) override;

    AAX_CEffectParameters* instance = nullptr;
    bool answersSets = true;
    float sampleRate = 48000.0f;
    AAX_EStemFormat inputFormat = 0x10002;
    AAX_EStemFormat outputFormat = 0x10002;
    bool stemQueriesWrite = true;
    std::vector<int32_t> latencies;  // under latencyLock: the plug-in reports from its own threads
    std::mutex latencyLock;
    std::condition_variable latencyReported;
    // True once `count` latencies have been reported in all (5 s at most).
    bool WaitForLatencies(size_t count);
    std::vector<std::string> requests;
    std::vector<AAX_Result> updateResults;

    // The transport; a query with its answer switched off writes nothing and fails.
    bool transportAnswers = true;
    int64_t sampleLocation = 0;
    double tempo = 120.0;
    int64_t ticks = 0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool looping = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    bool playing = false;
};

class RTestMIDINode : public AAX_IMIDINode
{
public:
    AAX_CMidiStream* GetNodeBuffer() override;
    AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) override;

    std::vector<AAX_CMidiPacket> input;  // sized before the block: the render path reads it
    std::vector<AAX_CMidiPacket> posted;

private:
    AAX_CMidiStream stream;
};

}  // namespace RAAXTest
