/*
 * Turns a value into display text and typed text back into a value through user-written
 * expressions. The template is split into literal text and brace fields, whose results are
 * formatted and inserted again; the way back runs a second expression on the typed number. Both
 * directions keep their parsed form until the source text changes. They share the variables x and
 * SR, set just before evaluation, so calls on one object must not overlap.
 */
#include "plugin/links/RValueModeExpression.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RValueFormatting.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace {

// A name's index is the field kind that FormatField switches on, so both must keep the same order.
const char* const kFormatNames[10] = {"",      "percents",  "volume", "panorama", "time",
                                      "phase", "frequency", "note",   "cents",    "noteandcents"};

double SampleRateOf(const RMultiParameter& multi)
{
    const RAudioPlugin* plugin = multi.GetOwner();
    return plugin ? plugin->internalSampleRate : 0.0;
}

// Digits and "-" only (the empty text too): the number at its start, held to 0..10.
bool ReadDecimals(const RString& format, int32_t& decimals)
{
    for (int32_t i = 0; i < format.GetLength(); ++i)
    {
        const char16_t c = format.CharAt(i);
        if (c != u'-' && (c < u'0' || c > u'9'))
            return false;
    }
    // Stopping once the number reaches 1000 prevents overflow on long digit runs. "12" gives 10,
    // "-3" and the empty text give 0, and "2-5" gives 2.
    int64_t number = 0;
    int32_t i = format.GetLength() > 0 && format.CharAt(0) == u'-' ? 1 : 0;
    const bool negative = i == 1;
    for (; i < format.GetLength() && format.CharAt(i) >= u'0' && format.CharAt(i) <= u'9' && number < 1000; ++i)
        number = number * 10 + (format.CharAt(i) - u'0');
    decimals = std::max(0, static_cast<int32_t>(std::min<int64_t>(negative ? -number : number, 10)));
    return true;
}

}  // namespace

const RKeywordTable<10>& GetValueTextFormatKeywords()
{
    static const RKeywordTable<10> table(kFormatNames);
    return table;
}

RValueModeExpression::RValueModeExpression()
{
    // The variables are bound by address, so parsed trees see new values of x and sampleRate
    // without a new parse; the object must stay where it is in memory.
    variables.AddBoundVariable(RString::Literal("x"), &x);
    variables.AddBoundVariable(RString::Literal("SR"), &sampleRate);
}

void RValueModeExpression::ParseTemplate(const RString& source)
{
    // Recorded before parsing, so a template that fails is not parsed again on each call; its
    // error message becomes the displayed text.
    templateSource = source;
    templateParsed = true;
    fields.clear();
    RString text = source;
    try
    {
        for (int32_t search = 0;;)
        {
            const int32_t open = text.FindChar(u'{', search);
            if (open < 0)
                break;
            const int32_t close = text.FindChar(u'}', open);
            if (close < 0)
                throw RException("Missing '}'");
            const RString body = text.Mid(open + 1, close - open - 1);
            // Each position counts in the text with the fields up to it removed: "a{x}b{x;2}c"
            // leaves "abc" with positions 1 and 2. The search therefore resumes at `open`, where
            // the following text has moved.
            text.Delete(open, close - open + 1);
            RField field;
            field.position = open;
            const int32_t split = body.FindChar(u';');
            const RString expression = split < 0 ? body : body.Left(split);
            if (split >= 0)
            {
                const RString format = body.Mid(split + 1, body.GetLength());
                if (!ReadDecimals(format, field.decimals))
                    field.kind = std::max(GetValueTextFormatKeywords().Find(format), 0);
            }
            field.expression = ParseExpression(expression, variables);
            fields.push_back(std::move(field));
            search = open;
        }
    }
    catch (const RException& error)
    {
        fields.clear();
        literal = error.GetMessage();
        return;
    }
    // Inserting from the last field to the first keeps the earlier positions valid, and adjacent
    // fields such as "{x}{x;2}", both at 0, still come out in their written order.
    std::reverse(fields.begin(), fields.end());
    literal = text;
}

RString RValueModeExpression::FormatField(const RField& field, double w) const
{
    switch (field.kind)
    {
    case 1:
        return FormatPercent(w);
    case 2:
        return FormatDecibels(w);
    case 3:
        return FormatPanorama(w);
    case 4:
        return FormatMilliseconds(w);
    case 5:
        return FormatDegreesAndPercent(w);
    case 6:
        return FormatFrequency(w);
    case 7:
        // The note and cents formats get at least 1, so neither a negative result nor the 0 that
        // stands for a non-finite one reaches them.
        return FormatNoteOfFrequency(std::max(w, 1.0));
    case 8:
        return FormatCents(std::max(w, 1.0));
    case 9:
        return FormatNoteAndCents(std::max(w, 1.0));
    default:
        return RString::FromDouble(w, field.decimals);
    }
}

RString RValueModeExpression::FormatTemplate(const RMultiParameter& multi, double value)
{
    if (!templateParsed || !IsSameExpressionText(multi.VMExpression, templateSource))
        ParseTemplate(multi.VMExpression);
    if (fields.empty())
        return literal;
    sampleRate = SampleRateOf(multi);
    x = value;
    RString text = literal;
    for (const RField& field : fields)
    {
        const double w = FiniteOrZero(field.expression->Evaluate(variables));
        text.Insert(std::min(field.position, text.GetLength()), FormatField(field, w));
    }
    return text;
}

double RValueModeExpression::EvaluateToValue(const RMultiParameter& multi, const RString& text)
{
    if (!toValueParsed || !IsSameExpressionText(multi.VMExpressionToValue, toValueSource))
    {
        toValueSource = multi.VMExpressionToValue;
        toValueParsed = true;
        // Dropping the old tree first means a failed parse leaves none, and the typed number is
        // then returned unchanged. The flag set above keeps the failing text from being parsed at
        // every call.
        toValue.reset();
        try
        {
            toValue = ParseExpression(toValueSource, variables);
        }
        catch (const RException&)
        {
        }
    }
    const double typed = text.ToDouble();
    if (!toValue)
        return typed;
    sampleRate = SampleRateOf(multi);
    x = typed;
    return RValueMath::ClampUnit(toValue->Evaluate(variables));
}
