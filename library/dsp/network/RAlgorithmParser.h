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
// reaches the caller. The parser keeps no state and may run on any thread (the reverb parses on
// a worker of the framework's pool).
//
// A text is outside input (presets, states): its cost is bounded while it is parsed. Every node,
// once it has its arguments and children, adds what it will cost at the settings' rate and
// channel count (RAlgoNode::AddCost); a text whose lines and buffers would take more than
// kMaxChannelBytes per channel, or whose arithmetic would take more than kMaxOperations per
// sample, is refused with its own message (code kExceptionOverBudget) before anything is
// allocated for it.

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
// The longest text after white-space removal: "Algorithm texts longer than 65536 characters
// cannot be accepted."
inline constexpr int32_t kMaxTextLength = 65536;
// The cost budget: "The algorithm needs {0} MB of memory per channel at {1} Hz; at most 512 MB
// can be accepted." and "The algorithm needs {0} operations per sample; at most 16384 can be
// accepted.". The memory bound takes the default "reverb" up to the highest rate the modules
// run at (3.072 MHz), up to 31 lines of 60 s at 48 kHz, and none of them above about 1.1 MHz; the
// operations bound takes a 120-line feedback delay network and refuses one of 128 lines.
inline constexpr double kMaxChannelBytes = 512.0 * 1024 * 1024;
inline constexpr double kMaxOperations = 16384.0;

// The root of the text's tree (a serial root around several top-level elements, or around a text
// that begins with a count), or null for a text without elements. count is what "#" stands for;
// the budget is taken at the settings' rate (the default settings: 48000 Hz).
std::unique_ptr<RAlgoNode> CreateTree(RString text, int32_t count);
std::unique_ptr<RAlgoNode> CreateTree(RString text, int32_t count, const RAlgoSettings& settings);
// What the text's tree costs at the settings (for tests and diagnostics); raises as CreateTree.
RAlgoCost MeasureTree(RString text, int32_t count, const RAlgoSettings& settings);

// Parses from the front of text, deleting what it consumes. With a parent: elements up to the end
// of the text or of the current child list, added to the parent; returns null. Without: one
// element's node (the next one's when the first has count 0).
std::unique_ptr<RAlgoNode> Parse(RString& text, int32_t count, RAlgoNode* parent);

// The keyword table, in the order the parser tests it.
const RAlgoKeyword* GetKeywords(int32_t& keywordCount);
// The row whose long or short form equals the text without regard to case, or null.
const RAlgoKeyword* FindKeyword(const RString& text);

}  // namespace RAlgorithmParser
