/*
 * Captures a control's window and stores it as a numbered PNG in a folder named after the product.
 * SaveWindowScreenshot runs the whole sequence, with ScreenshotProductName giving both the folder
 * and the file stem and NextScreenshotPath the free number. An RException raised by any of these
 * steps ends in its one handler, which shows the message.
 */
#include "gui/plugin/documentation/RWindowScreenshot.h"

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RModule.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RControl.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

RString ScreenshotProductName(const RString& productName)
{
    RString name = productName;
    const RString maker("Tessaro ");
    // The search resumes where the word was cut out, because the next one may have moved to that
    // very place.
    for (int32_t at = name.FindNoCase(maker, 0); at >= 0; at = name.FindNoCase(maker, at))
        name.Delete(at, maker.GetLength());
    return name;
}

RString NextScreenshotPath(const RString& folder, const RString& stem)
{
    for (int32_t n = 0; n < 100; ++n) {
        // Two digits with a leading zero: 7 gives "07", 42 gives "42". The limit of 100 keeps the
        // tens in one character.
        const char digits[3] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
        const RString path = RFile::CombinePath(folder, stem + RString(digits) + RString(".png"));
        if (!RFile::FileExists(path))
            return path;
    }
    // Every picture there is one the user kept: none is replaced.
    RFormatter message{RTextRef(
        "The screenshot folder \"{0}\" holds all hundred pictures {1}00.png to {2}99.png. Move some of "
        "them elsewhere to save more.")};
    message.AddString(folder).AddString(stem).AddString(stem);
    throw RException(message.GetText());
}

void SaveWindowScreenshot(RControl* control)
{
    if (!control)
        return;
    try {
        RBitmap bitmap;
        {
            RCursorOverrideScope wait(RWindows::Get());
            const RString base = RModule::GetDataPath_File_User_Shared(RString("SCREENSHOTS"), false);
            // The capture comes before any folder is made; an empty one fails at the PNG writer.
            control->TakeWindowScreenshot(bitmap);
            // A control without a Context has an empty name, so its pictures are called "00.png",
            // "01.png" and so on.
            const RString name =
                ScreenshotProductName(control->Context ? control->Context->GetProductName() : RString());
            const RString folder = RFile::CombinePath(base, name);
            RFile::CreatePath(folder);
            bitmap.SavePNGFile(NextScreenshotPath(folder, name));
        }
    } catch (const RException& failure) {
        ErrorDialog(control, failure.GetMessage());
    }
}

// The caption's screenshot gesture (RegisterGUIServices calls this).
void RegisterWindowScreenshotServices()
{
    GetScreenshotHooks().saveWindowScreenshot = &SaveWindowScreenshot;
}
