#include "gui/window/RPopupRowMarkup.h"

#include "core/RFormatter.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlText.h"

namespace {

constexpr const char* kRowTemplate =
    "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
    "<center>{0}</center></td><td valign=center autosize=1><left><b>{1}</b><p><alpha value=128>{2}</td></tr>";
constexpr const char* kIconTemplate = "<img icon={0} align=center valign=center>";

}  // namespace

RString BuildPopupRowMarkup(const RString& caption, const RString& description, int32_t icon)
{
    static const RXmlEntityTable entities;
    RString iconCell;
    if (icon != -1)
        iconCell = RFormatter(RTextRef(kIconTemplate))
                       .AddString(RTextRef(GetStdIconKeywords().GetName(icon)))
                       .GetText();
    return RFormatter(RTextRef(kRowTemplate))
        .AddString(iconCell)
        .AddString(entities.Decode(caption))
        .AddString(description)
        .GetText();
}
