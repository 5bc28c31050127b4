/*
 * Builds parameters, turns their values into text and keeps them in a manager that owns them.
 * Lookup is a linear search by identifier text, and adding relies on it to keep identifiers
 * unique.
 */
#include "aax/AAX_CParameter.h"

#include <cstdio>
#include <cstring>

AAX_CParameter::AAX_CParameter(AAX_CParamID id, const char* parameterName, float defaultNormalized,
                               AAX_CLinearTaperDelegate linearTaper, AAX_CNumberDisplayDelegate display,
                               bool isAutomatable)
    : identifier(id ? id : ""), name(parameterName ? parameterName : ""), defaultValue(defaultNormalized),
      value(defaultNormalized), automatable(isAutomatable), taper(linearTaper), numberDisplay(display)
{
}

// Copying defaultValue into value works because defaultValue is declared first in the class, and
// members are initialized in declaration order.
AAX_CParameter::AAX_CParameter(AAX_CParamID id, const char* parameterName, bool defaultOn, AAX_CBinaryTaperDelegate,
                               AAX_CBinaryDisplayDelegate display, bool isAutomatable)
    : identifier(id ? id : ""), name(parameterName ? parameterName : ""), defaultValue(defaultOn ? 1.0 : 0.0),
      value(defaultValue), binary(true), automatable(isAutomatable), steps(2),
      type(AAX_eParameterType_Discrete), binaryDisplay(std::move(display))
{
}

std::string AAX_CParameter::GetValueString() const
{
    if (binary)
        return GetNormalizedValue() >= 0.5 ? binaryDisplay.trueText : binaryDisplay.falseText;
    // Formatted without the process locale's decimal separator.
    char text[64];
    // Maps linearly: with a range of -24 to 24, a normalized 0.75 gives 12, shown as "12.0" with
    // one decimal.
    const double real = taper.minimum + GetNormalizedValue() * (taper.maximum - taper.minimum);
    std::snprintf(text, sizeof(text), "%.*f", numberDisplay.decimals, real);
    for (char* c = text; *c; ++c)
        if (*c == ',')
            *c = '.';
    return text;
}

AAX_Result AAX_CParameterManager::AddParameter(std::unique_ptr<AAX_CParameter> parameter)
{
    if (!parameter)
        return AAX_ERROR_NULL_OBJECT;
    if (GetParameterByID(parameter->Identifier().c_str()))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The vector holds owning pointers, so a parameter's address stays valid when the vector
    // grows.
    parameters.push_back(std::move(parameter));
    return AAX_SUCCESS;
}

AAX_CParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID id) const
{
    if (!id)
        return nullptr;
    for (const auto& parameter : parameters)
        if (std::strcmp(parameter->Identifier().c_str(), id) == 0)
            return parameter.get();
    return nullptr;
}
