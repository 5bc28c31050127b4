/*
 * Checks that a warning reaches the message sink under the title "Warning" as UTF-8, with the
 * single byte 0xE9 becoming C3 A9, and that a global flag is up while the sink is called and down
 * afterwards.
 */
#include "core/RWarningMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RString.h"
#include "platform/RMessageSink.h"
#include "support/RMessageCapture.h"

namespace
{

TEST(WarningMessageTest, PostsTheExactTextAsUTF8)
{
    RTest::RMessageCapture capture;
    ShowWarningMessage("Preset \"Caf\xE9\" could not be loaded.");
    ShowWarningMessage(RString(u"\u65e5\u672c \U0001F3B5"));
    const std::vector<RTest::RMessageCapture::Message> expected = {
        {"Warning", "Preset \"Caf\xC3\xA9\" could not be loaded."},
        {"Warning", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5"}};
    EXPECT_EQ(capture.Messages(), expected);
    EXPECT_FALSE(warningBoxOpen.load());
}

TEST(WarningMessageTest, FlagIsSetOnlyWhileTheMessageIsHandedOver)
{
    bool seenOpen = false;
    RPlatform::SetMessageSink(
        [](void* context, std::string_view, std::string_view) {
            *static_cast<bool*>(context) = warningBoxOpen.load();
        },
        &seenOpen);
    ShowWarningMessage("x");
    // The sink holds a pointer to the local seenOpen, so it must be removed before the test
    // returns.
    RPlatform::SetMessageSink(nullptr, nullptr);
    EXPECT_TRUE(seenOpen);
    EXPECT_FALSE(warningBoxOpen.load());
}

}  // namespace
