#pragma once

// Our own VST 3 test host: the host-side objects a real host hands to a plug-in (stream,
// parameter changes, event lists, component handler, host application, attribute list), each
// recording what the plug-in does with it, and a driver that runs the calls of a host session on
// one instance. The tests reach the binding only through the VST 3 interfaces.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Interfaces.h"

namespace RVST3Test {

using namespace RVST3;

// Objects the test owns on the stack: reference counting is not needed.
template <typename Face>
class RStackObject : public Face
{
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        if (Face::iid.Matches(iid) || FUnknown::iid.Matches(iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    uint32_t references = 1;
};

// A memory stream; writeLimit caps the bytes one write call takes (0: a full stream).
class RTestStream : public RStackObject<IBStream>
{
public:
    tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override
    {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(numBytes, bytes.size() - position));
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        if (numBytesRead)
            *numBytesRead = n;
        return kResultOk;
    }
    tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override
    {
        ++writeCalls;
        int32_t n = numBytes;
        if (writeLimit > 0)
            n = std::min(n, writeLimit);
        if (full)
            n = 0;
        bytes.insert(bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
        if (numBytesWritten)
            *numBytesWritten = n;
        return kResultOk;
    }
    tresult seek(int64_t pos, int32_t, int64_t* result) override
    {
        position = static_cast<size_t>(pos);
        if (result)
            *result = pos;
        return kResultOk;
    }
    tresult tell(int64_t* pos) override
    {
        *pos = static_cast<int64_t>(position);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
    int32_t writeLimit = 0;
    bool full = false;
    int32_t writeCalls = 0;
};

class RTestQueue : public RStackObject<IParamValueQueue>
{
public:
    explicit RTestQueue(ParamID id) : id(id) {}
    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return static_cast<int32_t>(points.size()); }
    tresult getPoint(int32_t index, int32_t& offset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        ++reads;
        if (onRead)
            onRead();
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    tresult addPoint(int32_t offset, ParamValue value, int32_t& index) override
    {
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
    ParamID id;
    std::vector<std::pair<int32_t, double>> points;
    int32_t reads = 0;  // points the plug-in read
    // Runs inside every point read (another thread of the host acting while the block runs).
    std::function<void()> onRead;
};

// Queues in insertion order; pre-sized so that adding one allocates nothing after a warm-up.
class RTestParameterChanges : public RStackObject<IParameterChanges>
{
public:
    RTestParameterChanges() { queues.reserve(64); }
    int32_t getParameterCount() override { return static_cast<int32_t>(queues.size()); }
    IParamValueQueue* getParameterData(int32_t index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) override
    {
        index = getParameterCount();
        queues.emplace_back(id);
        return &queues.back();
    }
    RTestQueue& Add(ParamID id, std::vector<std::pair<int32_t, double>> points)
    {
        int32_t index = 0;
        auto* queue = static_cast<RTestQueue*>(addParameterData(id, index));
        queue->points = std::move(points);
        return *queue;
    }
    std::vector<RTestQueue> queues;
};

class RTestEventList : public RStackObject<IEventList>
{
public:
    RTestEventList() { events.reserve(256); }
    int32_t getEventCount() override { return static_cast<int32_t>(events.size()); }
    tresult getEvent(int32_t index, Event& event) override
    {
        if (index < 0 || index >= getEventCount())
            return kResultFalse;
        event = events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event& event) override
    {
        events.push_back(event);
        return kResultOk;
    }
    std::vector<Event> events;
};

// The calls a component handler received, in order. The plug-in calls its handler from the
// framework's own thread too (a latency change reported with no editor open), so the log takes a
// lock; the test reads a copy.
class RCallLog
{
public:
    void push_back(std::string call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::move(call));
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }
    std::vector<std::string> Snapshot() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    bool Contains(const std::string& call) const
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    friend bool operator==(const RCallLog& log, const std::vector<std::string>& expected)
    {
        return log.Snapshot() == expected;
    }
    // What gtest prints of a failed comparison.
    friend std::ostream& operator<<(std::ostream& out, const RCallLog& log)
    {
        out << "{";
        for (const std::string& call : log.Snapshot())
            out << " \"" << call << "\"";
        return out << " }";
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> calls;
};

class RTestComponentHandler : public RStackObject<IComponentHandler>
{
public:
    tresult beginEdit(ParamID id) override
    {
        calls.push_back("begin " + std::to_string(id));
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        calls.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
        return kResultOk;
    }
    tresult endEdit(ParamID id) override
    {
        calls.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult restartComponent(int32_t flags) override
    {
        calls.push_back("restart " + std::to_string(flags));
        return kResultOk;
    }
    RCallLog calls;
};

class RTestHostApplication : public RStackObject<IHostApplication>
{
public:
    tresult getName(String128 name) override
    {
        const char16_t text[] = u"Cadmira Test Host";
        std::memcpy(name, text, sizeof(text));
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }
};

// Two channels of `frames` samples in and out, and the two buses a block's data points at (the
// buses point into the object: it stays where it was made).
struct RStereoBuffers
{
    explicit RStereoBuffers(int32_t frames, float input = 0.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(static_cast<size_t>(frames), input);
            out[c].assign(static_cast<size_t>(frames), 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
    }
    RStereoBuffers(const RStereoBuffers&) = delete;
    RStereoBuffers& operator=(const RStereoBuffers&) = delete;

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
};

// One instance of the binding held for a test, with the host's faces it is given: its reference
// is released at the end, before those faces go (the adapter releases what it holds of them);
// its faces and its plug-in as the test reaches them.
struct RInstanceReference
{
    explicit RInstanceReference(FUnknown* object) : object(object) {}
    ~RInstanceReference()
    {
        if (object)
            object->release();
    }
    RInstanceReference(const RInstanceReference&) = delete;
    RInstanceReference& operator=(const RInstanceReference&) = delete;

    RAudioPluginVST3Adapter& Adapter() { return *static_cast<RAudioPluginVST3Adapter*>(Processor()); }
    IAudioProcessor* Processor() { return static_cast<IAudioProcessor*>(object); }
    IComponent* Component() { return &Adapter(); }
    IEditController* Controller() { return &Adapter(); }
    RAudioPlugin& Plugin() { return *Adapter().GetPlugin(); }

    RTestHostApplication application;
    RTestComponentHandler handler;
    FUnknown* object;
};

class RTestAttributeList : public RStackObject<IAttributeList>
{
public:
    tresult setInt(AttrID id, int64_t value) override
    {
        ints[id] = value;
        return kResultOk;
    }
    tresult getInt(AttrID id, int64_t& value) override
    {
        auto found = ints.find(id);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID id, const TChar* text) override
    {
        strings[id] = std::u16string(text);
        return kResultOk;
    }
    tresult getString(AttrID id, TChar* text, uint32_t sizeInBytes) override
    {
        auto found = strings.find(id);
        if (found == strings.end())
            return kResultFalse;
        const size_t n = std::min<size_t>(found->second.size(), sizeInBytes / 2 - 1);
        std::memcpy(text, found->second.data(), n * 2);
        text[n] = 0;
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32_t) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32_t&) override { return kResultFalse; }
    std::map<std::string, int64_t> ints;
    std::map<std::string, std::u16string> strings;
};

// A face of an instance, asked through queryInterface (null when refused).
template <typename Face>
Face* Query(FUnknown* object)
{
    void* face = nullptr;
    if (object->queryInterface(Face::iid.Data(), &face) != kResultOk)
        return nullptr;
    return static_cast<Face*>(face);
}

inline std::string Narrow(const TChar* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace RVST3Test
