/*
 * Plays the host for the AAX tests and records what it is asked, so a test can compare the record
 * afterwards. During registration the collection hands out an effect descriptor, that one hands
 * out component descriptors, and those hand out property maps; what they are told goes into
 * records owned by RAAXTestHost, which therefore outlive the descriptors. For a running instance,
 * the queries answer from public fields that a test sets beforehand, while posts and latency
 * reports are appended to lists. Of these lists only the latencies are guarded by a lock.
 */
#include "RAAXTestHost.h"

#include <cstdio>

#include "support/RWorkerWait.h"

namespace RAAXTest {

namespace {

// Lower case, without prefix or padding, so 0xffff becomes "ffff". A 32-bit value has at most 8
// digits, which the 16 characters hold with the terminator.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

// Writes straight into the component's record and keeps nothing itself, so the record has to
// outlive the map. A property added twice is listed twice, not replaced.
class RRecordingPropertyMap : public AAX_IPropertyMap
{
public:
    explicit RRecordingPropertyMap(RRecordedComponent& component) : component(component) {}
    AAX_Result AddProperty(AAX_EProperty property, int32_t value) override
    {
        component.properties.emplace_back(property, value);
        return AAX_SUCCESS;
    }

private:
    RRecordedComponent& component;
};

// Turns each field call into one line of text: the kind, the field index, then the remaining
// arguments separated by spaces. The lines stand in call order, so a comparison of the list also
// checks the order of registration.
class RRecordingComponent : public AAX_IComponentDescriptor
{
public:
    explicit RRecordingComponent(RRecordedComponent& record) : record(record) {}

    AAX_Result AddAudioIn(int32_t field) override { return Add("AudioIn " + std::to_string(field)); }
    AAX_Result AddSideChainIn(int32_t field) override { return Add("SideChainIn " + std::to_string(field)); }
    AAX_Result AddAudioOut(int32_t field) override { return Add("AudioOut " + std::to_string(field)); }
    AAX_Result AddAuxOutputStem(int32_t field, AAX_EStemFormat format, const char* name) override
    {
        return Add("AuxOutputStem " + std::to_string(field) + " " + Hex(format) + " " + name);
    }
    AAX_Result AddAudioBufferLength(int32_t field) override { return Add("BufferLength " + std::to_string(field)); }
    AAX_Result AddDataInPort(int32_t field, uint32_t packetSize, int32_t portType) override
    {
        return Add("DataInPort " + std::to_string(field) + " " + std::to_string(packetSize) + " " +
                   std::to_string(portType));
    }
    AAX_Result AddPrivateData(int32_t field, int32_t size, uint32_t options) override
    {
        return Add("PrivateData " + std::to_string(field) + " " + std::to_string(size) + " " + std::to_string(options));
    }
    AAX_Result AddMIDINode(int32_t field, AAX_EMIDINodeType type, const char* name, uint32_t mask) override
    {
        return Add("MIDINode " + std::to_string(field) + " " + std::to_string(type) + " " + name + " " + Hex(mask));
    }
    // The component owns the map and holds one at a time: a further request destroys the earlier
    // map and ends the life of its pointer.
    AAX_IPropertyMap* NewPropertyMap() override
    {
        map = std::make_unique<RRecordingPropertyMap>(record);
        return map.get();
    }
    AAX_Result AddProcessProc_Native(AAXProcessProc process, AAX_IPropertyMap* properties, void* init,
                                     void* background) override
    {
        record.process = process;
        // Succeeds only for the map this component handed out last and without init and background
        // procedures. The process is recorded before this check, so it is kept even when the
        // answer is an error.
        return properties == map.get() && !init && !background ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
    }

    // Public because the effect sets the `added` mark through it in AddComponent.
    RRecordedComponent& record;

private:
    AAX_Result Add(std::string line)
    {
        record.fields.push_back(std::move(line));
        return AAX_SUCCESS;
    }
    std::unique_ptr<RRecordingPropertyMap> map;
};

class RRecordingEffect : public AAX_IEffectDescriptor
{
public:
    RRecordingEffect(RAAXTestHost& host) : host(host) {}
    AAX_IComponentDescriptor* NewComponentDescriptor() override
    {
        // Refused requests count too. With refuseComponentAt at 1 the first request gets a
        // component, the second gets null and the third gets one again; the default of -1 never
        // matches, as the count starts at 0.
        if (requests++ == host.refuseComponentAt)
            return nullptr;
        // The record is held by pointer, so the reference given to the descriptor stays valid when
        // the vector grows.
        host.effect.components.push_back(std::make_unique<RRecordedComponent>());
        components.push_back(std::make_unique<RRecordingComponent>(*host.effect.components.back()));
        return components.back().get();
    }
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override
    {
        // The cast holds only for descriptors that NewComponentDescriptor handed out. A component
        // that was requested but never passed here stays in the list unmarked, and Added() leaves
        // it out.
        static_cast<RRecordingComponent*>(component)->record.added = true;
        return AAX_SUCCESS;
    }
    AAX_Result AddName(const char* name) override
    {
        host.effect.name = name;
        return AAX_SUCCESS;
    }
    AAX_Result AddProcPtr(AAXCreateObjectProc proc, AAX_EProcPtrID id) override
    {
        host.effect.procedures.emplace_back(id, proc);
        return AAX_SUCCESS;
    }

private:
    RAAXTestHost& host;
    int32_t requests = 0;
    std::vector<std::unique_ptr<RRecordingComponent>> components;
};

}  // namespace

// Stands outside the unnamed namespace because the header declares this class and RAAXTestHost
// holds a pointer to it; inside, it would be a different type.
class RRecordingCollection : public AAX_ICollection
{
public:
    explicit RRecordingCollection(RAAXTestHost& host) : host(host) {}
    AAX_IEffectDescriptor* NewDescriptor() override
    {
        if (host.giveNoDescriptor)
            return nullptr;
        descriptor = std::make_unique<RRecordingEffect>(host);
        return descriptor.get();
    }
    // The descriptor can be ignored: whatever was set on it is already in host.effect.
    AAX_Result AddEffect(const char* id, AAX_IEffectDescriptor*) override
    {
        host.effectID = id;
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName(const char* name) override
    {
        host.manufacturer = name;
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName(const char* name) override
    {
        host.packageNames.push_back(name);
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion(uint32_t version) override
    {
        host.packageVersion = version;
        return AAX_SUCCESS;
    }

private:
    RAAXTestHost& host;
    std::unique_ptr<RRecordingEffect> descriptor;
};

// The pointers are borrowed from `components` and last as long as those records. Their order is
// that of the requests, not of the AddComponent calls.
std::vector<const RRecordedComponent*> RRecordedEffect::Added() const
{
    std::vector<const RRecordedComponent*> added;
    for (const auto& component : components)
        if (component->added)
            added.push_back(component.get());
    return added;
}

// The host is still being constructed here, which is fine as the collection only stores the
// reference.
RAAXTestHost::RAAXTestHost() : collection(std::make_unique<RRecordingCollection>(*this)) {}
// Defined here, where RRecordingCollection is complete, since the unique_ptr needs the full type
// to delete it.
RAAXTestHost::~RAAXTestHost() = default;

AAX_ICollection* RAAXTestHost::GetCollection()
{
    return collection.get();
}

// ---- One instance

AAX_Result RAAXInstanceHost::GetSampleRate(float* rate) const
{
    *rate = sampleRate;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::GetInputStemFormat(AAX_EStemFormat* format) const
{
    // With the switch off the query still reports success, so a caller sees a good result beside a
    // variable nobody wrote and must have set it beforehand.
    if (stemQueriesWrite)
        *format = inputFormat;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::GetOutputStemFormat(AAX_EStemFormat* format) const
{
    if (stemQueriesWrite)
        *format = outputFormat;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::SetSignalLatency(int32_t samples)
{
    std::lock_guard<std::mutex> hold(latencyLock);
    latencies.push_back(samples);
    latencyReported.notify_all();
    return AAX_SUCCESS;
}

// Counts the reports since the host was made, not since this call, so it returns at once if enough
// have already come in. False means the wait ran out.
bool RAAXInstanceHost::WaitForLatencies(size_t count)
{
    std::unique_lock<std::mutex> hold(latencyLock);
    return latencyReported.wait_for(hold, RTest::kWorkerWait, [&] { return latencies.size() >= count; });
}

AAX_Result RAAXInstanceHost::GetCurrentNativeSampleLocation(int64_t* location) const
{
    // Fails before writing, so the caller's variable keeps what it held; the other transport
    // queries do the same.
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *location = sampleLocation;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::GetCurrentTempo(double* beatsPerMinute) const
{
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *beatsPerMinute = tempo;
    return AAX_SUCCESS;
}

// The parameter is not named `ticks` as in the header, because that would hide the member it is
// filled from.
AAX_Result RAAXInstanceHost::GetCurrentTickPosition(int64_t* position) const
{
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *position = ticks;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::GetCurrentMeter(int32_t* top, int32_t* bottom) const
{
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *top = numerator;
    *bottom = denominator;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::GetCurrentLoopPosition(bool* isLooping, int64_t* start, int64_t* end) const
{
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *isLooping = looping;
    *start = loopStart;
    *end = loopEnd;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::IsTransportPlaying(bool* isPlaying) const
{
    if (!transportAnswers)
        return AAX_ERROR_NULL_OBJECT;
    *isPlaying = playing;
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::PostTouchRequest(AAX_CParamID identifier)
{
    requests.push_back(std::string("touch ") + identifier);
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::PostReleaseRequest(AAX_CParamID identifier)
{
    requests.push_back(std::string("release ") + identifier);
    return AAX_SUCCESS;
}

AAX_Result RAAXInstanceHost::PostSetValueRequest(AAX_CParamID identifier, double normalized)
{
    char value[32];
    // Six significant digits without trailing zeros: 0.25 is recorded as "0.25" and 1.0 as "1".
    std::snprintf(value, sizeof(value), "%g", normalized);
    requests.push_back(std::string("set ") + identifier + " " + value);
    // The echo runs inside the post, before it returns, so the plug-in gets the update while still
    // in its own report. It carries the exact value, not the rounded text, and adds one result for
    // each answered set.
    if (instance && answersSets)
        updateResults.push_back(instance->UpdateParameterNormalizedValue(identifier, normalized, 0));
    return AAX_SUCCESS;
}

// ---- MIDI

AAX_CMidiStream* RTestMIDINode::GetNodeBuffer()
{
    // The stream points into `input` itself and is refilled at each call; resizing `input`
    // afterwards invalidates the pointer a reader holds.
    stream.mBufferSize = static_cast<uint32_t>(input.size());
    stream.mBuffer = input.data();
    return &stream;
}

AAX_Result RTestMIDINode::PostMIDIPacket(AAX_CMidiPacket* packet)
{
    // Appending may allocate, so a test that counts allocations has to reserve room in `posted`
    // first.
    posted.push_back(*packet);
    return AAX_SUCCESS;
}

}  // namespace RAAXTest
