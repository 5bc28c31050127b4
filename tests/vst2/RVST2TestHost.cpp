/*
 * Stands in for a VST 2 host in tests. An effect calls the static callback, which finds the
 * current host through one file-wide pointer; that host records the opcode under its lock and
 * returns a configured answer. Calls the other way go through the effect's own record, so an
 * effect must be loaded or adopted first. The second class runs handed-over calls on a thread of
 * its own, whose thread-local process level replaces the host's configured one in those answers.
 */
#include "RVST2TestHost.h"

#include <dlfcn.h>

#include <cstring>

#include "support/RWorkerWait.h"

namespace RVST2Test {

namespace {

RVST2TestHost* activeHost = nullptr;
// The level an RVST2HostThread answers on itself; -1 elsewhere.
thread_local int32_t threadProcessLevel = -1;

}  // namespace

RVST2TestHost::RVST2TestHost()
{
    // Set before Load can run, so calls the effect makes from inside its entry function are
    // already answered. The host constructed last takes the slot.
    activeHost = this;
}

RVST2TestHost::~RVST2TestHost()
{
    // Close comes before dlclose because the dispatcher's code lives in the library, and before
    // the slot is cleared so that callbacks during effClose still get answers.
    Close();
    if (library)
        ::dlclose(library);
    // A host constructed later may own the slot by now; it must keep it.
    if (activeHost == this)
        activeHost = nullptr;
}

intptr_t RVST2TestHost::Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return activeHost ? activeHost->Answer(opcode, index, value, ptr, opt) : 0;
    (void)effect;
}

bool RVST2TestHost::WaitForIOChanges(int32_t count)
{
    std::unique_lock<std::recursive_mutex> hold(recordLock);
    // The count is a running total, so changes that came before this call satisfy it at once.
    // Don't call this with recordLock already held: the wait releases one level of the recursive
    // lock, and an answer on another thread would stay blocked.
    return ioChanged.wait_for(hold, RTest::kWorkerWait, [&] { return ioChanges >= count; });
}

intptr_t RVST2TestHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == RVST2::audioMasterGetTime) {
        {
            std::lock_guard<std::recursive_mutex> hold(recordLock);
            opcodes.push_back(opcode);
            timeFilters.push_back(static_cast<int32_t>(value));
        }
        // Outside the records' lock: what a test does there may wait for a thread that calls back.
        if (onGetTime)
            onGetTime();
        return reinterpret_cast<intptr_t>(timeInfo);
    }
    if (opcode == RVST2::audioMasterAutomate) {
        {
            std::lock_guard<std::recursive_mutex> hold(recordLock);
            opcodes.push_back(opcode);
            automated.emplace_back(index, opt);
        }
        // Outside the records' lock too: a host thread the test writes from there calls back.
        if (onAutomate)
            onAutomate(index, opt);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(recordLock);
    opcodes.push_back(opcode);
    switch (opcode)
    {
    case RVST2::audioMasterVersion:
        return version;
    case RVST2::audioMasterGetProductString:
        // Shorter names are padded with zeros up to 63 bytes, so the effect's buffer needs room
        // for all 63, not just for the name.
        std::strncpy(static_cast<char*>(ptr), productName.c_str(), 63);
        return 1;
    case RVST2::audioMasterGetCurrentProcessLevel:
        // Level 0 is a valid thread level, hence the test against -1 rather than zero.
        return threadProcessLevel >= 0 ? threadProcessLevel : processLevel;
    case RVST2::audioMasterProcessEvents: {
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        VstEvent* const* entries = events->events;
        for (int32_t i = 0; i < events->numEvents; ++i)
        {
            VstMidiEvent copy;
            // Copied because the effect may reuse its records after the call. Every entry is read
            // as a full VstMidiEvent whatever its type.
            std::memcpy(&copy, entries[i], sizeof(copy));
            receivedMIDI.push_back(copy);
        }
        return 1;
    }
    case RVST2::audioMasterWantMidi:
        wantMidi = static_cast<int32_t>(value);
        return 1;
    case RVST2::audioMasterIOChanged:
        ++ioChanges;
        ioChanged.notify_all();
        return 1;
    case RVST2::audioMasterGetSampleRate:
        return 48000;
    case RVST2::audioMasterGetBlockSize:
        return 64;
    default:
        return 0;
    }
}

AEffect* RVST2TestHost::Load(const std::string& path, const char* entry)
{
    // Kept mapped after dlclose: the framework keeps a few process-lifetime tables (system
    // folders) that an unload would orphan, which the leak checker would report as leaks.
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        return nullptr;
    using Main = AEffect* (*)(audioMasterCallback);
    // Hosts look for VSTPluginMain first and fall back on the older main.
    void* symbol = ::dlsym(library, entry ? entry : "VSTPluginMain");
    // A named entry that is missing gets no fallback: Load then returns null.
    if (!symbol && !entry)
        symbol = ::dlsym(library, "main");
    auto main = reinterpret_cast<Main>(symbol);
    effect = main ? main(&Callback) : nullptr;
    return effect;
}

void RVST2TestHost::Close()
{
    if (effect)
        effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    effect = nullptr;
}

intptr_t RVST2TestHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::vector<uint8_t> RVST2TestHost::SaveChunk()
{
    void* data = nullptr;
    const intptr_t size = Dispatch(RVST2::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data)
        return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::string RVST2TestHost::Text(int32_t opcode, int32_t index, size_t capacity, size_t limit, bool* overrun)
{
    // With capacity 256 and limit 8, bytes 8 to 255 must still hold 0x7f. The strnlen bound covers
    // a text left without a terminator.
    std::vector<char> buffer(capacity, 0x7f);
    Dispatch(opcode, index, 0, buffer.data());
    if (overrun)
    {
        *overrun = false;
        for (size_t i = limit; i < capacity; ++i)
            *overrun = *overrun || buffer[i] != 0x7f;
    }
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}

void RVST2TestHost::Start(float rate, int32_t blockSize)
{
    Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(RVST2::effSetBlockSize, 0, blockSize);
    Dispatch(RVST2::effMainsChanged, 0, 1);
}

void RVST2TestHost::Process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs)
{
    std::vector<float*> in, out;
    for (auto& channel : inputs)
        in.push_back(channel.data());
    for (auto& channel : outputs)
        out.push_back(channel.data());
    // The first output sets the length, so every other channel needs at least as many samples. The
    // effect is told no channel counts.
    const int32_t frames = static_cast<int32_t>(outputs.empty() ? 0 : outputs[0].size());
    effect->processReplacing(effect, in.data(), out.data(), frames);
}

intptr_t RVST2TestHost::SendEvents(std::vector<VstEvent*> events)
{
    // Two words for the count and the reserved field, then one pointer per event: 3 events take 5
    // words.
    std::vector<intptr_t> storage(2 + events.size());
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<int32_t>(events.size());
    list->reserved = 0;
    // The list is longer than its declared two entries: index through a pointer.
    VstEvent** entries = list->events;
    for (size_t i = 0; i < events.size(); ++i)
        entries[i] = events[i];
    return Dispatch(RVST2::effProcessEvents, 0, 0, list);
}

VstMidiEvent MakeMIDIEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2)
{
    VstMidiEvent event{};
    event.type = RVST2::kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

// The thread is the last member declared, so the lock, condition and flags exist before Loop uses
// them.
RVST2HostThread::RVST2HostThread(int32_t processLevel) : thread([this, processLevel] { Loop(processLevel); })
{
}

RVST2HostThread::~RVST2HostThread()
{
    {
        std::unique_lock<std::mutex> hold(lock);
        // Loop checks quit first, so setting it while a call is pending could drop that call.
        changed.wait(hold, [&] { return !busy; });
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void RVST2HostThread::Begin(std::function<void()> call)
{
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waiting for the earlier call is why a single slot is enough. A call running on this
        // thread must not use Begin or Wait on it: busy clears only after that call returns.
        changed.wait(hold, [&] { return !busy; });
        next = std::move(call);
        busy = true;
    }
    changed.notify_all();
}

void RVST2HostThread::Wait()
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return !busy; });
}

void RVST2HostThread::Loop(int32_t processLevel)
{
    threadProcessLevel = processLevel;
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return quit || (busy && next); });
            if (quit)
                return;
            call = std::move(next);
            next = nullptr;
        }
        // Runs without the lock, and busy stays true until it returns, which is what Wait relies
        // on.
        call();
        {
            std::lock_guard<std::mutex> hold(lock);
            busy = false;
        }
        // Begin, Wait, the destructor and Loop share one condition variable, so all are woken to
        // check their own condition.
        changed.notify_all();
    }
}

}  // namespace RVST2Test
