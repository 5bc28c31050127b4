#pragma once

// RAlgorithmParser: turns an algorithm text into a tree of network nodes.
//
// The text is a sequence of elements separated by ";" (white space anywhere is ignored). One
// element: an optional repetition count (digits, or "#" for the caller's count), a keyword (an
// ASCII letter, then letters and digits, matched without regard to case against the long and
// short forms of the keyword table) or "[" for an anonymous serial group, an optional argument
// list "(...)" (nested parentheses kept; without a closing one the rest of the text), and an
// optional child list "[...]" (the end of the text closes open lists). Every copy of a repeated
// element owns its own subtree; a count of 0 skips the element without looking its keyword up.
//
// Errors are RExceptions with the texts below, raised where they are found; no partial tree ever
// reaches the caller. The parser keeps no state; it runs wherever the host rebuilds its network
// (the reverb does so on its audio thread, where it allocates every node).

#include <cstdint>
#include <memory>

#include "core/RString.h"
#include "dsp/network/RAlgoNode.h"

// One row of the keyword table: both forms (short may be null) and the factory of the class.
struct RAlgoKeyword {
    const char* name;
    const char* shortName;
    std::unique_ptr<RAlgoNode> (*create)();
};

namespace RAlgorithmParser {

// Nesting of child lists and the total number of nodes a text may make; beyond them the parser
// raises "Nesting deeper than 32 levels cannot be accepted." and
// "More than 10000 processors cannot be accepted." instead of exhausting the stack or memory.
inline constexpr int32_t kMaxDepth = 32;
inline constexpr int32_t kMaxNodes = 10000;

// The root of the text's tree (a serial root around several top-level elements, or around a text
// that begins with a count), or null for a text without elements. count is what "#" stands for.
std::unique_ptr<RAlgoNode> CreateTree(RString text, int32_t count);

// Parses from the front of text, deleting what it consumes. With a parent: elements up to the end
// of the text or of the current child list, added to the parent; returns null. Without: one
// element's node (the next one's when the first has count 0).
std::unique_ptr<RAlgoNode> Parse(RString& text, int32_t count, RAlgoNode* parent);

// The keyword table, in the order the parser tests it.
const RAlgoKeyword* GetKeywords(int32_t& keywordCount);
// The row whose long or short form equals the text without regard to case, or null.
const RAlgoKeyword* FindKeyword(const RString& text);

}  // namespace RAlgorithmParser
