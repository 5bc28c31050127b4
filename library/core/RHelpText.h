#pragma once

// The framework's help-text table: shared help paragraphs by key ("D_Threshold",
// "Reverb_DryWet", ...), entered from the registered texts when the framework's services start
// and emptied when they stop (RLibraryGlobals::textTable). Keys match ignoring case.
//
// A text may refer to another key as "{{{" key "}}}"; the reference stands for that key's whole
// expanded text, and a reference to an absent key disappears. References must not form a cycle.
// Read on the user-interface thread while the services run.

#include "core/RString.h"

// The expanded text of the key, or an empty text when the key is not in the table.
RString GetHelpText(const RString& key);

// Whether a help text is a key of the table rather than a text: a letter, then letters,
// digits and underscores with at least one underscore ("D_Attack"), no blank, no markup.
bool IsHelpTextKey(const RString& text);
// A help text as it is shown: the key's expanded text for a key (empty when the table lacks it,
// so a key never reaches a reader), else the text itself.
RString ResolveHelpText(const RString& textOrKey);
