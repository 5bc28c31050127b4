#pragma once

// A host's queries of the product's parameters (value, name, a value's text) on one thread while
// another holds the host list: a state load, two states in turn, and a set-up. Every answer is
// one the parameter held, as the same query answers with the list free on an instance that
// loaded that state; never 0 or an empty text for a parameter that holds neither. Each binding's
// product gives its own queries (QueryValue, QueryName, QueryText).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/RRandom48.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginBase.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/parameters/RParameter.h"
#include "support/RLockHolder.h"
#include "support/RWorkerWait.h"

namespace RProductTest {

// What a host reads of every served parameter with the list free.
struct RHostReading {
    std::vector<double> values;
    std::vector<std::string> names;
    std::vector<std::string> texts;  // of each value
};

template <typename Instance>
RHostReading ReadAll(Instance& instance)
{
    RHostReading reading;
    for (int32_t i = 0; i < instance.Plugin().GetAutomatableParameterCount(); ++i) {
        reading.values.push_back(instance.QueryValue(i));
        reading.names.push_back(instance.QueryName(i));
        reading.texts.push_back(instance.QueryText(i, reading.values.back()));
    }
    return reading;
}

// Hosts hold a value in single precision or as the double they read: the same float.
inline bool SameHeld(double a, double b)
{
    return static_cast<float>(a) == static_cast<float>(b);
}

// Reads every served parameter over and over on a thread of its own while `work` runs on this
// one (again, for as long as RTest::kWorkerWait, until a query has met the list busy: a loaded
// machine may leave the reader unscheduled through a whole run of the work), checking each answer
// against the readings the parameter may be in. Returns how many of its queries met the list busy.
template <typename Instance, typename Work>
int64_t QueryWhile(Instance& instance, const std::vector<const RHostReading*>& held, Work work)
{
    const int32_t count = static_cast<int32_t>(held.front()->values.size());
    std::atomic<bool> done{false};
    std::atomic<int64_t> busy{0};
    std::vector<std::string> failures;
    std::latch start(2);
    std::thread reader([&] {
        start.arrive_and_wait();
        RCriticalSection& list = instance.Plugin().GetHostListLock();
        for (int64_t round = 0; !done.load() || round == 0; ++round)
            for (int32_t i = 0; i < count && failures.size() < 10; ++i) {
                if (list.Lock(false))
                    list.Unlock();
                else
                    busy.fetch_add(1);
                const double value = instance.QueryValue(i);
                const std::string name = instance.QueryName(i);
                // The text of the value of one of the readings, in turn.
                const RHostReading& asked = *held[size_t(round) % held.size()];
                const std::string text = instance.QueryText(i, asked.values[size_t(i)]);
                // A binding that asks for the text of the value the parameter has gets one of
                // the readings' texts; one that names the value gets that value's text.
                bool heldValue = false,
                     heldText = Instance::kTextOfAnyValue && text == asked.texts[size_t(i)];
                for (const RHostReading* reading : held) {
                    heldValue = heldValue || SameHeld(value, reading->values[size_t(i)]);
                    heldText = heldText || (!Instance::kTextOfAnyValue && text == reading->texts[size_t(i)]);
                }
                if (!heldValue || name != held.front()->names[size_t(i)] || !heldText)
                    failures.push_back("parameter " + std::to_string(i) + " (" +
                                       held.front()->names[size_t(i)] + "): value " + std::to_string(value) +
                                       ", name \"" + name + "\", text \"" + text + "\"");
            }
    });
    start.arrive_and_wait();
    work();
    RTest::WaitUntil([&] { return busy.load() > 0; }, work);
    done.store(true);
    reader.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    return busy.load();
}

template <typename Instance>
void ExpectQueriesAnswerHeldValuesWhileTheListIsBusy()
{
    // Two states: every macro but RANDOM (0) set to a value of a seeded draw, twice.
    constexpr uint32_t kSeed = 0x190;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 draw(kSeed);
    std::vector<uint8_t> a, b;
    {
        Instance source;
        source.Start();
        const int32_t count = source.Plugin().GetAutomatableParameterCount();
        ASSERT_GT(count, 100);
        for (std::vector<uint8_t>* state : {&a, &b}) {
            for (int32_t i = 1; i < count; ++i)
                source.Set(i, std::uniform_real_distribution<double>(0.0, 1.0)(draw));
            for (int block = 0; block < 4; ++block)
                source.Play();
            *state = source.Save();
        }
    }
    RHostReading readingA, readingB;
    {
        Instance check;
        check.Start();
        ASSERT_TRUE(check.Load(a));
        readingA = ReadAll(check);
        ASSERT_TRUE(check.Load(b));
        readingB = ReadAll(check);
    }
    int32_t differing = 0;
    for (size_t i = 0; i < readingA.values.size(); ++i)
        differing += SameHeld(readingA.values[i], readingB.values[i]) ? 0 : 1;
    ASSERT_GT(differing, 50);

    // The instance has held both states before the queries begin: a binding that names a value
    // hears the text of a value the parameter had.
    Instance instance;
    instance.Start();
    ASSERT_TRUE(instance.Load(b));
    ASSERT_TRUE(instance.Load(a));
    {
        SCOPED_TRACE("while the two states load in turn");
        const int64_t busy = QueryWhile(instance, {&readingA, &readingB}, [&] {
            for (int i = 0; i < 16; ++i)
                EXPECT_TRUE(instance.Load(i % 2 == 0 ? b : a));
        });
        EXPECT_GT(busy, 0);
    }
    {
        SCOPED_TRACE("while set-ups run");
        const int64_t busy = QueryWhile(instance, {&readingA}, [&] {
            for (int i = 0; i < 16; ++i)
                instance.Plugin().Setup();
        });
        EXPECT_GT(busy, 0);
    }
}


// The text a host reads of the value each served parameter holds (VST 3 getParamStringByValue of
// getParamNormalized, VST 2 getParameterDisplay) while another thread holds the host list, after
// a press of RANDOM in the blocks moved the selectors, the element controls and the macros, and
// the host's writes flipped switches. The
// tree's locks taken (a load, a set-up): every text is the one the same query gives once they
// are free. The list alone held while the blocks go on and move the values (the host list's own
// holders): a parameter of a few steps (a selector's bank, a switch) answers its step's text; any
// other answers the text of the value it answers with, or, where the binding can say so (VST 3),
// refuses it; none answers an empty text that is not the parameter's. `instance` plays in real
// time, started; QueryHeldText(i) is the binding's text of the value it answers now (nullopt for
// a refusal).
template <typename Instance>
void ExpectTheTextOfEveryHeldValueWhileTheListIsBusy(Instance& instance)
{
    RAudioPlugin& product = instance.Plugin();
    const int32_t count = product.GetAutomatableParameterCount();
    ASSERT_GT(count, 100);
    std::vector<bool> stepped(size_t(count), false);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t steps = product.GetHostParameter(i)->parameter->GetStepCount();
        stepped[size_t(i)] = steps >= 2 && steps <= 32;
    }
    // Blocks until what the workers set up for a switch is taken in (they may be late: waited
    // for, not counted in blocks), then 8 more, in which the values sent again arrive.
    auto settle = [&] {
        auto& modules = dynamic_cast<RAudioPluginWithFX&>(product);
        EXPECT_TRUE(RTest::WaitUntil(
            [&] {
                return !modules.IsPreparing() && !modules.HasPreparedWork() &&
                       !product.GetAutomationSchedule().HasPosted();
            },
            [&] { instance.Play(); }))
            << "the switch's work was never taken in";
        for (int block = 0; block < 8; ++block)
            instance.Play();
    };
    // RANDOM pressed in one block and let go, then "Limiter" and the five elements' Enable (20,
    // 2, 5, 8, 11, 14) flipped by the host.
    auto press = [&](uint64_t seed) {
        RRandom48::SetSeed(seed);
        instance.Set(0, 1.0);
        instance.Play();
        instance.Set(0, 0.0);
        settle();
        for (const int32_t toggle : {20, 2, 5, 8, 11, 14})
            instance.Set(toggle, instance.QueryValue(toggle) < 0.5 ? 1.0 : 0.0);
        settle();
    };
    auto values = [&] {
        std::vector<double> all;
        for (int32_t i = 0; i < count; ++i)
            all.push_back(instance.QueryValue(i));
        return all;
    };
    // Each parameter's value and text with the list held, against the same with it free: the
    // values moved only in the blocks, which are over.
    auto check = [&](const std::vector<double>& before, const std::vector<double>& heldValues,
                     const std::vector<std::optional<std::string>>& heldTexts, bool exact) {
        int32_t moved = 0, movedSteps = 0;
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "parameter " << i << " (" << instance.QueryName(i) << ")");
            const double value = instance.QueryValue(i);
            const std::string text = instance.QueryText(i, value);
            EXPECT_TRUE(SameHeld(value, heldValues[size_t(i)])) << value << " after " << heldValues[size_t(i)];
            const bool movedNow = !SameHeld(value, before[size_t(i)]);
            moved += movedNow ? 1 : 0;
            movedSteps += movedNow && stepped[size_t(i)] ? 1 : 0;
            const std::optional<std::string>& held = heldTexts[size_t(i)];
            if (exact || stepped[size_t(i)]) {
                EXPECT_EQ(held, text) << "of " << value;
            } else if (held) {
                // A binding that cannot refuse answers the last text it knows.
                if (Instance::kTextOfAnyValue) {
                    EXPECT_EQ(*held, text) << "of " << value;
                } else {
                    EXPECT_EQ(held->empty(), text.empty()) << "\"" << *held << "\" for \"" << text << "\"";
                }
            }
        }
        // The press moved what was read while the list was busy.
        EXPECT_GT(moved, 20);
        EXPECT_GT(movedSteps, 5) << "of " << moved << " moved";
    };
    for (int block = 0; block < 8; ++block)
        instance.Play();
    {
        SCOPED_TRACE("the tree's locks taken after the press");
        const std::vector<double> before = values();
        press(0x5eed177u);
        std::vector<double> heldValues;
        std::vector<std::optional<std::string>> heldTexts;
        {
            std::latch held(1), release(1);
            std::thread holder([&] {
                const RTreeSetupLocks locks(product);
                held.count_down();
                release.wait();
            });
            held.wait();
            for (int32_t i = 0; i < count; ++i) {
                heldValues.push_back(instance.QueryValue(i));
                heldTexts.push_back(instance.QueryHeldText(i));
            }
            release.count_down();
            holder.join();
        }
        check(before, heldValues, heldTexts, true);
    }
    {
        SCOPED_TRACE("the list held while the press plays");
        const std::vector<double> before = values();
        std::vector<double> heldValues;
        std::vector<std::optional<std::string>> heldTexts;
        {
            const RTest::RLockHolder list(product.GetHostListLock());
            press(0x5eed17bu);
            for (int32_t i = 0; i < count; ++i) {
                heldValues.push_back(instance.QueryValue(i));
                heldTexts.push_back(instance.QueryHeldText(i));
            }
        }
        check(before, heldValues, heldTexts, false);
    }
}

}  // namespace RProductTest
