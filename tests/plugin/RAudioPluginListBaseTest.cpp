/*
 * Runs a list of audio modules as one plugin and checks the result against arithmetic the tests do
 * themselves. The fixture's three modules are gain-and-offset steps that do not commute, so the
 * output samples reveal which modules ran and in what order. Blocks go in through ProcessBlock,
 * ProcessBasicPlugin or a state built in caller-supplied memory, which must be measured, built,
 * used and destroyed in that sequence. The order is one integer index, shared by the "Order"
 * parameter, the permutation, the stored settings and the order editor. The remaining tests cover
 * locking, saving and loading, latency and the transport handed to modules.
 */
#include "plugin/RAudioPluginListBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "RModuleHostTestTools.h"
#include "gui/controls/ROrderEditor.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RMessageCapture.h"

using namespace RModuleHostTest;

namespace {

constexpr int32_t kSamples = 256;

// Two channels of main input, two of side-chain, two outputs, in the stride-2 bus layout.
struct RChainBlock {
    // The pointer arrays refer to this object's own vectors, so a copied block would still read
    // and write the original's samples. The tests build a new block in place instead.
    RChainBlock()
    {
        for (int32_t c = 0; c < 4; ++c) {
            channels[c].resize(kSamples);
            // Channels differ in both step and offset, so a swapped or mixed-up channel shows. For
            // channel 1, sample 30: 30 * 4 = 120, modulo 97 is 23, giving 0.023 - 0.04 = -0.017.
            for (int32_t i = 0; i < kSamples; ++i)
                channels[c][i] = 0.001f * static_cast<float>((i * (c + 3)) % 97) - 0.04f * c;
            inputs[c] = channels[c].data();
        }
        for (int32_t c = 0; c < 2; ++c) {
            // Inputs stay between -0.12 and 0.096, so an output sample nobody wrote still reads 99
            // and cannot pass for a chain result.
            out[c].assign(kSamples, 99.0f);
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> channels[4];
    std::vector<float> out[2];
    // Indices 0 and 1 are the main input, 2 and 3 the side-chain.
    float* inputs[4];
    float* outputs[2];
};

// One module's effect on a sample: x * gain + offset.
struct RStep {
    float gain;
    float offset;
};
// These must stay in step with what kDouble, kAddQuarter and kNegate do to a sample, since
// expected outputs are computed from them.
const RStep kDoubleStep{2.0f, 0.0f};
const RStep kAddQuarterStep{1.0f, 0.25f};
const RStep kNegateStep{-1.0f, 0.0f};

// The chain's expected output: each step in turn on the main input.
void ExpectChain(const RChainBlock& block, const std::vector<RStep>& steps)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kSamples; ++i) {
            // The input is read after the block has run, so the expectation holds only if
            // processing leaves the input buffers unchanged. With no steps, the expected output is
            // the main input itself.
            float x = block.channels[c][i];
            for (const RStep& step : steps)
                x = x * step.gain + step.offset;
            ASSERT_FLOAT_EQ(block.out[c][i], x) << "channel " << c << " sample " << i;
        }
}

// A list with Double, AddQuarter and Negate (list order), set up for stereo at 48 kHz.
struct RListFixture {
    // The permutation is reset to the number of modules added, and rate and block size are set
    // before Setup, which prepares the modules for them. A test that adds modules afterwards has
    // to repeat the Reset and the Setup.
    RListFixture()
    {
        list.InitializePlugin();
        for (const RModuleCatalogueEntry* entry : {&kDouble, &kAddQuarter, &kNegate})
            list.AddModule(entry);
        list.Order.Reset(3);
        list.hostSampleRate = 48000.0;
        list.maxBlockSize = kSamples;
        list.Setup();
    }
    // Goes through the parameter's value, as a user's change would, then decodes so that the
    // positions follow the new index.
    void SetOrder(int32_t index)
    {
        list.OrderParameter.GetValue().SetValue(index);
        list.Order.Decode();
    }
    RAudioPluginListBase list;
};

// A null name or fullName leaves that attribute out altogether, which is how the damaged entries
// are made. The new element is attached through its parent argument and is not deleted here.
RXmlElement* AddPluginElement(RXmlElement* plugins, const char* name, const char* fullName = nullptr)
{
    auto* element = new RXmlElement("Plugin", plugins);
    RVariant text;
    if (name) {
        text.SetString(name);
        element->SetAttribute(RAttributeKey("Name"), text);
    }
    if (fullName) {
        text.SetString(fullName);
        element->SetAttribute(RAttributeKey("FullName"), text);
    }
    return element;
}

// Names come in list order, which the processing order does not affect.
std::vector<std::string> FullNames(const RAudioPluginListBase& list)
{
    std::vector<std::string> names;
    for (const RSubPluginSlot* slot : list.SubPlugins)
        names.push_back(slot->FullName.ToUTF8String());
    return names;
}

}  // namespace

// The probe module records, while it is being created inside AddModule, whether the root's lock
// could be taken and how high the suppression count stood. Afterwards the count must be back at 0
// and the lock obtainable again.
TEST(RAudioPluginListBaseTest, AddModuleHoldsTheRootsLocksAndSuppressesHostExchange)
{
    RAudioPlugin root;
    RAudioPluginListBase list;
    list.SetHostingPlugin(&root);
    // Has to be set before AddModule, because the probe looks at this root during its creation.
    RLockProbe::root = &root;
    const RModuleCatalogueEntry probe("Probe", "", "", "", &RLockProbe::Create, "", 1, 1, false);
    ASSERT_NE(list.AddModule(&probe), nullptr);
    EXPECT_FALSE(RLockProbe::lockFree);
    EXPECT_EQ(RLockProbe::suppression, 1);
    EXPECT_EQ(root.hostExchangeSuppression.load(), 0);
    EXPECT_TRUE(root.GetProcessingLock().Lock(false));
    root.GetProcessingLock().Unlock();
    // The entry is declared after the list and so destroyed before it; clearing here removes the
    // module while its catalogue entry still exists.
    list.ClearModules();
}

// The expected rows fit this reading: index % 3 picks the first module from 0 1 2, then (index /
// 3) % 2 picks the second from the two left, in ascending order. Index 3 gives 0, then the second
// of {1, 2}, so 0 2 1; index 5 gives 2, then the second of {0, 1}, so 2 1 0.
TEST(RAudioPluginListBaseTest, PermutationIndexSelectsTheOrder)
{
    struct Case {
        int32_t index;
        std::vector<int32_t> order;
    };
    RPermutation permutation;
    // Three modules have 3! = 6 orders, 0 to 5. Index 6 is one past the end and must still decode
    // to a valid order, the identity.
    for (const Case& c :
         {Case{0, {0, 1, 2}}, {1, {1, 0, 2}}, {5, {2, 1, 0}}, {6, {0, 1, 2}}, {3, {0, 2, 1}}}) {
        SCOPED_TRACE(c.index);
        permutation.Reset(3);
        permutation.index = c.index;
        permutation.Decode();
        // Only the first three places are compared, as many as the count given to Reset.
        EXPECT_EQ(std::vector<int32_t>(permutation.order.begin(), permutation.order.begin() + 3), c.order);
    }
    // Removing a position renumbers the rest and encodes the index again: Z Y X without Y is
    // Z X, which is index 1 of two.
    permutation.Reset(3);
    permutation.index = 5;
    permutation.Decode();
    permutation.Remove(1);
    EXPECT_EQ(permutation.count, 2);
    EXPECT_EQ(permutation.index, 1);
    EXPECT_EQ(permutation.order[0], 1);
    EXPECT_EQ(permutation.order[1], 0);
}

TEST(RAudioPluginListBaseTest, SerialChainFollowsTheOrderThroughThePingPongBuffers)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    struct Case {
        int32_t index;
        std::vector<RStep> steps;
    };
    // Every distinct order gives its own result. An input of 0.01 becomes 0.02, 0.27, -0.27 at
    // index 0; 0.26, 0.52, -0.52 at index 1; and -0.01, 0.24, 0.48 at index 5.
    for (const Case& c : {Case{0, {kDoubleStep, kAddQuarterStep, kNegateStep}},
                          {1, {kAddQuarterStep, kDoubleStep, kNegateStep}},
                          {5, {kNegateStep, kAddQuarterStep, kDoubleStep}},
                          {6, {kDoubleStep, kAddQuarterStep, kNegateStep}}}) {
        SCOPED_TRACE(c.index);
        fixture.SetOrder(c.index);
        RChainBlock block;
        list.ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
        ExpectChain(block, c.steps);
    }
    // The modules are switched off one after another without a new Setup or a new order, so the
    // chain has to skip them at processing time.
    fixture.SetOrder(0);
    // Two modules (the result lands in the scratch and is copied out), one, none.
    list.SubPlugins[1]->Enabled.SetState(false);
    RChainBlock two;
    list.ProcessBasicPlugin(two.inputs, two.outputs, kSamples);
    ExpectChain(two, {kDoubleStep, kNegateStep});
    list.SubPlugins[0]->Enabled.SetState(false);
    RChainBlock one;
    list.ProcessBasicPlugin(one.inputs, one.outputs, kSamples);
    ExpectChain(one, {kNegateStep});
    list.SubPlugins[2]->Enabled.SetState(false);
    // With nothing left to run, the main input must still be copied to the outputs rather than
    // leaving them at 99. The emptied list below has to do the same.
    RChainBlock none;
    list.ProcessBasicPlugin(none.inputs, none.outputs, kSamples);
    ExpectChain(none, {});
    list.ClearModules();
    RChainBlock empty;
    list.ProcessBasicPlugin(empty.inputs, empty.outputs, kSamples);
    ExpectChain(empty, {});
}

// The order editor on the list's own permutation and "Order" value: a drag of the first bar onto
// the last reorders the chain that processes the next block.
TEST(RAudioPluginListBaseTest, AnOrderDraggedInTheEditorReordersTheChain)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Window"));
    window->Size = {200, 40};
    window->Set(RControl::NoResizabilityClamp, true);
    // The editor works directly on the parameter's value and, from the next line, on the list's
    // permutation, so both must outlive it.
    ROrderEditor* editor = new ROrderEditor(window, RString("Order"), &list.OrderParameter.GetValue());
    editor->SetPermutation(&list.Order);
    for (int32_t i = 0; i < 3; ++i)
        editor->AddElement(RContentRef(), RColor::FromRGB(255, 0, 0, 255));
    // Three bars share 99 pixels, 33 each, so x = 5 falls in the first and x = 90 in the last.
    // Sizes are set before LayoutTree so that the layout works with them.
    editor->Position = {0, 0};
    editor->Size = {99, 20};
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    // Only the event type and x vary; y = 5 stays inside the editor's height of 20 for the whole
    // drag.
    const auto send = [&](int32_t type, int32_t x) {
        RControlEvent event;
        event.type = type;
        event.x = x;
        event.y = 5;
        event.keys = kKeyLeftButton;
        return editor->HandleEvent(event);
    };
    send(kLeftPress, 5);
    send(kMouseMove, 90);
    send(kLeftRelease, 90);
    // Double, add a quarter, negate with the doubling moved last: 1 2 0, index 5 - 1 = 4.
    EXPECT_EQ(list.Order.index, 4);
    EXPECT_EQ(list.OrderParameter.GetValue().GetValue(), 4);
    RChainBlock block;
    list.ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
    ExpectChain(block, {kAddQuarterStep, kNegateStep, kDoubleStep});
    // Deleted while the root control and the list are both still alive, because the editor under
    // it holds pointers into the list.
    delete window;
}

// The doubling runs first and changes the main signal; the echo module then outputs the side-chain
// it received. Had the list passed processed audio along there, the samples would differ.
TEST(RAudioPluginListBaseTest, EveryModuleGetsTheListsSideChainUnchanged)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(&kDouble);
    list.AddModule(&kSideChainEcho);
    list.Order.Reset(2);
    list.hostSampleRate = 48000.0;
    list.maxBlockSize = kSamples;
    list.Setup();
    RChainBlock block;
    list.ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kSamples; ++i)
            ASSERT_EQ(block.out[c][i], block.channels[2 + c][i]);
}

// Follows one state through its life: measured, built, run, updated, made stale by a changed order
// and by a new generation, then rebuilt while a module is busy. A return of 0 means the block was
// processed from the state, 3 that the state no longer fits the list.
TEST(RAudioPluginListBaseTest, StatePathSizeLayoutAndStaleStates)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    fixture.SetOrder(1);
    // Sizes 0, 100 and 24 count as 40, 104 (sub-states stay 8-aligned) and 40.
    const int32_t size = list.CreateProcessState(nullptr);
    // 64 + 12 + 184 = 260 bytes. The buffer below is then 260 / 8 + 1 = 33 words, or 264 bytes,
    // and its uint64_t elements give the 8-byte alignment.
    EXPECT_EQ(size, 64 + 4 * 3 + 40 + 104 + 40);
    std::vector<uint64_t> memory(static_cast<size_t>(size) / 8 + 1);
    EXPECT_EQ(list.CreateProcessState(memory.data()), size);
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    EXPECT_EQ(state->owner, &list);
    EXPECT_EQ(state->count, 3);
    // The state remembers the order index it was built for, which is how a later change of order
    // is noticed.
    EXPECT_EQ(*static_cast<int32_t*>(state->HostField()), 1);
    for (int32_t i = 0; i < 3; ++i) {
        // Sub-states are kept in list order although the modules run as 1 0 2.
        EXPECT_EQ(state->SubState(i)->owner, list.SubPlugins[i]->Plugin.get());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state->SubState(i)) % 8, 0u);
        EXPECT_LE(reinterpret_cast<uint8_t*>(state->SubState(i)) + 24,
                  reinterpret_cast<uint8_t*>(memory.data()) + size);
    }

    RChainBlock block;
    EXPECT_EQ(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 0);
    ExpectChain(block, {kAddQuarterStep, kDoubleStep, kNegateStep});
    // Bypassed modules are left out entirely on this path.
    list.SubPlugins[1]->Plugin->bypassOn = true;
    RChainBlock bypassed;
    EXPECT_EQ(
        list.ProcessBasicPluginState(nullptr, state, bypassed.inputs, bypassed.outputs, kSamples, false), 0);
    ExpectChain(bypassed, {kDoubleStep, kNegateStep});

    EXPECT_TRUE(list.UpdateProcessState(nullptr, state));
    EXPECT_EQ(state->SubState(2)->active, 1);
    // The state was built for index 1, so index 2 makes it stale.
    fixture.SetOrder(2);
    EXPECT_EQ(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 3);
    // Going back to index 1 removes the order mismatch, so the next 3 can only come from the
    // raised generation.
    fixture.SetOrder(1);
    ++list.StateGeneration;
    EXPECT_EQ(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 3);
    EXPECT_FALSE(list.UpdateProcessState(nullptr, state));
    // The state lives in the vector's raw words, which will not destroy it, and the same memory is
    // about to be built in again.
    state->~RHostProcessState();

    // A module busy while the state is built leaves it stale.
    {
        // The holder's scope closes before the checks, so the 3 below comes from the incomplete
        // state and not from a lock that is still held.
        RTest::RLockHolder busy(list.SubPlugins[1]->Plugin->GetProcessingLock());
        list.CreateProcessState(memory.data());
    }
    // Building stops at the first module it cannot lock: module 0 was built, module 1 was busy,
    // and module 2 was not built although it was free.
    EXPECT_EQ(state->built, 1);
    EXPECT_EQ(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 3);
    state->~RHostProcessState();
}

// Every catalogue module's state inside a list, behind 0 to 7 modules without a state of their
// own (40 bytes each, so the module's state starts at every multiple of 8 modulo 64), in memory
// aligned exactly as the list asks and not more: the states are built where their alignment
// says, and a block runs through them. Delay, Granular and WaveFolder keep 32-aligned states.
TEST(RAudioPluginListBaseTest, ListStatesOfEveryCatalogueModuleHonourTheirAlignment)
{
    RAudioPluginListBase catalogue;
    for (const auto& entry : catalogue.Modules) {
        SCOPED_TRACE(entry->Name.ToUTF8String());
        // Modulo 64, the 40-byte fillers shift what follows them by 0, 40, 16, 56, 32, 8, 48 and
        // 24.
        for (int32_t fillers = 0; fillers < 8; ++fillers) {
            SCOPED_TRACE(fillers);
            RAudioPluginListBase list;
            list.settings.sleepOnSilence = false;
            list.InitializePlugin();
            for (int32_t i = 0; i < fillers; ++i)
                list.AddModule(list.FindModule("VolPan"));
            list.AddModule(list.FindModule(entry->Name));
            ASSERT_EQ(list.SubPlugins.GetCount(), fillers + 1);
            // The identity order, so the module under test runs last, behind all the fillers.
            list.Order.Reset(fillers + 1);
            list.hostSampleRate = 48000.0;
            list.maxBlockSize = kSamples;
            list.Setup();

            RAudioPlugin& module = *list.SubPlugins[fillers]->Plugin;
            const int32_t alignment = list.GetProcessStateAlignment();
            ASSERT_GE(alignment, module.GetProcessStateAlignment());
            // A power of two shares no bit with the number below it: 32 & 31 is 0, while 40 & 39
            // is 32. std::align_val_t accepts nothing else.
            ASSERT_EQ(alignment & (alignment - 1), 0);
            const int32_t size = list.CreateProcessState(nullptr);
            // Twice the alignment, then one alignment on: aligned as asked, and no more.
            const size_t room = static_cast<size_t>(size) + 2 * static_cast<size_t>(alignment);
            // With an alignment of 32 the block starts at a multiple of 64 and the state 32 bytes
            // further on, so it is 32-aligned but never 64-aligned. The second 32 bytes of the
            // extra room cover that shift.
            void* memory = ::operator new(room, std::align_val_t(2 * static_cast<size_t>(alignment)));
            void* at = static_cast<uint8_t*>(memory) + alignment;
            ASSERT_EQ(list.CreateProcessState(at), size);
            auto* state = static_cast<RHostProcessState*>(at);
            EXPECT_EQ(state->built, fillers + 1);
            RProcessState* own = state->SubState(fillers);
            // Checked against the module's own requirement, which may be lower than the list's.
            EXPECT_EQ(
                reinterpret_cast<uintptr_t>(own) % static_cast<uintptr_t>(module.GetProcessStateAlignment()),
                0u);
            // A module's state takes up at least 40 bytes even if it asks for fewer, and its end
            // must lie within the size the list reported.
            EXPECT_LE(reinterpret_cast<uint8_t*>(own) + std::max(40, module.CreateProcessState(nullptr)),
                      static_cast<uint8_t*>(at) + size);
            EXPECT_TRUE(list.UpdateProcessState(nullptr, state));
            RChainBlock block;
            list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false);
            for (int32_t c = 0; c < 2; ++c)
                for (float v : block.out[c])
                    ASSERT_TRUE(std::isfinite(v));
            // Raw memory needs the destructor called by hand, and the aligned delete must be given
            // the same alignment as the matching new.
            state->~RHostProcessState();
            ::operator delete(memory, std::align_val_t(2 * static_cast<size_t>(alignment)));
        }
    }
}

// Memory that is not aligned as the list asks leaves the state stale instead of placing a
// 32-aligned state at an 8-aligned address.
TEST(RAudioPluginListBaseTest, MisalignedMemoryLeavesTheStateStale)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("Delay"));
    list.Order.Reset(1);
    list.hostSampleRate = 48000.0;
    list.maxBlockSize = kSamples;
    list.Setup();
    ASSERT_EQ(list.GetProcessStateAlignment(), 32);
    const int32_t size = list.CreateProcessState(nullptr);
    // The 64 spare bytes leave room for the shift of 8 below.
    void* memory = ::operator new(static_cast<size_t>(size) + 64, std::align_val_t(64));
    // The layout places the state 32-aligned relative to the block's start, which itself lies 8
    // past a 32-byte boundary.
    auto* state = static_cast<RHostProcessState*>(static_cast<void*>(static_cast<uint8_t*>(memory) + 8));
    list.CreateProcessState(state);
    // No sub-state was placed, yet the header was constructed: its fields can be read and it still
    // has to be destroyed at the end.
    EXPECT_EQ(state->built, 0);
    // The state never takes on the list's current generation, so processing refuses it.
    EXPECT_NE(state->generation, list.StateGeneration.load());
    RChainBlock block;
    EXPECT_NE(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 0);
    state->~RHostProcessState();
    ::operator delete(memory, std::align_val_t(64));
}

TEST(RAudioPluginListBaseTest, ProcessingAllocatesNothingAfterWarmUp)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    // A fourth module makes an even-length chain, and the order and the set-up have to be redone
    // for it. Index 17 lies within the 4! = 24 orders.
    list.AddModule(&kDouble);
    list.Order.Reset(4);
    list.Setup();
    fixture.SetOrder(17);
    std::vector<uint64_t> memory(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
    list.CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    RChainBlock block;
    // Both paths run once before the counter exists, so buffers that are created on first use are
    // not counted.
    list.ProcessBlock(block.inputs, block.outputs, kSamples, nullptr);
    list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false);
    RTest::RAllocationCounter counter;
    list.ProcessBlock(block.inputs, block.outputs, kSamples, nullptr);
    list.ProcessBasicPlugin(block.inputs, block.outputs, kSamples);
    EXPECT_EQ(list.ProcessBasicPluginState(nullptr, state, block.inputs, block.outputs, kSamples, false), 0);
    EXPECT_EQ(counter.Allocations(), 0);
    state->~RHostProcessState();
}

// RStorer with 1 writes the list to the element, with 0 reads it back.
TEST(RAudioPluginListBaseTest, SettingsRoundTripModulesNamesSwitchesAndOrder)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    list.ClearModules();
    for (const char* name : {"Delay", "Chorus", "Flanger"})
        list.AddModule(list.FindModule(name));
    list.Order.Reset(3);
    fixture.SetOrder(5);
    list.SubPlugins[1]->Enabled.SetState(false);
    list.SubPlugins[2]->FullName = "My flanger";
    RXmlElement stored("ROrdersettings");
    list.Store(RStorer{1, &stored});
    EXPECT_EQ(stored.GetAttribute(RAttributeKey("Order")).GetInt32(), 5);
    RXmlElement* first = stored.GetSubItem("Plugins")->GetFirstChild();
    EXPECT_EQ(first->GetAttributeText(RAttributeKey("Name")).ToUTF8String(), "Delay");
    // A module that is switched on writes no "Enabled" attribute, and loading takes its absence as
    // on.
    EXPECT_FALSE(first->HasAttribute(RAttributeKey("Enabled")));

    RAudioPluginListBase loaded;
    loaded.InitializePlugin();
    loaded.Store(RStorer{0, &stored});
    // Only the third name was set by hand; the other two are the numbered names given when a
    // module is added, and they must survive loading as well.
    EXPECT_EQ(FullNames(loaded), (std::vector<std::string>{"Delay 1", "Chorus 1", "My flanger"}));
    EXPECT_TRUE(loaded.SubPlugins[0]->IsEnabled());
    EXPECT_FALSE(loaded.SubPlugins[1]->IsEnabled());
    EXPECT_EQ(loaded.Order.index, 5);
    // Index 5 of three modules is 2 1 0, so module 2 runs first. Loading decodes the order itself;
    // nothing here calls Decode.
    EXPECT_EQ(loaded.GetOrderAt(0), 2);
    EXPECT_EQ(loaded.SubPlugins[0]->TypeName.ToUTF8String(), "Delay");

    // Order 0 is not written, and absent it loads the identity.
    fixture.SetOrder(0);
    RXmlElement identity("ROrdersettings");
    list.Store(RStorer{1, &identity});
    EXPECT_FALSE(identity.HasAttribute(RAttributeKey("Order")));
    // Loaded over the list that still holds index 5, so a missing attribute has to reset the order
    // rather than leave it as it was.
    loaded.Store(RStorer{0, &identity});
    EXPECT_EQ(loaded.Order.index, 0);
    EXPECT_EQ(loaded.GetOrderAt(0), 0);

    loaded.CurrentIndex = -1;
    EXPECT_EQ(loaded.GetCurrentModule(), nullptr);
    // One past the last of the three modules, so out of range like -1.
    loaded.CurrentIndex = 3;
    EXPECT_EQ(loaded.GetCurrentModule(), nullptr);
    loaded.CurrentIndex = 2;
    EXPECT_EQ(loaded.GetCurrentModule(), loaded.SubPlugins[2]);
}

TEST(RAudioPluginListBaseTest, DamagedModuleListsLoadWhatTheyCanAndReportTheRest)
{
    // Must exist before the load, or the message about the unknown module would go uncaught.
    RTest::RMessageCapture messages;
    RXmlElement root("ROrdersettings");
    RXmlElement* plugins = new RXmlElement("Plugins", &root);
    AddPluginElement(plugins, "Delay", "Delay 1");
    AddPluginElement(plugins, "NoSuchModule");
    AddPluginElement(plugins, nullptr, "Nameless 1");  // damaged: no "Name"
    AddPluginElement(plugins, "Tonalwarp");            // an old name
    AddPluginElement(plugins, "delay", "Delay 1");     // a duplicate full name
    // Unknown and nameless entries take no place: Delay, DynamicEq and the second Delay leave room
    // for 9 of these 11. The order is stored as a 32-bit index, which holds 12! = 479001600 but
    // not 13! = 6227020800.
    for (int32_t i = 0; i < 11; ++i)
        AddPluginElement(plugins, "Chorus");  // 13 and 14 are past the 12 the order can hold
    RVariant order;
    order.SetInt32(1);
    root.SetAttribute(RAttributeKey("Order"), order);

    RAudioPluginListBase list;
    list.InitializePlugin();
    list.Store(RStorer{0, &root});
    ASSERT_EQ(list.SubPlugins.GetCount(), 12);
    const std::vector<std::string> names = FullNames(list);
    EXPECT_EQ(names[0], "Delay 1");
    EXPECT_EQ(names[1], "DynamicEq 1");
    // The lower-case "delay" still found its module, and its name, already taken, was replaced by
    // the next free number.
    EXPECT_EQ(names[2], "Delay 2");
    EXPECT_EQ(names[11], "Chorus 9");
    EXPECT_EQ(list.Order.count, 12);
    // The stored index is applied to the 12 modules that were loaded, not to the 16 entries in the
    // file.
    EXPECT_EQ(list.Order.index, 1);

    // An unknown module is announced as a message, while the missing attribute and the surplus
    // modules go into the load report.
    const std::vector<std::string> texts = messages.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Module not found: NoSuchModule"), texts.end());
    const std::string report = list.sharedState->loadReport.ToUTF8String();
    EXPECT_NE(report.find("Could not find required attribute (Name)."), std::string::npos) << report;
    EXPECT_NE(report.find("at most 12 modules; not loaded: Chorus, Chorus"), std::string::npos) << report;
}

// Each module hears the beat on which what it outputs leaves the list: the song position moved on
// by the latencies of the modules after it in the order the block runs (a module switched off
// counts none), the bar start with it. 120 BPM: a sample at 48 kHz is 1/24000 beat.
TEST(RAudioPluginListBaseTest, EachModuleHearsTheBeatOnWhichItsOutputLeavesTheList)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    // The cast holds because all three fixture modules are RAffineModule. The latencies become 10,
    // 20 and 40, so every sum tells which modules were counted.
    for (int32_t i = 0; i < 3; ++i)
        static_cast<RAffineModule*>(list.SubPlugins[i]->Plugin.get())->latency = 10 << i;
    struct Case {
        int32_t order;
        bool secondOn;
        int32_t after[3];  // per module in list order: Double (10), AddQuarter (20), Negate (40)
    };
    // At index 0 Double is followed by 20 + 40 = 60 samples and AddQuarter by 40. At index 5 the
    // chain is reversed: Negate is followed by 20 + 10 = 30, or by 10 with AddQuarter off.
    for (const Case& c :
         {Case{0, true, {60, 40, 0}}, Case{5, true, {0, 10, 30}}, Case{5, false, {0, 0, 10}}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << (c.secondOn ? "" : ", AddQuarter off"));
        fixture.SetOrder(c.order);
        list.SubPlugins[1]->Enabled.SetState(c.secondOn);
        list.GetLatency();  // as a set-up or the module's report of its latency reads it
        RHostTransport given;
        given.tempo = 120.0;
        // 35 samples before beat 8, where a new bar starts. Modules 40 or 60 samples ahead land in
        // that bar, those at 30 or fewer stay in the one that began at beat 4.
        given.songPosition = 8.0 - 35 / 24000.0;
        given.flags = RHostTransport::kPlaying;
        RChainBlock block;
        list.ProcessBlock(block.inputs, block.outputs, kSamples, &given);
        for (int32_t i = 0; i < 3; ++i) {
            // A module that is switched off is not run, so it has no transport from this block to
            // compare.
            if (i == 1 && !c.secondOn)
                continue;
            SCOPED_TRACE(i);
            const RHostTransport& heard = list.SubPlugins[i]->Plugin->transport;
            // One sample is about 4.2e-5 beat, so the tolerance lets rounding through but not an
            // error of a single sample.
            EXPECT_NEAR(heard.songPosition, given.songPosition + c.after[i] / 24000.0, 1e-12);
            EXPECT_DOUBLE_EQ(heard.barStart, c.after[i] >= 35 ? 8.0 : 4.0);
        }
    }
    list.ClearModules();
}

TEST(RAudioPluginListBaseTest, LatencyCountsEnabledModulesBypassedOnesIncluded)
{
    RListFixture fixture;
    RAudioPluginListBase& list = fixture.list;
    for (int32_t i = 0; i < 3; ++i)
        static_cast<RAffineModule*>(list.SubPlugins[i]->Plugin.get())->latency = 10 << i;
    // 10 + 20 + 40.
    EXPECT_EQ(list.GetLatency(), 70);
    list.SubPlugins[0]->Plugin->bypassOn = true;
    list.SubPlugins[1]->Enabled.SetState(false);
    // The bypassed Double keeps its 10 and only the switched-off AddQuarter drops out: 10 + 40.
    EXPECT_EQ(list.GetLatency(), 50);
    list.ClearModules();
    EXPECT_EQ(list.GetLatency(), 0);
}
