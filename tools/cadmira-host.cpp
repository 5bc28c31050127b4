// cadmira-host: the command-line host of Cadmira.so. It loads the library the way hosts do,
// reports which plug-in entry points it exports, lists and sets host parameters, and renders a WAV
// file through a binding's entry: VST 3 (--render, --list) or VST 2 (--render-vst2, --list-vst2).
// It links nothing of the framework: it speaks to the plug-in only through the entry points and
// the binding records, as a host does. Every failure prints one line naming the file and the
// reason and exits with 1 (2 for a wrong command line), leaving no partial output behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "RHostDisplay.h"
#include "RHostFiles.h"
#include "vst2/RVST2Types.h"
#include "vst3/RVST3Interfaces.h"
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include "../tests/support/RMesaLibraries.h"
#endif

namespace {

constexpr const char* kEntryPoints[] = {
    // VST 2
    "VSTPluginMain",
    "main",
    "MAIN",
    // VST 3 (ModuleEntry/ModuleExit are what Linux hosts call)
    "GetPluginFactory",
    "InitDll",
    "ExitDll",
    "ModuleEntry",
    "ModuleExit",
    // AAX
    "ACFRegisterPlugin",
    "ACFRegisterComponent",
    "ACFGetClassFactory",
    "ACFCanUnloadNow",
    "ACFStartup",
    "ACFShutdown",
    "ACFGetSDKVersion",
};

// The block both renders use, and the cap of a tail the plug-in reports (an endless one counts
// as the cap).
constexpr int32_t kBlock = 512;
constexpr double kTailCapSeconds = 10.0;
constexpr double kLongestTailSeconds = 3600.0;
// The most frames a stereo 32-bit float WAV file holds; a stream read whole stops past them.
constexpr int64_t kLongestOutputFrames = (0xFFFFFFFFll - 50) / 8;

constexpr const char* kUsage =
    "usage: cadmira-host --check PLUGIN.so\n"
    "       cadmira-host --render PLUGIN IN.wav OUT.wav [--plain | --keep-instance] [--state FILE] [OPTIONS]\n"
    "       cadmira-host --render-vst2 PLUGIN.so IN.wav OUT.wav [BLOCK] [OPTIONS]\n"
    "       cadmira-host --list PLUGIN [--set NAME=VALUE]...\n"
    "       cadmira-host --list-vst2 PLUGIN.so [--set NAME=VALUE]...\n"
    "       cadmira-host --editor PLUGIN OUT.png\n"
    "       cadmira-host --help\n"
    "PLUGIN is a .vst3 bundle or the library in it; --render and --list speak VST 3.\n"
    "Options go anywhere after the first word; -- ends them.\n"
    "OPTIONS: --set NAME=VALUE (repeatable; VALUE a number from 0 to 1, or a value text),\n"
    "         --tail SECONDS (default: the plug-in's tail, at most 10 s), --list\n"
    "--render automates \"In\" and restores the state into a new instance half way; --plain sends\n"
    "no changes and keeps one instance; --keep-instance automates and keeps one instance.\n"
    "Exit status: 0 done, 1 failed (one line says why), 2 a wrong command line.\n";

// A wrong command line: one line saying what is wrong, exit status 2.
int WrongCommandLine(const std::string& message)
{
    std::fprintf(stderr, "cadmira-host: %s (cadmira-host --help prints the usage)\n", message.c_str());
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "cadmira-host: %s\n", message.c_str());
    return 1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// dlopen searches the library path for a name without a slash and would load another copy, or
// none: a plug-in named so is the file in the current folder, as for every other tool.
std::string LoadablePath(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

namespace vst2host {
int CheckInstance(const char* library);
}

int Check(const char* given)
{
    const std::string path = LoadablePath(given);
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return Fail("cannot load " + path + ": " + ::dlerror());
    std::printf("loaded %s\n", path.c_str());
    int found = 0;
    for (const char* name : kEntryPoints) {
        bool present = ::dlsym(library, name) != nullptr;
        found += present;
        std::printf("  %-22s %s\n", name, present ? "exported" : "absent");
    }
    std::printf("%d of %zu entry points exported\n", found, std::size(kEntryPoints));
    ::dlclose(library);
    return vst2host::CheckInstance(path.c_str());
}

// ---- The command line

struct RSetting {
    std::string name;
    std::string value;
};

struct ROptions {
    std::vector<RSetting> settings;
    double tailSeconds = -1.0;  // -1: the plug-in's own tail
    bool list = false;
    bool plain = false;
    bool keepInstance = false;
    const char* statePath = nullptr;
    int32_t block = kBlock;
};

// A decimal number that is the whole text.
bool ParseNumber(const std::string& text, double& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first < last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first < last && std::isfinite(value);
}

// VALUE of --set: a number from 0 to 1 is the normalised value; anything else is a text the
// parameter's own parser reads.
bool IsNormalised(const std::string& text, double& value)
{
    return ParseNumber(text, value) && value >= 0.0 && value <= 1.0;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A text's leading decimal number (a dot for the decimals, an exponent allowed; no hexadecimal)
// and what follows it, trimmed; false when the text does not start with a number.
bool SplitNumber(const std::string& text, double& number, std::string& rest)
{
    const std::string trimmed = Trimmed(text);
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (first < last && *first == '+')
        ++first;
    // from_chars reads "inf" and "nan", which are no numbers a parameter shows digits for.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.' || *first == '-'))
        return false;
    const auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(number))
        return false;
    rest = Trimmed(std::string(end, last));
    return true;
}

// Whether a value text was read, all of it, as a value of the parameter. Plug-ins take a text
// they cannot read as some value (often the lowest, or the number at its start) and say nothing,
// so the text of the value they took is compared with the one given: equal but for letter case
// and surrounding spaces; or, where the parameter shows a number, a number alone (rounded or held
// to its range: "25" is "25.0%") or the number with the very unit the parameter shows ("25 %").
// Trailing text ("5abc"), another unit ("12dB" for a percentage), hexadecimal ("0x1") and a
// decimal comma ("0,5") are none of its values.
bool NamesAValue(const std::string& given, const std::vector<std::string>& shown)
{
    double givenNumber = 0.0, shownNumber = 0.0;
    std::string givenUnit, shownUnit;
    const bool givenIsNumber = SplitNumber(given, givenNumber, givenUnit);
    for (const std::string& text : shown) {
        if (text.empty())
            continue;
        if (EqualsNoCase(Trimmed(given), Trimmed(text)))
            return true;
        if (givenIsNumber && SplitNumber(text, shownNumber, shownUnit) &&
            (givenUnit.empty() || EqualsNoCase(givenUnit, shownUnit)))
            return true;
    }
    return false;
}

// The words after the first: options in any place (each with its value), the other words in
// order; "--" makes every word after it a plain one. False with the message for a wrong one.
bool ParseCommandLine(int argc, char** argv, bool vst3, bool render, ROptions& options,
                      std::vector<const char*>& words, std::string& error)
{
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            words.push_back(argv[i]);
            continue;
        }
        const bool hasValue = i + 1 < argc;
        if (word == "--") {
            optionsEnded = true;
        } else if (word == "--set" && hasValue) {
            const std::string setting = argv[++i];
            const size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--set needs NAME=VALUE, not '" + setting + "'";
                return false;
            }
            options.settings.push_back({setting.substr(0, equals), setting.substr(equals + 1)});
        } else if (word == "--tail" && hasValue && render && options.tailSeconds < 0.0) {
            double seconds = 0.0;
            if (!ParseNumber(argv[++i], seconds) || seconds < 0.0 || seconds > kLongestTailSeconds) {
                char range[64];
                std::snprintf(range, sizeof range, "%g", kLongestTailSeconds);
                error = std::string("--tail needs seconds from 0 to ") + range + ", not '" + argv[i] + "'";
                return false;
            }
            options.tailSeconds = seconds;
        } else if (word == "--list" && render && !options.list) {
            options.list = true;
        } else if (word == "--plain" && render && vst3 && !options.plain) {
            options.plain = true;
        } else if (word == "--keep-instance" && render && vst3 && !options.keepInstance) {
            options.keepInstance = true;
        } else if (word == "--state" && hasValue && render && vst3 && !options.statePath) {
            options.statePath = argv[++i];
        } else {
            error = "unknown or repeated option '" + word + "'";
            return false;
        }
    }
    return true;
}

// The frames of tail to render: the option's, or the reported one capped (endless is the cap).
int64_t TailFrames(const ROptions& options, int64_t reported, bool endless, int32_t rate)
{
    if (options.tailSeconds >= 0.0)
        return std::llround(options.tailSeconds * rate);
    const int64_t cap = std::llround(kTailCapSeconds * rate);
    return endless ? cap : std::clamp<int64_t>(reported, 0, cap);
}

void ReportTail(const ROptions& options, int64_t reported, bool endless, int64_t frames, int32_t rate)
{
    const double seconds = static_cast<double>(frames) / rate;
    if (options.tailSeconds >= 0.0)
        std::printf("tail: %.3f s (--tail)\n", seconds);
    else if (endless)
        std::printf("tail: %.3f s (the plug-in reports an endless tail; at most %g s)\n", seconds,
                    kTailCapSeconds);
    else
        std::printf("tail: %.3f s (the plug-in reports %lld samples%s)\n", seconds,
                    static_cast<long long>(reported), reported > frames ? ", at most 10 s" : "");
}

void ReportRender(const char* binding, int64_t frames, int32_t channels, int32_t rate, double seconds,
                  const char* outputPath)
{
    const double audio = static_cast<double>(frames) / rate;
    std::printf(
        "rendered %lld frames (%.3f s) of %d channels at %d Hz through the %s entry into %s in %.3f s: "
        "%.1f x real time\n",
        static_cast<long long>(frames), audio, channels, rate, binding, outputPath, seconds,
        seconds > 0.0 ? audio / seconds : 0.0);
}

// A stream that ended before the length its header gives is read to its end, as sox reads it;
// the report says so.
void ReportShortStream(const RHostFiles::RWaveReader& input)
{
    if (input.FramesPromised() >= 0)
        std::printf("%s ended after %lld frames, before the %lld its header gives\n", input.Path().c_str(),
                    static_cast<long long>(input.Frames()), static_cast<long long>(input.FramesPromised()));
}

// The outputs named, checked and opened before anything is rendered: each a file of its own,
// none of them the input.
bool OpenOutputs(RHostFiles::RWaveReader& input, RHostFiles::ROutputFile& output,
                 RHostFiles::ROutputFile* state, std::string& error)
{
    if (!output.Prepare(error) || (state && !state->Prepare(error)))
        return false;
    if (output.IsSameFile(input)) {
        error = "cannot write " + output.Path() + ": it is the input file";
        return false;
    }
    if (state && state->IsSameFile(input)) {
        error = "cannot write " + state->Path() + ": it is the input file";
        return false;
    }
    if (state && state->IsSameFile(output)) {
        error = "cannot write " + state->Path() + ": it is the output file too";
        return false;
    }
    return output.Open(error) && (!state || state->Open(error));
}

// A render's output, streamed: the WAV header for the frames to come, then each block's samples
// interleaved. The first `latency` frames the plug-in gives are dropped, so the output lines up
// with the input (the plug-in is run that much past the input's end), as a host's export does.
// A stream rendered as it comes has a length known only at its end (found in FramesOfBlock): the
// header first carries the placeholder lengths sox writes, and the true ones replace them when the
// file can be written again; a pipe keeps the placeholders, which sox and the host read to the
// stream's end.
class RRenderedOutput {
public:
    // `inputFrames` -1: a stream's, not known yet.
    RRenderedOutput(RHostFiles::ROutputFile& file, int32_t channels, int64_t inputFrames, int64_t tail,
                    int64_t latency)
        : file(file),
          channels(channels),
          tail(tail),
          frames(inputFrames < 0 ? -1 : inputFrames + tail),
          latency(latency),
          headerTrue(inputFrames >= 0)
    {
    }
    bool Begin(int32_t rate, std::string& error)
    {
        this->rate = rate;
        const std::vector<unsigned char> header =
            headerTrue ? RHostFiles::FloatWaveHeader(channels, rate, static_cast<uint64_t>(frames))
                       : RHostFiles::FloatWaveHeaderOfUnknownLength(channels, rate);
        return file.Write(header.data(), header.size(), error);
    }
    bool LengthKnown() const { return frames >= 0; }
    // The frames to run of a block from `at` on of `count` frames, whose input gave `got`: a
    // stream that ends in it ends the output too, which may end before the block does (0: it
    // has).
    int32_t FramesOfBlock(int64_t at, int32_t count, int32_t got)
    {
        if (!LengthKnown() && got < count)
            frames = at + got + tail;
        return static_cast<int32_t>(std::clamp<int64_t>(ProcessedFrames() - at, 0, count));
    }
    // The block the plug-in rendered from its frame `at` on.
    bool Add(int64_t at, float* const* blockChannels, int32_t count, std::string& error)
    {
        const int64_t first = std::max<int64_t>(at, latency);
        const int64_t last = LengthKnown() ? std::min<int64_t>(at + count, frames + latency) : at + count;
        if (last <= first)
            return true;
        // A length checked only as it grows: the WAV sizes would wrap past 4 GB.
        if (!headerTrue &&
            RHostFiles::TooLongForWave(static_cast<uint64_t>(written + last - first), channels)) {
            error = file.Path() + ": too long for a WAV file";
            return false;
        }
        written += last - first;
        interleaved.clear();
        for (int64_t i = first; i < last; ++i)
            for (int32_t c = 0; c < channels; ++c)
                interleaved.push_back(blockChannels[c][i - at]);
        static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
        return file.Write(interleaved.data(), interleaved.size() * sizeof(float), error);
    }
    // After the last block: the true lengths over the placeholders, where the file allows.
    bool End(std::string& error)
    {
        if (headerTrue || !file.CanRewrite())
            return true;
        return file.Rewrite(0, RHostFiles::FloatWaveHeader(channels, rate, static_cast<uint64_t>(frames)),
                            error);
    }
    // The output's frames: the input's and the tail (-1 until a stream has ended).
    int64_t Frames() const { return frames; }
    // The frames the plug-in runs: the output's, and its latency after them; until a stream has
    // ended, no end.
    int64_t ProcessedFrames() const { return LengthKnown() ? frames + latency : INT64_MAX; }
    // Before the first block is added.
    void SetLatency(int64_t count) { latency = std::max<int64_t>(count, 0); }
    int64_t Latency() const { return latency; }

private:
    RHostFiles::ROutputFile& file;
    int32_t channels;
    int32_t rate = 0;
    int64_t tail, frames, latency;
    bool headerTrue;
    int64_t written = 0;
    std::vector<float> interleaved;
};

// ---- VST 2

namespace vst2host {

// The render's rate and block size, which plug-ins may ask the host for.
double hostRate = 44100.0;
int32_t hostBlock = kBlock;

// A small VST 2 host callback: a version, a name, the rate and block size, and the process level;
// no time info.
intptr_t HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
        case RVST2::audioMasterVersion:
            return 2400;
        case RVST2::audioMasterGetCurrentProcessLevel:
            // Every block this host runs renders a file faster than real time: it renders offline,
            // so a plug-in that would otherwise leave work to its threads does it in the block.
            return RVST2::kVstProcessLevelOffline;
        case RVST2::audioMasterGetSampleRate:
            return static_cast<intptr_t>(hostRate);
        case RVST2::audioMasterGetBlockSize:
            return hostBlock;
        case RVST2::audioMasterGetProductString:
            if (ptr)
                std::strcpy(static_cast<char*>(ptr), "cadmira-host");
            return ptr ? 1 : 0;
        default:
            return 0;
    }
}

std::string Text(AEffect* effect, int32_t opcode, int32_t index)
{
    char text[256] = {};
    effect->dispatcher(effect, opcode, index, 0, text, 0.0f);
    text[sizeof(text) - 1] = 0;
    return text;
}

// One instance of the library's VST 2 effect.
struct RInstance {
    void* handle = nullptr;
    AEffect* effect = nullptr;

    bool Load(const char* given, std::string& error)
    {
        const std::string library = LoadablePath(given);
        // Kept mapped to the end: the framework keeps a few process-lifetime tables that an
        // unload would orphan.
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            error = "cannot load " + library + ": " + ::dlerror();
            return false;
        }
        using Main = AEffect* (*)(audioMasterCallback);
        // Older plug-ins export only main.
        void* symbol = ::dlsym(handle, "VSTPluginMain");
        auto entry = reinterpret_cast<Main>(symbol ? symbol : ::dlsym(handle, "main"));
        effect = entry ? entry(&HostCallback) : nullptr;
        if (!effect || effect->magic != RVST2::kEffectMagic) {
            effect = nullptr;
            error = library + ": made no VST 2 effect";
            return false;
        }
        // Hosts open every effect before anything else; some make their plug-in only then.
        Dispatch(RVST2::effOpen);
        return true;
    }
    ~RInstance()
    {
        if (effect)
            effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
        if (handle)
            ::dlclose(handle);
    }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
};

// The index of the parameter the name names: the name VST 2 gives it (cut to its field), equal or
// equal but for letter case; -1 for none.
int32_t FindParameter(RInstance& instance, const std::string& name)
{
    int32_t caseless = -1;
    for (int32_t i = 0; i < instance.effect->numParams; ++i) {
        const std::string given = Text(instance.effect, RVST2::effGetParamName, i);
        if (given.empty())
            continue;
        const std::string cut = name.substr(0, given.size());
        if (given == name || (name.size() > given.size() && given.size() >= 24 && given == cut))
            return i;
        if (caseless < 0 && EqualsNoCase(given, name))
            caseless = i;
    }
    return caseless;
}

std::string ValueText(RInstance& instance, int32_t index)
{
    std::string text = Text(instance.effect, RVST2::effGetParamDisplay, index);
    const std::string label = Text(instance.effect, RVST2::effGetParamLabel, index);
    if (!label.empty())
        text += " " + label;
    return text;
}

bool ApplySettings(RInstance& instance, const ROptions& options, std::string& error)
{
    for (const RSetting& setting : options.settings) {
        const int32_t index = FindParameter(instance, setting.name);
        if (index < 0) {
            error = "no parameter is named '" + setting.name + "' (--list-vst2 shows them)";
            return false;
        }
        double value = 0.0;
        if (IsNormalised(setting.value, value)) {
            instance.effect->setParameter(instance.effect, index, static_cast<float>(value));
        } else {
            std::string text = setting.value;
            if (instance.Dispatch(RVST2::effString2Parameter, index, 0, text.data()) != 1 ||
                !NamesAValue(setting.value, {Text(instance.effect, RVST2::effGetParamDisplay, index),
                                             ValueText(instance, index)})) {
                error = "parameter '" + setting.name + "' does not take the value '" + setting.value + "'";
                return false;
            }
        }
        std::printf("set '%s' to %.6f (%s)\n", Text(instance.effect, RVST2::effGetParamName, index).c_str(),
                    instance.effect->getParameter(instance.effect, index),
                    ValueText(instance, index).c_str());
    }
    return true;
}

void List(RInstance& instance)
{
    std::printf("# index\tname\tvalue\ttext\n");
    for (int32_t i = 0; i < instance.effect->numParams; ++i)
        std::printf("%d\t%s\t%.6f\t%s\n", i, Text(instance.effect, RVST2::effGetParamName, i).c_str(),
                    instance.effect->getParameter(instance.effect, i), ValueText(instance, i).c_str());
}

int ListParameters(const char* library, const ROptions& options)
{
    RInstance instance;
    std::string error;
    if (!instance.Load(library, error) || !ApplySettings(instance, options, error))
        return Fail(error);
    List(instance);
    return 0;
}

// The rates the plug-in runs at through its VST 2 entry. VST 2 has no answer for a rate a
// plug-in does not take: Cadmira's keeps its previous rate and says nothing (its VST 3 entry
// refuses the same rates in setupProcessing), so the host refuses them itself.
bool RunsAtRate(int32_t rate)
{
    return rate > 100 && rate <= 384000;
}

// The whole file in blocks through processReplacing, the host's channel count matched to the
// file's (a mono file runs the plug-in mono in and out), then the tail on silence; the output
// aligned with the input.
int Render(const char* library, const char* inPath, const char* outPath, const ROptions& options)
{
    std::string error;
    RHostFiles::RWaveReader wave;
    RHostFiles::ROutputFile output(outPath);
    if (!wave.Open(inPath, error) || !OpenOutputs(wave, output, nullptr, error))
        return Fail(error);
    const auto loading = std::chrono::steady_clock::now();
    hostRate = wave.Rate();
    hostBlock = options.block;
    RInstance instance;
    if (!instance.Load(library, error))
        return Fail(error);
    if (!RunsAtRate(wave.Rate()))
        return Fail(LoadablePath(library) + ": the plug-in does not run at the sample rate of " + inPath + " (" +
                    std::to_string(wave.Rate()) + " Hz)");
    AEffect* effect = instance.effect;
    const int32_t channels = wave.Channels();
    VstSpeakerArrangement arrangement{};
    arrangement.numChannels = channels;
    instance.Dispatch(RVST2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&arrangement),
                      &arrangement);
    instance.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(wave.Rate()));
    instance.Dispatch(RVST2::effSetBlockSize, 0, options.block);
    // Set while the effect is off, as a host restores a project before it plays: a plug-in
    // hears them from the first block.
    if (!ApplySettings(instance, options, error))
        return Fail(error);
    instance.Dispatch(RVST2::effMainsChanged, 0, 1);
    std::printf("loaded %s: '%s' in %.3f s\n", library, Text(effect, RVST2::effGetEffectName, 0).c_str(),
                Seconds(loading));
    if (options.list)
        List(instance);

    // The VST 2 tail: 0 not given, 1 none, 0xFFFFFFFF endless.
    const intptr_t answer = instance.Dispatch(RVST2::effGetTailSize);
    const bool endless = answer >= 0xFFFFFFFF;
    const int64_t reported = answer <= 1 ? 0 : static_cast<int64_t>(answer);
    const int64_t tail = TailFrames(options, reported, endless, wave.Rate());
    ReportTail(options, reported, endless, tail, wave.Rate());
    const int64_t latency = std::max(effect->initialDelay, 0);
    std::printf("latency: %lld samples\n", static_cast<long long>(latency));
    // A stream's length is known when it ends: the output is checked as it grows then.
    if (wave.Frames() >= 0 &&
        RHostFiles::TooLongForWave(static_cast<uint64_t>(wave.Frames() + tail), channels))
        return Fail(output.Path() + ": too long for a WAV file");
    RRenderedOutput rendered(output, channels, wave.Frames(), tail, latency);
    if (!rendered.Begin(wave.Rate(), error))
        return Fail(error);

    const int32_t block = options.block;
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> out = in;
    std::vector<float*> inputs(static_cast<size_t>(std::max(effect->numInputs, channels)));
    std::vector<float*> outputs(static_cast<size_t>(std::max(effect->numOutputs, channels)));
    // Pins the file has no channel for: silence in, and a buffer of their own out.
    std::vector<float> silence(static_cast<size_t>(block)), discarded(static_cast<size_t>(block));
    for (size_t c = 0; c < inputs.size(); ++c)
        inputs[c] = c < in.size() ? in[c].data() : silence.data();
    for (size_t c = 0; c < outputs.size(); ++c)
        outputs[c] = c < out.size() ? out[c].data() : discarded.data();
    const auto rendering = std::chrono::steady_clock::now();
    for (int64_t at = 0; at < rendered.ProcessedFrames(); at += block) {
        int32_t count = static_cast<int32_t>(std::min<int64_t>(rendered.ProcessedFrames() - at, block));
        int32_t got = 0;
        if (!wave.Read(inputs.data(), count, got, error))
            return Fail(error);
        count = rendered.FramesOfBlock(at, count, got);
        if (count == 0)
            break;
        effect->processReplacing(effect, inputs.data(), outputs.data(), count);
        if (!rendered.Add(at, outputs.data(), count, error))
            return Fail(error);
    }
    const double seconds = Seconds(rendering);
    instance.Dispatch(RVST2::effMainsChanged, 0, 0);
    if (!rendered.End(error) || !output.Commit(error))
        return Fail(error);
    ReportShortStream(wave);
    ReportRender("VST 2", rendered.Frames(), channels, wave.Rate(), seconds, outPath);
    return 0;
}

// The process's resident memory.
long ResidentKilobytes()
{
    long size = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The process's anonymous resident memory (heap, stacks: what instances allocate) from
// /proc/self/status, without the pages mapped from files (the library's code and data).
long AnonymousResidentKilobytes()
{
    long kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "RssAnon: %ld", &kilobytes) == 1)
                break;
        std::fclose(status);
    }
    return kilobytes;
}

// A clock's CPU time in milliseconds (the process's or the calling thread's).
double CPUMilliseconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The cost of one instance as a host meets it: the time from loading the library through the VST 2
// entry, set-up (48 kHz, stereo, blocks of 512) and the first block, the CPU time of the host's
// thread and of the whole process over that span (more wall time than the thread's CPU time is
// waiting or being kept off the processor), and the process's resident memory before loading and
// with the instance ready.
int CheckInstance(const char* library)
{
    const long before = ResidentKilobytes();
    const long anonymousBefore = AnonymousResidentKilobytes();
    const double threadStart = CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    hostRate = 48000.0;
    hostBlock = kBlock;
    RInstance instance;
    std::string error;
    if (!instance.Load(library, error))
        return Fail(error);
    AEffect* effect = instance.effect;
    instance.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    instance.Dispatch(RVST2::effSetBlockSize, 0, kBlock);
    instance.Dispatch(RVST2::effMainsChanged, 0, 1);
    std::vector<float> in(kBlock, 0.0f), out(kBlock * 2, 0.0f);
    std::vector<float*> inputs(static_cast<size_t>(std::max(effect->numInputs, 2)), in.data());
    std::vector<float*> outputs(static_cast<size_t>(std::max(effect->numOutputs, 2)));
    for (size_t c = 0; c < outputs.size(); ++c)
        outputs[c] = out.data() + (c % 2) * kBlock;
    effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
    const double elapsed = Seconds(start) * 1000.0;
    const double threadCPU = CPUMilliseconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const double processCPU = CPUMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const long anonymous = AnonymousResidentKilobytes() - anonymousBefore;
    std::printf("instance ready (loaded, set up, first block) in %.0f ms (CPU %.0f ms on the host's thread, %.0f ms "
                "in the process); resident %.1f MB, %.1f MB before loading; allocated by loading and the "
                "instance %.1f MB, the rest pages of the library and other files\n",
                elapsed, threadCPU, processCPU, ResidentKilobytes() / 1024.0, before / 1024.0, anonymous / 1024.0);
    instance.Dispatch(RVST2::effMainsChanged, 0, 0);
    return 0;
}

}  // namespace vst2host

// ---- VST 3: the host loads the bundle (or the .so), drives the instance in blocks of 512
// samples in stereo, 32-bit float, offline. Unless --plain, the host parameter titled "In" (the
// product's input level; else the first listed) is automated in a straight line from 0.2 to 0.8
// over the input (every block sends one point, on its last sample, with the value 0.2 + 0.6 x
// (input samples rendered after the block) / (input length)), and the state is saved at the first
// block boundary at or past half the input (at the input's end when the input is shorter than
// that) and restored into a new instance (component and controller), which renders the input
// from its start again, unheard and with the same points, before it renders the rest (with
// --keep-instance the first instance renders it all). Tests compare this path, sample for sample,
// with the plug-in driven directly. With --plain the host sends no parameter changes and keeps one
// instance (the state, when asked for, is saved at the same point): a stereo file then renders as
// through the VST 2 entry at 512 samples. Either way the output starts the latency the plug-in
// reports later in the plug-in's output, which runs that much past the input's end.

extern "C" char** environ;

namespace vst3host {

using namespace RVST3;

constexpr const char* kAutomatedTitle = "In";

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

// Takes the plug-in's reports; a command-line host has no controls to update.
class RComponentHandler : public RHostObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32_t) override { return kResultOk; }
};

class RMemoryStream : public RHostObject<IBStream>
{
public:
    tresult read(void* buffer, int32_t count, int32_t* got) override
    {
        const int32_t n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bytes.size() - position));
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

// A block's parameter changes: one queue per parameter, each with one point.
class RQueue final : public RHostObject<IParamValueQueue>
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
    int32_t getParameterCount() override { return static_cast<int32_t>(queues.size()); }
    IParamValueQueue* getParameterData(int32_t index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32_t&) override { return nullptr; }
    void Add(ParamID id, int32_t offset, double value)
    {
        queues.emplace_back();
        queues.back().id = id;
        queues.back().sampleOffset = offset;
        queues.back().value = value;
    }
    std::vector<RQueue> queues;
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

std::string Narrow(const TChar* text)
{
    std::string out;
    for (; *text; ++text) {
        const char32_t c = *text;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// One instance with its faces, set up for stereo at the file's rate; the state, when given, is
// loaded into component and controller before processing starts.
struct RInstance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    bool refusedRate = false;  // set-up failed: the plug-in does not run at the file's rate

    bool Create(IPluginFactory* factory, const char* classId, double rate, RMemoryStream* state,
                RHostApplication& host, RComponentHandler& handler)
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
        controller->setComponentHandler(&handler);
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
        // The host renders files faster than real time: offline, in the set-up and in every block.
        ProcessSetup setup{kOffline, kSample32, kBlock, rate};
        if (processor->setupProcessing(setup) != kResultOk) {
            refusedRate = true;
            return false;
        }
        return component->setActive(1) == kResultOk && processor->setProcessing(1) == kResultOk;
    }
    void Destroy()
    {
        if (processor) {
            processor->setProcessing(0);
            processor->release();
        }
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (component) {
            component->setActive(0);
            component->terminate();
            component->release();
        }
        *this = RInstance();
    }
};

// The library, its factory and its first class.
struct RModule {
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    PClassInfo info{};

    bool Load(const std::string& given, std::string& error)
    {
        // A bundle NAME.vst3 holds its library as Contents/x86_64-linux/NAME.so.
        path = given;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string suffix = ".vst3";
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const size_t slash = path.find_last_of('/');
            const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
            path += "/Contents/x86_64-linux/" + name.substr(0, name.size() - suffix.size()) + ".so";
        }
        path = LoadablePath(path);
        // Kept mapped after dlclose, as hosts keep plug-in libraries: what the library holds for
        // the whole process stays reachable.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            error = "cannot load " + path + ": " + ::dlerror();
            return false;
        }
        auto moduleEntry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
        if (!moduleEntry || !moduleExit || !getFactory || !moduleEntry(library)) {
            moduleExit = nullptr;
            error = path + ": not a VST 3 module";
            return false;
        }
        factory = getFactory();
        if (!factory || factory->countClasses() < 1 || factory->getClassInfo(0, &info) != kResultOk) {
            error = path + ": the module offers no class";
            return false;
        }
        return true;
    }
    ~RModule()
    {
        if (factory)
            factory->release();
        if (moduleExit)
            moduleExit();
        if (library)
            ::dlclose(library);
    }
    std::string path;
};

bool IsControllerInput(ParamID id)
{
    return id >= 10000 && id < 32766;
}

struct RParameter {
    ParamID id;
    std::string title;
};

std::vector<RParameter> Parameters(IEditController* controller)
{
    std::vector<RParameter> out;
    for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk)
            out.push_back({info.id, Narrow(info.title)});
    }
    return out;
}

std::string ValueText(IEditController* controller, ParamID id, double value)
{
    String128 text{};
    if (controller->getParamStringByValue(id, value, text) != kResultOk)
        return std::string();
    text[127] = 0;
    return Narrow(text);
}

void List(IEditController* controller)
{
    std::printf("# index\tname\tvalue\ttext\n");
    ParamID firstInput = 0, lastInput = 0;
    int32_t inputs = 0;
    for (const RParameter& parameter : Parameters(controller)) {
        if (IsControllerInput(parameter.id)) {
            firstInput = inputs == 0 ? parameter.id : std::min(firstInput, parameter.id);
            lastInput = std::max(lastInput, parameter.id);
            ++inputs;
            continue;
        }
        const double value = controller->getParamNormalized(parameter.id);
        std::printf("%u\t%s\t%.6f\t%s\n", parameter.id, parameter.title.c_str(), value,
                    ValueText(controller, parameter.id, value).c_str());
    }
    if (inputs > 0)
        std::printf("# and %d MIDI controller inputs, ids %u to %u\n", inputs, firstInput, lastInput);
}

// --set: each parameter found by its title (equal, else equal but for letter case) and its value
// given to the controller and to the first block's changes, as a host's generic editor does.
// The parameter a render automates is the automation's alone: a --set of it is refused.
bool ApplySettings(IEditController* controller, const ROptions& options, RChanges& firstBlock,
                   std::string& error, const RParameter* automated = nullptr)
{
    const std::vector<RParameter> parameters = Parameters(controller);
    for (const RSetting& setting : options.settings) {
        const RParameter* found = nullptr;
        for (const RParameter& parameter : parameters)
            if (parameter.title == setting.name) {
                found = &parameter;
                break;
            }
        for (const RParameter& parameter : parameters)
            if (!found && EqualsNoCase(parameter.title, setting.name))
                found = &parameter;
        if (!found) {
            error = "no parameter is named '" + setting.name + "' (--list shows them)";
            return false;
        }
        if (automated && found->id == automated->id) {
            error = "parameter '" + found->title +
                    "' is automated by the render from 0.2 to 0.8: set it with --plain, which automates nothing";
            return false;
        }
        double value = 0.0;
        const bool byText = !IsNormalised(setting.value, value);
        if (byText) {
            std::u16string text(setting.value.begin(), setting.value.end());
            if (controller->getParamValueByString(found->id, text.data(), value) != kResultOk) {
                error = "parameter '" + setting.name + "' does not take the value '" + setting.value + "'";
                return false;
            }
        }
        controller->setParamNormalized(found->id, value);
        // Read back once set: a switch may tell its present state whatever value it is asked about.
        if (byText && !NamesAValue(setting.value, {ValueText(controller, found->id, value)})) {
            error = "parameter '" + setting.name + "' does not take the value '" + setting.value + "'";
            return false;
        }
        firstBlock.Add(found->id, 0, value);
        std::printf("set '%s' to %.6f (%s)\n", found->title.c_str(), value,
                    ValueText(controller, found->id, value).c_str());
    }
    return true;
}

int ListParameters(const char* pluginPath, const ROptions& options)
{
    RModule module;
    std::string error;
    if (!module.Load(pluginPath, error))
        return Fail(error);
    RHostApplication host;
    RComponentHandler handler;
    RInstance instance;
    if (!instance.Create(module.factory, module.info.cid, 48000.0, nullptr, host, handler)) {
        instance.Destroy();
        return Fail(module.path + ": no instance of the plug-in could be made");
    }
    RChanges changes;
    if (!ApplySettings(instance.controller, options, changes, error)) {
        instance.Destroy();
        return Fail(error);
    }
    List(instance.controller);
    instance.Destroy();
    return 0;
}

// The parameter the default render automates: the one titled "In" (the product's input level)
// when it is listed, else the first one the host lists.
const RParameter* AutomatedParameter(const std::vector<RParameter>& parameters)
{
    for (const RParameter& parameter : parameters)
        if (parameter.title == kAutomatedTitle)
            return &parameter;
    return parameters.empty() ? nullptr : &parameters.front();
}

int Render(const char* pluginPath, const char* inputPath, const char* outputPath, const ROptions& options)
{
    std::string error;
    RHostFiles::RWaveReader wave;
    RHostFiles::ROutputFile output(outputPath);
    RHostFiles::ROutputFile stateFile(options.statePath);
    if (!wave.Open(inputPath, error) ||
        !OpenOutputs(wave, output, stateFile.IsGiven() ? &stateFile : nullptr, error))
        return Fail(error);
    // The automation runs over the input's length and the state is saved half way: a stream is
    // read to its end first, into a temporary file, which the new instance also reads again.
    // Only a plain render without a state renders a stream as it comes.
    const bool saving = !options.plain || stateFile.IsGiven();
    if (saving && !wave.Spool(kLongestOutputFrames, error))
        return Fail(error);
    const int32_t rate = wave.Rate();
    const int64_t frames = wave.Frames();

    const auto loading = std::chrono::steady_clock::now();
    RModule module;
    if (!module.Load(pluginPath, error))
        return Fail(error);
    RHostApplication host;
    RComponentHandler handler;
    RInstance instance;
    if (!instance.Create(module.factory, module.info.cid, rate, nullptr, host, handler)) {
        // Read before Destroy, which resets the record.
        const bool refusedRate = instance.refusedRate;
        instance.Destroy();
        if (refusedRate)
            return Fail(module.path + ": the plug-in does not run at the sample rate of " + inputPath + " (" +
                        std::to_string(rate) + " Hz)");
        return Fail(module.path + ": no instance of the plug-in could be made");
    }
    std::printf("loaded %s: class '%s' (%s) in %.3f s\n", module.path.c_str(), module.info.name,
                module.info.category, Seconds(loading));
    const std::vector<RParameter> parameters = Parameters(instance.controller);
    const RParameter* chosen = options.plain ? nullptr : AutomatedParameter(parameters);
    RChanges firstBlock;
    if (!ApplySettings(instance.controller, options, firstBlock, error, chosen)) {
        instance.Destroy();
        return Fail(error);
    }
    if (options.list)
        List(instance.controller);
    const ParamID automated = chosen ? chosen->id : 0;
    if (!options.plain)
        std::printf("automating '%s' (parameter %u) from 0.2 to 0.8\n", chosen ? chosen->title.c_str() : "",
                    automated);

    const uint32_t answer = instance.processor->getTailSamples();
    const bool endless = answer == kInfiniteTail;
    const int64_t tail = TailFrames(options, answer, endless, rate);
    ReportTail(options, answer, endless, tail, rate);
    if (frames >= 0 && RHostFiles::TooLongForWave(static_cast<uint64_t>(frames + tail), 2)) {
        instance.Destroy();
        return Fail(output.Path() + ": too long for a WAV file");
    }
    // The latency is read again once the first block has carried the --set values, which may
    // change it (the limiter switched off); until then the one reported so far sizes that block.
    RRenderedOutput rendered(output, 2, frames, tail, instance.processor->getLatencySamples());
    if (!rendered.Begin(rate, error)) {
        instance.Destroy();
        return Fail(error);
    }

    // The state is saved at the first block boundary at or past half the input (at the input's
    // end for a shorter one) and, unless --plain, restored into a new instance that renders the
    // rest. That instance first renders the input from its start again, unheard, with the same
    // changes, so that its delay lines and tails hold what the first one's held: the switch is a
    // state round trip no listener can find.
    const int64_t half = (frames / 2 + kBlock - 1) / kBlock * kBlock;
    const int64_t saveAt = half < frames ? half : (frames + kBlock - 1) / kBlock * kBlock;
    std::vector<uint8_t> savedState;
    bool saved = false;
    double restoring = 0.0;  // seconds of the state's round trip, not counted as rendering

    // The plug-in runs in stereo: a mono file feeds both sides; the tail is rendered on silence.
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    REvents inputEvents, outputEvents;
    // Kept from block to block: its room is taken once, so that the render's blocks allocate
    // nothing (a malloc counter then finds the plug-in's own allocations alone).
    RChanges changes;
    // One block from `start` on, with the changes a block there carries: the --set values in the
    // first, and the automation's point on the last sample of every block over the input. A
    // stream that ends in the block may shorten it to the output's end (`n` 0: nothing to run).
    auto process = [&](int64_t start, int32_t& n) {
        int32_t got = 0;
        if (!wave.Read(inputs, n, got, error))
            return false;
        n = rendered.FramesOfBlock(start, n, got);
        if (n == 0)
            return true;
        if (wave.Channels() == 1)
            std::copy(in[0].begin(), in[0].begin() + n, in[1].begin());
        AudioBusBuffers inBus{2, 0, {inputs}};
        AudioBusBuffers outBus{2, 0, {outputs}};
        changes.queues.clear();
        if (start == 0)
            changes.queues = firstBlock.queues;
        if (!options.plain && start < frames)
            changes.Add(automated, n - 1,
                        0.2 + 0.6 * static_cast<double>(std::min<int64_t>(start + n, frames)) / frames);
        ProcessData data{kOffline,     kSample32,     n,      1, 1, &inBus, &outBus, &changes, nullptr,
                         &inputEvents, &outputEvents, nullptr};
        if (instance.processor->process(data) != kResultOk) {
            error = "the plug-in's process failed at sample " + std::to_string(start);
            return false;
        }
        return true;
    };
    auto save = [&](int64_t at) {
        const auto began = std::chrono::steady_clock::now();
        struct RCount {
            std::chrono::steady_clock::time_point began;
            double& total;
            ~RCount() { total += Seconds(began); }
        } count{began, restoring};
        RMemoryStream state;
        if (instance.component->getState(&state) != kResultOk) {
            error = "cannot save the state" +
                    (stateFile.IsGiven() ? " to " + stateFile.Path() : std::string()) +
                    ": the plug-in's getState failed";
            return false;
        }
        savedState = state.bytes;
        saved = true;
        if (options.plain || at >= rendered.ProcessedFrames() || options.keepInstance)
            return true;
        instance.Destroy();
        if (!instance.Create(module.factory, module.info.cid, rate, &state, host, handler)) {
            error =
                "the state saved at sample " + std::to_string(at) + " did not restore into a new instance";
            return false;
        }
        std::printf("state of %zu bytes saved at sample %lld and restored into a new instance\n",
                    state.bytes.size(), static_cast<long long>(at));
        return true;
    };
    // Timed apart, like the round trip: the real-time factor is the render's own.
    double preRolling = 0.0;
    auto preRoll = [&](int64_t until) {
        const auto began = std::chrono::steady_clock::now();
        if (!wave.Rewind(error))
            return false;
        for (int64_t start = 0; start < until; start += kBlock) {
            int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, until - start));
            if (!process(start, n))
                return false;
        }
        preRolling = Seconds(began);
        std::printf("the new instance rendered the %lld frames before it again, unheard, in %.3f s\n",
                    static_cast<long long>(until), preRolling);
        return true;
    };

    const auto rendering = std::chrono::steady_clock::now();
    for (int64_t start = 0; start < rendered.ProcessedFrames(); start += kBlock) {
        const bool switching = saving && !saved && start >= saveAt;
        if (switching && (!save(start) || (!options.plain && !options.keepInstance && !preRoll(start)))) {
            instance.Destroy();
            return Fail(error);
        }
        int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, rendered.ProcessedFrames() - start));
        if (!process(start, n)) {
            instance.Destroy();
            return Fail(error);
        }
        if (n == 0)
            break;
        if (start == 0) {
            rendered.SetLatency(instance.processor->getLatencySamples());
            std::printf("latency: %lld samples\n", static_cast<long long>(rendered.Latency()));
        }
        if (!rendered.Add(start, outputs, n, error)) {
            instance.Destroy();
            return Fail(error);
        }
    }
    if (saving && !saved && !save(rendered.ProcessedFrames())) {
        instance.Destroy();
        return Fail(error);
    }
    const double seconds = Seconds(rendering) - restoring - preRolling;
    instance.Destroy();

    // The state is kept only with the output: both are written out before either takes its path.
    if (stateFile.IsGiven() && !stateFile.Write(savedState.data(), savedState.size(), error))
        return Fail(error);
    if (!rendered.End(error) || !output.Finish(error) || !stateFile.Finish(error) || !output.Commit(error) ||
        !stateFile.Commit(error))
        return Fail(error);
    if (stateFile.IsGiven())
        std::printf("state of %zu bytes written to %s\n", savedState.size(), stateFile.Path().c_str());
    ReportShortStream(wave);
    ReportRender("VST 3", rendered.Frames(), 2, rate, seconds, outputPath);
    return 0;
}

// ---- The editor (--editor): the host opens the plug-in's view in a window of its own as a Linux
// VST 3 host does (the view attached by X11 window id, its frame also the host's run loop, whose
// descriptor and timer handlers the host calls), saves a screenshot of the window as a PNG file,
// then drags the first knob the view reports a continuous parameter for (IParameterFinder) upwards
// with xdotool and reports the parameter the plug-in sent to the host.

class REditorHandler : public RComponentHandler {
public:
    tresult performEdit(ParamID id, ParamValue value) override
    {
        edits.emplace_back(id, value);
        return kResultOk;
    }
    std::vector<std::pair<ParamID, double>> edits;
};

// The frame of the view and the host's run loop: file descriptor handlers are called when their
// descriptor is readable, timers when due.
class REditorFrame : public IPlugFrame, public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        *object = nullptr;
        if (IRunLoop::iid.Matches(iid))
            *object = static_cast<IRunLoop*>(this);
        else if (IPlugFrame::iid.Matches(iid) || FUnknown::iid.Matches(iid))
            *object = static_cast<IPlugFrame*>(this);
        return *object ? kResultOk : kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* rect) override
    {
        RHostDisplay::ResizeWindow(window, rect->right - rect->left, rect->bottom - rect->top);
        view->onSize(rect);
        return kResultOk;
    }
    tresult registerEventHandler(IEventHandler* handler, int fd) override
    {
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [&](const RHandler& h) { return h.handler == handler; }),
                       handlers.end());
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) override
    {
        timers.push_back({handler, std::max<uint64_t>(milliseconds, 1), std::chrono::steady_clock::now()});
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [&](const RTimer& t) { return t.handler == handler; }),
                     timers.end());
        return kResultOk;
    }
    // Runs the loop for the time given. It sleeps until the next timer is due or a descriptor is
    // readable: the wait is rounded up to whole milliseconds, so it never wakes early only to poll
    // again with nothing to do.
    void Run(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            auto wake = end;
            for (RTimer& timer : timers) {
                if (timer.due <= now) {
                    timer.due = now + std::chrono::milliseconds(timer.period);
                    timer.handler->onTimer();
                    ++timerCalls;
                }
                wake = std::min(wake, timer.due);
            }
            std::vector<pollfd> fds;
            for (const RHandler& h : handlers)
                fds.push_back({h.fd, POLLIN, 0});
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
            ++wakeUps;
            if (poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 100))) >
                0) {
                const std::vector<RHandler> ready = handlers;
                for (size_t i = 0; i < fds.size() && i < ready.size(); ++i)
                    if (fds[i].revents & POLLIN) {
                        ready[i].handler->onFDIsSet(ready[i].fd);
                        ++descriptorCalls;
                    }
            }
        }
    }

    uint64_t window = 0;
    // Counts of the loop's polls and of the handlers' calls.
    int64_t wakeUps = 0, timerCalls = 0, descriptorCalls = 0;

private:
    struct RHandler {
        IEventHandler* handler;
        int fd;
    };
    struct RTimer {
        ITimerHandler* handler;
        uint64_t period;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<RHandler> handlers;
    std::vector<RTimer> timers;
};

int RunXdotool(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> words{"xdotool"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The baseline of an OpenGL editor's open: a bare GLX context's first frame in a fresh process.
// The child is forked before anything is loaded (one thread, no plug-in, no driver) and waits for
// the window size, which only the view knows; it then pays for loading the OpenGL driver as the
// editor does in the host, reports its time and memory through a pipe, and ends.
class RBareGLXProbe {
public:
    struct RCost {
        double milliseconds = 0.0, residentMB = 0.0, heapMB = 0.0;
    };

    RBareGLXProbe()
    {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0)
            return;
        if (::pipe(toParent) != 0) {
            ::close(toChild[0]), ::close(toChild[1]);
            return;
        }
        std::fflush(stdout);
        child = ::fork();
        if (child == 0) {
            ::close(toChild[1]), ::close(toParent[0]);
            RunChild(toChild[0], toParent[1]);
        }
        ::close(toChild[0]), ::close(toParent[1]);
        if (child < 0) {
            ::close(toChild[1]), ::close(toParent[0]);
            return;
        }
        sizeOut = toChild[1];
        resultIn = toParent[0];
    }
    ~RBareGLXProbe()
    {
        Close();
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // Runs the child's frame at this size and waits (at most 20 s) for its report.
    bool Measure(int32_t width, int32_t height, RCost& cost, std::string& error)
    {
        const int32_t size[2] = {width, height};
        double report[4] = {};
        pollfd ready{resultIn, POLLIN, 0};
        if (sizeOut < 0 || ::write(sizeOut, size, sizeof size) != ssize_t(sizeof size) ||
            ::poll(&ready, 1, 20000) != 1 ||
            ::read(resultIn, report, sizeof report) != ssize_t(sizeof report)) {
            error = "no report from the process that measures it";
        } else if (report[0] == 0.0) {
            error = "no frame could be shown";
        } else {
            cost = {report[1], report[2], report[3]};
        }
        Close();
        return error.empty();
    }

private:
    [[noreturn]] static void RunChild(int sizeIn, int resultOut)
    {
        int32_t size[2] = {};
        double report[4] = {};
        if (::read(sizeIn, size, sizeof size) == ssize_t(sizeof size)) {
            const long before = vst2host::ResidentKilobytes(),
                       heapBefore = vst2host::AnonymousResidentKilobytes();
            const auto start = std::chrono::steady_clock::now();
            std::string ignored;
            report[0] = RHostDisplay::ShowBareGLXFrame(size[0], size[1], ignored) ? 1.0 : 0.0;
            report[1] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            report[2] = (vst2host::ResidentKilobytes() - before) / 1024.0;
            report[3] = (vst2host::AnonymousResidentKilobytes() - heapBefore) / 1024.0;
            if (::write(resultOut, report, sizeof report) != ssize_t(sizeof report))
                report[0] = 0.0;
        }
        ::_exit(0);
    }
    void Close()
    {
        if (sizeOut >= 0)
            ::close(sizeOut);
        if (resultIn >= 0)
            ::close(resultIn);
        sizeOut = resultIn = -1;
    }

    pid_t child = -1;
    int sizeOut = -1, resultIn = -1;
};

// Whether this process has an OpenGL driver mapped (Mesa's are in the "dri" folder).
bool HasOpenGLDriverMapped()
{
    bool found = false;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[4096];
        while (!found && std::fgets(line, sizeof line, maps))
            found = std::strstr(line, "/dri/") != nullptr;
        std::fclose(maps);
    }
    return found;
}

int ShowEditor(const char* pluginPath, const char* pngPath)
{
    std::string error;
    RHostFiles::ROutputFile png(pngPath);
    if (!png.Open(error))
        return Fail(error);
    if (!RHostDisplay::Open(error))
        return Fail(error);
    RBareGLXProbe bareGLX;
    RModule module;
    if (!module.Load(pluginPath, error))
        return Fail(error);
    RHostApplication host;
    REditorHandler handler;
    RInstance instance;
    if (!instance.Create(module.factory, module.info.cid, 48000.0, nullptr, host, handler)) {
        instance.Destroy();
        return Fail(module.path + ": no instance of the plug-in could be made");
    }
    // The open cost: from createView to the first frame the server shows, and the resident
    // memory over the closed instance's.
    const long closedKilobytes = vst2host::ResidentKilobytes();
    const long closedAnonymous = vst2host::AnonymousResidentKilobytes();
    const auto openStart = std::chrono::steady_clock::now();
    IPlugView* view = instance.controller->createView("editor");
    if (!view || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        if (view)
            view->release();
        instance.Destroy();
        return Fail(module.path + ": the plug-in has no editor for X11 windows");
    }
    ViewRect size{};
    view->getSize(&size);
    const int32_t width = size.right - size.left, height = size.bottom - size.top;
    // The baseline runs while the open's clock stands still.
    const auto sizeKnown = std::chrono::steady_clock::now();
    RBareGLXProbe::RCost bare;
    std::string bareError;
    const bool bareMeasured = bareGLX.Measure(width, height, bare, bareError);
    const bool driverBefore = HasOpenGLDriverMapped();
    const auto attachStart = std::chrono::steady_clock::now();
    REditorFrame frame;
    frame.window = RHostDisplay::CreateWindow(width, height);
    int result = 0;
    auto finish = [&] {
        view->removed();
        view->setFrame(nullptr);
        view->release();
        instance.Destroy();
        RHostDisplay::DestroyWindow(frame.window);
        RHostDisplay::Close();
    };
    view->setFrame(&frame);
    if (!frame.window || view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(frame.window)),
                                        kPlatformTypeX11EmbedWindowID) != kResultOk) {
        finish();
        return Fail(module.path + ": the editor could not be opened in the host's window");
    }
    bool painted = false;
    for (auto until = attachStart + std::chrono::seconds(10);
         !painted && std::chrono::steady_clock::now() < until;) {
        frame.Run(1);
        RHostDisplay::Sync();
        painted = RHostDisplay::HasContent(frame.window, width, height);
    }
    const double openMilliseconds =
        std::chrono::duration<double, std::milli>(sizeKnown - openStart).count() +
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - attachStart).count();
    const long openKilobytes = vst2host::ResidentKilobytes();
    const long openAnonymous = vst2host::AnonymousResidentKilobytes();
    const bool drewWithOpenGL = !driverBefore && HasOpenGLDriverMapped();
    frame.Run(500);
    // A second of the open editor left alone: every poll of the loop should end in a call.
    const int64_t wakeUpsBefore = frame.wakeUps, timerCallsBefore = frame.timerCalls,
                  descriptorCallsBefore = frame.descriptorCalls;
    frame.Run(1000);
    std::printf(
        "run loop over 1 s with the editor open: %lld wake-ups, %lld timer calls, %lld descriptor calls\n",
        static_cast<long long>(frame.wakeUps - wakeUpsBefore),
        static_cast<long long>(frame.timerCalls - timerCallsBefore),
        static_cast<long long>(frame.descriptorCalls - descriptorCallsBefore));
    RHostDisplay::Sync();
    std::printf("editor: %d x %d pixels in the host's window (%d child window)\n", width, height,
                RHostDisplay::CountChildren(frame.window));
    if (painted)
        std::printf("editor open: first frame painted %.1f ms after createView; resident %.1f MB, %.1f MB "
                    "more than the closed instance (%.1f MB of it heap, the rest mapped libraries)\n",
                    openMilliseconds, openKilobytes / 1024.0, (openKilobytes - closedKilobytes) / 1024.0,
                    (openAnonymous - closedAnonymous) / 1024.0);
    else
        std::printf("editor open: no frame painted within 10 s\n");
    if (bareMeasured)
        std::printf(
            "bare GLX context in a fresh process: first frame shown %.1f ms after opening the display; "
            "resident %.1f MB more (%.1f MB of it heap)\n",
            bare.milliseconds, bare.residentMB, bare.heapMB);
    else
        std::printf("bare GLX context in a fresh process: not measured (%s)\n", bareError.c_str());
    // The editor's own share: what its open costs beyond what any OpenGL program pays first.
    if (painted && bareMeasured && drewWithOpenGL)
        std::printf("editor open with OpenGL: its own share over the bare context %.1f ms, %.1f MB\n",
                    openMilliseconds - bare.milliseconds,
                    (openKilobytes - closedKilobytes) / 1024.0 - bare.residentMB);
    else if (painted && !drewWithOpenGL)
        std::printf("editor open without OpenGL: no driver was loaded\n");
    std::vector<unsigned char> bytes;
    if (!RHostDisplay::GrabPNG(frame.window, width, height, bytes, error) || !png.WriteWhole(bytes, error)) {
        finish();
        return Fail(error);
    }
    std::printf("screenshot: %s\n", pngPath);

    // The first control of a continuous parameter (a knob, not a switch), on a grid over the
    // window below the height of the drag.
    std::vector<ParamID> continuous;
    for (int32_t i = 0; i < instance.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (instance.controller->getParameterInfo(i, info) == kResultOk && info.stepCount == 0)
            continuous.push_back(info.id);
    }
    IParameterFinder* finder = Query<IParameterFinder>(view);
    ParamID id = 0;
    int32_t knobX = -1, knobY = -1;
    for (int32_t y = 48; finder && knobX < 0 && y < height; y += 8)
        for (int32_t x = 8; x < width; x += 8)
            if (finder->findParameter(x, y, id) == kResultOk &&
                std::find(continuous.begin(), continuous.end(), id) != continuous.end()) {
                knobX = x;
                knobY = y;
                break;
            }
    if (finder)
        finder->release();
    if (knobX < 0) {
        finish();
        return Fail(module.path + ": the editor shows no knob of a host parameter");
    }
    const double before = instance.controller->getParamNormalized(id);
    RunXdotool({"mousemove", std::to_string(knobX), std::to_string(knobY), "mousedown", "1"});
    frame.Run(100);
    for (int step = 1; step <= 4; ++step) {
        RunXdotool({"mousemove", std::to_string(knobX), std::to_string(knobY - 10 * step)});
        frame.Run(100);
    }
    RunXdotool({"mouseup", "1"});
    frame.Run(300);
    std::string title = std::to_string(id);
    for (const RParameter& parameter : Parameters(instance.controller))
        if (parameter.id == id)
            title = parameter.title;
    const auto edit = std::find_if(handler.edits.rbegin(), handler.edits.rend(),
                                   [&](const std::pair<ParamID, double>& e) { return e.first == id; });
    if (edit == handler.edits.rend() || edit->second == before) {
        result = Fail("dragging the knob at (" + std::to_string(knobX) + ", " + std::to_string(knobY) +
                      ") did not change parameter '" + title + "'");
    } else {
        std::printf(
            "dragged the knob at (%d, %d): the plug-in set parameter %u '%s' from %.4f (%s) to %.4f (%s)\n",
            knobX, knobY, static_cast<unsigned>(id), title.c_str(), before,
            ValueText(instance.controller, id, before).c_str(), edit->second,
            ValueText(instance.controller, id, edit->second).c_str());
    }
    // Closed, the editor gives its images' memory back (the window stays for the next open).
    view->removed();
    const long closedAgainKilobytes = vst2host::ResidentKilobytes();
    std::printf("editor closed: resident %.1f MB, %.1f MB more than before opening\n", closedAgainKilobytes / 1024.0,
                (closedAgainKilobytes - closedKilobytes) / 1024.0);
    finish();
    return result;
}

}  // namespace vst3host

}  // namespace

int main(int argc, char** argv)
{
    RHostFiles::HandleSignals();
    // Each report line as it happens, also into a pipe or a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    const bool render = mode == "--render" || mode == "--render-vst2";
    const bool list = mode == "--list" || mode == "--list-vst2";
    const bool vst3 = mode == "--render" || mode == "--list" || mode == "--editor";
    if (!render && !list && mode != "--check" && mode != "--editor")
        return WrongCommandLine("unknown command '" + mode + "'");
    ROptions options;
    std::vector<const char*> words;
    std::string error;
    if (!ParseCommandLine(argc, argv, vst3, render, options, words, error))
        return WrongCommandLine(error);
    if ((mode == "--check" || mode == "--editor") && !options.settings.empty())
        return WrongCommandLine("--set is no option of " + mode);
    // The file names each command takes (a render through VST 2 also a block size).
    const size_t needed = mode == "--check" || list ? 1 : mode == "--editor" ? 2 : 3;
    const size_t most = mode == "--render-vst2" ? 4 : needed;
    if (words.size() < needed || words.size() > most)
        return WrongCommandLine(mode + " takes " +
                                (mode == "--check"    ? "the plug-in's library"
                                 : list               ? "the plug-in"
                                 : mode == "--editor" ? "the plug-in and the PNG file to write"
                                 : mode == "--render" ? "the plug-in, the input file and the output file"
                                                      : "the plug-in, the input file, the output file and a block size"));
    if (words.size() == 4) {
        double block = 0.0;
        if (!ParseNumber(words[3], block) || block < 1 || block > 65536 || block != std::floor(block))
            return WrongCommandLine(std::string("the block size is a whole number from 1 to 65536, not '") +
                                    words[3] + "'");
        options.block = static_cast<int32_t>(block);
    }
    if (mode == "--check")
        return Check(words[0]);
    if (mode == "--editor") {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The library closes its X connection when it unloads, and Mesa's driver goes with it;
        // in the sanitizer builds Mesa stays loaded, as in a host that links OpenGL, so that
        // LeakSanitizer names what it reports and the thread checker, whose suppressions name
        // the driver, never sees it go.
        RTest::KeepMesaLoaded();
#endif
        return vst3host::ShowEditor(words[0], words[1]);
    }
    if (list)
        return vst3 ? vst3host::ListParameters(words[0], options) : vst2host::ListParameters(words[0], options);
    return vst3 ? vst3host::Render(words[0], words[1], words[2], options)
                : vst2host::Render(words[0], words[1], words[2], options);
}
