// The built-in modular plug-ins that the catalogue creates, the product's base, and what a
// modular plug-in tells the plug-ins around it: bank switches that re-send multi-parameters,
// the latency re-check that recompiles first, and the parent notification of a compile.

#include "plugin/RAudioPluginOmnimod.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "RModuleHostTestTools.h"
#include "RTestPlugin.h"
#include "gui/window/RControlContent.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RLockHolder.h"

using namespace RModuleHostTest;
using Processor = RAudioPluginModular::Processor;

namespace {

// Checks what the catalogue's factories and the constructors give modular plug-ins, how these act
// towards a hosting plug-in, and how one behaves as a list item. The catalogue test creates each
// row through its factory and initialises it before reading buses, inputs and counts. The hosting
// tests attach a modular plug-in to a parent that records notifications, give it one processor,
// then switch banks or rebuild the chain and look at the parent's gain, the notifications and the
// latency. The helper here returns input names in bus order, so one comparison covers both number
// and names.
std::vector<std::string> InputNamesOf(const RAudioPluginModular& modular)
{
    std::vector<std::string> names;
    for (int32_t bus = 0; bus < modular.GetInputBusCount(); ++bus)
        names.push_back(modular.GetInputBusName(bus).ToUTF8String());
    return names;
}

}  // namespace

TEST(RAudioPluginOmnimodTest, CatalogueCreatorsBuildTheirClassesBusesInputsAndBasicFlag)
{
    struct RCase
    {
        // Picks which of the two hosts is searched. Both know rows such as "Modular", but the
        // plain one yields an Omnimod plug-in and the creative one does not, so the row name alone
        // does not settle the class.
        bool creativeCatalogue;
        const char* row;
        bool omnimod;
        int32_t buses;
        std::vector<std::string> inputs;
        bool basic;
        const char* name;
    };
    const RCase kCases[] = {
        {false, "Modular", true, 6, {"Input", "Sidechain"}, true, "ROmnimod"},
        {false, "Modular16", true, 16, {"Input", "Sidechain"}, true, "ROmnimod"},
        {false, "Modular32", true, 32, {"Input", "Sidechain"}, true, "ROmnimod"},
        {false, "ModularEx", true, 6, {"Input", "Sidechain"}, false, "ROmnimod"},
        {true, "Modular", false, 6, {"Input", "Side-chain"}, true, "ROmnimod"},
        {true, "Modular16", false, 16, {"Input", "Side-chain"}, true, "ROmnimod"},
        {true, "Modular32", false, 32, {"Input", "Side-chain"}, true, "ROmnimod"},
    };
    RAudioPluginModular plainHost;
    RAudioPluginModular creativeHost(nullptr, true);
    const RPluginCreationContext context;
    for (const RCase& c : kCases)
    {
        SCOPED_TRACE(std::string(c.row) + (c.creativeCatalogue ? " (creative)" : ""));
        const RModuleCatalogueEntry* entry = (c.creativeCatalogue ? creativeHost : plainHost).FindModule(c.row);
        ASSERT_NE(entry, nullptr);
        // The factory hands over a raw pointer that the caller owns. The plug-in comes back not
        // yet initialised, so InitializePlugin has to run before the checks below.
        std::unique_ptr<RAudioPlugin> plugin(entry->Factory(context));
        auto* modular = dynamic_cast<RAudioPluginModular*>(plugin.get());
        ASSERT_NE(modular, nullptr);
        EXPECT_EQ(dynamic_cast<RAudioPluginOmnimod*>(plugin.get()) != nullptr, c.omnimod);
        modular->InitializePlugin();
        EXPECT_EQ(modular->BusCount, c.buses);
        EXPECT_EQ(modular->Grid.size(), static_cast<size_t>(c.buses));
        EXPECT_EQ(InputNamesOf(*modular), c.inputs);
        EXPECT_EQ(modular->basicModule, c.basic);
        EXPECT_EQ(modular->basicModule, c.basic);
        EXPECT_EQ(modular->GetName().ToUTF8String(), c.name);
        EXPECT_NE(modular->HostFlags & RAudioPluginWithFX::kMeters, 0);
        if (c.omnimod)
        {
            EXPECT_EQ(modular->multiParameterCount, 32);
            EXPECT_EQ(modular->modulatorCount, 4);
        }
        else
        {
            EXPECT_EQ(modular->GetDisplayName().ToUTF8String(), "ROmnimodCreative");
            // A creative catalogue creates creative modular plug-ins again.
            EXPECT_EQ(modular->FindModule("Modular")->Factory, &CreateCreativeModular);
        }
    }

    // The one-input creative construction and the "Order" list.
    std::unique_ptr<RAudioPluginModular> single(ConstructCreativeModular(&context, 6));
    // Read straight after construction, with no InitializePlugin: the input buses already stand
    // then.
    EXPECT_EQ(InputNamesOf(*single), (std::vector<std::string>{"Input"}));
    std::unique_ptr<RAudioPlugin> order(plainHost.FindModule("Order")->Factory(context));
    ASSERT_NE(dynamic_cast<RAudioPluginListBase*>(order.get()), nullptr);
    EXPECT_EQ(order->GetName().ToUTF8String(), "ROrder");
    EXPECT_EQ(order->GetInputBusCount(), 2);
    EXPECT_TRUE(order->basicModule);
}

TEST(RAudioPluginOmnimodTest, ProductBaseAndHostedCounts)
{
    RAudioPluginOmnimod product(nullptr);
    EXPECT_EQ(product.GetCaption().ToUTF8String(), "ROmnimod1");
    EXPECT_EQ(product.GetName().ToUTF8String(), "ROmnimod");
    EXPECT_EQ(product.BusCount, 6);
    // No InitializePlugin has run on this object, so these counts come from the constructor alone.
    EXPECT_EQ(product.multiParameterCount, 100);
    EXPECT_EQ(product.modulatorCount, 16);
    EXPECT_EQ(product.controllerCount, 128);
    EXPECT_NE(product.moduleOptions & RAudioPlugin::kResetsPhaseSlotsPerBlock, 0);
    // The product base's further options; the catalogue's modular plug-in has only the first.
    EXPECT_EQ(product.multiParameterFigure, 128);
    EXPECT_EQ(product.modulatorLimit, 2147483647);
    EXPECT_TRUE(product.modulatorsEditorMode2);
    EXPECT_TRUE(product.modulatorFeedbackChannels);
    EXPECT_TRUE(product.clearsPublicFlags);
    RAudioPluginOmnimod modular(nullptr, 6);
    EXPECT_TRUE(modular.modulatorsEditorMode2);
    EXPECT_FALSE(modular.modulatorFeedbackChannels);
    EXPECT_FALSE(modular.clearsPublicFlags);
    EXPECT_EQ(modular.multiParameterFigure, 0);

    // Hosted, an Omnimod plug-in takes the counts its tree gives modular containers.
    RAudioPluginModular host;
    host.InitializePlugin();
    // Set before CreateProcessor, which passes them on to the new plug-in. The values 1 and 7
    // differ from the 4 and 32 that the same row gives with an empty context, so a match shows
    // that they came from this tree.
    host.ownSharedState.modularExMods = 1;
    host.ownSharedState.modularExMPs = 7;
    Processor* processor = host.CreateProcessor(0, 0, host.FindModule("ModularEx"));
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->Plugin->modulatorCount, 1);
    EXPECT_EQ(processor->Plugin->multiParameterCount, 7);
    host.ClearProcessors();
}

namespace {

// A parent with a multi-parameter linked to its "Gain" and a count of parent notifications.
class RParentPlugin : public RPluginTest::RTestPlugin
{
public:
    // As a member, multi is already constructed when this body runs InitializePlugin. Its link to
    // the gain is not made here; the bank test adds it.
    RParentPlugin() { InitializePlugin(); }
    // Only records the source, in order of arrival, so that a test can compare who notified and
    // how often in one step.
    void NotifyParent(RAudioPlugin* source) override { notified.push_back(source); }
    RMultiParameter multi{this};
    std::vector<RAudioPlugin*> notified;
};

}  // namespace

TEST(RAudioPluginOmnimodTest, BankSwitchResendsTheNamedMultiParametersOfTheChosenLevel)
{
    RParentPlugin parent;
    RMultiParameterLink& link = *parent.multi.AddBankLink();
    parent.AddParameterName(&parent.gain1, RString());
    link.targetIndex = parent.FindHostParameterIndex(&parent.gain1);
    parent.multi.SetValueAndProcessing(0.75);

    RAudioPluginModular modular;
    modular.InitializePlugin();
    modular.SetHostingPlugin(&parent);
    Processor* processor = modular.CreateProcessor(0, 0, &kDouble);
    processor->BankCount = 2;
    processor->EnsureBanks(true);
    struct RCase
    {
        // One-based positions separated by commas: "1" names the parent's multi, while 0, 2 and -1
        // name nothing and leave the gain alone.
        const char* numbers;
        // Counts steps up the tree from the modular plug-in: 0 is itself, 1 its parent. The tree
        // is only two deep here, so 5 and INT_MAX both end at the parent, the root.
        int32_t level;
        bool controlsMPs;
        bool resent;
    };
    const RCase kCases[] = {
        {"1", INT_MAX, false, true},  // the root
        {"1", 1, false, true},
        {"3,,1", 5, false, true},     // unknown and empty items are ignored
        {"1", 0, false, false},       // the modular plug-in has no multi-parameters
        {"0,2,-1", INT_MAX, false, false},
        {"1", INT_MAX, true, false},  // a multi-parameter that drives others is left alone
        {"", INT_MAX, false, false},
    };
    int32_t bank = 0;
    for (const RCase& c : kCases)
    {
        SCOPED_TRACE(c.numbers);
        // Back to 0 before each case, so that 0.75 can only appear if this case's bank switch sent
        // the multi-parameter again.
        parent.gain1.SetNormalizedValue(0.0);
        parent.multi.ControlsMPs = c.controlsMPs;
        processor->BankUpdateMP = c.numbers;
        processor->BankUpdateLevel = c.level;
        // Runs 1, 0, 1, 0 and so on, so no case loads the bank that the case before it left
        // current.
        bank = 1 - bank;
        processor->CurrentBank = bank;
        processor->LoadCurrentBank();
        EXPECT_NEAR(parent.gain1.GetNormalizedValue(), c.resent ? 0.75 : 0.0, 1e-9);
    }
    modular.SetHostingPlugin(nullptr);
    modular.ClearProcessors();
}

TEST(RAudioPluginOmnimodTest, CompileNotifiesTheParentAndTheLatencyRecheckNeverWaits)
{
    RParentPlugin parent;
    RAudioPluginModular modular;
    modular.InitializePlugin();
    modular.hostSampleRate = 48000.0;
    modular.Setup();
    modular.SetHostingPlugin(&parent);
    Processor* processor = modular.CreateProcessor(0, 0, &kDouble);
    static_cast<RAffineModule*>(processor->Plugin.get())->latency = 300;
    modular.RebuildChain();
    // Exactly one entry over attaching, creating the processor and rebuilding, and its source is
    // the modular plug-in, not the module inside it.
    EXPECT_EQ(parent.notified, (std::vector<RAudioPlugin*>{&modular}));
    EXPECT_EQ(modular.ChainLatency, 300);
    modular.SetHostingPlugin(nullptr);

    // The re-check lets the chain compile first, once the module reported its change (as its
    // reset publishes it); with the processing lock busy it skips and asks again at the next
    // block instead of waiting.
    RAudioPlugin& module = *processor->Plugin;
    // Changing the field alone leaves the compiled chain at 300. PublishLatency then raises the
    // flag on the modular plug-in that tells the re-check to compile.
    static_cast<RAffineModule&>(module).latency = 100;
    module.PublishLatency();
    EXPECT_TRUE(modular.hostedLatencyChanged.load());
    {
        RTest::RLockHolder busy(modular.GetProcessingLock());
        // -1 means that no re-check is due. With the lock held, the call turns it into 0, the
        // request for the next block, and the chain keeps its old 300.
        modular.latencyRecheck = -1;
        modular.RunLatencyRecheck();
        EXPECT_EQ(modular.latencyRecheck, 0);
        EXPECT_EQ(modular.ChainLatency, 300);
    }
    // The holder's scope has ended, so the lock is free: this run compiles, the chain, reported
    // and compensated latencies all move to 100, and the request stays at -1.
    modular.latencyRecheck = -1;
    modular.RunLatencyRecheck();
    EXPECT_EQ(modular.ChainLatency, 100);
    EXPECT_EQ(modular.GetReportedLatency(), 100);
    EXPECT_EQ(modular.compensatedLatency, 100);
    EXPECT_EQ(modular.latencyRecheck, -1);
    // Nothing reported since: the re-check takes no lock, also while the audio thread holds it.
    {
        RTest::RLockHolder busy(modular.GetProcessingLock());
        // An unchanged generation shows that nothing was compiled. latencyRecheck staying at -1
        // shows that the lock was not even tried, since a failed try would have set it to 0 as
        // above.
        const int32_t generation = modular.StateGeneration.load();
        modular.RunLatencyRecheck();
        EXPECT_EQ(modular.StateGeneration.load(), generation);
        EXPECT_EQ(modular.latencyRecheck, -1);
    }
    modular.ClearProcessors();
}

TEST(RAudioPluginOmnimodTest, DefaultBodiesToggleBypassAndMarkTheCaption)
{
    RAudioPluginOmnimod product(nullptr);
    product.InitializePlugin();
    EXPECT_TRUE(product.GetExtraText().IsEmpty());
    // Caption and activation are reached through the list item base, as a list would use them.
    // Each activation flips bypassOn, and the caption's itemState follows it, from 0 to 2.
    RPluginListItem& item = product;
    EXPECT_EQ(item.GetItemCaption()->itemState, 0);
    EXPECT_TRUE(item.ActivateItem());
    EXPECT_TRUE(product.bypassOn);
    EXPECT_EQ(item.GetItemCaption()->itemState, 2);
    // Returns true when switching bypass off as well, so the result does not tell the new bypass
    // state.
    EXPECT_TRUE(item.ActivateItem());
    EXPECT_FALSE(product.bypassOn);
    // Without an editor the editor hooks do nothing.
    product.InvalidateEditor();
    product.RelayoutEditor();
    product.RefreshEditor();
}
