#pragma once

// RKeywordTable: the names of one enumeration, looked up by text.
//
// Store routines keep enumerated settings by name; on load they turn the stored name back into
// its index through the enumeration's table. A table holds N fixed 8-bit names (a name's index
// is its position) and a hash index over them: the hash reads only the first `prefix length`
// characters, chosen when the index is built so that no bucket holds more than two names where
// possible. Names match without regard to ASCII case and accents (the folded comparison), or,
// for the tables of the layout language, without regard to ASCII case alone (an accented letter
// never matches a plain one there).
//
// Each table is a function-local static; its constructor builds the index, so a table is
// complete before any thread can look into it, and lookups need no lock. The names must be
// static texts that outlive the table. A list may end with a null pointer: the names before it
// form the table (the size is then deduced with the null: `RKeywordTable table(names);`).

#include <cstdint>

#include "core/RString.h"

// How a table compares a key with its names.
enum class RKeywordMatch : uint8_t
{
    Folded,     // accents folded, then A-Z to a-z (CompareFolded)
    AsciiCase,  // only A-Z to a-z (CompareAsciiNoCase)
};

namespace RKeywordHash {
// Hash of a text over its first `prefixLength` characters: h = 1; for each position p, c = the
// character with A-Z lowered, its low 8 bits taken as a signed value; h ^= c * (p + 5).
uint32_t Compute(RTextRef text, int32_t prefixLength);

// Computes the prefix length, the slots and the chains of a table of `count` names (the body
// shared by every table size). slots and chain have `count` entries.
int32_t Build(const char* const* names, int32_t count, int32_t* slots, int32_t* chain);

// The index of the name equal to key under the table's comparison, or -1.
int32_t Find(const char* const* names, int32_t count, const int32_t* slots, const int32_t* chain,
             int32_t prefixLength, RTextRef key, RKeywordMatch match = RKeywordMatch::Folded);
}  // namespace RKeywordHash

template <int32_t N>
class RKeywordTable
{
    static_assert(N >= 1, "a keyword table holds at least one name");

public:
    explicit RKeywordTable(const char* const (&names)[N], RKeywordMatch match = RKeywordMatch::Folded)
        : RKeywordTable(names, N, match)
    {
    }
    // The first `size` names of a longer list (at most N of them): two tables may share one list
    // where one enumeration is the start of the other.
    RKeywordTable(const char* const* names, int32_t size, RKeywordMatch match) : names(names), match(match)
    {
        const int32_t limit = size < N ? size : N;
        while (count < limit && names[count] != nullptr)
            ++count;
        Build();
    }
    RKeywordTable(const RKeywordTable&) = delete;
    RKeywordTable& operator=(const RKeywordTable&) = delete;

    // The index of the name equal to key, or -1 (the caller substitutes its default).
    int32_t Find(RTextRef key) const
    {
        return count > 0 ? RKeywordHash::Find(names, count, slots, chain, prefixLength, key, match) : -1;
    }

    // Computes the prefix length, slots and chains. The constructor calls it; calling it again
    // rebuilds the same index (never do so while other threads look up).
    void Build()
    {
        if (count > 0)
            prefixLength = RKeywordHash::Build(names, count, slots, chain);
        built = true;
    }

    int32_t GetCount() const { return count; }
    // The list the table was made over (it may hold more entries than the table).
    const char* const* GetNames() const { return names; }
    const char* GetName(int32_t index) const
    {
        return index >= 0 && index < count ? names[index] : nullptr;
    }
    int32_t GetPrefixLength() const { return prefixLength; }
    int32_t GetSlot(int32_t i) const { return slots[i]; }
    int32_t GetChain(int32_t i) const { return chain[i]; }
    bool IsBuilt() const { return built; }
    RKeywordMatch GetMatch() const { return match; }

private:
    const char* const* names;
    RKeywordMatch match;
    int32_t count = 0;
    int32_t slots[N] = {};
    int32_t chain[N] = {};
    int32_t prefixLength = 1;
    bool built = false;
};

// The enumerations whose names the framework stores.

// Curve type of an envelope point: "Mode 1" ... "Sines" (13 names; a miss falls back to 1).
const RKeywordTable<13>& GetCurveTypeKeywords();
// "ChannelMode" of the plug-in's global settings: "Left + Right" ... "Ambisonics" (13 names).
const RKeywordTable<13>& GetChannelModeKeywords();
// Envelope point mode: "Mode 1", "Mode 2".
const RKeywordTable<2>& GetEnvelopeModeKeywords();
// Modulator source: "MIDI", "Audio".
const RKeywordTable<2>& GetModulatorSourceKeywords();
// Envelope and shape frequency scale: "Off", "Linear frequency".
const RKeywordTable<2>& GetFrequencyScaleKeywords();
// Signal generator mode: "Normal", "Harmonics".
const RKeywordTable<2>& GetGeneratorModeKeywords();
// Equalizer analysis mode: "Default", "Optimized".
const RKeywordTable<2>& GetAnalysisModeKeywords();
