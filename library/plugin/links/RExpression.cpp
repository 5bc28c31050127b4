/*
 * Turns formula text into a tree of nodes by operator precedence and evaluates that tree against a
 * table of named doubles. ParseExpression strips blanks and runs one RParser over the text; each
 * ParseLevel call keeps its own operand and operator stacks and recurses for parentheses and
 * function arguments, while Reduce joins operands under their operator. Nodes keep indices into
 * the variable table and references to rows of kOperators, so the text can go after parsing but
 * the table must keep its order. Errors leave through Fail as an RException, and unwinding frees
 * the unfinished nodes.
 */
#include "plugin/links/RExpression.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"

// ---- RExpressionVariables

RExpressionVariables::REntry& RExpressionVariables::AddVariable(const RString& name, double initial)
{
    // Entry and name go in at the same index, which ties the two arrays together. Duplicates are
    // not checked: Find returns the first, so formulas cannot reach a second variable of that
    // name.
    REntry entry;
    entry.value = initial;
    entries.Add(entry);
    names.Add(name);
    return entries[entries.GetCount() - 1];
}

void RExpressionVariables::AddBoundVariable(const RString& name, const double* source)
{
    // Only the pointer is kept, so the source must outlive its use here; with a null source
    // GetValue falls back to the entry's own 0.
    REntry entry;
    entry.bound = source;
    entries.Add(entry);
    names.Add(name);
}

void RExpressionVariables::Reserve(int32_t count)
{
    if (count > entries.GetCapacity())
        entries.Resize(InlineArrayCapacityFor(count, 16));
    if (count > names.GetCapacity())
        names.Resize(InlineArrayCapacityFor(count, 16));
}

void RExpressionVariables::Clear()
{
    // The strings are destroyed by hand, so the count must drop to 0 before the storage is
    // resized, or dead strings would still be counted as elements.
    for (RString& name : names)
        name.~RString();
    names.SetCount(0);
    names.Resize(0);
    entries.SetCount(0);
    entries.Resize(0);
}

int32_t RExpressionVariables::Find(const RString& name) const
{
    // The lengths are compared first because the range compare covers only the length of the name
    // sought: without that test "p1" would also match "p10".
    for (int32_t i = 0; i < names.GetCount(); ++i)
        if (names[i].GetLength() == name.GetLength() &&
            names[i].CompareRangeNoCase(0, name, 0, name.GetLength()) == 0)
            return i;
    return -1;
}

// ---- Operators and functions

namespace {

// Serves as the zero threshold of truth tests and comparisons and as the smallest divisor or
// logarithm argument: 1/0 gives 1e10 and todb(0) about -200.
constexpr double kTiny = 1e-10;

bool IsTrue(double a)
{
    // NaN counts as false, since this comparison fails for it.
    return std::fabs(a) >= kTiny;
}

double Truth(bool b)
{
    return b ? 1.0 : 0.0;
}

double Limit(double a, double low, double high)
{
    // The lower bound is applied last, so it wins when the bounds are crossed: Limit(5, 10, 0) is
    // 10.
    return std::max(low, std::min(a, high));
}

double UniformDraw()
{
    const uint32_t k = RRandom48::Next();
    // The largest draw would divide to exactly 1, so it is mapped to 0 and the result stays in [0,
    // 1).
    return k == 4294967295u ? 0.0 : k / 4294967295.0;
}

using RUnary = double (*)(double);
using RBinary = double (*)(double, double);
using RTernary = double (*)(double, double, double);

// One row of the operator table. The arity selects which function pointer is called, with no null
// test, so the two must agree; U, B and T keep them in step. Arity 0 marks a separator that never
// becomes a node.
struct ROperator
{
    int32_t arity;
    int32_t precedence;
    bool isFunction;
    // Must be in lower case, because EqualsNoCase folds only the token from the formula.
    const char* name;
    RUnary unary;
    RBinary binary;
    RTernary ternary;
};

constexpr ROperator U(const char* name, int32_t precedence, bool function, RUnary f)
{
    return {1, precedence, function, name, f, nullptr, nullptr};
}
constexpr ROperator B(const char* name, int32_t precedence, bool function, RBinary f)
{
    return {2, precedence, function, name, nullptr, f, nullptr};
}
constexpr ROperator T(const char* name, int32_t precedence, bool function, RTernary f)
{
    return {3, precedence, function, name, nullptr, nullptr, f};
}

// Lower precedence numbers bind tighter; entries 0 and 1 are the unary operators.
const ROperator kOperators[] = {
    U("-", 0, false, [](double a) { return -a; }),
    U("!", 0, false, [](double a) { return Truth(!IsTrue(a)); }),
    B("+", 40, false, [](double a, double b) { return a + b; }),
    B("-", 40, false, [](double a, double b) { return a - b; }),
    B("*", 30, false, [](double a, double b) { return a * b; }),
    B("/", 30, false,
      [](double a, double b) { return a / (std::fabs(b) >= kTiny ? b : (b < 0.0 ? -kTiny : kTiny)); }),
    B("^", 20, false, [](double a, double b) { return std::pow(a, b); }),
    B("%", 20, false, [](double a, double b) { return std::fmod(a, std::max(b, kTiny)); }),
    B("max", 10, true, [](double a, double b) { return a > b ? a : b; }),
    B("min", 10, true, [](double a, double b) { return a < b ? a : b; }),
    T("limit", 10, true, [](double a, double b, double c) { return Limit(a, b, c); }),
    T("to01", 10, true, [](double a, double b, double c) { return Limit((a - b) / (c - b), 0.0, 1.0); }),
    T("from01", 10, true,
      [](double a, double b, double c) { return std::max(b, std::min(b + a * (c - b), c)); }),
    T("tom11", 10, true,
      [](double a, double b, double c) { return 2.0 * Limit((a - b) / (c - b), 0.0, 1.0) - 1.0; }),
    T("fromm11", 10, true,
      [](double a, double b, double c) { return std::max(b, std::min(b + (0.5 * a + 0.5) * (c - b), c)); }),
    U("sqrt", 10, true, [](double a) { return std::sqrt(std::max(0.0, a)); }),
    U("sqr", 10, true, [](double a) { return a * a; }),
    U("abs", 10, true, [](double a) { return std::fabs(a); }),
    U("exp", 10, true, [](double a) { return std::exp(a); }),
    U("sin", 10, true, [](double a) { return std::sin(a); }),
    U("cos", 10, true, [](double a) { return std::cos(a); }),
    U("tan", 10, true, [](double a) { return std::tan(a); }),
    U("sinh", 10, true, [](double a) { return std::sinh(a); }),
    U("cosh", 10, true, [](double a) { return std::cosh(a); }),
    U("tanh", 10, true, [](double a) { return std::tanh(a); }),
    U("inv", 10, true, [](double a) { return 1.0 / a; }),
    U("asin", 10, true, [](double a) { return std::asin(a); }),
    U("acos", 10, true, [](double a) { return std::acos(a); }),
    U("atan", 10, true, [](double a) { return std::atan(a); }),
    U("ln", 10, true, [](double a) { return std::log(std::max(a, kTiny)); }),
    U("log10", 10, true, [](double a) { return std::log10(std::max(a, kTiny)); }),
    B("log", 10, true,
      [](double a, double b) { return std::log(std::max(a, kTiny)) / std::log(std::max(b, kTiny)); }),
    U("sgn", 10, true, [](double a) { return a == 0.0 ? 0.0 : (a < 0.0 ? -1.0 : 1.0); }),
    U("floor", 10, true, [](double a) { return std::floor(a); }),
    U("ceil", 10, true, [](double a) { return std::ceil(a); }),
    U("round", 10, true, [](double a) { return std::floor(a + 0.5); }),
    U("rand", 10, true, [](double a) { return a * UniformDraw(); }),
    U("f01", 10, true,
      [](double a) {
          // Logarithmic scale with 20 at 0 and 20000 at 1; inputs beyond these are held to 0 and
          // 1.
          return std::max(0.0, std::min(std::log(std::max(a, kTiny)) * 0.14476482730108395 - 0.4336766652213271, 1.0));
      }),
    U("ffrom01", 10, true,
      [](double a) {
          // Inverse of f01: the exponent runs from ln 20 to ln 20000, so 0.5 gives about 632.
          return std::exp(std::max(2.995732273553991,
                                   std::min(a * 6.907755278982137 + 2.995732273553991, 9.903487552536127)));
      }),
    U("todb", 10, true, [](double a) { return std::log(std::max(a, kTiny)) * 8.685889638065037; }),
    U("fromdb", 10, true, [](double a) { return std::exp(a * 0.11512925464970228); }),
    B("==", 50, false, [](double a, double b) { return Truth(std::fabs(a - b) < kTiny); }),
    B("!=", 50, false, [](double a, double b) { return Truth(std::fabs(a - b) >= kTiny); }),
    B("<", 50, false, [](double a, double b) { return Truth(a < b - kTiny); }),
    B("<=", 50, false, [](double a, double b) { return Truth(a <= b + kTiny); }),
    B(">", 50, false, [](double a, double b) { return Truth(b < a - kTiny); }),
    B(">=", 50, false, [](double a, double b) { return Truth(b <= a + kTiny); }),
    B("&&", 60, false, [](double a, double b) { return Truth(IsTrue(a) && IsTrue(b)); }),
    B("||", 60, false, [](double a, double b) { return Truth(IsTrue(a) || IsTrue(b)); }),
    B("^^", 60, false, [](double a, double b) { return Truth(IsTrue(a) != IsTrue(b)); }),
    {0, 100, false, "?", nullptr, nullptr, nullptr},
    T(":", 100, false, [](double a, double b, double c) { return IsTrue(a) ? b : c; }),
};
// Catches a row added or lost by accident; change the number together with the table.
static_assert(std::size(kOperators) == 52);

struct RConstant
{
    const char* name;
    double value;
};
const RConstant kConstants[] = {
    {"pi", 3.141592653589793}, {"e", 2.718281828459045}, {"ln2", 0.6931471805599453}, {"sqrt2", 1.4142135623730951}};

// ---- Nodes

class RNode : public RExpressionNode
{
public:
    int32_t depth = 1;
};
using RNodePtr = std::unique_ptr<RNode>;

class RConstantNode final : public RNode
{
public:
    explicit RConstantNode(double value) : value(value) {}
    double Evaluate(const RExpressionVariables&) const override { return value; }
    double value;
};

class RVariableNode final : public RNode
{
public:
    explicit RVariableNode(int32_t index) : index(index) {}
    double Evaluate(const RExpressionVariables& variables) const override
    {
        // A tree evaluated against a table that lost the variable reads 0.
        return index < variables.GetCount() ? variables.GetValue(index) : 0.0;
    }
    // A position in the table used for parsing, not a name: evaluating against a table filled in
    // another order reads other variables.
    int32_t index;
};

// An operator or function of arity 1 to 3. Operands are evaluated from the last to the first
// (only rand can tell).
class ROperatorNode final : public RNode
{
public:
    explicit ROperatorNode(const ROperator& entry) : entry(entry) {}
    double Evaluate(const RExpressionVariables& variables) const override
    {
        switch (entry.arity)
        {
        case 1:
            return entry.unary(operands[0]->Evaluate(variables));
        case 2:
        {
            // The later operand goes into a local first because C++ leaves the evaluation order of
            // call arguments open; this fixes the sequence of rand draws.
            const double b = operands[1]->Evaluate(variables);
            return entry.binary(operands[0]->Evaluate(variables), b);
        }
        default:
        {
            const double c = operands[2]->Evaluate(variables);
            const double b = operands[1]->Evaluate(variables);
            return entry.ternary(operands[0]->Evaluate(variables), b, c);
        }
        }
    }
    const ROperator& entry;
    RNodePtr operands[3];
};

// ---- Parser

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool IsLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool EqualsNoCase(const std::u16string& token, const char* name)
{
    size_t i = 0;
    for (; i < token.size() && name[i]; ++i)
    {
        char16_t c = token[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != static_cast<char16_t>(name[i]))
            return false;
    }
    return i == token.size() && !name[i];
}

class RParser
{
public:
    RParser(const std::u16string& text, const RExpressionVariables& variables) : text(text), variables(variables) {}

    // One level: up to the end of the text or past its closing ")" or ",".
    RNodePtr ParseLevel(int32_t nesting)
    {
        // Checked before anything is read, so the recursion of parentheses and function arguments
        // ends at the limit however long the text is.
        if (nesting > kMaxExpressionDepth)
            Fail(u"Expression '{0}' is nested too deeply.");
        std::vector<RNodePtr> operands;
        std::vector<std::unique_ptr<ROperatorNode>> operators;
        // True right after an operator, when a minus before a digit is a sign and not a
        // subtraction: "3-2" subtracts, "3*-2" multiplies by the number -2. A leading minus
        // becomes the unary operator instead.
        bool expectOperand = false;
        while (position < text.size())
        {
            const char16_t c = text[position];
            if (c == u'(')
            {
                ++position;
                operands.push_back(ParseLevel(nesting + 1));
                expectOperand = false;
            }
            else if (c == u')' || c == u',')
            {
                ++position;
                break;
            }
            else if (IsDigit(c) || (c == u'-' && expectOperand && position + 1 < text.size() && IsDigit(text[position + 1])))
            {
                operands.push_back(ScanNumber());
                expectOperand = false;
            }
            else
            {
                const size_t start = position;
                std::u16string token;
                if (IsLetter(c))
                {
                    while (position < text.size() && (IsLetter(text[position]) || IsDigit(text[position])))
                        ++position;
                    token = text.substr(start, position - start);
                    // Constants are looked up before operators, and operators before variables, so
                    // a variable named "pi" or "max" cannot be read.
                    if (const RConstant* constant = FindConstant(token))
                    {
                        operands.push_back(std::make_unique<RConstantNode>(constant->value));
                        expectOperand = false;
                        continue;
                    }
                }
                else
                {
                    ++position;
                    if (c != u',')
                        while (position < text.size())
                        {
                            const char16_t d = text[position];
                            // These characters can begin an operand, so the operator token ends
                            // before them: "&&!b" splits into "&&" and "!", while "!=" stays whole
                            // because its first character is taken untested.
                            if (IsLetter(d) || IsDigit(d) || d == u'!' || d == u'(' || d == u'-')
                                break;
                            ++position;
                            if (d == u',')
                                break;
                        }
                    token = text.substr(start, position - start);
                }
                const bool unaryAllowed = operands.empty() || expectOperand;
                const ROperator* entry = FindOperator(token, unaryAllowed);
                if (!entry)
                {
                    const int32_t index =
                        variables.Find(RString(token.data(), static_cast<int32_t>(token.size())));
                    if (index >= 0)
                        operands.push_back(std::make_unique<RVariableNode>(index));
                    else
                        operands.push_back(std::make_unique<RConstantNode>(0.0));  // unregistered: 0
                    expectOperand = false;
                    continue;
                }
                // Joins what binds at least as tightly as the new operator. In "1+2*3" the + (40)
                // stays waiting when * (30) arrives; in "2^3^2" the first ^ is built before the
                // second is pushed, giving 64.
                Reduce(operands, operators, entry->precedence, true);
                // The "?" only closes the condition through Reduce and is not pushed; the ":" that
                // follows takes the condition and both branches as its three operands.
                if (entry->arity > 0)
                    operators.push_back(std::make_unique<ROperatorNode>(*entry));
                expectOperand = true;
                if (entry->isFunction)
                {
                    if (position >= text.size() || text[position] != u'(')
                        Fail(u"Invalid function in '{0}'.");
                    ++position;
                    // Each call reads one argument and consumes its "," or ")". For "max(1,2)" the
                    // two calls push 1 and 2, and a later Reduce gives both to the waiting max
                    // node. A surplus argument leaves an extra operand, which fails the final
                    // check.
                    for (int32_t i = 0; i < entry->arity; ++i)
                        operands.push_back(ParseLevel(nesting + 1));
                    expectOperand = false;
                }
            }
        }
        // 65535 lies above all precedences in the table, so every waiting operator is built; with
        // false, a prefix operator lacking its operand raises instead of waiting.
        Reduce(operands, operators, 65535, false);
        if (operands.empty())
            Fail(u"Expression '{0}' is empty.");
        if (operands.size() > 1 || !operators.empty())
            Fail(u"Expression '{0}' could not be completely parsed.");
        return std::move(operands.back());
    }

    [[noreturn]] void Fail(std::u16string message, const char* name = nullptr)
    {
        // {1} goes first so that a "{1}" in the formula, inserted for {0}, is left as typed.
        Replace(message, u"{1}", text);
        if (name)
        {
            std::u16string wide;
            for (const char* p = name; *p; ++p)
                wide.push_back(static_cast<char16_t>(*p));
            Replace(message, u"{0}", wide);
        }
        else
        {
            Replace(message, u"{0}", text);
        }
        throw RException(RString(message.data(), static_cast<int32_t>(message.size())));
    }

    size_t position = 0;

private:
    static void Replace(std::u16string& message, const std::u16string& field, const std::u16string& by)
    {
        const size_t at = message.find(field);
        if (at != std::u16string::npos)
            message.replace(at, field.size(), by);
    }

    RNodePtr ScanNumber()
    {
        const size_t start = position;
        if (text[position] == u'-')
            ++position;
        while (position < text.size() && (IsDigit(text[position]) || text[position] == u'.'))
            ++position;
        if (position < text.size() && (text[position] == u'e' || text[position] == u'E'))
        {
            ++position;
            // An exponent without a sign is refused: "1e5" raises while "1e+5" is 100000.
            if (position >= text.size() || (text[position] != u'+' && text[position] != u'-'))
                Fail(u"Invalid floating point number.");
            ++position;
            while (position < text.size() && IsDigit(text[position]))
                ++position;
        }
        const RString number(text.data() + start, static_cast<int32_t>(position - start));
        return std::make_unique<RConstantNode>(number.ToDouble());
    }

    static const RConstant* FindConstant(const std::u16string& token)
    {
        for (const RConstant& constant : kConstants)
            if (EqualsNoCase(token, constant.name))
                return &constant;
        return nullptr;
    }

    static const ROperator* FindOperator(const std::u16string& token, bool unaryAllowed)
    {
        // Entries 0 and 1 are skipped where a binary operator is due, which lets "-" fall through
        // to the subtraction row; otherwise the first match, the negation, wins.
        for (size_t i = 0; i < std::size(kOperators); ++i)
            if ((i > 1 || unaryAllowed) && EqualsNoCase(token, kOperators[i].name))
                return &kOperators[i];
        return nullptr;
    }

    // Moves operators from the stack into the tree while their precedence number is at most the
    // given one. Each takes its operands off the end and goes back as a single operand.
    void Reduce(std::vector<RNodePtr>& operands, std::vector<std::unique_ptr<ROperatorNode>>& operators,
                int32_t precedence, bool stopAtUnary)
    {
        while (!operators.empty() && operators.back()->entry.precedence <= precedence)
        {
            ROperatorNode& top = *operators.back();
            const int32_t arity = top.entry.arity;
            if (static_cast<int32_t>(operands.size()) < arity)
            {
                // A prefix operator still waiting for its operand is left alone: in "--x" the
                // second minus arrives before x.
                if (stopAtUnary && arity == 1)
                    return;
                Fail(u"Not enough arguments for '{0}' in '{1}'.", top.entry.name);
            }
            int32_t depth = 0;
            for (int32_t i = 0; i < arity; ++i)
            {
                // The last operands are taken in text order, so "7-2" puts 7 in slot 0 and 2 in
                // slot 1.
                RNodePtr& operand = operands[operands.size() - arity + i];
                depth = std::max(depth, operand->depth);
                top.operands[i] = std::move(operand);
            }
            operands.resize(operands.size() - arity);
            // Operators chained without parentheses ("----x", "1+1+...") deepen the tree too;
            // evaluation recurses once per level.
            top.depth = depth + 1;
            if (top.depth > kMaxExpressionDepth)
                Fail(u"Expression '{0}' is nested too deeply.");
            operands.push_back(std::move(operators.back()));
            operators.pop_back();
        }
    }

    const std::u16string& text;
    const RExpressionVariables& variables;
};

}  // namespace

std::unique_ptr<RExpressionNode> ParseExpression(const RString& source, const RExpressionVariables& variables)
{
    std::u16string text;
    text.reserve(source.GetLength());
    // Drops every character up to code 32, inside numbers and names too: "1 2" reads as 12.
    for (int32_t i = 0; i < source.GetLength(); ++i)
        if (source[i] > 32)
            text.push_back(source[i]);
    RParser parser(text, variables);
    RNodePtr root = parser.ParseLevel(0);
    // Level 0 also stops at a ")" or ",", so "1)+2" leaves "+2" unread and raises here.
    if (parser.position < text.size())
        parser.Fail(u"Expression '{0}' terminated before ending.");
    return root;
}

bool IsSameExpressionText(const RString& a, const RString& b)
{
    // Blanks count here: "x+1" and "x + 1" differ, though they parse to the same tree.
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, b.GetLength()) == 0;
}
