// The command-line host renders a sox-made file through the built Cadmira.vst3 bundle (VST 3
// interfaces only, with automation and a state saved and restored half way into a new instance,
// which renders the first half again unheard; the plug-in's latency dropped from the output);
// the same plug-in driven directly through its host interface, with the same calls in the same
// order, must give the same output sample for sample.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "RDirectHost.h"
#include "core/RModule.h"
#include "io/RMemoryStream.h"
#include "io/audio/RSampleBuffer.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RPluginCreationContext.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "vst3/RVST3Interfaces.h"

using RVST3Test::RDirectHost;

namespace {

constexpr int32_t kBlock = 512;  // the command-line host's block

// The plug-in set up with the calls the VST 3 binding makes for the host's initialize,
// setBusArrangements, setState (component and controller), setupProcessing, setActive and
// setProcessing.
std::unique_ptr<RDirectHost> MakeDirect(double rate, RMemoryStream* state)
{
    const RString name("Cadmira");
    GetModuleInstance(name);
    RPluginCreationContext context;
    context.module = FindModule(name);
    context.pluginName = name;
    auto host = std::make_unique<RDirectHost>();
    EXPECT_TRUE(host->AttachPlugin(CreatePluginInstance(context), RString("VST3")));
    host->SetChannelCounts(2, 2);
    host->UpdateChannels(false);
    host->SetChannelCounts(2, 2);
    if (state)
    {
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(host->LoadSettingsChunk(state->GetData(), state->GetSize()));
    }
    // The command-line host renders offline.
    host->SetOfflineMode(true);
    host->SetSampleRate(rate);
    host->UpdateChannels(false);
    host->UpdateChannels(true);
    host->UpdateChannels(false);
    return host;
}

}  // namespace

TEST(VST3ProductRender, TheBundleRendersWhatThePluginRendersDirectly)
{
    ASSERT_TRUE(RTest::HasTool("sox"));
    RTest::RTestSandbox sandbox;
    const std::string input = sandbox.Path("input.wav").string();
    const std::string output = sandbox.Path("output.wav").string();
    // Two seconds of a two-tone chord with noise, 32-bit float so both readers see the same values.
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", input,
                              "synth", "2.0", "sine", "220", "sine", "331", "vol", "0.4", "remix", "1", "2",
                              "synth", "2.0", "whitenoise", "mix", "vol", "0.7"})
                  .exitCode,
              0);
    // Half a second of tail after the input, on silence.
    const RTest::RToolResult rendered =
        RTest::RunTool({CADMIRA_HOST_PATH, "--render", CADMIRA_VST3_BUNDLE, input, output, "--tail", "0.5"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output << rendered.errors;
    EXPECT_NE(rendered.output.find("restored into a new instance"), std::string::npos) << rendered.output;
    EXPECT_NE(rendered.output.find("x real time"), std::string::npos) << rendered.output;

    RSampleBuffer source, hosted;
    source.LoadWAV(RString(input.c_str()));
    hosted.LoadWAV(RString(output.c_str()));
    const int32_t frames = source.GetLength();
    const int32_t total = frames + 24000;
    ASSERT_EQ(frames, 96000);
    ASSERT_EQ(hosted.GetLength(), total);
    ASSERT_EQ(hosted.GetChannelCount(), 2);
    // The host drops the latency it reads from the plug-in: the plug-in runs that much longer.
    const size_t latencyAt = rendered.output.find("latency: ");
    ASSERT_NE(latencyAt, std::string::npos) << rendered.output;
    const int32_t latency = std::stoi(rendered.output.substr(latencyAt + 9));
    ASSERT_GT(latency, 0);
    const int32_t processed = total + latency;

    std::vector<float> in[2], out[2], unheard[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].assign(source.GetChannel(c), source.GetChannel(c) + frames);
        in[c].resize(static_cast<size_t>(processed), 0.0f);
        out[c].assign(static_cast<size_t>(processed), 0.0f);
        unheard[c].assign(static_cast<size_t>(kBlock), 0.0f);
    }
    std::unique_ptr<RDirectHost> host = MakeDirect(48000.0, nullptr);
    // The parameter the command-line host automates: the product's input level, found by its
    // VST 3 title.
    int32_t kAutomated = -1;
    for (int32_t i = 0; i < host->GetPlugin()->GetAutomatableParameterCount() && kAutomated < 0; ++i)
        if (host->GetPlugin()->GetHostParameterName(i, true).ToUTF8String() == "In")
            kAutomated = i;
    ASSERT_GE(kAutomated, 0);
    EXPECT_NE(rendered.output.find("automating 'In' (parameter " + std::to_string(kAutomated) + ")"),
              std::string::npos)
        << rendered.output;
    // One block from `start` on; into the output, or (the restored instance's pre-roll) nowhere.
    auto block = [&](int32_t start, bool heard) {
        const int32_t n = std::min(kBlock, processed - start);
        // The host's point sits on the block's last sample: the binding applies it at the end.
        // The tail carries no points.
        if (start < frames)
            host->GetPlugin()->SetParameterFromHost(
                n, kAutomated, 0.2 + 0.6 * static_cast<double>(std::min(start + n, frames)) / frames);
        host->transport.Reset();
        float* inputs[2] = {in[0].data() + start, in[1].data() + start};
        float* outputs[2] = {out[0].data() + start, out[1].data() + start};
        float* nowhere[2] = {unheard[0].data(), unheard[1].data()};
        host->ProcessAudio(inputs, heard ? outputs : nowhere, n);
    };
    bool restored = false;
    for (int32_t start = 0; start < processed; start += kBlock) {
        if (!restored && start >= frames / 2)
        {
            RMemoryStream state;
            ASSERT_TRUE(host->SaveSettingsChunk(state));
            host.reset();
            host = MakeDirect(48000.0, &state);
            // The restored instance renders the first half again, unheard, with the same points.
            for (int32_t again = 0; again < start; again += kBlock)
                block(again, false);
            restored = true;
        }
        block(start, true);
    }

    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < total; ++i) {
            const float expected = out[c][static_cast<size_t>(i + latency)];
            ASSERT_EQ(hosted.GetChannel(c)[i], expected) << "channel " << c << " sample " << i;
        }
    // The automation reached the restored instance: its last point (0.8) is the value in effect.
    EXPECT_NEAR(host->GetPlugin()->GetHostParameter(kAutomated)->parameter->GetNormalizedValue(), 0.8, 1e-6);
}

// One file through both bindings' entries of the same library, neither host sending parameter
// changes: what a VST 2 host hears equals what a VST 3 host hears, sample for sample, and both
// render the tail the plug-in reports (endless for the default chain, so the 10 s cap).
TEST(VST3ProductRender, TheVST2EntryRendersWhatTheVST3EntryRenders)
{
    ASSERT_TRUE(RTest::HasTool("sox"));
    RTest::RTestSandbox sandbox;
    const std::string input = sandbox.Path("input.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", input,
                              "synth", "1.0", "sine", "150-3000", "sine", "97", "vol", "0.5"})
                  .exitCode,
              0);
    const std::string throughVST3 = sandbox.Path("vst3.wav").string();
    const std::string throughVST2 = sandbox.Path("vst2.wav").string();
    const RTest::RToolResult vst3 =
        RTest::RunTool({CADMIRA_HOST_PATH, "--render", CADMIRA_VST3_BUNDLE, input, throughVST3, "--plain"});
    ASSERT_EQ(vst3.exitCode, 0) << vst3.output << vst3.errors;
    EXPECT_EQ(vst3.output.find("automating"), std::string::npos) << vst3.output;
    const std::string library = std::string(CADMIRA_VST3_BUNDLE) + "/Contents/x86_64-linux/Cadmira.so";
    const RTest::RToolResult vst2 =
        RTest::RunTool({CADMIRA_HOST_PATH, "--render-vst2", library, input, throughVST2, std::to_string(kBlock)});
    ASSERT_EQ(vst2.exitCode, 0) << vst2.output << vst2.errors;

    for (const RTest::RToolResult* run : {&vst3, &vst2})
        EXPECT_NE(run->output.find("tail: 10.000 s (the plug-in reports an endless tail"), std::string::npos)
            << run->output;

    RSampleBuffer source, first, second;
    source.LoadWAV(RString(input.c_str()));
    first.LoadWAV(RString(throughVST3.c_str()));
    second.LoadWAV(RString(throughVST2.c_str()));
    const int32_t total = source.GetLength() + 441000;
    ASSERT_EQ(first.GetLength(), total);
    ASSERT_EQ(second.GetLength(), total);
    ASSERT_EQ(first.GetChannelCount(), 2);
    ASSERT_EQ(second.GetChannelCount(), 2);
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < total; ++i) {
            ASSERT_EQ(first.GetChannel(c)[i], second.GetChannel(c)[i]) << "channel " << c << " sample " << i;
            energy += static_cast<double>(first.GetChannel(c)[i]) * first.GetChannel(c)[i];
        }
    EXPECT_GT(energy, 1.0);  // not two silent files

    // A second --state or an unknown option is refused with the usage text.
    const RTest::RToolResult refused =
        RTest::RunTool({CADMIRA_HOST_PATH, "--render", CADMIRA_VST3_BUNDLE, input, throughVST3, "--loud"});
    EXPECT_EQ(refused.exitCode, 2);
}

namespace {
RVST3::FUnknown* leakedInstance = nullptr;
void ReleaseLeakedInstance()
{
    if (leakedInstance)
        leakedInstance->release();
}
}  // namespace

// The child of the test below: a host that leaks an instance past ModuleExit and releases it in a
// handler registered before it loaded the library, so the release comes after the library's
// statics are destroyed at exit. Runs only when the parent asks for it.
TEST(RProductRenderTest, LeakingHost)
{
    if (!std::getenv("CADMIRA_LEAKING_HOST"))
        GTEST_SKIP() << "the child of AnInstanceLeakedPastModuleExitIsReleasedAfterTheLibrary";
    std::atexit(ReleaseLeakedInstance);
    const std::string library = std::string(CADMIRA_VST3_BUNDLE) + "/Contents/x86_64-linux/Cadmira.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(::dlsym(handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<RVST3::IPluginFactory* (*)()>(::dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(moduleEntry && moduleExit && getFactory && moduleEntry(handle));
    RVST3::IPluginFactory* factory = getFactory();
    RVST3::PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), RVST3::kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, RVST3::IComponent::iid.Data(), &object), RVST3::kResultOk);
    auto* component = static_cast<RVST3::IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), RVST3::kResultOk);
    factory->release();
    EXPECT_TRUE(moduleExit());
    leakedInstance = component;
}

TEST(RProductRenderTest, AnInstanceLeakedPastModuleExitIsReleasedAfterTheLibrary)
{
    ::setenv("CADMIRA_LEAKING_HOST", "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const RTest::RToolResult child = RTest::RunTool({self, "--gtest_filter=RProductRenderTest.LeakingHost"});
    ::unsetenv("CADMIRA_LEAKING_HOST");
    EXPECT_EQ(child.exitCode, 0) << child.output << child.errors;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}
