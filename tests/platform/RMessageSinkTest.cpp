/*
 * Posts messages while a capture is alive and checks which texts it holds and in what order.
 */
#include "platform/RMessageSink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/RMessageCapture.h"

TEST(MessageSink, CaptureSeesExactTextsInOrderFromAnyThread)
{
    RTest::RMessageCapture capture;
    RPlatform::PostMessage("Cadmira", "First message.");
    std::thread other([] { RPlatform::PostMessage("Cadmira", "From another thread: \xc3\xa9"); });
    // Joining before the comparison makes sure the second message has been posted.
    other.join();

    std::vector<RTest::RMessageCapture::Message> expected = {
        {"Cadmira", "First message."}, {"Cadmira", "From another thread: \xc3\xa9"}};
    EXPECT_EQ(capture.Messages(), expected);
}

TEST(MessageSink, EndingACaptureStopsItReceiving)
{
    std::vector<std::string> first;
    {
        RTest::RMessageCapture capture;
        RPlatform::PostMessage("t", "kept");
        // Taken inside the scope, because the capture ends with it.
        first = capture.Texts();
    }
    // Starts after the first has ended, so an empty list shows that "kept" was not carried over.
    RTest::RMessageCapture second;
    EXPECT_EQ(first, std::vector<std::string>{"kept"});
    EXPECT_TRUE(second.Texts().empty());
}
