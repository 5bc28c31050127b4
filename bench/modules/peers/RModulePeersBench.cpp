// The effect modules against the Linux plug-ins that do the same job (Debian 12's LSP, Calf, x42,
// Ardour and Dragonfly LV2 plug-ins, hosted in-process through lilv), and the plug-in core's
// per-module cost. Each module runs alone in a one-module list at 48 kHz in stereo, on 10 s of
// pink noise at -18 dBFS (RMS), in 512-sample blocks, at settings matched to the peer's. The
// sides take turns in interleaved rounds in this one process (the first round warms up and is not
// counted); each side's thread CPU time over the whole signal is taken per round, and the median
// over the rounds is printed as milliseconds of CPU per second of audio, with the ratio
// Cadmira / peer (below 1: Cadmira is cheaper).
//
//     build/release/bench/module_peers_bench [--rounds N] [--seconds S] [--only WORD] [--outputs DIR]
//
// --only keeps the rows whose job or module name contains WORD. --outputs keeps each module's
// output in DIR on the first run and compares later runs with it (the check that a speed-up
// keeps the output); with it every catalogue module at its defaults is run over the signal once
// and kept or compared too.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RLV2Peer.h"
#include "modules/RModuleFactories.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "modules/equalizer/REqualizerBand.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

constexpr double kRate = 48000.0;

struct RSignal {
    std::vector<float> left, right;
    int32_t Length() const { return static_cast<int32_t>(left.size()); }
};

// Pink noise (Paul Kellet's filter of white noise), each channel its own, scaled to -18 dBFS RMS.
RSignal PinkNoise(double seconds)
{
    const size_t count = static_cast<size_t>(seconds * kRate);
    RSignal signal{std::vector<float>(count), std::vector<float>(count)};
    uint32_t seed = 110;
    for (std::vector<float>* channel : {&signal.left, &signal.right}) {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, energy = 0;
        for (float& x : *channel) {
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            b6 = white * 0.115926;
            x = static_cast<float>(pink);
            energy += pink * pink;
        }
        const double scale = std::pow(10.0, -18.0 / 20.0) / std::sqrt(energy / static_cast<double>(count));
        for (float& x : *channel)
            x = static_cast<float>(x * scale);
    }
    return signal;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A setting of a Cadmira module by its stored parameter name: real parameters take the value,
// switches on for a value of 0.5 or more, integer and choice parameters the nearest integer.
struct RModuleSetting {
    const char* key;
    double value;
};

void Apply(RAudioPlugin& module, const RModuleSetting& setting)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i) {
        RParameter* parameter = module.GetParameter(i);
        if (parameter->GetStoreName().ToUTF8String() != setting.key)
            continue;
        if (auto* real = dynamic_cast<RRealParameter*>(parameter)) {
            real->GetValue().SetValue(setting.value);
            real->SetAppliedValue(setting.value);
        } else if (auto* choice = dynamic_cast<REnumParameter*>(parameter))
            choice->GetValue().SetIndexRaw(static_cast<int32_t>(std::lround(setting.value)));
        else if (auto* number = dynamic_cast<RIntParameter*>(parameter))
            number->GetValue().SetValue(static_cast<int32_t>(std::lround(setting.value)));
        else if (auto* toggle = dynamic_cast<RSwitchParameter*>(parameter))
            toggle->SetState(setting.value >= 0.5);
        else
            throw std::runtime_error(std::string("cannot set ") + setting.key);
        parameter->NotifyValueChanged();
        return;
    }
    throw std::runtime_error(std::string("no parameter ") + setting.key);
}

// One side of a row: something that processes stereo blocks.
class RSide {
public:
    virtual ~RSide() = default;
    virtual void Process(float* const* inputs, float* const* outputs, int32_t samples) = 0;
    virtual std::string Name() const = 0;
};

// A catalogue module alone in a one-module list (or the list alone), as the product hosts it.
class RCadmiraSide final : public RSide {
public:
    RCadmiraSide(const char* module, const std::vector<RModuleSetting>& settings,
                 const std::function<void(RAudioPlugin&)>& configure, int32_t block)
        : name(module ? module : "(empty list)")
    {
        list.settings.sleepOnSilence = false;
        list.InitializePlugin();
        if (module) {
            if (!list.AddModule(list.FindModule(module)))
                throw std::runtime_error(std::string("no module ") + module);
            list.Order.Reset(1);
            RAudioPlugin& added = *list.SubPlugins[0]->Plugin;
            added.settings.sleepOnSilence = false;
            for (const RModuleSetting& setting : settings)
                Apply(added, setting);
            if (configure)
                configure(added);
        }
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = block;
        list.Setup();
    }
    void Process(float* const* inputs, float* const* outputs, int32_t samples) override
    {
        float* in[4] = {inputs[0], inputs[1], nullptr, nullptr};
        list.ProcessBasicPlugin(in, const_cast<float**>(outputs), samples);
    }
    std::string Name() const override { return name; }
    // The hosted module (null for the empty list).
    RAudioPlugin* Module() const
    {
        return list.SubPlugins.GetCount() ? list.SubPlugins[0]->Plugin.get() : nullptr;
    }

private:
    RAudioPluginListBase list;
    std::string name;
};

class RPeerSide final : public RSide {
public:
    RPeerSide(RLV2World& world, const std::string& uri,
              const std::vector<std::pair<std::string, float>>& settings, int32_t block)
        : peer(world, uri, kRate, block, settings)
    {
    }
    void Process(float* const* inputs, float* const* outputs, int32_t samples) override
    {
        peer.Process(inputs, outputs, samples);
    }
    std::string Name() const override { return peer.GetName(); }

private:
    RLV2Peer peer;
};

struct RPeer {
    const char* uri;
    std::vector<std::pair<std::string, float>> settings;
};

struct RPeerJob {
    const char* job;
    const char* module;
    std::vector<RModuleSetting> settings;
    std::function<void(RAudioPlugin&)> configure;
    std::vector<RPeer> peers;
};

// Four peaks at 100, 500, 2000 and 8000 Hz, alternately +6 and -6 dB, Q 1, no band dynamics.
void FourPeaks(RAudioPlugin& module)
{
    auto& equalizer = dynamic_cast<RDynamicEqPlugin&>(module);
    REqualizerEngine& engine = equalizer.GetEngine();
    const double frequencies[4] = {100.0, 500.0, 2000.0, 8000.0};
    for (int32_t i = 0; i < engine.GetBandCount(); ++i) {
        REqualizerBand& band = engine.GetBand(i);
        band.Enabled = i < 4;
        if (i < 4) {
            band.Type = kEqBandPeak;
            band.X = std::log10(frequencies[i]);
            band.Y = i % 2 ? -6.0 : 6.0;
            band.Width = REqualizerBand::QToWidth(1.0);
            band.Dynamics.Depth = 0.0;
        }
        band.RefreshAppliedValues();
    }
    engine.MarkUpdatePending();
}

std::vector<std::pair<std::string, float>> LspFourPeaks()
{
    std::vector<std::pair<std::string, float>> settings;
    const float frequencies[4] = {100.0f, 500.0f, 2000.0f, 8000.0f};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        settings.insert(settings.end(), {{"ft_" + n, 1.0f},
                                         {"f_" + n, frequencies[i]},
                                         {"g_" + n, i % 2 ? 0.5011872f : 1.9952623f},
                                         {"q_" + n, 1.0f}});
    }
    return settings;
}

std::vector<RPeerJob> Jobs()
{
    return {
        {"limiter (+6 dB in, ceiling -1 dB)",
         "Limiter",
         {{"gain", 6.0}, {"ceiling", -1.0}},
         nullptr,
         {{"http://lsp-plug.in/plugins/lv2/limiter_stereo", {{"g_in", 1.9952623f}, {"th", 0.8912509f}}},
          {"http://gareus.org/oss/lv2/dpl#stereo", {{"gain", 6.0f}, {"threshold", -1.0f}}}}},
        {"reverb (defaults)", "BReverb", {}, nullptr, {{"urn:dragonfly:plate", {}}}},
        {"4-band parametric EQ (peaks 100/500/2k/8k Hz, +-6 dB, Q 1)",
         "Dyn Eq",
         {},
         &FourPeaks,
         {{"http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", LspFourPeaks()}}},
        {"delay (250 ms, feedback 0.4)",
         "Delay",
         {{"delay", 0.25}, {"feedback", 0.4}},
         nullptr,
         {{"http://lsp-plug.in/plugins/lv2/slap_delay_stereo", {{"dm0", 1.0f}, {"dt0", 250.0f}}}}},
        {"flanger (0.2 Hz, 0.8 ms, feedback 0.5)",
         "Flanger",
         {{"rate", 0.2}, {"Range2", 0.0008}, {"Feedback", 0.5}},
         nullptr,
         {{"http://calf.sourceforge.net/plugins/Flanger",
           {{"mod_rate", 0.2f}, {"mod_depth", 0.8f}, {"feedback", 0.5f}}}}},
        {"chorus (2 voices, 0.5 Hz)",
         "Chorus",
         {{"Voices", 2}, {"rate", 0.5}},
         nullptr,
         {{"http://calf.sourceforge.net/plugins/MultiChorus", {{"voices", 2.0f}, {"mod_rate", 0.5f}}}}},
        {"compressor (4:1, -20 dB, 10/100 ms)",
         "Dynamics",
         {{"threshold1", 0.31622777}, {"ratio1", 4.0}, {"Attack", 0.01}, {"Release", 0.1}},
         nullptr,
         {{"urn:ardour:a-comp#stereo", {{"att", 10.0f}, {"rel", 100.0f}, {"thr", -20.0f}, {"rat", 4.0f}}}}},
    };
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

struct RMeasure {
    double milliseconds;  // CPU per second of audio, median
    double level;         // the output's RMS in dBFS over the last round, both channels
};

// Runs the sides in turns over `rounds` + 1 rounds (the first not counted) and gives each side's
// median CPU per second of audio, and the level of what it put out (a peer that did no work
// shows there).
std::vector<RMeasure> Measure(std::vector<std::unique_ptr<RSide>>& sides, const RSignal& signal,
                              std::vector<float>* capture, int32_t block, int32_t rounds)
{
    std::vector<double> energy(sides.size());
    std::vector<float> outLeft(static_cast<size_t>(block)), outRight(static_cast<size_t>(block));
    std::vector<std::vector<double>> times(sides.size());
    const double seconds = signal.Length() / kRate;
    for (int32_t round = 0; round <= rounds; ++round)
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t s = (k + static_cast<size_t>(round)) % sides.size();
            const double start = ThreadSeconds();
            for (int32_t at = 0; at + block <= signal.Length(); at += block) {
                float* in[2] = {const_cast<float*>(signal.left.data()) + at,
                                const_cast<float*>(signal.right.data()) + at};
                float* out[2] = {outLeft.data(), outRight.data()};
                sides[s]->Process(in, out, block);
                if (capture && round == 0 && s == 0)
                    for (int32_t i = 0; i < block; ++i)
                        capture->insert(capture->end(),
                                        {outLeft[static_cast<size_t>(i)], outRight[static_cast<size_t>(i)]});
                if (round == rounds)
                    for (int32_t i = 0; i < block; ++i)
                        energy[s] += outLeft[static_cast<size_t>(i)] * outLeft[static_cast<size_t>(i)] +
                                     outRight[static_cast<size_t>(i)] * outRight[static_cast<size_t>(i)];
            }
            if (round > 0)
                times[s].push_back((ThreadSeconds() - start) * 1000.0 / seconds);
        }
    std::vector<RMeasure> measures;
    for (size_t s = 0; s < sides.size(); ++s)
        measures.push_back(
            {Median(times[s]), 10.0 * std::log10(energy[s] / (2.0 * signal.Length()) + 1e-30)});
    return measures;
}

// With --outputs: the Cadmira side's output of the first round (from its fresh state) is kept in
// a file the first time and compared with it afterwards, so a speed-up shows what it changed.
void CompareOrKeep(const std::string& path, const std::vector<float>& output, const char* module)
{
    std::vector<float> kept(output.size());
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        const size_t read = std::fread(kept.data(), sizeof(float), kept.size(), file);
        std::fclose(file);
        double deviation = 0.0, peak = 0.0;
        for (size_t i = 0; i < output.size(); ++i) {
            deviation = std::max(deviation, std::fabs(static_cast<double>(output[i]) - kept[i]));
            peak = std::max(peak, std::fabs(static_cast<double>(kept[i])));
        }
        std::fprintf(stderr, "%s: %s, largest difference %.3g (%.1f dB below the kept peak %.3g)\n", module,
                     read == output.size() ? "compared" : "LENGTH DIFFERS", deviation,
                     20.0 * std::log10(peak / std::max(deviation, 1e-30)), peak);
        return;
    }
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(output.data(), sizeof(float), output.size(), file);
        std::fclose(file);
        std::fprintf(stderr, "%s: output kept in %s\n", module, path.c_str());
    }
}

bool Selected(const char* only, const std::string& a, const std::string& b)
{
    return !only || a.find(only) != std::string::npos || b.find(only) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterFrameworkServices();
    int32_t rounds = 5;
    double seconds = 10.0;
    const char* only = nullptr;
    const char* outputs = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else if (!std::strcmp(argv[i], "--outputs"))
            outputs = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--only WORD] [--outputs DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        const RSignal signal = PinkNoise(seconds);
        RLV2World world;
        std::printf(
            "CPU per second of audio, median of %d interleaved rounds over %.1f s of pink noise at -18 dBFS, "
            "48 kHz stereo, 512-sample blocks\n\n",
            rounds, seconds);
        std::printf(
            "| job | Cadmira module | ms/s | peer | ms/s | ratio | output dBFS (Cadmira / peer) |\n"
            "|---|---|---|---|---|---|---|\n");
        for (const RPeerJob& job : Jobs()) {
            if (!Selected(only, job.job, job.module))
                continue;
            std::vector<std::unique_ptr<RSide>> sides;
            sides.push_back(std::make_unique<RCadmiraSide>(job.module, job.settings, job.configure, 512));
            for (const RPeer& peer : job.peers)
                sides.push_back(std::make_unique<RPeerSide>(world, peer.uri, peer.settings, 512));
            std::vector<float> output;
            const std::vector<RMeasure> m = Measure(sides, signal, outputs ? &output : nullptr, 512, rounds);
            if (outputs)
                CompareOrKeep(std::string(outputs) + "/" + job.module + ".f32", output, job.module);
            for (size_t p = 1; p < sides.size(); ++p)
                std::printf("| %s | %s | %.2f | %s | %.2f | %.2f | %.1f / %.1f |\n", job.job, job.module,
                            m[0].milliseconds, sides[p]->Name().c_str(), m[p].milliseconds,
                            m[0].milliseconds / m[p].milliseconds, m[0].level, m[p].level);
            std::fflush(stdout);
        }

        // Every catalogue module at its defaults, untimed: the output check covers what the
        // table does not (a speed-up in a shared primitive or a compiler option reaches them all).
        if (outputs)
            for (const RModuleCatalogueRow& row : kModuleCatalogueRows) {
                if (!Selected(only, "every", row.name))
                    continue;
                std::vector<std::unique_ptr<RSide>> sides;
                sides.push_back(
                    std::make_unique<RCadmiraSide>(row.name, std::vector<RModuleSetting>{}, nullptr, 512));
                std::vector<float> output;
                Measure(sides, signal, &output, 512, 0);
                CompareOrKeep(std::string(outputs) + "/every " + row.name + ".f32", output, row.name);
            }

        // The multiband variants against their band module: each band runs one instance of it, so
        // the variant should cost at most bands x the module plus the crossover and the band mix,
        // which the variant with every band bypassed measures alone. The last column is what the
        // variant costs beyond that sum (at or below 0: nothing beyond it).
        if (Selected(only, "multiband", "MB")) {
            std::printf(
                "\nMultiband variants (ms of CPU per second of audio)\n\n"
                "| variant | ms/s | band module | ms/s | bands | crossover and mix (every band bypassed) | "
                "beyond bands x module + crossover |\n"
                "|---|---|---|---|---|---|---|\n");
            const auto bypassEveryBand = [](RAudioPlugin* module) {
                if (auto* multiband = dynamic_cast<RAudioPluginMB*>(module))
                    for (const auto& bypass : multiband->BandBypassParameters)
                        bypass->SetState(true);
            };
            const std::pair<const char*, const char*> variants[] = {
                {"LimiterMB", "Limiter"}, {"DynMB", "Dynamics"},    {"SatMB", "Saturator"},
                {"ChorusMB", "Chorus"},   {"FlangerMB", "Flanger"}, {"PhaserMB", "Phaser"},
                {"DelayMB", "Delay"},     {"WFoldMB", "WFolder"}};
            for (const auto& [variant, module] : variants) {
                std::vector<std::unique_ptr<RSide>> sides;
                auto multiband =
                    std::make_unique<RCadmiraSide>(variant, std::vector<RModuleSetting>{}, nullptr, 512);
                auto* wrapper = dynamic_cast<RAudioPluginMB*>(multiband->Module());
                const int32_t bands = wrapper ? wrapper->GetActiveBandCount() : 1;
                sides.push_back(std::move(multiband));
                sides.push_back(
                    std::make_unique<RCadmiraSide>(module, std::vector<RModuleSetting>{}, nullptr, 512));
                // The bands come with the set-up, which clears their switches: bypassed after it.
                auto crossover =
                    std::make_unique<RCadmiraSide>(variant, std::vector<RModuleSetting>{}, nullptr, 512);
                bypassEveryBand(crossover->Module());
                sides.push_back(std::move(crossover));
                const std::vector<RMeasure> m = Measure(sides, signal, nullptr, 512, rounds);
                std::printf("| %s | %.2f | %s | %.2f | %d | %.2f | %.2f |\n", variant, m[0].milliseconds,
                            module, m[1].milliseconds, bands, m[2].milliseconds,
                            m[0].milliseconds - bands * m[1].milliseconds - m[2].milliseconds);
            }
            std::vector<std::unique_ptr<RSide>> tracker;
            tracker.push_back(
                std::make_unique<RCadmiraSide>("DoubleTrk", std::vector<RModuleSetting>{}, nullptr, 512));
            const std::vector<RMeasure> m = Measure(tracker, signal, nullptr, 512, rounds);
            std::printf("| DoubleTrk | %.2f | | | | |\n", m[0].milliseconds);
        }

        // The core's block path per module: the list alone, and with a VolPan at unity (volume 1,
        // centre, no gain, no widening) that does no signal work; their difference is the cost of
        // one module's slot and entry.
        if (Selected(only, "core", "VolPan")) {
            std::printf(
                "\nPlug-in core per-module cost (us of CPU per second of audio)\n\n"
                "| block | empty list | list with a unity VolPan | per module |\n|---|---|---|---|\n");
            for (const int32_t block : {512, 64}) {
                std::vector<std::unique_ptr<RSide>> sides;
                sides.push_back(
                    std::make_unique<RCadmiraSide>(nullptr, std::vector<RModuleSetting>{}, nullptr, block));
                sides.push_back(
                    std::make_unique<RCadmiraSide>("VolPan", std::vector<RModuleSetting>{}, nullptr, block));
                const std::vector<RMeasure> m = Measure(sides, signal, nullptr, block, rounds);
                std::printf("| %d | %.1f | %.1f | %.1f |\n", block, m[0].milliseconds * 1000.0,
                            m[1].milliseconds * 1000.0, (m[1].milliseconds - m[0].milliseconds) * 1000.0);
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "module_peers_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
