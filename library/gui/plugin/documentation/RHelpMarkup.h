#pragma once

// Help markup to HTML for the manual export: the markup tags that have an HTML counterpart
// become that HTML, and inline icon tags (which have no picture file) are removed so that the
// sentence still reads. Both work on one text and keep no state.
// Threads: any.

#include "core/RString.h"

// The text with every known markup tag replaced: "<name>" and the other span tags become
// "<span class=...>", "<p>" a line break, "</p>" nothing, the level and header tags headings.
// Tags are found without regard to ASCII case; unknown tags stay. No HTML it inserts is a tag it
// replaces, so converting converted text again changes nothing.
RString ConvertHelpMarkup(const RString& text);

// Removes every "<img icon ...>" tag. Where the text after a tag (past blanks and line ends) does
// not begin with a capital letter or a digit, "This" takes the tag's place, so "<img icon=x> opens
// the menu" reads "This opens the menu". A tag without its closing '>' is removed with the rest
// of the text.
void RemoveIconTags(RString& text);
