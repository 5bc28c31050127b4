#pragma once

// RMeterHistory: the recent values of a Meter-mode multi-parameter as a product editor's curve
// display shows them: a ring of the last kLength values (0 to 1), newest last, and the two
// colours the display draws it in (the line, then the area below it). A multi-parameter keeps two
// of them, so that a history survives editors that come and go; the display pushes a value on
// each of its ticks. The ring is allocated by the first push, so multi-parameters that no meter
// shows cost nothing.
// Threads: the user-interface thread.

#include <array>
#include <cstdint>
#include <vector>

#include "core/RColor.h"

struct RMeterHistory {
    static constexpr int32_t kLength = 512;

    // Appends a value (held in 0..1), dropping the oldest when the ring is full.
    void Push(double value);
    // The value `age` pushes ago (0: the newest); 0 beyond the values held.
    float Get(int32_t age) const;
    int32_t GetCount() const { return count; }
    void Clear() { count = next = 0; }

    std::array<RColor, 2> colors{RColor::FromRGB(0, 0, 0, 255), RColor::FromRGB(0, 0, 0, 255)};

private:
    std::vector<float> values;
    int32_t count = 0;
    int32_t next = 0;
};
