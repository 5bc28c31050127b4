#pragma once

// The amp module's own parameter and value kinds:
//
// - RSubSectionParameter: a heading inside a panel (type 9): no value, never stored ("~"), never
//   in the host list.
// - RButtonParameter: a push button (type 5): no value, never stored, never in the host list; a
//   press fires PushEvent, to which the owner connects its handler.
// - RAmpRatioValue / RRealParameterAmpRatio: the ratio texts of RRatioValue on a fourth-power
//   knob (the other ratio knobs keep their square curve).
// - RResonanceValue / RRealParameterResonance: a plain number shown with two decimals on a
//   fourth-power knob.
// - RLinearGainSquareValue / RRealParameterVolume: a linear gain shown in dB on a square knob,
//   whose per-block ramp delivers the gain itself.
//
// Threads: as every parameter (RParameter.h); the button's handler runs on the pressing thread.

#include <cstdint>

#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RUnitParameters.h"
#include "plugin/parameters/RValueKinds.h"

namespace RAmpParameterType {
inline constexpr int32_t kButton = 5;
inline constexpr int32_t kSubSection = 9;
}  // namespace RAmpParameterType

class RSubSectionParameter : public RParameter
{
public:
    static constexpr uint8_t kOptionA = 0x01;
    static constexpr uint8_t kOptionB = 0x02;
    static constexpr uint8_t kOptionC = 0x08;

    int32_t GetType() const override { return RAmpParameterType::kSubSection; }
    // Registers the heading under "~" and marks it a header; the two flags become option bits
    // 0x01 and 0x02.
    void Setup(RAudioPlugin* plugin, const RString& name, bool optionA, bool optionB);

    uint8_t subSectionOptions = 0;
    int32_t displayStyle = 0;
};

class RButtonParameter : public RParameter
{
public:
    int32_t GetType() const override { return RAmpParameterType::kButton; }
    // Registers the button under "~" with its help text and marks it a header.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& help);
    // What a click on the bound control does: fires PushEvent.
    void OnPanelAction() override { Push(); }
    void Push();
    bool IsEnabled() const { return (ParameterFlagsB & RParameterFlags::kEnabled) != 0; }
    // True when the flag changed.
    bool SetEnabled(bool on);

    REvent<RParameterEvent> PushEvent;
    int32_t buttonStyle = 0;
};

class RAmpRatioValue : public RFourthPowerCurve<RRatioValue>
{
public:
    using RFourthPowerCurve<RRatioValue>::RFourthPowerCurve;
};

class RRealParameterAmpRatio : public RRealParameterT<RAmpRatioValue>
{
};

class RResonanceValue : public RFourthPowerCurve<RDoubleValue>
{
public:
    RResonanceValue() { format = RString::Literal("{0.2}"); }
};

class RRealParameterResonance : public RRealParameterT<RResonanceValue>
{
};

class RLinearGainSquareValue : public RSquareCurve<RDoubleValueDecibel>
{
public:
    using RSquareCurve<RDoubleValueDecibel>::RSquareCurve;
};

class RRealParameterVolume : public RRealParameterT<RLinearGainSquareValue>
{
public:
    // A linear ramp from the gain the last block ended on to the applied gain, times scale.
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};

// Enables or disables a control's parameter; true when the flag changed.
bool SetParameterEnabled(RParameter& parameter, bool on);
