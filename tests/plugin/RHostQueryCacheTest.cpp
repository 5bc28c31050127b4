#include "plugin/RHostQueryCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "plugin/RAutomationSchedule.h"
#include "support/RLockHolder.h"

using namespace RPluginTest;

namespace {

// Every query of one entry, as a host would read it.
struct RAnswers {
    bool served = false;
    double value = -1.0;
    std::string name, text, textOfValue, unit;
    int32_t steps = -1;
    double defaultValue = -1.0;

    bool operator==(const RAnswers&) const = default;
};

RAnswers Ask(RHostQueryCache& queries, int32_t index)
{
    RAnswers a;
    RString name, text, textOfValue, unit;
    a.served = queries.Value(index, a.value);
    EXPECT_EQ(queries.Name(index, name), a.served);
    EXPECT_EQ(queries.ValueText(index, text), a.served);
    EXPECT_EQ(queries.ValueTextOf(index, a.value, textOfValue), a.served);
    EXPECT_EQ(queries.UnitLabel(index, unit), a.served);
    EXPECT_EQ(queries.Shape(index, a.steps, a.defaultValue), a.served);
    a.name = name.ToUTF8String();
    a.text = text.ToUTF8String();
    a.textOfValue = textOfValue.ToUTF8String();
    a.unit = unit.ToUTF8String();
    return a;
}

std::vector<RAnswers> AskAll(RAudioPlugin& plugin, int32_t count)
{
    std::vector<RAnswers> answers;
    for (int32_t i = 0; i < count; ++i)
        answers.push_back(Ask(plugin.GetHostQueries(), i));
    return answers;
}

}  // namespace

TEST(RHostQueryCacheTest, WhileAnotherThreadHoldsTheListEveryQueryAnswersWhatTheParameterLastHad)
{
    RHostedPlugin<> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    const int32_t count = plugin.GetAutomatableParameterCount();
    ASSERT_GT(count, 5);
    ASSERT_EQ(plugin.GetHostQueries().GetKeptCount(), count);
    // Values off their defaults, set through the host path with the list free.
    for (int32_t i = 0; i < count; ++i)
        plugin.SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, i, 0.1 + 0.8 * i / count);
    const std::vector<RAnswers> free = AskAll(plugin, count);
    for (const RAnswers& answers : free) {
        ASSERT_TRUE(answers.served);
        EXPECT_FALSE(answers.name.empty());
    }
    RTest::RLockHolder busy(plugin.GetHostListLock());
    EXPECT_EQ(AskAll(plugin, count), free);
    // Past the list nothing is served, as with the list free.
    for (const int32_t index : {-1, count, count + 100}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(Ask(plugin.GetHostQueries(), index).served);
    }
    // Only a value the parameter had has a text.
    RString text = RString::Literal("unset");
    EXPECT_FALSE(plugin.GetHostQueries().ValueTextOf(0, free[0].value + 0.25, text));
    EXPECT_EQ(text.ToUTF8String(), "unset");
}

TEST(RHostQueryCacheTest, AValueThatChangesWhileTheListIsHeldIsAnsweredAndOneThatWaitsIsNot)
{
    RHostedPlugin<> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    const int32_t gain = plugin.FindParameterByName(RString::Literal("Band 1 - Gain"));
    const int32_t attack = plugin.FindParameterByName(RString::Literal("Attack"));
    ASSERT_GE(gain, 0);
    ASSERT_GE(attack, 0);
    plugin.SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, attack, 0.3);
    double before = -1.0;
    ASSERT_TRUE(plugin.GetHostQueries().Value(attack, before));

    RTest::RLockHolder busy(plugin.GetHostListLock());
    // The plug-in moves a value itself (an edit, a block's change): the change is heard at once.
    plugin.gain1.SetNormalizedValue(0.75);
    plugin.gain1.Refresh(true, true, false);
    double value = -1.0;
    ASSERT_TRUE(plugin.GetHostQueries().Value(gain, value));
    EXPECT_EQ(value, plugin.gain1.GetNormalizedValue());
    EXPECT_EQ(value, 0.75);
    // A host write that meets the busy list waits for the next block: the plug-in does not hold
    // it yet, nor is it answered.
    plugin.SetParameterFromHost(RAutomationSchedule::kAtBlockEnd, attack, 0.9);
    ASSERT_TRUE(plugin.GetHostQueries().Value(attack, value));
    EXPECT_EQ(value, before);
    EXPECT_EQ(plugin.attack.GetNormalizedValue(), before);
}

// A query that meets the list held, with no text for the value, waits while a brief hold is
// announced and answers once the holder lets go; a hold that never ends (its holder waiting
// itself for a holder of the list) keeps it only up to a bound, then it refuses as without it.
TEST(RHostQueryCacheTest, AQueryWaitsForABriefHoldToEndButNotForEver)
{
    RHostedPlugin<> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    RHostQueryCache& queries = plugin.GetHostQueries();
    const int32_t gain = plugin.FindParameterByName(RString::Literal("Band 1 - Gain"));
    ASSERT_GE(gain, 0);
    const auto moveWhileHeld = [&](double value) {
        plugin.gain1.SetNormalizedValue(value);
        plugin.gain1.Refresh(true, true, false);
    };
    {
        RTest::RLockHolder busy(plugin.GetHostListLock());
        moveWhileHeld(0.75);
        const RHostQueryCache::RBriefHold never(queries);
        RString text = RString::Literal("unset");
        EXPECT_FALSE(queries.ValueTextOf(gain, 0.75, text));
        EXPECT_EQ(text.ToUTF8String(), "unset");
    }
    RString expected;
    ASSERT_TRUE(queries.ValueTextOf(gain, 0.6, expected));
    std::latch held(1);
    std::thread holder([&] {
        const RHostQueryCache::RBriefHold brief(queries);
        RLockGuard list(plugin.GetHostListLock());
        moveWhileHeld(0.6);
        held.count_down();
        // Long enough for the query to meet it (pacing only: a query after it finds the list free).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    held.wait();
    RString text;
    EXPECT_TRUE(queries.ValueTextOf(gain, 0.6, text));
    EXPECT_EQ(text.ToUTF8String(), expected.ToUTF8String());
    holder.join();
}

TEST(RHostQueryCacheTest, AListRebuiltWithAnotherLengthServesItsOwnEntries)
{
    RHostedPlugin<> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    const int32_t count = plugin.GetAutomatableParameterCount();
    auto rebuild = [&] {
        RTreeSetupLocks locks(plugin);
        plugin.ClearParameters();
        plugin.RefreshHostParameterList(true);
    };
    // One entry fewer: the last index is no longer served, even while the list is busy.
    plugin.attack.ParameterFlagsA &= ~RParameterFlags::kPublic;
    rebuild();
    ASSERT_EQ(plugin.GetAutomatableParameterCount(), count - 1);
    std::vector<RAnswers> expected = AskAll(plugin, count);
    EXPECT_FALSE(expected.back().served);
    {
        RTest::RLockHolder busy(plugin.GetHostListLock());
        EXPECT_EQ(AskAll(plugin, count), expected);
    }
    // More entries than the list ever had: every one answers while the list is busy.
    plugin.attack.ParameterFlagsA |= RParameterFlags::kPublic;
    plugin.panel.ParameterFlagsA |= RParameterFlags::kPublic;
    plugin.gain1.ParameterFlagsA |= RParameterFlags::kPublic;
    rebuild();
    const int32_t grown = plugin.GetAutomatableParameterCount();
    ASSERT_GE(grown, count);
    expected = AskAll(plugin, grown + 1);
    EXPECT_TRUE(expected[size_t(grown - 1)].served);
    EXPECT_FALSE(expected.back().served);
    RTest::RLockHolder busy(plugin.GetHostListLock());
    EXPECT_EQ(AskAll(plugin, grown + 1), expected);
}

TEST(RHostQueryCacheTest, TextsReadWhileTheListHolderRewritesThemAreWhole)
{
    // One thread holds the list and moves "Mode" through its choices, asking for its texts each
    // time (which keeps them), for as long as another reads them without the lock. Every text it
    // reads is one of the choices, whole, and the text of a value is that value's.
    RHostedPlugin<> hosted(true);
    RTestPlugin& plugin = *hosted.plugin;
    const int32_t mode = plugin.FindParameterByName(RString::Literal("Mode"));
    ASSERT_GE(mode, 0);
    RHostQueryCache& queries = plugin.GetHostQueries();
    std::latch held(2);
    std::atomic<bool> done{false};
    int64_t writes = 0;
    std::thread holder([&] {
        RLockGuard list(plugin.GetHostListLock());
        held.arrive_and_wait();
        for (; !done.load(); ++writes) {
            plugin.mode.SetNormalizedValue((writes % 3) / 2.0);
            RString text;
            queries.ValueText(mode, text);
            queries.ValueTextOf(mode, plugin.mode.GetNormalizedValue(), text);
        }
    });
    held.arrive_and_wait();
    std::vector<std::string> failures;
    for (int32_t read = 0; read < 200000 && failures.size() < 10; ++read) {
        RString text;
        EXPECT_TRUE(queries.ValueText(mode, text));
        const std::string shown = text.ToUTF8String();
        if (shown != kModes[0] && shown != kModes[1] && shown != kModes[2])
            failures.push_back("text \"" + shown + "\"");
        const int32_t choice = read % 3;
        if (queries.ValueTextOf(mode, choice / 2.0, text) && text.ToUTF8String() != kModes[choice])
            failures.push_back("text of choice " + std::to_string(choice) + " \"" + text.ToUTF8String() +
                               "\"");
    }
    done.store(true);
    holder.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_GT(writes, 0);
}
