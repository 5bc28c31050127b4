/*
 * Turns a limit in seconds into one steady-clock time point, drains the native queue against it,
 * and tests the caller's condition between drains, with a short sleep after each failed test.
 */
#include "support/RGuiWait.h"

#include <chrono>

#include "platform/RPlatformThread.h"

namespace RTest {

namespace {

std::chrono::steady_clock::time_point DeadlineIn(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool PumpPendingUntil(std::chrono::steady_clock::time_point deadline)
{
    // The clock is read only after a dispatched message, so a queue found empty gives true even
    // past the deadline.
    while (RPlatform::PumpNativeOnce())
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    return true;
}

}  // namespace

bool PumpNativePending(double seconds)
{
    return PumpPendingUntil(DeadlineIn(seconds));
}

bool PumpNativeUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = DeadlineIn(seconds);
    for (;;) {
        // The drain's result is ignored so that done() is still asked after time ran out; even 0
        // seconds tests it once.
        PumpPendingUntil(deadline);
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
    // The paint gets a fresh deadline, so with 30 seconds the whole call can take about 60.
    const auto deadline = DeadlineIn(seconds);
    return PumpNativeUntil(
        [&] {
            RPlatform::SyncNativeDisplay();
            PumpPendingUntil(deadline);
            return !RPlatform::HasNativeUpdateRect(window);
        },
        seconds);
}

}  // namespace RTest
