#pragma once

// Cutting a text into parts at a separator character, and joining an array of texts with a
// separator text. The file listing (relative paths) and the file filters (extension lists) use
// them. Pure functions: any thread; they allocate as their results grow.

#include "core/RString.h"

class RStringArray;

// Appends the parts of text between separator characters to list. A separator at the current
// position appends emptyItem and moves one character on; any other character starts a part
// that runs to the next separator (which it consumes) or to the end. So "a;b" gives "a", "b";
// ";a" gives emptyItem, "a"; "a;" gives "a" only; "a;;b" gives "a", emptyItem, "b"; an empty
// text appends nothing.
void SplitString(const RString& text, char16_t separator, RStringArray& list, const RString& emptyItem);

// The array's strings in order with separator between each two; empty for an empty array.
RString JoinStrings(const RStringArray& array, RTextRef separator);
