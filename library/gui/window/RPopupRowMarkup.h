#pragma once

// The markup of a rich menu row: a fixed-width, half-transparent cell with a standard icon and a
// text cell that sizes itself, the caption in bold over the description dimmed to alpha 128. The
// context menus of parameters, value displays and graph items show their entries so.

#include <cstdint>

#include "core/RString.h"

// The caption's entity references are decoded (so "&quot;" shows a double quote); the
// description goes in as it is. An icon of -1 leaves the icon cell empty; any other number must
// be a standard icon's.
RString BuildPopupRowMarkup(const RString& caption, const RString& description, int32_t icon);

// The caption of a menu entry: a row whose first cell, as wide as the style's largest standard
// icon and filled half-transparent, holds the icon (empty for -1, the column reserved all the
// same, so the texts of a menu line up), the second the text with its entity references decoded
// (and every character that would start markup escaped), behind "<b>" when bold.
RString BuildMenuItemMarkup(const RString& text, int32_t icon, bool bold);
