#pragma once

// Steps shared by the amp tests: a stereo amp as the catalogue makes it, set up at 48 kHz, with
// edits that run the reset they request, and a run of one signal through its block path.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/amp/RBriskAmpPlugin.h"
#include "../RModuleTestTools.h"
#include "../dynamics/RDynamicsModuleTestTools.h"

namespace RAmpTest {

using RDynamicsModuleTest::kBlock;
using RDynamicsModuleTest::kRate;
using RDynamicsModuleTest::Noise;
using RDynamicsModuleTest::RunBlocks;

inline std::string Text(const RString& text)
{
    return text.ToUTF8String();
}

inline std::unique_ptr<RBriskAmpPlugin> MakeAmp(int32_t channels = 2, double rate = kRate,
                                                int32_t maxBlock = kBlock)
{
    return RModuleTest::MakeBasicModule<RBriskAmpPlugin>(channels, rate, maxBlock);
}

// The reset an edit asks for; a changed compander curve is built on the worker pool, and this
// waits for it so that the next block takes it over.
inline void Reset(RBriskAmpPlugin& amp)
{
    if (amp.ConsumeResetPending())
        amp.ProcessReset();
    for (int32_t i = 0; i < RBriskAmpPlugin::kStageCount; ++i)
        amp.GetStage(i).GetCompanderCurve().WaitForBuild();
}

inline void Edit(RBriskAmpPlugin& amp, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    Reset(amp);
}

inline void Choose(RBriskAmpPlugin& amp, REnumParameter& parameter, int32_t index)
{
    parameter.GetValue().SetIndex(index);
    amp.SetResetPending();
    Reset(amp);
}

template <class Parameter>
void Switch(RBriskAmpPlugin& amp, Parameter& parameter, bool on)
{
    parameter.SetState(on);
    amp.SetResetPending();
    Reset(amp);
}

// Every stage to a linear pass: shaper "Disabled", nothing else on, unity gains.
inline void MakeStagesLinear(RBriskAmpPlugin& amp)
{
    for (int32_t i = 0; i < RBriskAmpPlugin::kStageCount; ++i)
        Choose(amp, amp.GetStage(i).Mode, RAmpStage::kDisabledMode);
}

inline std::vector<float> Sine(size_t length, float amplitude, double frequency = 997.0, double rate = kRate)
{
    std::vector<float> s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    return s;
}

}  // namespace RAmpTest
