/*
 * Checks what a parameter does around its value: registering with a plugin, naming its store keys,
 * saving and loading, announcing changes, asking for a host update, holding modulation state and
 * attachments, and passing its flags to a control. A change of position queues one pending event,
 * which is delivered when the global sender runs its queue, while a refresh either applies the
 * value or asks the host entry to do so. The flag bytes steer much of this, so several tests set
 * or clear single bits before acting. The threaded tests turn the same calls loose from several
 * threads at once.
 */
#include "plugin/parameters/RParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "RParameterTestTools.h"
#include "core/RLock.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RModulationState.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

using namespace RParameterTest;

namespace {

// A real parameter over -24..24 with default 0.
void SetupGain(RRealParameterPlain& p, RAudioPlugin* plugin, const char* name, const char* storeName)
{
    // Position p stands for -24 + 48p, so 0.5 is 0 and 0.75 is 12, as the tests below expect.
    p.GetValue().SetRange(-24.0, 24.0);
    p.GetValue().SetDefault(0.0);
    p.Setup(plugin, RString(name), RString(storeName), RString());
}

}  // namespace

TEST(RParameterTest, ConstructionFlagsAndRegistration)
{
    RAudioPlugin plugin;
    RRealParameterPlain p;
    // The raw bytes are pinned because later behaviour hangs on single bits; a changed default
    // shows up here first.
    EXPECT_EQ(p.ParameterFlagsA, 0xd8);
    EXPECT_EQ(p.ParameterFlagsB, 0x85);
    EXPECT_EQ(p.ParameterFlagsC, 0x4f);
    EXPECT_EQ(p.ParameterFlagsE, 0x5e);
    EXPECT_EQ(p.colorHint, 0x80808000u);
    // Asking with FindAttachments creates nothing; the table appears with the first call of
    // Attachments(), each entry at index -1.
    EXPECT_EQ(p.FindAttachments(), nullptr);
    for (int32_t i = 0; i < RParameter::kAttachmentCount; ++i)
        EXPECT_EQ(p.Attachments()[i].index, -1);
    EXPECT_EQ(p.GetOwner(), nullptr);

    SetupGain(p, &plugin, "Mix", "");
    EXPECT_EQ(Utf8(p.GetName()), "Mix");
    EXPECT_EQ(Utf8(p.GetStoreName()), "Mix");  // an empty store name takes the name
    EXPECT_EQ(p.GetOwner(), &plugin);
    // Setup with a plugin is enough to enter the parameter in the plugin's list.
    ASSERT_EQ(plugin.GetParameterCount(), 1);
    EXPECT_EQ(plugin.GetParameter(0), &p);

    // An empty name keeps both names.
    p.Register(nullptr, RString(), RString("Other"), RString("help"));
    EXPECT_EQ(Utf8(p.GetName()), "Mix");
    EXPECT_EQ(Utf8(p.GetStoreName()), "Mix");
    // The help text is taken even though the empty name made the call ignore the store name.
    EXPECT_EQ(Utf8(p.GetHelpText()), "help");
}

TEST(RParameterTest, TildeStoreNameKeepsTheParameterOutOfEveryState)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Gain", "Gain");
    // The tilde takes the new name but keeps the old store name and switches storing off.
    p.Register(nullptr, RString("Volume"), RString("~"), RString());
    EXPECT_EQ(Utf8(p.GetName()), "Volume");
    EXPECT_EQ(Utf8(p.GetStoreName()), "Gain");  // unchanged
    p.GetValue().SetValue(12.0);

    RXmlElement tree(RTextRef("settings"));
    // Even a forced store writes no value, although 12 differs from the default 0.
    p.Store(StoreInto(tree), true);
    EXPECT_EQ(tree.GetAttributeCount(), 1);  // only the "#" marker

    RXmlElement stored(RTextRef("settings"));
    RVariant value;
    value.SetDouble(-3.0);
    stored.SetAttribute(RAttributeKey("#Gain"), value);
    RStorer storer = LoadFrom(stored);
    p.Store(storer, false);
    // The tree holds -3 under the right key, yet loading neither takes it nor resets the value to
    // the default.
    EXPECT_EQ(p.GetParameterValue(), 12.0);
}

TEST(RParameterTest, KeysOfCurrentAndOlderTrees)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Mix", "");
    p.GetValue().SetValue(6.0);

    RXmlElement tree(RTextRef("settings"));
    p.Store(StoreInto(tree), false);
    // The key is the "#" prefix followed by the store name, which was taken from the name "Mix".
    EXPECT_EQ(AttributeText(tree, "#Mix"), "6");

    RXmlElement older(RTextRef("settings"));
    RVariant value;
    value.SetDouble(-6.5);
    older.SetAttribute(RAttributeKey("parameterMix"), value);
    older.SetAttribute(RAttributeKey("#Mix"), value);  // ignored: the tree has no marker
    older.RemoveAttribute(RAttributeKey("#Mix"));
    RStorer storer = LoadFrom(older);
    // The marker bit in the storer's mode decides which prefix a load looks for; without it the
    // older "parameter" prefix is used.
    EXPECT_EQ(storer.mode & kStorerParameterMarker, 0);
    p.Store(storer, false);
    EXPECT_EQ(p.GetParameterValue(), -6.5);

    RString key;
    // The second argument picks the prefix: false gives "parameter", true gives "#".
    p.GetStoreKey(key, false, false);
    EXPECT_EQ(Utf8(key), "parameterMix");
}

TEST(RParameterTest, PresetMarkSkipsParametersThatPresetsLeaveAlone)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Gain", "Gain");
    p.GetValue().SetValue(3.0);

    RXmlElement root(RTextRef("preset"));
    RXmlElement* child = new RXmlElement(RTextRef("params"), &root);
    // The mark sits on the root while the parameter is stored in the child, so the parameter has
    // to look for it further up the tree.
    root.SetFlags(RXmlElement::kFlagPartialStore);

    p.ParameterFlagsC &= ~RParameterFlags::kStoredInPresets;
    p.Store(StoreInto(*child), false);
    // Left out because of the mark, not because of the value: 3 differs from the default and would
    // otherwise be written.
    EXPECT_FALSE(child->HasAttribute(RAttributeKey("#Gain")));

    p.ParameterFlagsC |= RParameterFlags::kStoredInPresets;
    p.Store(StoreInto(*child), false);
    EXPECT_EQ(AttributeText(*child, "#Gain"), "3");

    // Without the mark the parameter is stored whatever bit 0 says.
    root.SetFlags(0);
    // Removes the attribute written above, so that the last check cannot pass on a leftover.
    child->Clear();
    p.ParameterFlagsC &= ~RParameterFlags::kStoredInPresets;
    p.Store(StoreInto(*child), false);
    EXPECT_EQ(AttributeText(*child, "#Gain"), "3");
}

TEST(RParameterTest, GroupKeysTrimTheGroupNumbers)
{
    // One store name with three switches: trim turns the shortening on, and the two others exempt
    // the last and the second-to-last character from it.
    struct Case
    {
        const char* storeName;
        bool trim;
        bool keepLast;
        bool keepSecondToLast;
        const char* expected;
    };
    // Trimming works on the last two characters. In "Band 3 Gain 2" these are the space and the 2,
    // so keeping only the last gives "Gain2". In "Gain12" both are digits and both go. The 3 in
    // the middle is never touched.
    const Case cases[] = {
        {"Band 3 Gain 2", true, false, false, "#Band 3 Gain"},
        {"Band 3 Gain 2", true, true, false, "#Band 3 Gain2"},
        {"Band 3 Gain 2", true, true, true, "#Band 3 Gain 2"},
        {"Band 3 Gain 2", false, true, false, "#Band 3 Gain 2"},
        {"Gain12", true, false, false, "#Gain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        RRealParameterPlain p;
        SetupGain(p, nullptr, "x", c.storeName);
        // Each bit is set or cleared outright, so the constructor's defaults cannot decide a case.
        p.ParameterFlagsE = c.trim ? (p.ParameterFlagsE | RParameterFlags::kTrimGroupKeys)
                                   : (p.ParameterFlagsE & ~RParameterFlags::kTrimGroupKeys);
        p.ParameterFlagsC = c.keepLast ? (p.ParameterFlagsC | RParameterFlags::kGroupKeyKeepsLast)
                                       : (p.ParameterFlagsC & ~RParameterFlags::kGroupKeyKeepsLast);
        p.ParameterFlagsD = c.keepSecondToLast ? 1 : 0;
        RString key;
        // The third argument asks for the group key; with false the full store name comes back
        // whatever the bits say.
        p.GetStoreKey(key, true, true);
        EXPECT_EQ(Utf8(key), c.expected);
        p.GetStoreKey(key, true, false);
        EXPECT_EQ(Utf8(key), std::string("#") + c.storeName);
    }
}

TEST(RParameterTest, BurstOfChangesGivesOnePendingDelivery)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Gain", "Gain");
    REventCounter counter;
    p.PendingChangeEvent.Connect(&counter, &REventCounter::OnEvent);

    for (int i = 0; i < 10; ++i)
        p.SetNormalizedValue(0.05 * i);
    // The first change posts the event; the later ones find it still queued and add nothing.
    EXPECT_EQ(p.PendingChangeEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.last, &p);

    // Once delivered, the next change posts again.
    p.SetNormalizedValue(0.9);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 2);

    // Without subscribers nothing is queued.
    p.PendingChangeEvent.Disconnect(&counter);
    p.SetNormalizedValue(0.1);
    // 0.9 to 0.1 is a real change, so the empty queue comes from the missing subscriber alone.
    EXPECT_EQ(p.PendingChangeEvent.GetQueuedCount(), 0);
}

TEST(RParameterTest, ChangesFromSeveralThreadsLeaveOnePendingOccurrence)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Gain", "Gain");
    REventCounter counter;
    p.PendingChangeEvent.Connect(&counter, &REventCounter::OnEvent);

    const bool wasActive = globalLockActive.load();
    // Needed while several threads change the parameter; the former state returns only after all
    // of them have been joined.
    SetGlobalLockActive(true);
    constexpr int kThreads = 4;
    // Holds the threads back until all four are ready, so that their changes overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&p, &start, t] {
            start.arrive_and_wait();
            // The offset t gives the threads different positions in the same round, so nearly
            // every call is a real change.
            for (int i = 0; i < 2000; ++i)
                p.SetNormalizedValue(((i + t) % 100) * 0.01);
        });
    for (std::thread& thread : threads)
        thread.join();
    SetGlobalLockActive(wasActive);

    // 8000 calls must leave exactly one occurrence: none would mean a lost change, two a failed
    // check for one already queued.
    EXPECT_EQ(p.PendingChangeEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 1);
}

// Hosts set parameters of every kind from their own threads while the audio thread reads the
// values, applies them and consumes the changed flags. Every value read stays in its range; the
// ThreadSanitizer build fails this test on any race over the shared values and flags.
TEST(RParameterTest, HostThreadsWriteWhileTheAudioThreadReads)
{
    static const char* const kModes[] = {"A", "B", "C", "D"};
    RRealParameterPlain real;
    SetupGain(real, nullptr, "Gain", "Gain");
    RIntParameter integer;
    integer.GetValue().SetRange(0, 10);
    integer.Setup(nullptr, RString("Voices"), RString(), RString(), 5);
    REnumParameter choice;
    choice.GetValue().SetChoices(kModes, 4);
    choice.Setup(nullptr, RString("Mode"), RString(), RString(), 0);
    RSwitchParameter toggle;
    toggle.Setup(nullptr, RString("Bypass"), RString(), RString(), false, 0, false);
    // Through the base class the writers can treat the four kinds alike.
    RParameter* const parameters[] = {&real, &integer, &choice, &toggle};

    constexpr int kWriters = 3;
    // One more than the writers, for the reader thread that starts with them.
    std::latch start(kWriters + 1);
    // Tells the reader when to stop; each writer takes itself off at its end.
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> outOfRange{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // 7 and 101 share no factor, so 1000 rounds take each writer through all positions
            // from 0 to 1, both ends included.
            for (int i = 0; i < 1000; ++i)
                for (RParameter* p : parameters)
                    p->SetNormalizedValue(((i * 7 + t * 13) % 101) * 0.01);
            writersLeft.fetch_sub(1);
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // The test comes at the end, so the values are read at least once even if the writers
        // finish first.
        do
        {
            if (real.GetValue().IsChanged())
            {
                // Cleared before applying: a write that lands in between sets the flag again and
                // is picked up in the next round. The other order could lose it.
                real.GetValue().SetChanged(false);
                real.ApplyImmediately();
            }
            if (real.IsAppliedChanged())
                real.ClearAppliedChanged();
            const double applied = real.GetAppliedValue();
            const int32_t voices = integer.GetValue().GetValue();
            const int32_t mode = choice.GetIndex();
            if (toggle.IsChanged())
                toggle.ClearChanged();
            // The limits follow from the setup above: -24 to 24, 0 to 10, and four choices with
            // indexes 0 to 3.
            if (applied < -24.0 || applied > 24.0 || voices < 0 || voices > 10 || mode < 0 || mode > 3)
                outOfRange.fetch_add(1);
        } while (writersLeft.load() > 0);
    });
    for (std::thread& thread : threads)
        thread.join();
    // The reader only counts bad values; they are judged once, after the threads have ended.
    EXPECT_EQ(outOfRange.load(), 0);
}

TEST(RParameterTest, RefreshAsksTheHostEntryForContinuousListedParameters)
{
    RRealParameterPlain real;
    SetupGain(real, nullptr, "Gain", "Gain");
    // 99 lies outside the range, so it shows whether the applied variable was written at all.
    double bound = 99.0;
    real.BindApplied(&bound);
    real.ParameterFlagsA |= RParameterFlags::kInHostList;
    REventCounter applyRequests, refreshes;
    real.ApplyRequestEvent.Connect(&applyRequests, &REventCounter::OnEvent);
    real.RefreshEvent.Connect(&refreshes, &REventCounter::OnEvent);

    // Not forced and in the host list: the parameter only sends the request and leaves its applied
    // variable alone.
    real.Refresh(false, false, false);
    EXPECT_EQ(applyRequests.count, 1);
    EXPECT_EQ(refreshes.count, 0);
    EXPECT_EQ(bound, 99.0);

    real.Refresh(true, true, false);  // forced: applies, then fires the refresh event
    EXPECT_EQ(applyRequests.count, 1);
    EXPECT_EQ(refreshes.count, 1);
    // The value was never set, so applying it writes the default 0.
    EXPECT_EQ(bound, 0.0);

    // A discrete parameter applies its value itself.
    RSwitchParameter discrete;
    discrete.Setup(nullptr, RString("On"), RString(), RString(), false, 0, false);
    discrete.ParameterFlagsA |= RParameterFlags::kInHostList;
    REventCounter switchRequests, valueChanges;
    discrete.ApplyRequestEvent.Connect(&switchRequests, &REventCounter::OnEvent);
    discrete.ValueChangedEvent.Connect(&valueChanges, &REventCounter::OnEvent);
    // The same call and the same list bit as for the real parameter, yet the switch sends no
    // request and fires its own change event.
    discrete.Refresh(false, false, false);
    EXPECT_EQ(switchRequests.count, 0);
    EXPECT_EQ(valueChanges.count, 1);
}

TEST(RParameterTest, ValueChangeResetsTheOwnerWhenAsked)
{
    RAudioPlugin plugin;
    RRealParameterPlain p;
    SetupGain(p, &plugin, "Gain", "Gain");
    p.ParameterFlagsA &= ~RParameterFlags::kResetsOwner;  // set at construction
    // With the bit cleared, applying a value leaves the plugin's reset flag alone.
    p.ApplyNormalizedValue(0.5);
    EXPECT_FALSE(plugin.IsResetPending());
    p.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    p.ApplyNormalizedValue(0.75);
    EXPECT_TRUE(plugin.ConsumeResetPending());
    EXPECT_DOUBLE_EQ(p.GetAppliedValue(), 12.0);
}

TEST(RParameterTest, ModulationStateIsCreatedOnceAndStoredBesideTheValue)
{
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Gain", "Gain");
    p.CreateModulationState(nullptr);
    RModulationState* first = p.GetModulationState();
    ASSERT_NE(first, nullptr);
    // A second call must keep the first state, since replacing it would lose its settings and
    // leave earlier pointers dangling.
    p.CreateModulationState(nullptr);
    EXPECT_EQ(p.GetModulationState(), first);
    EXPECT_TRUE(p.ParameterFlagsC & RParameterFlags::kHasModulationState);

    // An empty state leaves no element behind.
    RXmlElement tree(RTextRef("settings"));
    p.Store(StoreInto(tree), false);
    EXPECT_EQ(tree.GetSubItemCount(), 0);

    // A depth other than the default makes the state worth storing. Its element is named "MOD"
    // plus the parameter's own key.
    first->GetDepthParameter().GetValue().SetValue(0.5);
    p.Store(StoreInto(tree), false);
    ASSERT_TRUE(tree.HasSubItem(RTextRef("MOD#Gain")));

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        RRealParameterPlain q;
        SetupGain(q, nullptr, "Gain", "Gain");
        // The receiving parameter gets its state before loading, so there is an object to read the
        // depth into.
        q.CreateModulationState(nullptr);
        RStorer storer = LoadFrom(*loaded);
        q.Store(storer, false);
        EXPECT_EQ(q.GetModulationState()->GetDepthParameter().GetParameterValue(), 0.5);
        EXPECT_EQ(loaded->GetSubItemCount(), 1);  // loading adds nothing to the tree
    }
}

TEST(RParameterTest, HostNamesUseTheShortNameAfterThePrefix)
{
    RAudioPlugin plugin;
    RRealParameterPlain p;
    SetupGain(p, nullptr, "Frequency", "Freq");
    p.SetShortName(RString("Freq"));
    RHostParameter* entry = plugin.AddParameterName(&p, RString("Band 1"));
    // Prefix, " - " and the short name; the full name "Frequency" is not used once a short name is
    // set.
    EXPECT_STREQ(entry->name, "Band 1 - Freq");
    EXPECT_EQ(entry->hostIndex, -1);
    EXPECT_EQ(p.GetOwner(), &plugin);  // an ownerless parameter is adopted

    RRealParameterPlain plain;
    SetupGain(plain, nullptr, "Mix", "Mix");
    // Without a prefix there is no dash either, and without a short name the full name is used.
    EXPECT_STREQ(plugin.AddParameterName(&plain, RString())->name, "Mix");
    EXPECT_EQ(plugin.GetHostParameterCount(), 2);
}

TEST(RParameterTest, ControlStateFollowsTheFlags)
{
    RRealParameterPlain p;
    RControl control;
    // With no control bound there is nothing to update, and the result is 0.
    EXPECT_EQ(p.UpdateControlState(), 0);
    p.BindControl(&control);
    // The enabled and the visible bit live in different flag bytes, so both are cleared to cover
    // both paths.
    p.ParameterFlagsB &= ~RParameterFlags::kEnabled;
    p.ParameterFlagsE &= ~RParameterFlags::kVisible;
    // Carries the flags over to the control, which was bound before they changed.
    p.SetupControl();
    EXPECT_FALSE(control.IsEnabled());
    EXPECT_FALSE(control.IsVisible());
    // The control is declared after the parameter and so is destroyed first; detaching ends the
    // binding before that happens.
    p.DetachControl();
    EXPECT_EQ(p.GetControl(), nullptr);
}

TEST(RParameterTest, OwnedAttachmentsAreDeletedWithTheParameter)
{
    // Counts its own destruction through an outside counter, which can still be read once the
    // object is gone.
    struct Tracked : RParameterAttachment
    {
        explicit Tracked(int* deaths) : deaths(deaths) {}
        ~Tracked() override { ++*deaths; }
        int* deaths;
    };
    int deaths = 0;
    // Lives on the stack beyond the parameter's scope, so the parameter must not delete it.
    Tracked borrowed(&deaths);
    {
        RRealParameterPlain p;
        // The owned flag in the second field hands the heap object over to the parameter; the next
        // entry has a different value there and is only referred to.
        p.Attachments()[0] = {0, RAttachmentRecord::kOwned, new Tracked(&deaths)};
        p.Attachments()[1] = {1, 1, &borrowed};
    }
    // The borrowed object is still alive here, so the single death is that of the owned one.
    EXPECT_EQ(deaths, 1);
}
