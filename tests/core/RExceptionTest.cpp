#include "core/RException.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/RString.h"

namespace
{

TEST(ExceptionTest, CarriesMessageAndCode)
{
    const RException e("Invalid file contents. ", kExceptionStreamContent);
    EXPECT_EQ(e.GetMessageUTF8(), "Invalid file contents. ");
    EXPECT_EQ(e.GetCode(), 256);
    EXPECT_EQ(RException("Index out of range.").GetCode(), 0);
}

TEST(ExceptionTest, EightBitMessagesReadAsLatin1)
{
    EXPECT_EQ(RException("Fl\xFC" "gel").GetMessageUTF8(), "Fl\xC3\xBCgel");
}

TEST(ExceptionTest, CopiesAndMovesKeepTheTexts)
{
    RException original("Could not acquire lock.", 0);
    RException copy(original);
    RException moved(std::move(original));
    EXPECT_EQ(copy.GetMessageUTF8(), "Could not acquire lock.");
    EXPECT_EQ(moved.GetMessageUTF8(), "Could not acquire lock.");
    EXPECT_EQ(original.GetMessageUTF8(), "");  // moved-from reads as empty, never crashes
    copy = RException("Invalid seek origin.", 2);
    EXPECT_EQ(copy.GetMessageUTF8(), "Invalid seek origin.");
    EXPECT_EQ(copy.GetCode(), 2);
    copy = copy;
    EXPECT_EQ(copy.GetMessageUTF8(), "Invalid seek origin.");
}

TEST(ExceptionTest, TextsAreSharedStringsAndContextStaysApart)
{
    const RString message(u"Datei \"\u00c4\" fehlt, und dieser Text ist l\u00e4nger als die Inline-Grenze.");
    const RException e(RString(), message, kExceptionOpenFailure);
    EXPECT_TRUE(e.GetMessage() == message);
    EXPECT_TRUE(e.GetContext().IsEmpty());
    EXPECT_EQ(e.GetCode(), 257);
    // Copies share the message's heap block rather than duplicating it.
    EXPECT_EQ(e.GetMessage().GetText16(), message.GetText16());
    const RException withContext(RString("RFile::Open"), RString("Index out of range."), 0);
    EXPECT_TRUE(withContext.GetContext() == RString("RFile::Open"));
    EXPECT_EQ(RException(RString(u"\u00fc"), 1).GetMessageUTF8(), "\xC3\xBC");
}

}  // namespace
