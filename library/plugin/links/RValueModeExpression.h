#pragma once

// RValueModeExpression: a multi-parameter's value texts in the value mode "Expression". The
// template (VMExpression) is literal text with fields "{expression;format}" over the variables
// "x" (the value) and "SR" (the sample rate); the to-value expression (VMExpressionToValue)
// turns a typed number into a value. Both are parsed only when their text changes (compared
// without regard to case). A template that does not parse shows its error message as the text;
// a to-value expression that does not parse is left out.
//
// Format of a field: none gives 2 decimals; digits (and "-") give that many decimals (0..10);
// a name of ValueTextFormatNames ("percents", "volume", "panorama", "time", "phase",
// "frequency", "note", "cents", "noteandcents") gives that unit's text; any other name gives 2
// decimals.
//
// Threads: no lock of its own; the multi-parameter's text guards keep one caller per direction.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RKeywordTable.h"
#include "core/RString.h"
#include "plugin/links/RExpression.h"

class RMultiParameter;

class RValueModeExpression
{
public:
    RValueModeExpression();
    RValueModeExpression(const RValueModeExpression&) = delete;
    RValueModeExpression& operator=(const RValueModeExpression&) = delete;

    // The template of the multi-parameter's VMExpression at value x (re-parsed when the text
    // changed), or the message of its parse error.
    RString FormatTemplate(const RMultiParameter& multi, double x);
    // The typed text through VMExpressionToValue clamped to 0..1, or the typed number as it is
    // without a usable expression.
    double EvaluateToValue(const RMultiParameter& multi, const RString& text);

private:
    struct RField
    {
        std::unique_ptr<RExpressionNode> expression;
        int32_t position = 0;  // in the literal text
        int32_t decimals = 2;
        int32_t kind = 0;
    };

    void ParseTemplate(const RString& source);
    RString FormatField(const RField& field, double w) const;

    RString templateSource;
    RString toValueSource;
    RExpressionVariables variables;
    double sampleRate = 0.0;
    double x = 0.0;
    RString literal;
    std::vector<RField> fields;  // from the last insert position to the first
    std::unique_ptr<RExpressionNode> toValue;
    bool templateParsed = false;
    bool toValueParsed = false;
};

// The format names of a template field, kinds 0 ("") to 9 ("noteandcents").
const RKeywordTable<10>& GetValueTextFormatKeywords();
