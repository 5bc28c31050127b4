/*
 * Checks the layer between a host and a plug-in: attachment, rate and channel changes, latency
 * reports, edit gestures with their time-outs, and the saving and loading of state.
 * RRecordingInterface notes its calls to the host as text, and TakeCalls hands them over and
 * empties the log, so an empty result means the host heard nothing since the last look. A plug-in
 * is attached first, then told its rate and channels, then set up. Gesture tests move RFakeClock
 * by hand and run the due timers themselves. Process-wide switches such as noKeyForwarding are put
 * back after use.
 */
#include "plugin/RAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RTestPlugin.h"
#include "core/RFile.h"
#include "core/RModule.h"
#include "core/RTimer.h"
#include "gui/window/RControl.h"
#include "io/RMemoryStream.h"
#include "io/RXmlBinary.h"
#include "platform/RPlatformTime.h"
#include "plugin/RPluginCreationContext.h"
#include "support/RMessageCapture.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RPluginTest;

namespace {

// A test plug-in with a latency of its own and a name.
class RLatencyPlugin : public RTestPlugin
{
public:
    explicit RLatencyPlugin(const RPluginCreationContext* context = nullptr) : RTestPlugin(context) {}
    int32_t GetLatency() override { return latency; }
    // Counted at the internal rate, so the host's figure is this divided by the oversampling
    // factor: 300 becomes 150 at 2x and 60 at 5x, plus the oversampler's own delay.
    int32_t latency = 300;
};

// The name reappears in the root element of saved states and in the error texts, which is what the
// chunk tests look for.
RPluginCreationContext NamedContext(const char* name)
{
    RPluginCreationContext context;
    context.pluginName = name;
    return context;
}

}  // namespace

TEST(RAudioPluginInterfaceTest, NewPluginHasItsBuiltInsOutOfTheHostListAndTheStore)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    EXPECT_EQ(plugin.oversampling.GetValueText().ToUTF8String(), "1x");
    EXPECT_EQ(plugin.offlineOversampling.GetValueText().ToUTF8String(), "1x");
    EXPECT_TRUE(plugin.hqOversampling.GetState());
    EXPECT_FALSE(plugin.bypass.GetState());
    // The built-ins belong to the plug-in but are not public, which keeps them out of the host's
    // list: their index is -1.
    for (RParameter* builtIn : {static_cast<RParameter*>(&plugin.oversampling),
                                static_cast<RParameter*>(&plugin.offlineOversampling),
                                static_cast<RParameter*>(&plugin.hqOversampling), static_cast<RParameter*>(&plugin.bypass)})
    {
        SCOPED_TRACE(builtIn->GetName().ToUTF8String());
        EXPECT_EQ(plugin.FindHostParameterIndex(builtIn), -1);
        EXPECT_EQ(builtIn->GetOwner(), &plugin);
        EXPECT_FALSE(builtIn->ParameterFlagsA & RParameterFlags::kPublic);
    }
    // Both are moved off their defaults, and still the state holds them only under the settings
    // keys "Upsampling" and "Bypass", not as parameter entries.
    plugin.oversampling.GetValue().SetIndexRaw(3);
    plugin.bypass.SetState(true);
    RXmlElement root("Testsettings");
    // A first member of 1 makes the storer write into the element; 0 reads from it, as the global
    // settings test does.
    plugin.Store(RStorer{1, &root});
    // No "~" key of a built-in: the global settings keep them; every plug-in parameter is at its
    // default.
    std::vector<std::string> keys;
    for (RAttributeNode* node = root.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys.push_back(node->GetKey().GetName().ToUTF8String());
    // A new plug-in's controller mappings are off, and a state without the key loads them on.
    EXPECT_EQ(keys, (std::vector<std::string>{"#", "Version", "Bypass", "Upsampling", "ControllersEnabled",
                                              "MaxLFOBlockSize"}));
    EXPECT_FALSE(plugin.bypass.ParameterFlagsA & RParameterFlags::kResetsOwner);

    EXPECT_TRUE(plugin.settings.smartBypass);
    EXPECT_TRUE(plugin.settings.enableLatencyReporting);
    EXPECT_FALSE(plugin.settings.agc);
    EXPECT_EQ(plugin.settings.maxLFOBlockSize, 32);
    EXPECT_EQ(plugin.settings.maxLFOBlockSizeOffline, 2048);
    // A plug-in that has not processed a block yet counts as asleep.
    EXPECT_EQ(plugin.asleep, 1);
}

TEST(RAudioPluginInterfaceTest, OversamplingFactorAndBlockSizeLimits)
{
    RAudioPlugin plugin;
    struct FactorCase
    {
        int32_t normal, offline;
        bool rendering;
        int32_t factor;
    };
    // A choice is an index into a list of factors, not a factor: 3 means 4x, 9 means 32x and 14
    // means 1024x. Indexes outside the list stop at its ends, so 20 gives 1024x and -2 gives 1x.
    // When rendering, offline choice 9 wins over 3, yet an offline choice of 0 does not pull a
    // normal choice of 14 down.
    const FactorCase cases[] = {{0, 0, false, 1}, {3, 9, false, 4},  {3, 9, true, 32},
                                {14, 0, true, 1024}, {20, 0, false, 1024}, {-2, 0, false, 1}};
    for (const FactorCase& c : cases)
    {
        SCOPED_TRACE(c.normal);
        plugin.oversamplingChoice = c.normal;
        plugin.offlineOversamplingChoice = c.offline;
        plugin.processingFlags = c.rendering ? RAudioPlugin::kOffline : 0;
        plugin.UpdateOversamplingFactor();
        EXPECT_EQ(plugin.oversamplingFactor, c.factor);
    }
    struct BlockCase
    {
        int32_t channels, maxBlock, limit;
    };
    // More channels mean shorter sub-blocks: 128 samples at 40 channels, 256 at 16, 512 at 8, and
    // no cut at 4. The host's own block size is a further limit, so 40 channels with blocks of 100
    // give 100, and the result is at least 1 even for a size of 0.
    for (const BlockCase& c : {BlockCase{40, 4096, 128}, {16, 4096, 256}, {8, 4096, 512}, {4, 4096, 4096},
                               {40, 100, 100}, {2, 0, 1}})
    {
        plugin.effectiveChannelCount = c.channels;
        plugin.maxBlockSize = c.maxBlock;
        plugin.UpdateMaxBlockSize();
        EXPECT_EQ(plugin.maxSubBlockSize, c.limit) << c.channels << " channels, blocks of " << c.maxBlock;
    }
    // The minimum only raises a count: 1 becomes 2, while 6 passes unchanged.
    plugin.minimumChannelCount = 2;
    int32_t one = 1, six = 6;
    EXPECT_EQ(plugin.AdjustChannelCount(&one), 2);
    EXPECT_EQ(plugin.AdjustChannelCount(&six), 6);
}

TEST(RAudioPluginInterfaceTest, PluginOptionsAreReadOnceFromTheConfiguration)
{
    // An element without attributes shows the defaults, since an absent attribute leaves its
    // option alone.
    RXmlElement empty("Configuration");
    const RPluginOptions defaults = ReadPluginOptions(empty);
    EXPECT_EQ(defaults.acm, 0);
    EXPECT_FALSE(defaults.surround);
    EXPECT_FALSE(defaults.ambisonics);
    EXPECT_TRUE(defaults.confirmationEnabled);
    EXPECT_TRUE(defaults.defaultColorsByType);
    EXPECT_TRUE(defaults.allowStyleChangeToFit);

    // The file as the framework writes it, in the shared user folder.
    RTest::RTestSandbox sandbox;
    RXmlElement written("Configuration");
    RVariant value;
    value.SetInt32(3);
    written.SetAttribute(RAttributeKey("ACM"), value);
    value.SetInt32(1);
    written.SetAttribute(RAttributeKey("Ambisonics"), value);
    value.SetInt32(0);
    written.SetAttribute(RAttributeKey("AllowStyleChangeToFit"), value);
    written.SaveToFile(RModule::GetDataPath_File_User_Shared("RPluginConfiguration.xml", false), true);
    RXmlElement read;
    // This reads the file itself, so the values just written show up even if an earlier test has
    // already made LoadPluginOptions keep its own set for the process.
    RAudioPlugin::LoadPluginConfiguration(read);
    const RPluginOptions options = ReadPluginOptions(read);
    EXPECT_EQ(options.acm, 3);
    EXPECT_TRUE(options.ambisonics);
    EXPECT_FALSE(options.allowStyleChangeToFit);
    EXPECT_TRUE(options.confirmationEnabled);

    // Constructors racing on several threads all end up with the one set of options.
    std::latch start(4);
    // Sized before the threads start and written one slot per thread, so it needs no lock; it is
    // read only after the joins.
    std::vector<const RPluginOptions*> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Holds each thread until all four have arrived, so that the constructors really
            // overlap.
            start.arrive_and_wait();
            RAudioPlugin plugin;
            seen[i] = &LoadPluginOptions();
        });
    for (std::thread& thread : threads)
        thread.join();
    // Addresses are compared, not contents: the threads must share one object, and equal copies
    // would fail.
    for (const RPluginOptions* options : seen)
        EXPECT_EQ(options, seen[0]);
}

TEST(RAudioPluginInterfaceTest, AttachmentChannelsAndLatencyReports)
{
    RRecordingInterface host;
    auto* plugin = new RLatencyPlugin();
    ASSERT_TRUE(host.AttachPlugin(plugin, "VST3"));
    EXPECT_EQ(plugin->GetHostInterface(), &host);
    EXPECT_EQ(plugin->hostKind->ToUTF8String(), "VST3");
    EXPECT_TRUE(plugin->initialized);
    EXPECT_EQ(plugin->GetHostParameterCount(), 9);
    EXPECT_EQ(host.GetInputChannelCount(), 2);  // the plug-in's default count

    EXPECT_TRUE(host.SetSampleRate(44100.0));
    // The setters return whether anything changed. A difference of 1e-11 Hz counts as the same
    // rate, so a host that repeats its announcements causes no new set-up.
    EXPECT_FALSE(host.SetSampleRate(44100.0 + 1e-11));
    EXPECT_FALSE(host.SetChannelCounts(2, 2));
    EXPECT_TRUE(host.SetChannelCounts(1, 2));
    EXPECT_FALSE(host.SetChannelCounts(1, 2));
    host.UpdateChannels(false);
    // One report covers the whole run of changes above, so the host is not told once per setter.
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 300"}));
    EXPECT_DOUBLE_EQ(plugin->internalSampleRate, 44100.0);
    EXPECT_EQ(host.latencyCheckRequest, 1);
    host.UpdateChannels(true);  // the count did not change
    EXPECT_TRUE(TakeCalls(host).empty());

    // The timer reports on request what differs from what the host was told last; a request of
    // 2 reports anyway. It reports the latency a set-up published (Setup alone tells nobody, as
    // a chain compile does not).
    host.ProcessTouchTimeouts();
    EXPECT_TRUE(TakeCalls(host).empty());  // the set-up told the host 300 already
    EXPECT_EQ(host.latencyCheckRequest, 0);
    plugin->latency = 120;
    host.latencyCheckRequest = 1;
    host.ProcessTouchTimeouts();
    EXPECT_TRUE(TakeCalls(host).empty());  // not yet published
    // Publishes the 120 without telling the host; it takes a request and the next timer pass to do
    // that.
    plugin->Setup();
    host.ProcessTouchTimeouts();
    EXPECT_TRUE(TakeCalls(host).empty());  // nobody asked
    host.latencyCheckRequest = 1;
    host.ProcessTouchTimeouts();
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 120"}));
    plugin->latency = 300;
    plugin->Setup();
    host.latencyCheckRequest = 1;
    host.ProcessTouchTimeouts();
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 300"}));
    // The host was told 300 a moment ago, so this request is used up without a report.
    host.latencyCheckRequest = 1;
    host.ProcessTouchTimeouts();
    EXPECT_TRUE(TakeCalls(host).empty());
    EXPECT_EQ(host.latencyCheckRequest, 0);
    host.latencyCheckRequest = 2;
    host.ProcessTouchTimeouts();
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 300"}));

    // With reporting off the host hears 0 while the plug-in remembers its latency; oversampled
    // latency counts in host samples.
    plugin->settings.enableLatencyReporting = false;
    // Choice 1 is 2x. Writing the field sets nothing up by itself; the new factor and the internal
    // rate of 88200 show after the mode calls below.
    plugin->oversamplingChoice = 1;
    EXPECT_TRUE(host.SetOfflineMode(true));
    EXPECT_FALSE(host.SetOfflineMode(true));
    host.ChangeOfflineMode(false);
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"ReportLatency 0"}));
    // The high-quality oversampler adds its own delay in host samples.
    ROversampler oversampler;
    oversampler.Setup(44100.0, 2, true);
    // 300 internal samples at 2x are 150 host samples, remembered together with the oversampler's
    // delay although the host was told 0.
    EXPECT_EQ(plugin->reportedLatency, 150 + oversampler.GetLatency());
    EXPECT_EQ(plugin->oversamplingFactor, 2);
    EXPECT_DOUBLE_EQ(plugin->internalSampleRate, 88200.0);
}

TEST(RAudioPluginInterfaceTest, OversamplingChoicesReSetUpOnlyForTheirMode)
{
    RRecordingInterface host;
    auto* plugin = new RLatencyPlugin();
    host.AttachPlugin(plugin, "VST");
    host.SetSampleRate(48000.0);
    host.UpdateChannels(false);
    // Throws away the report of the first set-up, so that the checks below see only what the
    // parameter changes cause.
    TakeCalls(host);
    plugin->offlineOversampling.SetNormalizedValue(1.0);  // not rendering offline: no set-up
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(TakeCalls(host).empty());
    // About 0.277 of the range picks index 4 of the 15 choices, which is 5x: the internal rate
    // becomes 48000 * 5 = 240000.
    plugin->oversampling.SetNormalizedValue(4 / 15.0 + 0.01);
    // The change reaches the plug-in as a queued event, so without this call the set-up would not
    // have happened yet.
    GetGlobalEventSender().ExecutePendingEvents();
    ROversampler oversampler;
    // A separate oversampler with the same rate, factor and quality supplies the expected delay,
    // so the test does not depend on a fixed number for it.
    oversampler.Setup(48000.0, 5, true);
    EXPECT_EQ(TakeCalls(host),
              (std::vector<std::string>{"ReportLatency " + std::to_string(60 + oversampler.GetLatency())}));  // 300 / 5
    EXPECT_DOUBLE_EQ(plugin->internalSampleRate, 240000.0);
}

TEST(RAudioPluginInterfaceTest, OneBeginEditPerGestureAndTimeoutsEndThem)
{
    RFakeClock clock;
    clock.Set(0);  // the interface's timer starts here
    RRecordingInterface host;
    host.AttachPlugin(new RTestPlugin(), "VST");
    clock.Set(50);
    host.BeginTouch(3);
    host.BeginTouch(5);
    host.EndTouch(7);  // never touched: nothing
    int64_t endedAt = -1;
    for (int64_t now = 100; now <= 3000; now += 25)  // GUI ticks; the interface's timer runs every 100 ms
    {
        clock.Set(now);
        // These touches push back the time-out of parameter 5 only; that of parameter 3 still runs
        // from its single touch at 50.
        if (now == 500 || now == 1000 || now == 1500)
            host.BeginTouch(5);  // kept open by touches every 500 ms
        const size_t before = host.calls.size();
        RTimer::RunDue(now);
        for (size_t i = before; i < host.calls.size(); ++i)
            if (host.calls[i] == "EndEdit 3")
                endedAt = now;
    }
    // The time-out is 1000 ms but is noticed only when the interface's timer runs, up to 100 ms
    // later.
    EXPECT_GE(endedAt - 50, 1000);
    EXPECT_LE(endedAt - 50, 1100);
    // Four touches of parameter 5 give one BeginEdit, and its EndEdit comes after that of
    // parameter 3 because the touches kept it open.
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit 3", "BeginEdit 5", "EndEdit 3", "EndEdit 5"}));

    RGestureRecord gesture;
    gesture.kind = RGestureRecord::kBegin;
    host.TouchAutomation(2, gesture);
    gesture.kind = RGestureRecord::kEnd;
    host.TouchAutomation(2, gesture);
    // The gesture's end has already closed the edit, so this call finds nothing open and must not
    // send a second EndEdit.
    host.EndTouch(2);
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit 2", "EndEdit 2"}));
}

// A press holds its gesture past the time-out until the release, while a touch of the same kind
// as a wheel step (no button held) still ends 1000 to 1100 ms after it; a closing editor ends
// every held gesture at once and leaves the others to their time-out.
TEST(RAudioPluginInterfaceTest, APressedControlsGestureWaitsForItsReleaseOrTheEditorsClose)
{
    RFakeClock clock;
    clock.Set(0);
    RRecordingInterface host;
    host.AttachPlugin(new RTestPlugin(), "VST");
    // Also serves below as the first index past the automatable parameters, where a gesture has to
    // be ignored.
    const int32_t automatable = host.GetPlugin()->GetAutomatableParameterCount();
    ASSERT_GE(automatable, 4);
    RGestureRecord gesture;
    const auto send = [&](int32_t index, int32_t kind) {
        gesture.kind = kind;
        host.TouchAutomation(index, gesture);
    };
    std::vector<std::pair<int64_t, std::string>> timed;
    // Steps from the current clock time in 25 ms ticks and stamps calls with the tick at which
    // they were collected. Calls made before it starts get the first tick, which is why both
    // BeginEdits are expected at 50.
    const auto runTo = [&](int64_t until) {
        for (int64_t now = RPlatform::GetMillisecondClock(); now <= until; now += 25)
        {
            clock.Set(now);
            RTimer::RunDue(now);
            for (const std::string& call : TakeCalls(host))
                timed.emplace_back(now, call);
        }
    };
    clock.Set(50);
    send(2, RGestureRecord::kBegin);
    host.BeginTouch(2);  // the drag's changes, as SendAutomation touches
    // Presses are not counted: this one sends no second BeginEdit, and the single release at 4050
    // is enough to end the edit.
    send(2, RGestureRecord::kBegin);  // a second press of the same gesture (the middle button)
    host.BeginTouch(3);  // a wheel step
    send(automatable, RGestureRecord::kBegin);  // no host entry: nothing
    runTo(4000);  // the pointer rests for seconds
    host.BeginTouch(2);
    clock.Set(4050);
    send(2, RGestureRecord::kEnd);
    // Collected without running the timer, which shows that the release itself sends EndEdit 2.
    for (const std::string& call : TakeCalls(host))
        timed.emplace_back(4050, call);
    // Exactly four calls: the press at the index past the end and the repeated touches of
    // parameter 2 have added none.
    ASSERT_EQ(timed.size(), 4u);
    EXPECT_EQ(timed[0], (std::pair<int64_t, std::string>{50, "BeginEdit 2"}));
    EXPECT_EQ(timed[1], (std::pair<int64_t, std::string>{50, "BeginEdit 3"}));
    EXPECT_EQ(timed[2].second, "EndEdit 3");
    EXPECT_GE(timed[2].first - 50, 1000);
    EXPECT_LE(timed[2].first - 50, 1100);
    EXPECT_EQ(timed[3], (std::pair<int64_t, std::string>{4050, "EndEdit 2"}));

    // Closed mid-drag: the held gesture ends now, the wheel's at its time-out.
    timed.clear();
    send(4, RGestureRecord::kBegin);
    host.BeginTouch(1);
    // Parameter 4 is held by a press and ends here. Parameter 1 was only touched, so its edit
    // stays open until the time-out.
    host.ReleaseHeldTouches();
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit 4", "BeginEdit 1", "EndEdit 4"}));
    runTo(6000);
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].second, "EndEdit 1");
    EXPECT_GE(timed[0].first - 4050, 1000);
    send(4, RGestureRecord::kEnd);  // the release that came late ends nothing more
    EXPECT_TRUE(TakeCalls(host).empty());
}

TEST(RAudioPluginInterfaceTest, HostQuirkNeedsTheWholeProductPrefix)
{
    // Letter case is ignored and more text may follow the prefix, but a product that stops short
    // of it, or is empty, does not match.
    const std::pair<const char*, bool> cases[] = {{"Bitwig Studio", true}, {"BITWIG", true}, {"", false},
                                                  {"Bitw", false},         {"Reaper", false}};
    for (auto [product, quirky] : cases)
    {
        SCOPED_TRACE(product);
        // The flag is global and an earlier case may have set it, so it is cleared before each
        // detection.
        noKeyForwarding.store(false);
        RRecordingInterface host;
        host.hostDescription[0] = product;
        host.DetectHostQuirks();
        EXPECT_EQ(noKeyForwarding.load(), quirky);
    }
    noKeyForwarding.store(false);
}

TEST(RAudioPluginInterfaceTest, FailedInitialisationIsReported)
{
    class RFailingPlugin : public RAudioPlugin
    {
        // Thrown while AttachPlugin initialises the plug-in. It does not reach the caller: the
        // result is false, and the exception's text appears as the message.
        void CreateParameters() override { throw RException("No resources.", 0); }
    };
    RTest::RMessageCapture messages;
    RRecordingInterface host;
    EXPECT_FALSE(host.AttachPlugin(new RFailingPlugin(), "VST"));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"No resources."}));
}

namespace {

// Takes the length from the stream rather than from a terminator, because the compressed bytes can
// contain zeros.
std::string ChunkBytes(RRecordingInterface& host)
{
    RMemoryStream stream;
    EXPECT_TRUE(host.SaveSettingsChunk(stream));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

bool LoadChunk(RRecordingInterface& host, const std::string& bytes)
{
    return host.LoadSettingsChunk(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

TEST(RAudioPluginInterfaceTest, StateChunkForms)
{
    const RPluginCreationContext context = NamedContext("Test Plug-in 2");
    RRecordingInterface host;
    auto* plugin = new RTestPlugin(&context);
    host.AttachPlugin(plugin, "VST");
    // The root name is the plug-in's name without blanks and hyphens, followed by "settings".
    EXPECT_EQ(host.GetSettingsRootName().ToUTF8String(), "TestPlugin2settings");
    // Both values are off their defaults, so a load that did nothing would be noticed.
    plugin->gain1.GetValue().SetValue(7.25);
    plugin->mode.GetValue().SetIndexRaw(1);
    const std::string chunk = ChunkBytes(host);

    // zlib, then the binary tree form.
    const RTest::RToolResult inflated = RTest::RunPython(
        "import sys,zlib; d=zlib.decompress(sys.stdin.buffer.read()); print(d[:4].hex(), end='')", {}, chunk);
    ASSERT_EQ(inflated.exitCode, 0) << inflated.errors;
    EXPECT_EQ(inflated.output, "00524258");
    // The text form: "$" and the framework's Base64, whose 63rd character is '-'.
    const RTest::RToolResult text = RTest::RunPython(
        "import sys,base64; print('$' + base64.b64encode(sys.stdin.buffer.read(), b'+-').decode(), end='')", {},
        chunk);
    ASSERT_EQ(text.exitCode, 0) << text.errors;

    // With the binary form switched off, the same save writes XML text, still compressed. The
    // switch is global and must be turned back before anything else is saved.
    SetRBXDisabled(true);
    const std::string xmlChunk = ChunkBytes(host);
    SetRBXDisabled(false);
    const RTest::RToolResult xml = RTest::RunPython(
        "import sys,zlib; print(zlib.decompress(sys.stdin.buffer.read()).decode('latin-1'), end='')", {},
        xmlChunk);
    EXPECT_NE(xml.output.find("<TestPlugin2settings"), std::string::npos) << xml.output << xml.errors;

    // The three forms carry the same state. Each is loaded into a new plug-in, so 7.25 and mode 1
    // can only come from the chunk, and the loader is not told which form it gets.
    for (const std::string* form : {&chunk, &text.output, &xmlChunk})
    {
        SCOPED_TRACE(form == &chunk ? "binary" : form == &xmlChunk ? "xml" : "base64");
        RRecordingInterface other;
        auto* loaded = new RTestPlugin(&context);
        other.AttachPlugin(loaded, "VST");
        RTest::RMessageCapture messages;
        ASSERT_TRUE(LoadChunk(other, *form)) << (messages.Texts().empty() ? "" : messages.Texts()[0]);
        EXPECT_EQ(loaded->gain1.GetParameterValue(), 7.25);
        EXPECT_EQ(loaded->mode.GetIndex(), 1);
        EXPECT_EQ(other.latencyCheckRequest, 2);  // a whole-state load asks for a latency report
    }
}

TEST(RAudioPluginInterfaceTest, DamagedChunksAreRefusedAndTheStateKept)
{
    const RPluginCreationContext context = NamedContext("Test");
    RRecordingInterface host;
    auto* plugin = new RTestPlugin(&context);
    host.AttachPlugin(plugin, "VST");
    plugin->gain1.GetValue().SetValue(7.25);
    // The chunk holds 7.25 while the live value goes to 3.0 right after. A refused load must leave
    // 3.0, and 7.25 would mean that the chunk had been applied.
    const std::string own = ChunkBytes(host);
    plugin->gain1.GetValue().SetValue(3.0);
    {
        RTest::RMessageCapture messages;
        EXPECT_FALSE(LoadChunk(host, ""));
        EXPECT_FALSE(LoadChunk(host, "this is no settings tree at all"));
        EXPECT_EQ(plugin->gain1.GetParameterValue(), 3.0);
        const std::vector<std::string> texts = messages.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0],
                  "Error loading plugin settings for Test.\n\nCould not read the required data from stream.");
        // Only the beginning is compared, since the rest of this message depends on which reading
        // step gave up.
        EXPECT_EQ(texts[1].rfind("Error loading plugin settings for Test.\n\n", 0), 0u) << texts[1];
    }

    // A tree whose root is not the plug-in's own would load as its state with every value the
    // tree lacks at its default: it is refused with the plug-in's name. Roots compare as element
    // names do, whatever their letter case.
    const auto underRoot = [&](const char* root, bool xml) {
        // Takes the plug-in's own valid state and changes nothing but the root name and the form,
        // so the root is the only reason left to refuse it.
        return RTest::TreeUnderRoot(own.data(), static_cast<int64_t>(own.size()), root, xml);
    };
    const std::pair<const char*, std::string> others[] = {
        {"another plug-in's empty state", "<OtherPluginSettings/>"},
        {"the state under another root, as text", underRoot("OtherPluginSettings", true)},
        {"the state under another root, as a binary tree", underRoot("OtherPluginSettings", false)},
        {"the root without \"settings\"", underRoot("Test", false)},
        {"the root with more after it", underRoot("Testsettings2", false)},
        {"the root with a blank", underRoot("Test settings", false)},
    };
    for (const auto& [what, chunk] : others) {
        SCOPED_TRACE(what);
        RTest::RMessageCapture messages;
        EXPECT_FALSE(LoadChunk(host, chunk));
        EXPECT_EQ(plugin->gain1.GetParameterValue(), 3.0);
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::string>{
                      "Error loading plugin settings for Test.\n\nThe data is not a state of Test."});
    }
    for (const char* root : {"TESTSETTINGS", "testSettings"}) {
        SCOPED_TRACE(root);
        // Set back in each round, so that 7.25 afterwards proves this chunk was loaded and not the
        // one before.
        plugin->gain1.GetValue().SetValue(3.0);
        EXPECT_TRUE(LoadChunk(host, underRoot(root, false)));
        EXPECT_EQ(plugin->gain1.GetParameterValue(), 7.25);
    }
}

TEST(RAudioPluginInterfaceTest, FailedSaveLeavesTheStreamEmpty)
{
    class RFailingStore : public RTestPlugin
    {
    public:
        using RTestPlugin::RTestPlugin;
        int32_t Store(const RStorer& storer) override
        {
            // The normal store runs first, so the failure comes when the tree is already filled.
            // Even then nothing may reach the stream.
            RTestPlugin::Store(storer);
            throw RException("Disk full.", 0);
        }
    };
    const RPluginCreationContext context = NamedContext("Test");
    RRecordingInterface host;
    host.AttachPlugin(new RFailingStore(&context), "VST");
    RTest::RMessageCapture messages;
    RMemoryStream stream;
    EXPECT_FALSE(host.SaveSettingsChunk(stream));
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Error saving plugin settings for Test.\n\nDisk full."}));
}

TEST(RAudioPluginInterfaceTest, GlobalSettingsKeepTheBuiltInsAndWriteOnlyChanges)
{
    RTestPlugin plugin;
    RXmlElement defaults("Global");
    plugin.StoreGlobal(RStorer{1, &defaults});
    // A plug-in with default settings writes no attributes at all.
    EXPECT_EQ(defaults.GetAttributeCount(), 0);

    plugin.oversamplingChoice = 3;
    plugin.hqOversamplingOn = false;
    plugin.bypassOn = true;
    plugin.settings.smartBypass = false;
    plugin.settings.maxLFOBlockSizeOffline = 512;
    // The stored keys count controllers from 1, so index 4 appears as "MC5".
    plugin.mainControllers[4] = 7;
    RXmlElement changed("Global");
    plugin.StoreGlobal(RStorer{1, &changed});
    std::vector<std::string> keys;
    for (RAttributeNode* node = changed.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys.push_back(node->GetKey().GetName().ToUTF8String());
    EXPECT_EQ(keys, (std::vector<std::string>{"Bypass", "SmartBypass", "MaxLFOBlockSizeOffline", "Upsampling",
                                              "HQUpsampling", "MC5"}));

    RTestPlugin other;
    // Reads the changes into a new plug-in. Choice 3 was written as its factor and comes back as
    // the "4x" entry of the list.
    other.StoreGlobal(RStorer{0, &changed});
    EXPECT_EQ(other.oversampling.GetValueText().ToUTF8String(), "4x");
    EXPECT_FALSE(other.hqOversampling.GetState());
    EXPECT_TRUE(other.bypass.GetState());
    EXPECT_FALSE(other.settings.smartBypass);
    EXPECT_EQ(other.settings.maxLFOBlockSizeOffline, 512);
    EXPECT_EQ(other.mainControllers[4], 7);
    // The tree has no entry for this controller, so it keeps its default of 11.
    EXPECT_EQ(other.mainControllers[2], 11);

    // "Upsampling" holds a factor: one between the listed factors takes the next one up, one
    // outside 2..1024 gives 1x.
    for (auto [factor, text] : {std::pair{99, "128x"}, std::pair{12, "16x"}, std::pair{2000, "1x"}, std::pair{1, "1x"}})
    {
        RVariant wild;
        wild.SetInt32(factor);
        changed.SetAttribute(RAttributeKey("Upsampling"), wild);
        // The same plug-in is used for all four factors. When 2000 arrives it still stands at 16x,
        // so "1x" shows that a factor out of range resets the choice and is not just skipped.
        other.StoreGlobal(RStorer{0, &changed});
        EXPECT_EQ(other.oversampling.GetValueText().ToUTF8String(), text) << factor;
    }
}
