#pragma once

// The host interface alone, as a binding embeds it, with no host behind it: the tests that drive
// the product the way the VST 3 binding does, without the binding's faces, report to nobody.

#include <cstdint>

#include "plugin/RAudioPluginInterface.h"

namespace RVST3Test {

class RDirectHost : public RAudioPluginInterface
{
public:
    void BeginEdit(int32_t) override {}
    void PerformEdit(int32_t, double) override {}
    void EndEdit(int32_t) override {}
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
};

}  // namespace RVST3Test
