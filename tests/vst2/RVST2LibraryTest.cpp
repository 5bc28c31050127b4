// Cadmira.so as VST 2 hosts load it: through its exported entry, with our test host (first
// checked against an independent Debian VST 2 plug-in, so the host's own record declarations are
// known to be right) and with Debian's Ardour VST 2 scanner.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RVST2TestHost.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "vst3/RVST3Interfaces.h"

using namespace RVST2Test;

namespace {

// DISTRHO's three-band equalizer from Debian's dpf-plugins-vst: flat at its defaults.
constexpr const char* kIndependentPlugin = "/usr/lib/vst/3BandEQ-vst.so";
constexpr const char* kArdourScanner = "/usr/lib/ardour7/ardour-vst-scanner";

std::vector<std::vector<float>> Sine(int32_t channels, int32_t frames, int32_t start)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (auto& channel : out)
        for (int32_t i = 0; i < frames; ++i)
            channel[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(0.05 * (start + i)));
    return out;
}

double Energy(const std::vector<std::vector<float>>& channels)
{
    double sum = 0.0;
    for (const auto& channel : channels)
        for (float sample : channel)
            sum += static_cast<double>(sample) * sample;
    return sum;
}

// Runs blocks of a sine through the effect; the energy of the output of the last one, or -1
// when any output sample was not finite.
double RunSine(RVST2TestHost& host, int32_t blocks)
{
    double energy = 0.0;
    for (int32_t b = 0; b < blocks; ++b)
    {
        auto in = Sine(host.effect->numInputs, 256, b * 256);
        auto out = Sine(host.effect->numOutputs, 256, 0);
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 7.0f);
        host.Process(in, out);
        for (const auto& channel : out)
            for (float sample : channel)
                if (!std::isfinite(sample))
                    return -1.0;
        energy = Energy(out);
    }
    return energy;
}

}  // namespace

TEST(RVST2LibraryTest, TestHostDrivesAnIndependentPlugin)
{
    if (!std::filesystem::exists(kIndependentPlugin))
        GTEST_SKIP() << "needs " << kIndependentPlugin << " (Debian package dpf-plugins-vst)";
    RVST2TestHost host;
    AEffect* effect = host.Load(kIndependentPlugin);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, RVST2::kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_NE(effect->flags & RVST2::effFlagsCanReplacing, 0);
    host.Dispatch(RVST2::effOpen);
    EXPECT_EQ(host.Text(RVST2::effGetEffectName), "3 Band EQ");
    EXPECT_EQ(host.Text(RVST2::effGetVendorString), "DISTRHO");
    EXPECT_EQ(host.Dispatch(RVST2::effGetVstVersion), 2400);
    ASSERT_GT(effect->numParams, 0);
    EXPECT_FALSE(host.Text(RVST2::effGetParamName, 0).empty());
    EXPECT_FALSE(host.Text(RVST2::effGetParamDisplay, 0).empty());
    // The parameter entries of the record: a value written reads back.
    effect->setParameter(effect, 0, 0.25f);
    EXPECT_NEAR(effect->getParameter(effect, 0), 0.25f, 1e-3);
    effect->setParameter(effect, 0, 0.5f);

    host.Start(48000.0f, 256);
    const double in = Energy(Sine(2, 256, 3 * 256));
    const double out = RunSine(host, 4);
    // Flat at its defaults: the energy passes within 1 dB.
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 1.0);
    host.Dispatch(RVST2::effMainsChanged, 0, 0);
}

TEST(RVST2LibraryTest, CadmiraLoadsThroughItsEntryPoints)
{
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    void* entry = ::dlsym(library, "VSTPluginMain");
    EXPECT_NE(entry, nullptr);
    EXPECT_EQ(::dlsym(library, "main"), entry);
    EXPECT_EQ(::dlsym(library, "MAIN"), entry);
    EXPECT_NE(::dlsym(library, "RVST2DispatchCreateInstance"), nullptr);
    ::dlclose(library);

    {
        RVST2TestHost refusing;
        refusing.version = 0;
        EXPECT_EQ(refusing.Load(CADMIRA_LIBRARY_PATH), nullptr);
    }
    for (const char* name : {"VSTPluginMain", "main", "MAIN"})
    {
        SCOPED_TRACE(name);
        RVST2TestHost host;
        AEffect* effect = host.Load(CADMIRA_LIBRARY_PATH, name);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->uniqueID, 1130447981);  // "CaDm"
        EXPECT_EQ(host.Text(RVST2::effGetEffectName), "Cadmira");
        EXPECT_EQ(host.Text(RVST2::effGetVendorString), "Parvane");
        // An effect, as the VST 3 class's "Fx" says: hosts list a plug-in by its category.
        EXPECT_EQ(host.Dispatch(RVST2::effGetPlugCategory), RVST2::kPlugCategEffect);
    }
}

TEST(RVST2LibraryTest, CadmiraProcessesAndKeepsItsStateThroughAChunk)
{
    RVST2TestHost host;
    AEffect* effect = host.Load(CADMIRA_LIBRARY_PATH);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags,
              RVST2::effFlagsHasEditor | RVST2::effFlagsCanReplacing | RVST2::effFlagsProgramChunks);
    host.Dispatch(RVST2::effOpen);
    host.Start(48000.0f, 256);
    EXPECT_GT(RunSine(host, 8), 0.0);

    // Parameter 0 is the product's first public multi-parameter, whose value the state keeps.
    ASSERT_GT(effect->numParams, 0);
    effect->setParameter(effect, 0, 0.3f);
    const float value = effect->getParameter(effect, 0);
    void* data = nullptr;
    const intptr_t size = host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::string saved(static_cast<const char*>(data), static_cast<size_t>(size));
    effect->setParameter(effect, 0, value > 0.5f ? 0.0f : 1.0f);
    std::string copy = saved;
    EXPECT_EQ(host.Dispatch(RVST2::effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), value);
    const intptr_t again = host.Dispatch(RVST2::effGetChunk, 1, 0, &data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(again)), saved);
    EXPECT_GT(RunSine(host, 2), 0.0);
}

TEST(RVST2LibraryTest, WithNoEditorTheLimitersLatencyChangeReachesTheHost)
{
    // A host that plays and never opens the editor: the Limiter switched by setParameter between
    // blocks on the host's audio thread, as a host's automation does; the new delay comes with
    // audioMasterIOChanged.
    RVST2TestHost host;
    AEffect* effect = host.Load(CADMIRA_LIBRARY_PATH);
    ASSERT_NE(effect, nullptr);
    host.Start(48000.0f, 256);
    int32_t limiter = -1;
    for (int32_t i = 0; i < effect->numParams && limiter < 0; ++i)
        if (host.Text(RVST2::effGetParamName, i) == "Limiter")
            limiter = i;
    ASSERT_GE(limiter, 0);
    EXPECT_EQ(effect->initialDelay, 144);
    std::atomic<bool> stop{false};
    std::atomic<float> automation{-1.0f};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f)), out = in;
        while (!stop.load())
        {
            if (const float value = automation.exchange(-1.0f); value >= 0.0f)
                effect->setParameter(effect, limiter, value);
            host.Process(in, out);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int32_t changes = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(host.recordLock);
        changes = host.ioChanges;
    }
    automation.store(0.0f);
    EXPECT_TRUE(host.WaitForIOChanges(changes + 1));
    EXPECT_EQ(effect->initialDelay, 0);
    automation.store(1.0f);
    EXPECT_TRUE(host.WaitForIOChanges(changes + 2));
    EXPECT_EQ(effect->initialDelay, 144);
    stop.store(true);
    audio.join();
}

TEST(RVST2LibraryTest, TheVST2AndVST3EntriesAgreeOnMIDIAndTail)
{
    // One library, both entries: what a VST 2 host is told must be what a VST 3 host sees.
    RVST2TestHost host;
    AEffect* effect = host.Load(CADMIRA_LIBRARY_PATH);
    ASSERT_NE(effect, nullptr);
    host.Start(48000.0f, 256);
    auto can = [&](const char* text) {
        std::string copy = text;
        return host.Dispatch(RVST2::effCanDo, 0, 0, copy.data());
    };
    const intptr_t vst2Tail = host.Dispatch(RVST2::effGetTailSize);

    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using namespace RVST3;
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.Data(), &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    void* face = nullptr;
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.Data(), &face), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(face);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    const int32_t midiIn = component->getBusCount(kEvent, kInput);
    const int32_t midiOut = component->getBusCount(kEvent, kOutput);
    const uint32_t vst3Tail = processor->getTailSamples();
    processor->release();
    component->terminate();
    component->release();
    factory->release();
    ::dlclose(library);

    // The product takes MIDI (its modules answer notes) and sends none.
    EXPECT_EQ(midiIn, 1);
    EXPECT_EQ(midiOut, 0);
    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent"})
        EXPECT_EQ(can(text), midiIn > 0 ? 1 : -1) << text;
    for (const char* text : {"sendVstEvents", "sendVstMidiEvent"})
        EXPECT_EQ(can(text), midiOut > 0 ? 1 : -1) << text;
    EXPECT_EQ(host.wantMidi, 1);
    // One tail for one chain: VST 2's "no tail" is 1, VST 3's 0; endless is the same figure.
    EXPECT_EQ(static_cast<uint64_t>(vst2Tail), vst3Tail == 0 ? 1u : vst3Tail);
    EXPECT_EQ(vst3Tail, kInfiniteTail);
}

TEST(RVST2LibraryTest, ArdourScannerRecordsCadmira)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build of Cadmira.so loads only into an instrumented process; the plain build runs this";
#endif
    if (!std::filesystem::exists(kArdourScanner))
        GTEST_SKIP() << "needs " << kArdourScanner << " (Debian package ardour)";
    RTest::RTestSandbox sandbox;
    const std::filesystem::path plugin = sandbox.Path("vst/Cadmira.so");
    std::filesystem::create_directories(plugin.parent_path());
    std::filesystem::copy_file(CADMIRA_LIBRARY_PATH, plugin);
    const std::string cache = sandbox.Path("cache").string();
    const RTest::RToolResult result =
        RTest::RunTool({"env", "LD_LIBRARY_PATH=/usr/lib/ardour7", "XDG_CACHE_HOME=" + cache,
                        "HOME=" + sandbox.Root().string(), kArdourScanner, "-f", "-v", plugin.string()});
    const std::string report = result.output + result.errors;
    ASSERT_EQ(result.exitCode, 0) << report;
    EXPECT_NE(report.find("id=\"1130447981\" name=\"Cadmira\" creator=\"Parvane\""), std::string::npos) << report;
    EXPECT_NE(report.find("n_inputs=\"2\" n_outputs=\"2\""), std::string::npos) << report;
    EXPECT_NE(report.find("can_process_replace=\"1\""), std::string::npos) << report;
    EXPECT_NE(report.find("category=\"Effect\""), std::string::npos) << report;
}

namespace {

// The samples of a WAV file, interleaved, as scipy reads them.
std::vector<double> ReadWaveWithScipy(const std::string& path)
{
    return RTest::RunNumpy("from scipy.io import wavfile\nrate, a = wavfile.read(args[0])\nemit(a.astype(np.float64).ravel())",
                           {}, {path});
}

// Renders the interleaved stereo samples through the effect in blocks, as the command-line host
// does (stereo arrangement, rate, block size, switched on), and drops the latency the effect
// reports from the start, rendering that much past the input's end on silence, as the host does.
std::vector<double> RenderInProcess(RVST2TestHost& host, std::vector<double> interleaved, int32_t block)
{
    VstSpeakerArrangement stereo{};
    stereo.numChannels = 2;
    host.Dispatch(RVST2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&stereo), &stereo);
    host.Start(48000.0f, block);
    const size_t latency = static_cast<size_t>(host.effect->initialDelay);
    EXPECT_GT(latency, 0u);
    const size_t heard = interleaved.size();
    interleaved.resize(heard + 2 * latency, 0.0);
    const size_t frames = interleaved.size() / 2;
    std::vector<double> rendered(interleaved.size());
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block))
    {
        const size_t count = std::min(frames - at, static_cast<size_t>(block));
        std::vector<std::vector<float>> in(2, std::vector<float>(count)), out(2, std::vector<float>(count));
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 2; ++c)
                in[c][i] = static_cast<float>(interleaved[2 * (at + i) + c]);
        host.Process(in, out);
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 2; ++c)
                rendered[2 * (at + i) + c] = out[c][i];
    }
    return std::vector<double>(rendered.begin() + static_cast<ptrdiff_t>(2 * latency),
                               rendered.begin() + static_cast<ptrdiff_t>(2 * latency + heard));
}

}  // namespace

TEST(RVST2LibraryTest, CommandLineHostRendersThroughTheVST2Entry)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_PYTHON("numpy", "scipy");
    RTest::RTestSandbox sandbox;
    const std::string input = sandbox.Path("in.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", input,
                              "synth", "0.25", "sine", "440", "sine", "660", "gain", "-6"})
                  .exitCode,
              0);
    const std::vector<double> source = ReadWaveWithScipy(input);
    ASSERT_EQ(source.size(), 2u * 12000u);
    const std::string tool = std::string(CADMIRA_BINARY_DIR) + "/cadmira-host";

    // The tool's own path first, through an independent plug-in that is flat at its defaults.
    if (std::filesystem::exists(kIndependentPlugin))
    {
        const std::string flat = sandbox.Path("flat.wav").string();
        ASSERT_EQ(RTest::RunTool({tool, "--render-vst2", kIndependentPlugin, input, flat, "256"}).exitCode, 0);
        const std::vector<double> passed = ReadWaveWithScipy(flat);
        ASSERT_EQ(passed.size(), source.size());
        for (size_t i = 0; i < source.size(); i += 97)
            ASSERT_NEAR(passed[i], source[i], 1e-4) << "sample " << i;
    }

    // Cadmira through the tool equals Cadmira through the test host, block for block.
    const std::string output = sandbox.Path("out.wav").string();
    const RTest::RToolResult result =
        RTest::RunTool({tool, "--render-vst2", CADMIRA_LIBRARY_PATH, input, output, "256", "--tail", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<double> rendered = ReadWaveWithScipy(output);
    RVST2TestHost host;
    ASSERT_NE(host.Load(CADMIRA_LIBRARY_PATH), nullptr);
    const std::vector<double> expected = RenderInProcess(host, source, 256);
    ASSERT_EQ(rendered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(rendered[i], expected[i]) << "sample " << i;

    // A file that is not a WAV file is refused with a message.
    const std::string bogus = sandbox.WriteFile("bogus.wav", "RIFF\xff\xff\xff\x7fWAVEdata\xff\xff\xff\x7f").string();
    const RTest::RToolResult refused = RTest::RunTool({tool, "--render-vst2", CADMIRA_LIBRARY_PATH, bogus, output});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(refused.errors.empty());
}
