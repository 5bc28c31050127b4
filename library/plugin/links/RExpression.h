#pragma once

// The expression evaluator: formula text to a tree of nodes (ParseExpression), evaluated against
// a table of named doubles (RExpressionVariables). Users: link expressions (x, pN, mpN), the
// multi-parameters' value-mode texts (x, SR), the envelope editor's graph formulas and texts
// with fields in braces.
//
// Syntax: numbers ("1.5", "1e+5"; an exponent needs its sign), the constants pi, e, ln2 and
// sqrt2, variables by name (case-insensitive; an unknown name reads 0), the unary operators - and
// !, the binary operators ^ % (tightest), * /, + -, comparisons (== != < <= > >=, with 1e-10 of
// slack), && || ^^, and the conditional a?b:c (lowest). Every binary operator and the conditional
// associate to the left: 2^3^2 is 64, a?b:c?d:e is (a?b:c)?d:e, and -2^2 is 4. Functions take
// their arguments in parentheses separated by commas. Blanks anywhere are ignored.
//
// Evaluation is a walk over the tree that allocates nothing; variables are read through
// pointers, so the table's owner updates inputs by writing doubles and evaluates again without
// parsing. The result can be any double, also NaN or infinity (asin(2), (-1)^0.5): callers that
// feed parameters clean it (see FiniteOrZero).
//
// Threads: a tree and its table belong to one user at a time; parse off the audio thread.

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/RInlineArray.h"
#include "core/RString.h"

class RExpressionVariables
{
public:
    struct REntry
    {
        double value = 0.0;            // the variable's own value
        const double* bound = nullptr;  // the double it reads when bound elsewhere
    };

    RExpressionVariables() = default;
    ~RExpressionVariables() { Clear(); }
    RExpressionVariables(const RExpressionVariables&) = delete;
    RExpressionVariables& operator=(const RExpressionVariables&) = delete;

    // Registers a variable reading its own value (initially `initial`); the returned entry is
    // valid until the next registration.
    REntry& AddVariable(const RString& name, double initial);
    // Registers a variable reading `*source`.
    void AddBoundVariable(const RString& name, const double* source);
    void Reserve(int32_t count);
    void Clear();

    int32_t GetCount() const { return entries.GetCount(); }
    const RString& GetName(int32_t index) const { return names[index]; }
    // The first variable whose name equals `name` ignoring case, or -1.
    int32_t Find(const RString& name) const;
    double GetValue(int32_t index) const
    {
        const REntry& entry = entries[index];
        return entry.bound ? *entry.bound : entry.value;
    }

private:
    RInlineArray<REntry, 16, 32> entries;
    RInlineArray<RString, 16> names;
};

class RExpressionNode
{
public:
    virtual ~RExpressionNode() = default;
    virtual double Evaluate(const RExpressionVariables& variables) const = 0;
};

// Parses `text` against `variables` (whose names and indices the tree keeps). Raises RException
// with one of: "Expression '{0}' terminated before ending.", "Invalid floating point number.",
// "Invalid function in '{0}'.", "Not enough arguments for '{0}' in '{1}'.", "Expression '{0}' is
// empty.", "Expression '{0}' could not be completely parsed.", and for a text nested deeper than
// kMaxExpressionDepth (parentheses, or operators stacked on operators) "Expression '{0}' is nested
// too deeply." ({0} the text without blanks). Never returns null.
std::unique_ptr<RExpressionNode> ParseExpression(const RString& text, const RExpressionVariables& variables);

// Two expression texts that parse alike: equal ignoring the case of A-Z and accents. A parsed
// expression is kept until its text changes by this rule.
bool IsSameExpressionText(const RString& a, const RString& b);

// The deepest tree the parser builds: it bounds the recursion of parsing and evaluation for texts
// that come from states and presets.
inline constexpr int32_t kMaxExpressionDepth = 256;

// 0 for NaN and the infinities: what an expression hands to a parameter.
inline double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
