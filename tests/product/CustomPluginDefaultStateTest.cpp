// The product's default state as a host and a listener meet it: the names of the 119 host
// controls, the roles their links carry out (every public control moved and its target or the
// output checked), the state that keeps the moves, and an output that stays below the ceiling
// without flat tops for a loud sine and a drum loop made by sox.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RProductControlNames.h"
#include "RProductInstance.h"
#include "core/RModule.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"
#include "vst2/RVST2Types.h"
#include "vst3/RVST3Interfaces.h"

namespace {

using RProductTest::ExpectedHostNames;

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;
const char* const kElements[] = {"DOVI", "AIR", "EARTH", "WATER", "AETHER"};

class DefaultStateFixture : public testing::Test {
protected:
    void SetUp() override
    {
        InstallProductModuleFactory();
        module = GetOrCreateModule(RString("Cadmira"));
        RModuleIncRef(module);
        context.module = module;
        context.pluginName = RString("Cadmira");
    }
    void TearDown() override
    {
        RModuleDecRef(module);
        SetProductModuleFactory(nullptr);
    }

    std::unique_ptr<CustomPlugin> MakeProduct()
    {
        auto plugin = std::make_unique<CustomPlugin>(context);
        plugin->InitializePlugin();
        plugin->hostSampleRate = kRate;
        plugin->maxBlockSize = kBlock;
        plugin->Setup();
        return plugin;
    }

    RModule* module = nullptr;
    RPluginCreationContext context;
};

RMultiParameter& Multi(CustomPlugin& plugin, int32_t number)
{
    return *AsMultiParameter(plugin.multiParameters[number - 1]);
}

RParameter& Entry(CustomPlugin& plugin, const std::string& name)
{
    const int32_t index = plugin.FindParameterByName(RString(name.c_str()));
    EXPECT_GE(index, 0) << name;
    return *plugin.GetHostParameter(std::max(index, 0))->parameter;
}

// Stereo audio through the product in blocks; the output of its main bus.
std::vector<float> Process(CustomPlugin& plugin, const std::vector<float>& interleaved)
{
    const size_t frames = interleaved.size() / 2;
    const int32_t buses = std::max(1, plugin.GetOutputBusCount());
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)),
        out(2 * buses, std::vector<float>(kBlock));
    std::vector<float*> inputs = {in[0].data(), in[1].data()}, outputs;
    for (auto& channel : out)
        outputs.push_back(channel.data());
    std::vector<float> result(interleaved.size());
    for (size_t start = 0; start < frames; start += kBlock) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - start));
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 2; ++c)
                in[c][i] = interleaved[2 * (start + i) + c];
        plugin.ProcessBlock(inputs.data(), outputs.data(), n, nullptr);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 2; ++c)
                result[2 * (start + i) + c] = out[c][i];
    }
    return result;
}

std::vector<float> Silence(double seconds)
{
    return std::vector<float>(2 * static_cast<size_t>(seconds * kRate), 0.0f);
}

// Moves a control as a host does and lets its glide and the chain settle.
void Move(CustomPlugin& plugin, int32_t number, double value)
{
    RMultiParameterValue& v = Multi(plugin, number).valueParameter;
    v.SetNormalizedValue(value);
    v.ApplyNormalizedValue(v.GetNormalizedValue());
    Process(plugin, Silence(0.12));
}

double ValueOf(CustomPlugin& plugin, int32_t number)
{
    return Multi(plugin, number).valueParameter.GetNormalizedValue();
}

// Stereo float samples made by sox.
std::vector<float> Sox(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"sox"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RTest::RToolResult result = RTest::RunTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<float> samples(result.output.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), result.output.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace

TEST_F(DefaultStateFixture, HostsListTheNamedControls)
{
    RTest::RMessageCapture capture;
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    EXPECT_TRUE(capture.Texts().empty()) << capture.Texts().front();
    ASSERT_EQ(plugin->GetAutomatableParameterCount(), 119);
    const std::vector<std::string> expected = ExpectedHostNames();
    for (int32_t i = 0; i < 119; ++i) {
        SCOPED_TRACE(i + 1);
        const std::string full = plugin->GetHostParameterName(i, true).ToUTF8String();
        if (i < static_cast<int32_t>(expected.size())) {
            EXPECT_EQ(full, expected[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(full.rfind("Param ", 0), std::string::npos) << full;
        EXPECT_FALSE(full.empty());
    }
    // The hidden macros by their short names, the five selectors, and the oversampling switch.
    EXPECT_EQ(plugin->GetHostParameterName(29, true).ToUTF8String(), "fsd");
    EXPECT_EQ(plugin->GetHostParameterName(113, true).ToUTF8String(), "fsel");
    EXPECT_EQ(plugin->GetHostParameterName(117, true).ToUTF8String(), "aesel");
    EXPECT_EQ(plugin->GetHostParameterName(118, true).ToUTF8String(), "Oversampling");
    // The short form puts the group after the name.
    EXPECT_EQ(plugin->GetHostParameterName(1, false).ToUTF8String(), "Random (DOVI)");

    // Every link of the default state reaches the parameter it names.
    int32_t links = 0;
    for (int32_t number = 1; number <= 138; ++number) {
        RMultiParameter& multi = Multi(*plugin, number);
        for (int32_t k = 0; k < multi.GetLinkCount(); ++k, ++links) {
            const RParameterLink& link = *multi.GetLink(k);
            ASSERT_GE(link.targetIndex, 0) << number << ": " << link.parameterName.ToUTF8String();
            EXPECT_EQ(RString(plugin->GetHostParameter(link.targetIndex)->name).ToUTF8String(),
                      link.parameterName.ToUTF8String());
        }
    }
    EXPECT_GT(links, 300);
}

// FNV-1a over the texts, each closed by a line break.
uint64_t Fingerprint(const std::vector<std::string>& texts)
{
    uint64_t hash = 14695981039346656037ull;
    for (const std::string& text : texts)
        for (const char c : text + "\n")
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// The root's whole host list as hosts, stored states and links meet it: the count, and for every
// entry in order its stored name, both host names, and whether it is public or copied. Pinned so
// that a rework of how containers list their children's entries keeps every index and name.
TEST_F(DefaultStateFixture, TheRootHostListKeepsEveryEntry)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    std::vector<std::string> controls, entries;
    for (int32_t i = 0; i < plugin->GetHostParameterCount(); ++i) {
        const RHostParameter& entry = *plugin->GetHostParameter(i);
        EXPECT_EQ(entry.hostIndex, i);
        const std::string full = plugin->GetHostParameterName(i, true).ToUTF8String();
        if (i < plugin->GetAutomatableParameterCount())
            controls.push_back(full);
        entries.push_back(std::string(entry.name) + "|" + full + "|" +
                          plugin->GetHostParameterName(i, false).ToUTF8String() + "|" +
                          ((entry.parameter->ParameterFlagsA & RParameterFlags::kPublic) ? "p" : "-") +
                          (entry.copied ? "c" : "-"));
    }
    ASSERT_EQ(controls.size(), 119u);
    std::string listed;
    for (const std::string& name : controls)
        listed += name + "; ";
    EXPECT_EQ(Fingerprint(controls), 0x4934edb2a0ad1f29ull) << listed;
    EXPECT_EQ(entries.size(), 19215u);
    EXPECT_EQ(Fingerprint(entries), 0x25f68f27efa0efa2ull);
}

TEST_F(DefaultStateFixture, TheVST2EntryNamesTheControls)
{
    // Kept mapped, as hosts do: the library keeps process-lifetime tables an unload would orphan.
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Main = AEffect* (*)(audioMasterCallback);
    auto main = reinterpret_cast<Main>(::dlsym(library, "VSTPluginMain"));
    ASSERT_NE(main, nullptr);
    AEffect* effect = main([](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        return opcode == 1 ? 2400 : 0;  // the host's VST version; nothing else
    });
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 119);
    const std::vector<std::string> expected = ExpectedHostNames();
    for (int32_t i = 0; i < static_cast<int32_t>(expected.size()); ++i) {
        char name[64] = {};
        effect->dispatcher(effect, 8 /* effGetParamName */, i, 0, name, 0.0f);
        EXPECT_EQ(std::string(name), expected[static_cast<size_t>(i)]) << i + 1;
    }
    effect->dispatcher(effect, 1 /* effClose */, 0, 0, nullptr, 0.0f);
    ::dlclose(library);
}

// The VST 3 entry of the built library, as a host meets it: the factory's instance lists the 119
// controls first, each titled with its full host name, then the bypass.
TEST_F(DefaultStateFixture, TheVST3EntryTitlesTheControls)
{
    using namespace RVST3;
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
    ASSERT_TRUE(moduleEntry && moduleExit && getFactory && moduleEntry(library));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IEditController::iid.Data(), &object), kResultOk);
    auto* controller = static_cast<IEditController*>(object);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);

    std::unique_ptr<CustomPlugin> direct = MakeProduct();
    const auto title = [&](int32_t index) {
        ParameterInfo parameter{};
        EXPECT_EQ(controller->getParameterInfo(index, parameter), kResultOk) << index;
        std::string text;
        for (const TChar* c = parameter.title; *c; ++c)
            text.push_back(static_cast<char>(*c));  // the names are ASCII
        if (index < 119) {
            EXPECT_EQ(parameter.id, static_cast<ParamID>(index));
        }
        return text;
    };
    ASSERT_GT(controller->getParameterCount(), 119);
    const std::vector<std::string> expected = ExpectedHostNames();
    for (int32_t i = 0; i < 119; ++i) {
        SCOPED_TRACE(i + 1);
        const std::string name = title(i);
        if (i < static_cast<int32_t>(expected.size())) {
            EXPECT_EQ(name, expected[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(name, direct->GetHostParameterName(i, true).ToUTF8String());
        EXPECT_EQ(name.rfind("Param ", 0), std::string::npos);
    }
    for (const auto& [index, name] : RProductTest::kIndexedHostNames)
        EXPECT_EQ(title(index), name);
    EXPECT_EQ(title(119), "Bypass");

    controller->terminate();
    controller->release();
    factory->release();
    EXPECT_TRUE(moduleExit());
}

TEST_F(DefaultStateFixture, OutlinedModuleSettingsHold)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    auto* limiter =
        dynamic_cast<RLimiterPlugin*>(plugin->FindProcessorById(RString("Limiter 1"))->Plugin.get());
    ASSERT_NE(limiter, nullptr);
    EXPECT_EQ(limiter->Character.GetIndex(), 1);  // Clean
    EXPECT_EQ(limiter->AttackMode, 3);            // Fast
    EXPECT_EQ(limiter->ReleaseMode, 3);
    EXPECT_EQ(plugin->ceilingParameter, &limiter->Ceiling);
    EXPECT_NEAR(limiter->Ceiling.GetAppliedValue(), -0.3, 1e-9);
    EXPECT_NEAR(Entry(*plugin, "Gain - Output").GetValueText().ToDouble(), 3.0, 1e-6);
    EXPECT_EQ(Entry(*plugin, "Mix - Ratio").GetNormalizedValue(), 1.0);
    // Settings by their texts, and a macro's default reaching its targets at load.
    const char* const kTexts[][2] = {
        {"Order - DOVI - Mix - Mode", "Linear"},
        {"Mix - Mode", "Linear"},
        {"BandPass 1 - High-pass filter - High-pass filter", "On"},
        {"BandPass 1 - High-pass filter - Frequency", "20.00 Hz"},
        {"BandPass 1 - Low-pass filter - Frequency", "20.0 kHz"},
        {"Order - AIR - BriskReverb 2 - Early reflections 1 - Mode", "Diffuser"},
        {"Order - AIR - BriskReverb 5 - Early reflections 1 - Mode", "Reverb 1"},
        {"Limiter 1 - Advanced - Release", "50 ms"},
        {"Order - DOVI - Saturator 1 - Enabled", "On"},
        {"Order - DOVI - WaveFolder 1 - Enabled", "Off"},
        {"Order - WATER - Enabled", "Off"},
    };
    for (const auto& [name, text] : kTexts)
        EXPECT_EQ(Entry(*plugin, name).GetValueText().ToUTF8String(), text) << name;
    RMultiParameter& drive = Multi(*plugin, 30);
    const RParameterLink& link = *drive.GetLink(0);
    EXPECT_NEAR(plugin->GetHostParameter(link.targetIndex)->parameter->GetNormalizedValue(),
                link.value.GetNormalizedValue() +
                    0.35 * (link.maxValue.GetNormalizedValue() - link.value.GetNormalizedValue()),
                1e-3);
}

// The limiter holds the ceiling: a loud sine and a drum loop come out with no sample above it and
// no run of equal samples at it.
TEST_F(DefaultStateFixture, OutputStaysBelowTheCeilingWithoutFlatTops)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string dir = sandbox.Root().string() + "/";
    const std::vector<std::vector<std::string>> parts = {
        {"-n", "-r", "44100", "-c", "1", dir + "kick.wav", "synth", "0.5", "sine", "120:45", "fade", "q",
         "0.001", "0.5", "0.45"},
        {"-n", "-r", "44100", "-c", "1", dir + "snare.wav", "synth", "0.25", "whitenoise", "fade", "q",
         "0.001", "0.25", "0.22", "pad", "0.5", "0.25"},
        {"-n", "-r", "44100", "-c", "1", dir + "hat.wav", "synth", "0.05", "whitenoise", "highpass", "7000",
         "fade", "q", "0.001", "0.05", "0.045", "pad", "0.25", "0.7"},
        {"-m", dir + "kick.wav", dir + "snare.wav", dir + "hat.wav", dir + "loop.wav"},
    };
    for (const auto& part : parts)
        Sox(part);
    struct RCase {
        const char* name;
        std::vector<std::string> arguments;
    };
    const RCase kCases[] = {
        {"100 Hz sine at 0.99",
         {"-n", "-r", "44100", "-c", "2", "-t", "f32", "-", "synth", "3", "sine", "100", "vol", "0.99"}},
        {"drum loop at -1 dBFS",
         {dir + "loop.wav", "-c", "2", "-t", "f32", "-", "repeat", "5", "norm", "-1"}},
    };
    const double ceiling = std::pow(10.0, -0.3 / 20.0);
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<float> input = Sox(c.arguments);
        ASSERT_GT(input.size(), 44100u);
        std::unique_ptr<CustomPlugin> plugin = MakeProduct();
        const std::vector<float> output = Process(*plugin, input);
        float peak = 0.0f;
        int32_t runs = 0;
        for (size_t i = 0; i < output.size(); ++i) {
            ASSERT_TRUE(std::isfinite(output[i]));
            peak = std::max(peak, std::fabs(output[i]));
            if (i >= 2 && std::fabs(output[i]) >= ceiling * (1.0 - 1e-6) && output[i] == output[i - 2])
                ++runs;  // interleaved: the same channel's previous sample
        }
        EXPECT_LE(peak, ceiling * (1.0 + 1e-6));
        EXPECT_GT(peak, 0.5 * ceiling);
        EXPECT_EQ(runs, 0) << "flat-topped samples at the ceiling";
    }
}

// Every public control moved from its default to 0, 1 and a middle value: the target of each
// link follows its range (a selector's bank values), the state saved after the moves restores
// them, and the global controls change what comes out.
TEST_F(DefaultStateFixture, EveryPublicControlDrivesItsTargets)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    // Controls whose links write plain targets: every link's target follows h + v (M - h).
    std::vector<int32_t> direct = {4, 7, 10, 13, 16, 17};
    for (int32_t n = 18; n <= 24; ++n)
        direct.push_back(n);
    for (int32_t n = 30; n <= 113; ++n)
        direct.push_back(n);
    for (int32_t number : direct) {
        RMultiParameter& multi = Multi(*plugin, number);
        ASSERT_GT(multi.GetLinkCount(), 0) << number;
        for (double v : {0.0, 1.0, 0.6}) {
            SCOPED_TRACE(testing::Message() << "control " << number << " at " << v);
            Move(*plugin, number, v);
            // Propagation holds a control of two or more steps on its nearest step.
            const int32_t controlSteps = multi.stepCountParameter.GetValue().GetValue();
            double q = ValueOf(*plugin, number);
            if (controlSteps >= 2)
                q = std::rint(q * (controlSteps - 1)) / (controlSteps - 1);
            for (int32_t k = 0; k < multi.GetLinkCount(); ++k) {
                const RParameterLink& link = *multi.GetLink(k);
                RParameter& target = *plugin->GetHostParameter(link.targetIndex)->parameter;
                const double h = link.value.GetNormalizedValue(), m = link.maxValue.GetNormalizedValue();
                const int32_t steps = target.GetStepCount();
                // A target with steps holds the nearest step.
                const double tolerance = steps >= 2 ? 0.5 / (steps - 1) + 1e-9 : 2e-3;
                EXPECT_NEAR(target.GetNormalizedValue(), h + q * (m - h), tolerance)
                    << link.parameterName.ToUTF8String();
            }
        }
    }

    // Selectors and the oversampling switch: each bank sets the bank's value on every target.
    for (int32_t number : {114, 115, 116, 117, 118, 119}) {
        RMultiParameter& multi = Multi(*plugin, number);
        const int32_t banks = multi.GetBankCount();
        for (int32_t bank : {banks - 1, 0, banks / 2}) {
            SCOPED_TRACE(testing::Message() << "selector " << number << " bank " << bank);
            Move(*plugin, number, static_cast<double>(bank) / (banks - 1));
            for (int32_t k = 0; k < multi.GetLinkCount(); ++k) {
                const RMultiParameterLink& link = *multi.GetBankLink(k);
                RParameter& target = *plugin->GetHostParameter(link.targetIndex)->parameter;
                EXPECT_NEAR(target.GetNormalizedValue(), link.GetBankValue(bank), 1e-6)
                    << link.parameterName.ToUTF8String();
            }
        }
    }

    // Enable: the container and the element's lock, picture and randomisers.
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t enable = 3 + 3 * k;
        SCOPED_TRACE(kElements[k]);
        for (double v : {0.0, 1.0}) {
            Move(*plugin, enable, v);
            const bool on = v > 0.5;
            EXPECT_EQ(
                Entry(*plugin, std::string("Order - ") + kElements[k] + " - Enabled").GetNormalizedValue() >
                    0.5,
                on);
            for (int32_t member : {25 + k, 129 + k, 134 + k, 124 + k})
                EXPECT_EQ(Multi(*plugin, member).enabledParameter.GetState(), on) << member;
        }
    }
    Move(*plugin, 21, 0.0);
    EXPECT_LT(Entry(*plugin, "Limiter 1 - Enabled").GetNormalizedValue(), 0.5);
    Move(*plugin, 21, 1.0);

    // The state after the moves restores them in a new instance.
    Move(*plugin, 18, 0.3);
    Move(*plugin, 10, 0.9);
    Move(*plugin, 116, 3.0 / 10.0);
    RXmlElement tree(RTextRef("Cadmirasettings"));
    plugin->Store(RStorer{1, &tree});
    std::unique_ptr<CustomPlugin> restored = MakeProduct();
    restored->Store(RStorer{0, &tree});
    Process(*restored, Silence(0.12));
    for (int32_t number = 1; number <= 119; ++number)
        EXPECT_NEAR(ValueOf(*restored, number), ValueOf(*plugin, number), 1e-9) << number;
    EXPECT_NEAR(Entry(*restored, "In - Output").GetNormalizedValue(),
                Entry(*plugin, "In - Output").GetNormalizedValue(), 1e-6);
}

TEST_F(DefaultStateFixture, GlobalControlsChangeTheOutput)
{
    std::vector<float> chord(2 * 22050);
    for (size_t i = 0; i < chord.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        chord[2 * i] = chord[2 * i + 1] =
            static_cast<float>(0.2 * (std::sin(2 * M_PI * 110 * t) + std::sin(2 * M_PI * 1760 * t)));
    }
    auto energy = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return sum;
    };
    std::unique_ptr<CustomPlugin> reference = MakeProduct();
    const double base = energy(Process(*reference, chord));
    // (control, value, whether the output gets louder)
    struct RCase {
        int32_t number;
        double value;
        bool louder;
    };
    const RCase kCases[] = {{18, 0.0, false}, {19, 0.0, false}, {24, 0.0, false}, {22, 1.0, false},
                            {23, 0.0, false}, {20, 0.0, false}, {3, 0.0, false}};
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.number);
        std::unique_ptr<CustomPlugin> plugin = MakeProduct();
        Move(*plugin, c.number, c.value);
        const double moved = energy(Process(*plugin, chord));
        EXPECT_GT(std::fabs(moved - base), 0.01 * base);
        if (!c.louder && c.number != 20 && c.number != 3) {
            EXPECT_LT(moved, base);
        }
    }
}

// The randomisers draw new hidden-macro values for unlocked elements and a new order; a lock
// keeps its element's macros.
TEST_F(DefaultStateFixture, RandomisersSkipLockedElements)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    Move(*plugin, 25, 1.0);  // lock DOVI
    auto macros = [&](int32_t first, int32_t count) {
        std::vector<double> values;
        for (int32_t n = first; n < first + count; ++n)
            values.push_back(ValueOf(*plugin, n));
        return values;
    };
    const std::vector<double> dovi = macros(30, 17), air = macros(47, 17);
    const double order = ValueOf(*plugin, 17);
    bool orderMoved = false;
    for (int32_t press = 0; press < 3 && !orderMoved; ++press) {
        Move(*plugin, 1, 1.0);
        Move(*plugin, 1, 0.0);
        orderMoved = ValueOf(*plugin, 17) != order;
    }
    EXPECT_EQ(macros(30, 17), dovi);
    EXPECT_NE(macros(47, 17), air);
    EXPECT_TRUE(orderMoved);

    // The element's own randomiser, once unlocked.
    Move(*plugin, 25, 0.0);
    Move(*plugin, 2, 1.0);
    Move(*plugin, 2, 0.0);
    EXPECT_NE(macros(30, 17), dovi);
}

// What an instance holds is what it uses: a disabled element's modules are not set up (no signal
// buffers) until the element is enabled, inside a block a worker sets them up and the next block
// takes them in; the hosted modules take no MIDI learn from a product that takes none; the
// tree's schedules share one pool of automation records.
TEST_F(DefaultStateFixture, DisabledModulesWaitForTheirSetUpAndTheTreeSharesItsMachinery)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    auto* order =
        dynamic_cast<RAudioPluginListBase*>(plugin->FindProcessorById(RString("Order"))->Plugin.get());
    ASSERT_NE(order, nullptr);
    RSubPluginSlot& water = *order->SubPlugins[3];
    RSubPluginSlot& air = *order->SubPlugins[1];
    ASSERT_EQ(water.FullName.ToUTF8String(), "WATER");
    EXPECT_TRUE(air.IsSetUp());
    EXPECT_FALSE(water.IsSetUp());
    EXPECT_FALSE(water.Plugin->setupDone);
    auto* airChain = dynamic_cast<RAudioPluginModular*>(air.Plugin.get());
    ASSERT_NE(airChain, nullptr);
    // AIR's reverbs are off at the default state: none of them was set up.
    for (RSubPluginSlot* slot : airChain->SubPlugins)
        EXPECT_EQ(slot->IsSetUp(), slot->IsEnabled()) << slot->FullName.ToUTF8String();

    // Enabled from the editor's thread: set up at once, and it plays.
    Move(*plugin, 12, 1.0);
    EXPECT_TRUE(water.IsSetUp());
    EXPECT_TRUE(water.Plugin->setupDone);

    // Enabled inside a block (an automated switch): a worker sets the element up.
    RSubPluginSlot& aether = *order->SubPlugins[4];
    ASSERT_FALSE(aether.IsSetUp());
    {
        // As the audio thread: inside the block and its lock, which the worker waits for.
        RLockGuard processing(plugin->GetProcessingLock());
        const RAudioPlugin::RAudioBlockScope block;
        RParameter& enabled = Entry(*plugin, "Order - AETHER - Enabled");
        enabled.SetNormalizedValue(1.0);
        enabled.ApplyNormalizedValue(1.0);
        EXPECT_TRUE(aether.IsEnabled());
        EXPECT_FALSE(aether.IsSetUp());
    }
    // The worker sets the element up while the tree plays on without it, and, once the hosts
    // above are prepared for it, the root's next block (a sounding one: a silent one may sleep)
    // takes it in.
    EXPECT_TRUE(RTest::WaitUntil([&] { return plugin->HasPreparedWork(); }))
        << "the worker never set the element up";
    EXPECT_TRUE(aether.IsPrepared());
    EXPECT_FALSE(aether.IsSetUp());
    EXPECT_TRUE(aether.Plugin->setupDone);
    std::vector<float> tone(2 * kBlock);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(i / 2)));
    Process(*plugin, tone);
    EXPECT_TRUE(aether.IsSetUp());
    EXPECT_FALSE(aether.IsPrepared());

    // No MIDI learn anywhere below a product that takes none.
    std::function<void(RAudioPlugin&)> noLearn = [&](RAudioPlugin& p) {
        EXPECT_TRUE(p.controllers.empty()) << p.GetName().ToUTF8String();
        EXPECT_TRUE(p.noteControllers.empty()) << p.GetName().ToUTF8String();
        if (auto* host = dynamic_cast<RAudioPluginWithFX*>(&p))
            for (RSubPluginSlot* slot : host->SubPlugins)
                if (slot->Plugin)
                    noLearn(*slot->Plugin);
    };
    noLearn(*plugin);

    // One pool for the tree: the root's entries a host (here: a test, which may write any entry)
    // can automate, and a few for the editor.
    EXPECT_EQ(water.Plugin->sharedState, plugin->sharedState);
    EXPECT_EQ(plugin->sharedState->automationPool.GetSize(),
              plugin->GetHostParameterCount() + RAudioPlugin::kEditorAutomationRecords);
}
