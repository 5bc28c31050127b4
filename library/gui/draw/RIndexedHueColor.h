#pragma once

// The colour of the n-th item of a list whose items are told apart by hue (the parameters of a
// multi-parameter link): successive indices step the hue backwards by 47 of 256, so neighbours get
// clearly different hues; index 0 (and every negative index) has hue 255. Any thread.

#include <cstdint>

#include "core/RColor.h"

RColor MakeIndexedHueColor(int32_t index, uint8_t saturation, uint8_t value);
