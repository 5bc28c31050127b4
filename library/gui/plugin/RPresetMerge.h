#pragma once

// Merging a tree of presets into a folder of a preset library: restore from a backup and the
// folder imports bring presets in this way. Presets are matched by their merge key (the name, or
// for unnamed presets their content), letter case ignored; folders are joined by name. The merge
// shows nothing and saves nothing: it changes the destination tree in place and returns how many
// presets it added or replaced.
// Threads: the user-interface thread, on trees the caller holds.

#include <cstdint>

#include "core/RString.h"

class RXmlElement;

enum class RPresetMergePolicy : int32_t {
    kReplace = 1,  // a preset whose key matches one of the destination overwrites it
    kAddAll = 2    // every incoming preset is appended
};

// Merges the source folder's presets, then its folders, into the destination folder. A
// non-negative exchange index marks every added or replaced preset with "ExchangeIndex" (an
// integer on presets merged one by one, its decimal text on presets inside added folders).
// With category renaming, incoming folders whose names hold a category word ("drum", "key" ...)
// take that category's folder name (the source tree's "Name" attributes are rewritten). Raises
// "Cannot merge presets without names." for an unnamed preset with children, and the tree's
// required-attribute error for a folder without "Name"; what was merged before stays.
int32_t MergePresets(RXmlElement& destination, RXmlElement& source, int32_t exchangeIndex,
                     RPresetMergePolicy policy, bool renameCategories);

// The "name" attribute's text, or the content key of an unnamed preset.
RString GetPresetMergeKey(RXmlElement& preset);
// An unnamed preset's key: its compressed value as text, else its attributes ("name=value;"
// each, "ExchangeIndex" left out). Raises for a preset with children.
RString GetPresetContentKey(RXmlElement& preset);
// Marks every preset of the folder and its sub-folders with the index text; returns how many.
int32_t SetExchangeIndexRecursive(RXmlElement& folder, const RString& indexText);
// The category folder name the folder name takes, or the name itself when it holds no word of
// the category table.
RString PresetCategoryName(const RString& folderName);
