#include "core/RExceptionGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> reports;
void CaptureReport(const char* text) { reports.emplace_back(text); }

class ExceptionGuardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        reports.clear();
        previous = SetDiagnosticReport(&CaptureReport);
    }
    void TearDown() override { SetDiagnosticReport(previous); }

    RDiagnosticReport previous = nullptr;
};

TEST_F(ExceptionGuardTest, NormalBodyRunsWithoutFailure)
{
    int runs = 0, failures = 0;
    EXPECT_TRUE(RunGuarded("RTest::Body", [&] { ++runs; }, [&](const RException&) { ++failures; }));
    EXPECT_TRUE(RunGuarded("RTest::Body", [&] { ++runs; }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExceptionGuardTest, RExceptionTakesTheFailurePathUnreported)
{
    std::string message;
    int32_t code = -1;
    EXPECT_FALSE(RunGuarded(
        "RTest::Body", [] { throw RException("Invalid seek origin.", kExceptionInvalidArgument); },
        [&](const RException& e) {
            message = e.GetMessageUTF8();
            code = e.GetCode();
        }));
    EXPECT_EQ(message, "Invalid seek origin.");
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(RunGuarded("RTest::Body", [] { throw RException("x"); }));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExceptionGuardTest, ForeignExceptionsAreReportedWithTheFunctionName)
{
    std::vector<std::string> failures;
    auto onFailure = [&](const RException& e) { failures.push_back(e.GetMessageUTF8()); };
    EXPECT_FALSE(RunGuarded("REvent::ExecutePendingEvent", [] { throw std::runtime_error("boom"); },
                            onFailure));
    EXPECT_FALSE(RunGuarded("RAudioPluginVSTAdapter::setParameter", [] { throw 42; }, onFailure));
    EXPECT_FALSE(RunGuarded("RThread::Run", [] { throw std::bad_alloc(); }));

    const std::vector<std::string> expected = {"SYSTEM EXCEPTION! REvent::ExecutePendingEvent",
                                               "SYSTEM EXCEPTION! RAudioPluginVSTAdapter::setParameter",
                                               "SYSTEM EXCEPTION! RThread::Run"};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(failures, std::vector<std::string>(expected.begin(), expected.begin() + 2));
}

TEST_F(ExceptionGuardTest, FailurePathMayRaiseAgainButNeverTheForeignException)
{
    auto guarded = [](auto body) {
        RunGuarded("RPluginFactory::CreateInstance", body, [](const RException& e) {
            throw RException(("Could not create plugin. " + e.GetMessageUTF8()).c_str());
        });
    };
    try
    {
        guarded([] { throw std::logic_error("bad"); });
        FAIL() << "nothing raised";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Could not create plugin. SYSTEM EXCEPTION! RPluginFactory::CreateInstance");
    }
    catch (...)
    {
        FAIL() << "the foreign exception escaped";
    }
}

}  // namespace
