/*
 * Reads an algorithm text from front to back and builds the node tree it describes. BuildTree
 * cleans the text and decides whether a serial root is needed; ParseElements then consumes one
 * element after another, calling itself for child lists. One ParseBudget is passed through the
 * whole parse: MakeNode counts nodes in it and Charge adds their cost, and either raises as soon
 * as its limit is passed. Partial trees are held by unique_ptr, so an exception frees them on its
 * way out.
 */
#include "dsp/network/RAlgorithmParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "dsp/network/RAlgoContainers.h"

namespace {
constexpr int32_t kCountLimit = 100;

[[noreturn]] void Raise(const char* message)
{
    throw RException(RString(), RString(message), 0);
}

[[noreturn]] void Raise(const char* format, const RString& argument)
{
    RFormatter formatter(format);
    formatter.AddString(argument);
    throw RException::FromFormatter(RString(), formatter, 0);
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The lengths must be equal, so a keyword that merely begins with a form does not match; a row
// without a short form passes null here.
bool Matches(const RString& text, const char* form)
{
    if (!form)
        return false;
    const int32_t length = static_cast<int32_t>(std::strlen(form));
    return text.GetLength() == length && text.CompareRangeNoCase(0, form, 0, length) == 0;
}

// A count for a message: absurd or undefined values as 0 or 10^15.
int64_t Whole(double value)
{
    return value >= 0.0 ? static_cast<int64_t>(std::min(value, 1e15)) : 0;
}

// Even 10000 nodes add only about 10 MB this way, a small part of the 512 MB budget.
constexpr double kNodeBytes = 1024.0;

// The limits of one parse: nodes made so far and what they cost at the settings.
struct ParseBudget {
    // The nodes that size themselves by the unit count take whichever is larger, the settings'
    // or the text's "#".
    ParseBudget(const RAlgoSettings& given, int32_t count) : settings(given)
    {
        // Works on the budget's own copy, so the caller's settings stay as they were.
        settings.unitCount = std::max(settings.unitCount, count);
    }
    RAlgoSettings settings;
    int32_t nodes = 0;
    RAlgoCost cost;

    // Adds a completed node's cost and refuses the text once the total is over the budget.
    void Charge(const RAlgoNode& node)
    {
        // Every node keeps a few small per-channel records besides what it counts itself.
        cost.bytes += kNodeBytes;
        node.AddCost(settings, cost);
        // The negated comparison refuses a NaN total as well. Rounding up in the message keeps a
        // total just over the limit from being shown as 512.
        if (!(cost.bytes <= RAlgorithmParser::kMaxChannelBytes)) {
            RFormatter formatter("The algorithm needs {0} MB of memory per channel at {1} Hz; at most 512 MB can be accepted.");
            formatter.AddInteger(Whole(std::ceil(cost.bytes / (1024.0 * 1024.0))));
            formatter.AddInteger(Whole(std::nearbyint(settings.sampleRate)));
            throw RException::FromFormatter(RString(), formatter, kExceptionOverBudget);
        }
        if (!(cost.operations <= RAlgorithmParser::kMaxOperations)) {
            RFormatter formatter("The algorithm needs {0} operations per sample; at most 16384 can be accepted.");
            formatter.AddInteger(Whole(std::ceil(cost.operations)));
            throw RException::FromFormatter(RString(), formatter, kExceptionOverBudget);
        }
    }
};

std::unique_ptr<RAlgoNode> ParseElements(RString& text, int32_t count, RAlgoNode* parent, int32_t depth,
                                         ParseBudget& budget);

std::unique_ptr<RAlgoNode> MakeNode(const RString& keyword, ParseBudget& budget)
{
    std::unique_ptr<RAlgoNode> node;
    if (keyword.GetLength() == 0) {
        node = std::make_unique<RAlgoSerial>();
        node->SetKeyword("serial");
    } else {
        const RAlgoKeyword* row = RAlgorithmParser::FindKeyword(keyword);
        if (!row)
            Raise("Unknown processor '{0}'.", keyword);
        node = row->create();
        node->SetKeyword(row->name);
    }
    // Counted as soon as it is made, before it has children: the 10000th node passes and the next
    // one raises.
    if (++budget.nodes > RAlgorithmParser::kMaxNodes)
        Raise("More than 10000 processors cannot be accepted.");
    return node;
}

// Reads the argument list behind "(" (already deleted) up to its matching ")".
RString TakeArguments(RString& text)
{
    // Starts at 1 for the parenthesis already deleted. From "a;(b));c" this returns "a;(b)" and
    // leaves ";c" in the text.
    int32_t depth = 1;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0) {
            RString arguments = text.Mid(0, i);
            text.Delete(0, i + 1);
            return arguments;
        }
    }
    RString arguments = text;
    text.Clear();
    return arguments;
}

// Consumes text in place, so the caller continues where this stops. With a parent it adds elements
// until the list or the text ends and returns null; without one it returns after a single element.
// The depth is the number of child lists currently open around the elements.
std::unique_ptr<RAlgoNode> ParseElements(RString& text, int32_t count, RAlgoNode* parent, int32_t depth,
                                         ParseBudget& budget)
{
    for (;;) {
        int32_t skip = 0;
        while (skip < text.GetLength() && text[skip] == u';')
            ++skip;
        text.Delete(0, skip);
        if (text.GetLength() == 0)
            return nullptr;
        // The bracket is removed here, so the level above goes on right behind the list.
        if (text[0] == u']') {
            text.Delete(0, 1);
            return nullptr;
        }

        int32_t repetitions = 1;
        const bool counted = text[0] == u'#' || IsDigit(text[0]);
        if (text[0] == u'#') {
            text.Delete(0, 1);
            repetitions = count;
        } else if (IsDigit(text[0])) {
            // Saturates above the limit, so a long run of digits cannot wrap into a small count.
            int32_t digits = 0;
            repetitions = 0;
            while (digits < text.GetLength() && IsDigit(text[digits])) {
                // For "2509" the value goes 2, 25, 250, which becomes 101, then 1019, which
                // becomes 101 again and is refused below.
                repetitions = repetitions * 10 + (text[digits] - u'0');
                if (repetitions > kCountLimit)
                    repetitions = kCountLimit + 1;
                ++digits;
            }
            text.Delete(0, digits);
        }
        if (counted) {
            // Copies need a parent to hold them; BuildTree makes a root first when the text begins
            // with a count.
            if (!parent && repetitions >= 2)
                Raise("Incorrect algorithm - multiply without parent processor.");
            if (repetitions > kCountLimit)
                Raise("Count above 100 cannot be accepted.");
            if (text.GetLength() == 0)
                Raise("Unexpected end of the algorithm.");
        }

        RString keyword;
        // An opening bracket leaves the keyword empty, which MakeNode turns into a serial group.
        if (text[0] != u'[') {
            if (!IsLetter(text[0]))
                Raise("Incorrect algorithm definition at '{0}'.", text);
            int32_t length = 1;
            while (length < text.GetLength() && (IsLetter(text[length]) || IsDigit(text[length])))
                ++length;
            keyword = text.Mid(0, length);
            text.Delete(0, length);
        }
        RString arguments;
        if (text.GetLength() > 0 && text[0] == u'(') {
            text.Delete(0, 1);
            arguments = TakeArguments(text);
        }

        if (!parent && repetitions > 1)
            repetitions = 1;
        std::unique_ptr<RAlgoNode> lastNode;
        for (int32_t copy = 0; copy < repetitions; ++copy) {
            std::unique_ptr<RAlgoNode> node = MakeNode(keyword, budget);
            // Arguments are set before the children are parsed and before the cost is taken, as
            // the cost may depend on them.
            if (arguments.GetLength() > 0)
                node->SetArguments(arguments);
            // Ownership passes to the parent or to lastNode below, so this plain pointer is what
            // the children and the charge use.
            RAlgoNode* made = node.get();
            if (parent) {
                if (!parent->AddChild(node))
                    Raise("Could not add '{0}', parent doesn't accept subprocessors.", keyword);
            } else
                lastNode = std::move(node);
            if (text.GetLength() > 0 && text[0] == u'[') {
                // Checked before the recursion, which bounds the stack: 32 lists may be open at
                // once, and the next one raises.
                if (depth >= RAlgorithmParser::kMaxDepth)
                    Raise("Nesting deeper than 32 levels cannot be accepted.");
                // For "2x[y]" the first copy parses "y]" from a duplicate and the second consumes
                // the text itself, so the list is removed exactly once. Copies are parsed afresh
                // and their nodes counted, so 100 elements with 100 children each already pass the
                // node limit.
                if (copy + 1 < repetitions) {
                    // Every copy but the last reads its own copy of the child list.
                    RString rest = text.Mid(1, text.GetLength() - 1);
                    ParseElements(rest, count, made, depth + 1, budget);
                } else {
                    text.Delete(0, 1);
                    ParseElements(text, count, made, depth + 1, budget);
                }
            }
            // Charged after its children, which have by then added their own cost.
            budget.Charge(*made);
        }
        // A count of 0 makes no node, so the loop moves on to find one.
        if (!parent && repetitions > 0)
            return lastNode;
    }
}
}  // namespace

const RAlgoKeyword* RAlgorithmParser::FindKeyword(const RString& text)
{
    int32_t n = 0;
    const RAlgoKeyword* rows = GetKeywords(n);
    // The first matching row wins, so the table's order decides if two rows share a form.
    for (int32_t i = 0; i < n; ++i)
        if (Matches(text, rows[i].name) || Matches(text, rows[i].shortName))
            return &rows[i];
    return nullptr;
}

// Each call starts a new budget at the default settings. White space is not removed here and the
// text length is not checked, so the caller has to strip the text first.
std::unique_ptr<RAlgoNode> RAlgorithmParser::Parse(RString& text, int32_t count, RAlgoNode* parent)
{
    ParseBudget budget(RAlgoSettings(), count);
    return ParseElements(text, count, parent, 0, budget);
}

namespace {
// Returns a lone element as the root itself and wraps other texts in a serial node.
std::unique_ptr<RAlgoNode> BuildTree(RString& text, int32_t count, ParseBudget& budget)
{
    // Stripping comes before the length check, so white space does not count towards the limit.
    text.RemoveWhitespace();
    if (text.GetLength() > RAlgorithmParser::kMaxTextLength)
        Raise("Algorithm texts longer than 65536 characters cannot be accepted.");
    if (text.GetLength() == 0)
        return nullptr;
    auto makeRoot = [&budget]() {
        std::unique_ptr<RAlgoNode> root = MakeNode(RString(), budget);
        return root;
    };
    if (text[0] == u'#' || IsDigit(text[0])) {
        std::unique_ptr<RAlgoNode> root = makeRoot();
        ParseElements(text, count, root.get(), 0, budget);
        // This root was made outside ParseElements, which charges just the nodes it makes itself,
        // so its cost is added here.
        budget.Charge(*root);
        return root;
    }
    std::unique_ptr<RAlgoNode> first = ParseElements(text, count, nullptr, 0, budget);
    // Leftover text means a wrapper is needed. Even "x;" gets one, because the separator is still
    // there after the first element.
    if (text.GetLength() == 0)
        return first;
    std::unique_ptr<RAlgoNode> root = makeRoot();
    if (first)
        root->AddChild(first);
    ParseElements(text, count, root.get(), 0, budget);
    budget.Charge(*root);
    return root;
}
}  // namespace

std::unique_ptr<RAlgoNode> RAlgorithmParser::CreateTree(RString text, int32_t count)
{
    return CreateTree(std::move(text), count, RAlgoSettings());
}

std::unique_ptr<RAlgoNode> RAlgorithmParser::CreateTree(RString text, int32_t count, const RAlgoSettings& settings)
{
    ParseBudget budget(settings, count);
    return BuildTree(text, count, budget);
}

RAlgoCost RAlgorithmParser::MeasureTree(RString text, int32_t count, const RAlgoSettings& settings)
{
    ParseBudget budget(settings, count);
    // The tree is dropped at once; the budget it filled is the result.
    BuildTree(text, count, budget);
    return budget.cost;
}
