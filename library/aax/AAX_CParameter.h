#pragma once

// Host parameters of our AAX layer: a parameter with its taper (normalized value to real value)
// and display (value to text), and the manager that owns an instance's parameters. Values are
// kept as the host sets them: SetValueWithFloat does not clamp. Host threads, not locked; a value
// is atomic (the plug-in's own edits set it from the framework's thread too).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aax/RAAXTypes.h"

// How a normalized value maps onto the parameter's range.
struct AAX_CLinearTaperDelegate
{
    double minimum = 0.0;
    double maximum = 1.0;
};
struct AAX_CBinaryTaperDelegate
{
};

// How a value is shown: a number with a count of decimals, or one of two texts.
struct AAX_CNumberDisplayDelegate
{
    int32_t decimals = 3;
};
struct AAX_CBinaryDisplayDelegate
{
    std::string falseText;
    std::string trueText;
};

class AAX_CParameter
{
public:
    // A float parameter over a linear range, shown as a number.
    AAX_CParameter(AAX_CParamID identifier, const char* name, float defaultValue, AAX_CLinearTaperDelegate taper,
                   AAX_CNumberDisplayDelegate display, bool automatable);
    // A two-state parameter shown with two texts.
    AAX_CParameter(AAX_CParamID identifier, const char* name, bool defaultValue, AAX_CBinaryTaperDelegate taper,
                   AAX_CBinaryDisplayDelegate display, bool automatable);

    const std::string& Identifier() const { return identifier; }
    const std::string& Name() const { return name; }
    bool IsBinary() const { return binary; }
    bool Automatable() const { return automatable; }
    double GetNormalizedDefaultValue() const { return defaultValue; }
    double GetNormalizedValue() const { return value.load(std::memory_order_relaxed); }
    void SetNormalizedValue(double normalized) { value.store(normalized, std::memory_order_relaxed); }
    void SetValueWithFloat(float newValue) { value.store(newValue, std::memory_order_relaxed); }
    void SetNumberOfSteps(uint32_t count) { steps = count; }
    uint32_t GetNumberOfSteps() const { return steps; }
    void SetType(AAX_EParameterType newType) { type = newType; }
    AAX_EParameterType GetType() const { return type; }
    // The display's text for the current value.
    std::string GetValueString() const;
    const AAX_CLinearTaperDelegate& Taper() const { return taper; }
    const AAX_CBinaryDisplayDelegate& BinaryDisplay() const { return binaryDisplay; }
    int32_t Decimals() const { return numberDisplay.decimals; }

private:
    std::string identifier;
    std::string name;
    double defaultValue = 0.0;
    // The host writes it on its threads, the plug-in's own edits from the framework's thread.
    std::atomic<double> value{0.0};
    bool binary = false;
    bool automatable = true;
    uint32_t steps = 128;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
    AAX_CLinearTaperDelegate taper;
    AAX_CNumberDisplayDelegate numberDisplay;
    AAX_CBinaryDisplayDelegate binaryDisplay;
};

class AAX_CParameterManager
{
public:
    // Takes ownership. A second parameter with a known identifier is refused (deleted).
    AAX_Result AddParameter(std::unique_ptr<AAX_CParameter> parameter);
    AAX_CParameter* GetParameterByID(AAX_CParamID identifier) const;
    int32_t NumParameters() const { return static_cast<int32_t>(parameters.size()); }
    AAX_CParameter* GetParameter(int32_t index) const { return parameters[static_cast<size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<AAX_CParameter>> parameters;
};
