// Command-line host for Cadmira.so. It loads the library the way a host does and reports which
// of the plug-in entry points it exports, and renders a WAV file through a binding's entry (VST 2
// with --render-vst2; VST 3 with --render, see below).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vst2/RVST2Types.h"
#include "vst3/RVST3Interfaces.h"

namespace {

constexpr const char* kEntryPoints[] = {
    // VST 2
    "VSTPluginMain", "main", "MAIN",
    // VST 3 (ModuleEntry/ModuleExit are what Linux hosts call)
    "GetPluginFactory", "InitDll", "ExitDll", "ModuleEntry", "ModuleExit",
    // AAX
    "ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
    "ACFStartup", "ACFShutdown", "ACFGetSDKVersion",
};

int Usage()
{
    std::fprintf(stderr, "usage: cadmira-host --check <path to Cadmira.so>\n"
                         "       cadmira-host --render-vst2 <path to Cadmira.so> <in.wav> <out.wav> [block size]\n"
                         "       cadmira-host --render <Cadmira.vst3 or Cadmira.so> <in.wav> <out.wav> [--state <file>] [--plain]\n");
    return 2;
}

int CheckInstance(const char* path);

int Check(const char* path)
{
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, ::dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path);
    int found = 0;
    for (const char* name : kEntryPoints) {
        bool present = ::dlsym(library, name) != nullptr;
        found += present;
        std::printf("  %-22s %s\n", name, present ? "exported" : "absent");
    }
    std::printf("%d of %zu entry points exported\n", found, std::size(kEntryPoints));
    ::dlclose(library);
    return CheckInstance(path);
}

// ---- Rendering a WAV file through the VST 2 entry

struct RWave
{
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<std::vector<float>> samples;  // per channel
};

uint32_t ReadLE(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// PCM 16, 24 and 32 bits and 32-bit float; every chunk size checked against the file.
bool ReadWave(const char* path, RWave& wave, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a WAV file";
        return false;
    }
    int32_t format = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const size_t size = ReadLE(&bytes[at + 4], 4);
        if (size > bytes.size() - at - 8)
        {
            error = "a chunk runs past the end of the file";
            return false;
        }
        const unsigned char* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16)
        {
            format = static_cast<int32_t>(ReadLE(body, 2));
            wave.channels = static_cast<int32_t>(ReadLE(body + 2, 2));
            wave.rate = static_cast<int32_t>(ReadLE(body + 4, 4));
            bits = static_cast<int32_t>(ReadLE(body + 14, 2));
            if (format == 0xFFFE && size >= 26)
                format = static_cast<int32_t>(ReadLE(body + 24, 2));
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            data = body;
            dataSize = size;
        }
        at += 8 + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool floats = format == 3 && bits == 32;
    if (!data || (!pcm && !floats) || wave.channels < 1 || wave.channels > 2 || wave.rate < 1000)
    {
        error = "needs a mono or stereo WAV file of 16, 24 or 32-bit PCM or 32-bit float";
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(bits / 8 * wave.channels);
    const size_t frames = dataSize / frameBytes;
    wave.samples.assign(static_cast<size_t>(wave.channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < wave.channels; ++c)
        {
            const unsigned char* p = data + i * frameBytes + static_cast<size_t>(c * bits / 8);
            float value;
            if (floats)
            {
                const uint32_t word = ReadLE(p, 4);
                std::memcpy(&value, &word, 4);
            }
            else
            {
                const uint32_t raw = ReadLE(p, bits / 8) << (32 - bits);
                value = static_cast<float>(static_cast<int32_t>(raw) / 2147483648.0);
            }
            wave.samples[static_cast<size_t>(c)][i] = value;
        }
    return true;
}

void WriteLE(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 32-bit float WAV.
bool WriteWave(const char* path, const RWave& wave)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t frames = static_cast<uint32_t>(wave.samples.empty() ? 0 : wave.samples[0].size());
    const uint32_t dataSize = frames * static_cast<uint32_t>(wave.channels) * 4;
    out.write("RIFF", 4);
    WriteLE(out, 36 + dataSize, 4);
    out.write("WAVEfmt ", 8);
    WriteLE(out, 16, 4);
    WriteLE(out, 3, 2);
    WriteLE(out, static_cast<uint32_t>(wave.channels), 2);
    WriteLE(out, static_cast<uint32_t>(wave.rate), 4);
    WriteLE(out, static_cast<uint32_t>(wave.rate * wave.channels * 4), 4);
    WriteLE(out, static_cast<uint32_t>(wave.channels * 4), 2);
    WriteLE(out, 32, 2);
    out.write("data", 4);
    WriteLE(out, dataSize, 4);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : wave.samples)
        {
            uint32_t word;
            std::memcpy(&word, &channel[i], 4);
            WriteLE(out, word, 4);
        }
    return static_cast<bool>(out);
}

// The minimal VST 2 host callback: a version, a rate and a block size; no time info.
intptr_t RenderHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

// Offline-style rendering: the whole file in blocks of `block` frames through processReplacing,
// the host's channel count matched to the file's.
// The cost of one instance as a host meets it: the time from loading the library through the VST 2
// entry, set-up (48 kHz, stereo, blocks of 512) and the first block, and the process's resident
// memory before loading and with the instance ready.
long ResidentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int CheckInstance(const char* path)
{
    const long before = ResidentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    using Main = AEffect* (*)(audioMasterCallback);
    auto entry = handle ? reinterpret_cast<Main>(::dlsym(handle, "VSTPluginMain")) : nullptr;
    AEffect* effect = entry ? entry(&RenderHost) : nullptr;
    if (!effect || effect->magic != RVST2::kEffectMagic)
    {
        std::fprintf(stderr, "%s made no VST 2 instance\n", path);
        return 1;
    }
    constexpr int32_t kBlock = 512;
    effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, RVST2::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> in(kBlock, 0.0f), out(kBlock * 2, 0.0f);
    std::vector<float*> inputs(static_cast<size_t>(std::max(effect->numInputs, 2)), in.data());
    std::vector<float*> outputs(static_cast<size_t>(std::max(effect->numOutputs, 2)));
    for (size_t c = 0; c < outputs.size(); ++c)
        outputs[c] = out.data() + (c % 2) * kBlock;
    effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("instance ready (loaded, set up, first block) in %.0f ms; resident %.1f MB, %.1f MB before loading\n",
                ms, ResidentKilobytes() / 1024.0, before / 1024.0);
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}

int RenderVST2(const char* library, const char* inPath, const char* outPath, int32_t block)
{
    RWave wave;
    std::string error;
    if (!ReadWave(inPath, wave, error))
    {
        std::fprintf(stderr, "%s: %s\n", inPath, error.c_str());
        return 1;
    }
    // Kept mapped to the end: the framework keeps a few process-lifetime tables that an unload
    // would orphan.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", library, ::dlerror());
        return 1;
    }
    using Main = AEffect* (*)(audioMasterCallback);
    // Older plug-ins export only main.
    void* symbol = ::dlsym(handle, "VSTPluginMain");
    auto entry = reinterpret_cast<Main>(symbol ? symbol : ::dlsym(handle, "main"));
    AEffect* effect = entry ? entry(&RenderHost) : nullptr;
    if (!effect || effect->magic != RVST2::kEffectMagic)
    {
        std::fprintf(stderr, "%s made no VST 2 effect\n", library);
        return 1;
    }
    // The host's arrangement: as many channels as the file has.
    VstSpeakerArrangement arrangement{};
    arrangement.numChannels = wave.channels;
    effect->dispatcher(effect, RVST2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&arrangement),
                       &arrangement, 0.0f);
    effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(wave.rate));
    effect->dispatcher(effect, RVST2::effSetBlockSize, 0, block, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
    const size_t frames = wave.samples[0].size();
    RWave rendered = wave;
    std::vector<float*> inputs(static_cast<size_t>(std::max(effect->numInputs, wave.channels)));
    std::vector<float*> outputs(static_cast<size_t>(std::max(effect->numOutputs, wave.channels)));
    // Pins the file has no channel for: silence in, and a buffer of their own out.
    std::vector<float> silence(static_cast<size_t>(block)), discarded(static_cast<size_t>(block));
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block))
    {
        const int32_t count = static_cast<int32_t>(std::min(frames - at, static_cast<size_t>(block)));
        for (size_t c = 0; c < inputs.size(); ++c)
            inputs[c] = c < wave.samples.size() ? wave.samples[c].data() + at : silence.data();
        for (size_t c = 0; c < outputs.size(); ++c)
            outputs[c] = c < rendered.samples.size() ? rendered.samples[c].data() + at : discarded.data();
        effect->processReplacing(effect, inputs.data(), outputs.data(), count);
    }
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    ::dlclose(handle);
    if (!WriteWave(outPath, rendered))
    {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    std::printf("rendered %zu frames of %d channels through the VST 2 entry\n", frames, wave.channels);
    return 0;
}

// ---- Rendering a WAV file through the VST 3 interfaces: the host loads the bundle (or the .so),
// drives the product's default chain in blocks of 512 samples with the parameter
// "In", the product's input level (else the first parameter), automated in
// a straight line from 0.2 to 0.8 (every block sends one point, on its last sample, with the value
// 0.2 + 0.6 x (samples rendered after the block) / (file length)), and half way saves the state and restores it into a new
// instance (component and controller) that renders the rest. Tests compare this path, sample for
// sample, with the plug-in driven directly. With --plain the host sends no parameter changes and
// keeps one instance: the same file then renders as through the VST 2 entry at 512 samples.

namespace vst3host {

using namespace RVST3;

constexpr int32_t kBlock = 512;
constexpr const char* kAutomatedTitle = "In";

struct RAudio
{
    int32_t rate = 0;
    int32_t frames = 0;
    std::vector<float> channels[2];
};

// ---- Host objects

template <typename Face>
class RHostObject : public Face
{
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        *object = Face::iid.Matches(iid) || FUnknown::iid.Matches(iid) ? this : nullptr;
        return *object ? kResultOk : kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

class RHostApplication : public RHostObject<IHostApplication>
{
public:
    tresult getName(String128 name) override
    {
        const char16_t text[] = u"cadmira-host";
        std::memcpy(name, text, sizeof(text));
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }
};

class RMemoryStream : public RHostObject<IBStream>
{
public:
    tresult read(void* buffer, int32_t count, int32_t* got) override
    {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bytes.size() - position));
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        if (got)
            *got = n;
        return kResultOk;
    }
    tresult write(void* buffer, int32_t count, int32_t* written) override
    {
        bytes.insert(bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
        if (written)
            *written = count;
        return kResultOk;
    }
    tresult seek(int64_t to, int32_t, int64_t* result) override
    {
        position = static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(bytes.size())));
        if (result)
            *result = static_cast<int64_t>(position);
        return kResultOk;
    }
    tresult tell(int64_t* at) override
    {
        *at = static_cast<int64_t>(position);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

class RQueue : public RHostObject<IParamValueQueue>
{
public:
    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    tresult getPoint(int32_t index, int32_t& offset, ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        offset = sampleOffset;
        v = value;
        return kResultOk;
    }
    tresult addPoint(int32_t, ParamValue, int32_t&) override { return kResultFalse; }
    ParamID id = 0;
    int32_t sampleOffset = 0;
    double value = 0.0;
};

class RChanges : public RHostObject<IParameterChanges>
{
public:
    int32_t getParameterCount() override { return 1; }
    IParamValueQueue* getParameterData(int32_t index) override { return index == 0 ? &queue : nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32_t&) override { return nullptr; }
    RQueue queue;
};

class REvents : public RHostObject<IEventList>
{
public:
    int32_t getEventCount() override { return 0; }
    tresult getEvent(int32_t, Event&) override { return kResultFalse; }
    tresult addEvent(Event&) override { return kResultOk; }
};

template <typename Face>
Face* Query(FUnknown* object)
{
    void* face = nullptr;
    return object->queryInterface(Face::iid.Data(), &face) == kResultOk ? static_cast<Face*>(face) : nullptr;
}

// One instance with its faces, set up for stereo at the file's rate; the state, when given, is
// loaded into component and controller before processing starts.
struct RInstance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    bool Create(IPluginFactory* factory, const char* classId, double rate, RMemoryStream* state, RHostApplication& host)
    {
        void* object = nullptr;
        if (factory->createInstance(classId, IComponent::iid.Data(), &object) != kResultOk || !object)
            return false;
        component = static_cast<IComponent*>(object);
        if (component->initialize(&host) != kResultOk)
            return false;
        processor = Query<IAudioProcessor>(component);
        controller = Query<IEditController>(component);
        if (!processor || !controller)
            return false;
        SpeakerArrangement stereo[1] = {kSpeakerStereo};
        SpeakerArrangement stereoOut[1] = {kSpeakerStereo};
        processor->setBusArrangements(stereo, 1, stereoOut, 1);
        if (state) {
            state->position = 0;
            if (component->setState(state) != kResultOk)
                return false;
            state->position = 0;
            if (controller->setState(state) != kResultOk)
                return false;
        }
        ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
        if (processor->setupProcessing(setup) != kResultOk)
            return false;
        return component->setActive(1) == kResultOk && processor->setProcessing(1) == kResultOk;
    }
    void Destroy()
    {
        if (processor) {
            processor->setProcessing(0);
            processor->release();
        }
        if (controller)
            controller->release();
        if (component) {
            component->setActive(0);
            component->terminate();
            component->release();
        }
        *this = RInstance();
    }
};

std::string LibraryPath(const std::string& given)
{
    const std::string suffix = ".vst3";
    if (given.size() >= suffix.size() && given.compare(given.size() - suffix.size(), suffix.size(), suffix) == 0)
        return given + "/Contents/x86_64-linux/Cadmira.so";
    return given;
}

int Render(const std::string& pluginPath, const char* inputPath, const char* outputPath, const char* statePath,
           bool plain)
{
    RWave wave;
    std::string error;
    if (!ReadWave(inputPath, wave, error) || wave.channels < 1) {
        std::fprintf(stderr, "%s: %s\n", inputPath, error.c_str());
        return 1;
    }
    // The plug-in runs in stereo: a mono file feeds both sides.
    RAudio input;
    input.rate = wave.rate;
    input.frames = static_cast<int32_t>(wave.samples[0].size());
    for (int c = 0; c < 2; ++c)
        input.channels[c] = wave.samples[static_cast<size_t>(std::min(c, wave.channels - 1))];
    const std::string libraryPath = LibraryPath(pluginPath);
    // Kept mapped after dlclose, as hosts keep plug-in libraries: what the library holds for
    // the whole process stays reachable.
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryPath.c_str(), ::dlerror());
        return 1;
    }
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
    if (!moduleEntry || !moduleExit || !getFactory || !moduleEntry(library)) {
        std::fprintf(stderr, "%s is not a VST 3 module\n", libraryPath.c_str());
        return 1;
    }
    int result = 1;
    IPluginFactory* factory = getFactory();
    PClassInfo info{};
    RHostApplication host;
    RInstance instance;
    if (factory && factory->countClasses() > 0 && factory->getClassInfo(0, &info) == kResultOk &&
        instance.Create(factory, info.cid, input.rate, nullptr, host)) {
        std::printf("loaded %s: class '%s' (%s)\n", libraryPath.c_str(), info.name, info.category);
        // The automated parameter, found by its title.
        ParamID automated = 0;
        const char* automatedTitle = "the first parameter";
        for (int32_t i = 0; i < instance.controller->getParameterCount(); ++i) {
            ParameterInfo parameter{};
            if (instance.controller->getParameterInfo(i, parameter) != kResultOk)
                continue;
            std::string title;
            for (const TChar* t = parameter.title; *t; ++t)
                title.push_back(static_cast<char>(*t));
            if (title == kAutomatedTitle) {
                automated = parameter.id;
                automatedTitle = kAutomatedTitle;
                break;
            }
        }
        if (!plain)
            std::printf("automating '%s' (parameter %u) from 0.2 to 0.8\n", automatedTitle, automated);

        RAudio output;
        output.rate = input.rate;
        output.frames = input.frames;
        for (auto& channel : output.channels)
            channel.assign(static_cast<size_t>(input.frames), 0.0f);
        RChanges changes;
        changes.queue.id = automated;
        REvents inputEvents, outputEvents;
        bool restored = false;
        result = 0;
        for (int32_t start = 0; start < input.frames && result == 0; start += kBlock) {
            if (!plain && !restored && start >= input.frames / 2) {
                RMemoryStream state;
                if (instance.component->getState(&state) != kResultOk) {
                    std::fprintf(stderr, "the plug-in could not save its state\n");
                    result = 1;
                    break;
                }
                if (statePath) {
                    std::ofstream file(statePath, std::ios::binary);
                    file.write(reinterpret_cast<const char*>(state.bytes.data()), static_cast<std::streamsize>(state.bytes.size()));
                }
                instance.Destroy();
                if (!instance.Create(factory, info.cid, input.rate, &state, host)) {
                    std::fprintf(stderr, "the state did not restore into a new instance\n");
                    result = 1;
                    break;
                }
                std::printf("state of %zu bytes saved at sample %d and restored into a new instance\n",
                            state.bytes.size(), start);
                restored = true;
            }
            const int32_t n = std::min(kBlock, input.frames - start);
            float* in[2] = {input.channels[0].data() + start, input.channels[1].data() + start};
            float* out[2] = {output.channels[0].data() + start, output.channels[1].data() + start};
            AudioBusBuffers inBus{2, 0, {in}};
            AudioBusBuffers outBus{2, 0, {out}};
            changes.queue.sampleOffset = n - 1;
            changes.queue.value = 0.2 + 0.6 * static_cast<double>(start + n) / input.frames;
            ProcessData data{kRealtime, kSample32, n, 1, 1, &inBus, &outBus, plain ? nullptr : &changes, nullptr, &inputEvents,
                             &outputEvents, nullptr};
            if (instance.processor->process(data) != kResultOk) {
                std::fprintf(stderr, "process failed at sample %d\n", start);
                result = 1;
            }
        }
        RWave rendered;
        rendered.channels = 2;
        rendered.rate = output.rate;
        rendered.samples = {output.channels[0], output.channels[1]};
        if (result == 0 && !WriteWave(outputPath, rendered)) {
            std::fprintf(stderr, "cannot write %s\n", outputPath);
            result = 1;
        }
        if (result == 0)
            std::printf("rendered %d frames at %d Hz into %s\n", input.frames, input.rate, outputPath);
    } else {
        std::fprintf(stderr, "no instance of the plug-in could be made\n");
    }
    instance.Destroy();
    if (factory)
        factory->release();
    moduleExit();
    ::dlclose(library);
    return result;
}

}  // namespace vst3host

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--render") == 0)
    {
        const char* statePath = nullptr;
        bool plain = false;
        for (int i = 5; i < argc; ++i)
        {
            if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc && !statePath)
                statePath = argv[++i];
            else if (std::strcmp(argv[i], "--plain") == 0 && !plain)
                plain = true;
            else
                return Usage();
        }
        return vst3host::Render(argv[2], argv[3], argv[4], statePath, plain);
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return Check(argv[2]);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--render-vst2") == 0)
    {
        const int32_t block = argc == 6 ? std::atoi(argv[5]) : 512;
        if (block < 1 || block > 65536)
            return Usage();
        return RenderVST2(argv[2], argv[3], argv[4], block);
    }
    return Usage();
}
