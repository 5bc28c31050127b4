/*
 * Push writes at a wrapping cursor and Get counts back from it, so held values never move.
 */
#include "plugin/links/RMeterHistory.h"

#include <algorithm>

void RMeterHistory::Push(double value)
{
    if (values.empty())
        values.assign(static_cast<size_t>(kLength), 0.0f);
    values[static_cast<size_t>(next)] = static_cast<float>(std::clamp(value, 0.0, 1.0));
    next = (next + 1) % kLength;
    count = std::min(count + 1, kLength);
}

float RMeterHistory::Get(int32_t age) const
{
    if (age < 0 || age >= count)
        return 0.0f;
    // Adding kLength keeps the index from going negative: next 0 and age 0 give slot 511.
    return values[static_cast<size_t>((next - 1 - age + kLength) % kLength)];
}
