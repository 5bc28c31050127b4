/*
 * Builds the markup of menu rows by filling fixed table templates. Both builders take the icon
 * cell from IconCell and differ in their texts: a menu item's text is escaped, while a popup row's
 * description may bring markup of its own.
 */
#include "gui/window/RPopupRowMarkup.h"

#include "core/RFormatter.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlText.h"

namespace {

constexpr const char* kRowTemplate =
    "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
    "<center>{0}</center></td><td valign=center autosize=1><left><b>{1}</b><p><alpha value=128>{2}</td></tr>";
constexpr const char* kMenuItemTemplate =
    "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
    "<center>{0}</center></td><td valign=center><left>{1}</td></tr>";
constexpr const char* kIconTemplate = "<img icon={0} align=center valign=center>";

RString IconCell(int32_t icon)
{
    // Tested before the lookup, since -1 has no icon name.
    if (icon == -1)
        return RString();
    return RFormatter(RTextRef(kIconTemplate)).AddString(RTextRef(GetStdIconKeywords().GetName(icon))).GetText();
}

}  // namespace

RString BuildMenuItemMarkup(const RString& text, int32_t icon, bool bold)
{
    static const RXmlEntityTable entities;
    // Decoded, then escaped again: the text shows its entities as characters, and a '<' or '&' of
    // a path or a name shows as itself instead of starting markup.
    RString shown = EscapeXmlEntities(RTextRef(entities.Decode(text)));
    // Added after the escaping, which would otherwise turn the tag itself into visible text.
    if (bold)
        shown = RString("<b>") + shown;
    return RFormatter(RTextRef(kMenuItemTemplate)).AddString(IconCell(icon)).AddString(shown).GetText();
}

RString BuildPopupRowMarkup(const RString& caption, const RString& description, int32_t icon)
{
    static const RXmlEntityTable entities;
    // The strings fill {0}, {1} and {2} in the order they are added, so this order must match the
    // template.
    return RFormatter(RTextRef(kRowTemplate))
        .AddString(IconCell(icon))
        .AddString(entities.Decode(caption))
        .AddString(description)
        .GetText();
}
