#pragma once

// A VST 2 host for the tests: it loads an effect from a library file (through the same entry a
// real host uses) or takes one made in-process, answers the host callback with configurable
// values, records every opcode the effect asks for, and drives the effect through its record
// (dispatcher, parameter entries, processReplacing). It speaks only through the declarations in
// vst2/RVST2Types.h, so driving an independent plug-in with it checks those declarations too.
//
// One host at a time receives callbacks (the callback carries no host pointer).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vst2/RVST2Types.h"

namespace RVST2Test {

class RVST2TestHost
{
public:
    RVST2TestHost();
    ~RVST2TestHost();
    RVST2TestHost(const RVST2TestHost&) = delete;
    RVST2TestHost& operator=(const RVST2TestHost&) = delete;

    static intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // dlopens the library and calls its VSTPluginMain, or main when it has none, or the entry
    // named. Null when either fails.
    AEffect* Load(const std::string& path, const char* entry = nullptr);
    // Adopts an effect made in-process (closed by Close or the destructor).
    void Adopt(AEffect* record) { effect = record; }
    // effClose; the effect is gone afterwards.
    void Close();

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // The effect's whole chunk (effGetChunk with index 0), copied; empty when it gives none.
    std::vector<uint8_t> SaveChunk();
    // A text opcode into a buffer of `capacity` bytes pre-filled with 0x7f; the text up to its
    // terminator. `overrun` (when given) says whether a byte past `limit` was touched.
    std::string Text(int32_t opcode, int32_t index = 0, size_t capacity = 256, size_t limit = 256,
                     bool* overrun = nullptr);
    // effMainsChanged with the rate and block size set first.
    void Start(float rate, int32_t blockSize);
    void Process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs);
    // Sends the events to effProcessEvents (a VstEvents list over the records).
    intptr_t SendEvents(std::vector<VstEvent*> events);

    // ---- Answers
    intptr_t version = 2400;
    std::string productName = "Cadmira Test Host";
    // The process level answered on every thread but an RVST2HostThread's.
    int32_t processLevel = 0;
    VstTimeInfo* timeInfo = nullptr;
    // Runs inside audioMasterAutomate (a host that writes the value back, say).
    std::function<void(int32_t index, float value)> onAutomate;
    // Runs inside audioMasterGetTime, outside the records' lock.
    std::function<void()> onGetTime;

    // ---- Records
    std::vector<int32_t> opcodes;
    std::vector<std::pair<int32_t, float>> automated;
    std::vector<VstMidiEvent> receivedMIDI;
    std::vector<int32_t> timeFilters;
    int32_t wantMidi = 0;
    int32_t ioChanges = 0;

    // The records are written under this lock: a plug-in calls back from its audio thread and
    // from threads of its own as well as from the test's.
    std::recursive_mutex recordLock;
    // True once audioMasterIOChanged has come `count` times in all (5 s at most).
    bool WaitForIOChanges(int32_t count);

    AEffect* effect = nullptr;

private:
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void* library = nullptr;
    std::condition_variable_any ioChanged;
};

// A thread of the host's own (its user-interface or automation thread): it runs the calls handed
// to it one at a time, in the order given, and the test host answers `processLevel` on it (a
// host's user-interface thread answers 1, the user level).
class RVST2HostThread {
public:
    explicit RVST2HostThread(int32_t processLevel = 1);
    ~RVST2HostThread();
    RVST2HostThread(const RVST2HostThread&) = delete;
    RVST2HostThread& operator=(const RVST2HostThread&) = delete;

    // Hands the call over and returns at once (after the call before it has returned).
    void Begin(std::function<void()> call);
    // Returns once the call handed over last has returned.
    void Wait();
    void Run(std::function<void()> call)
    {
        Begin(std::move(call));
        Wait();
    }

private:
    void Loop(int32_t processLevel);

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> next;
    bool busy = false;  // a call handed over that has not returned
    bool quit = false;
    std::thread thread;
};

// A MIDI event record as a host builds one.
VstMidiEvent MakeMIDIEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);

}  // namespace RVST2Test
