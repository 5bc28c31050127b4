// Command-line host for Cadmira.so. It loads the library the way a host does and reports which
// of the plug-in entry points it exports, and renders a WAV file through a binding's entry.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vst2/RVST2Types.h"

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
                         "       cadmira-host --render-vst2 <path to Cadmira.so> <in.wav> <out.wav> [block size]\n");
    return 2;
}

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
    return 0;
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

}  // namespace

int main(int argc, char** argv)
{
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
