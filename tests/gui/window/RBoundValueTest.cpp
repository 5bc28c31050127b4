/*
 * Checks that a bound value keeps an edit apart from the caller's variable until Commit, and that
 * a pair rereads its two variables when Capture is called. A logging subclass records the virtual
 * calls and a listener counts the change events.
 */
#include "gui/window/RBoundValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs the order of the operations Apply and Commit run.
struct LoggedValue : RBoundValue<double> {
    using RBoundValue::RBoundValue;
    void SetValue(const double& v) override
    {
        log.push_back("set");
        RBoundValue::SetValue(v);
    }
    void Notify() override
    {
        log.push_back("notify");
        RBoundValue::Notify();
    }
    std::vector<std::string> log;
};

struct Listener : REventReceiver {
    void On(const REventPayload&) { ++calls; }
    int calls = 0;
};

TEST(BoundValueTest, CommitWritesOnlyAChangeAndAlwaysNotifies)
{
    double variable = 0.25;
    LoggedValue bound(&variable);
    Listener listener;
    bound.ChangeEvent.Connect(&listener, &Listener::On);
    EXPECT_TRUE(bound.IsUnchanged());

    bound.Apply(0.75);
    EXPECT_EQ(bound.log, (std::vector<std::string>{"set", "notify"}));
    EXPECT_EQ(variable, 0.25);  // not written before the commit
    EXPECT_FALSE(bound.IsUnchanged());
    double out = 0;
    EXPECT_EQ(&bound.Write(out), &out);
    EXPECT_EQ(out, 0.75);

    EXPECT_FALSE(bound.applied);
    EXPECT_TRUE(bound.Commit());
    EXPECT_TRUE(bound.applied);
    EXPECT_EQ(variable, 0.75);
    EXPECT_TRUE(bound.IsUnchanged());
    EXPECT_FALSE(bound.Commit());  // nothing left to write, still announced
    // One event came from Apply and one from each Commit, including the second, which returned
    // false: 1 + 2 = 3.
    EXPECT_EQ(listener.calls, 3);

    // With a null variable there is nothing to write or compare with, so the value counts as
    // unchanged even after Apply(3).
    RBoundValue<int> unbound(nullptr);
    unbound.Apply(3);
    EXPECT_FALSE(unbound.Commit());
    EXPECT_TRUE(unbound.IsUnchanged());
}

TEST(BoundValueTest, PairCapturesBothVariables)
{
    int width = 3;
    double ratio = 0.5;
    RBoundValuePair<int, double> pair{&width, &ratio};
    width = 7;
    ratio = 1.5;
    pair.Capture();
    EXPECT_EQ(pair.firstValue, 7);
    EXPECT_EQ(pair.secondValue, 1.5);
    // Capture skips a null variable: the second value keeps 1.5 from the earlier capture while the
    // first moves on to 9.
    pair.secondVariable = nullptr;
    width = 9;
    pair.Capture();
    EXPECT_EQ(pair.firstValue, 9);
    EXPECT_EQ(pair.secondValue, 1.5);
}

}  // namespace
