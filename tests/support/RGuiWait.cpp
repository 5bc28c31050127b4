#include "support/RGuiWait.h"

#include <chrono>

#include "platform/RPlatformThread.h"

namespace RTest {

bool PumpNativeUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    for (;;) {
        while (RPlatform::PumpNativeOnce()) {
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        RPlatform::SleepMilliseconds(5);
    }
}

bool PumpUntilShownAndPainted(RPlatform::RNativeWindow window, double seconds)
{
    int32_t x = 0, y = 0;
    if (!PumpNativeUntil(
            [&] {
                RPlatform::SyncNativeDisplay();
                return RPlatform::GetNativeWindowOrigin(window, x, y) && RPlatform::IsNativeWindowShown(window);
            },
            seconds))
        return false;
    // The expose that the mapping sends may still be on its way: a round trip brings it in, and
    // the update area it leaves is painted once nothing else waits.
    RPlatform::SyncNativeDisplay();
    return PumpNativeUntil(
        [&] {
            RPlatform::SyncNativeDisplay();
            while (RPlatform::PumpNativeOnce()) {
            }
            return !RPlatform::HasNativeUpdateRect(window);
        },
        seconds);
}

}  // namespace RTest
