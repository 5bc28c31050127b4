/*
 * Turns help texts into HTML by plain search and replace, without parsing them. ConvertHelpMarkup
 * runs a fixed table of tag and HTML pairs over a copy of its text, while RemoveIconTags edits the
 * caller's text in place. Neither calls the other or checks that opening and closing tags pair up.
 */
#include "gui/plugin/documentation/RHelpMarkup.h"

namespace {

// The closing '>' is part of each tag, so the row for "<shortcut>" leaves "<shortcutnop>" alone.
struct RMarkupTag {
    const char* tag;
    const char* html;
};

// Applied row by row in this order.
constexpr RMarkupTag kMarkupTags[] = {
    {"<name>", "<span class=\"name\">"},
    {"</name>", "</span>"},
    {"<shortcut>", "<span class=\"shortcut\">"},
    {"</shortcut>", "</span>"},
    {"<shortcutnop>", "<span class=\"shortcutnop\">"},
    {"</shortcutnop>", "</span>"},
    {"<control>", "<span class=\"control\">"},
    {"</control>", "</span>"},
    {"<value>", "<span class=\"value\">"},
    {"</value>", "</span>"},
    {"<range>", "<span class=\"range\">"},
    {"</range>", "</span>"},
    {"<reference>", "<span class=\"reference\">"},
    {"</reference>", "</span>"},
    {"<symbol>", "<span class=\"symbol\">"},
    {"</symbol>", "</span>"},
    {"<example>", "<span class=\"example\">"},
    {"</example>", "</span>"},
    {"<cred>", "<span class=\"cred\">"},
    {"</cred>", "</span>"},
    {"<cblue>", "<span class=\"cblue\">"},
    {"</cblue>", "</span>"},
    {"<cgreen>", "<span class=\"cgreen\">"},
    {"</cgreen>", "</span>"},
    {"<module>", "<span class=\"module\">"},
    {"</module>", "</span>"},
    {"<p>", "<br />"},
    {"</p>", ""},
    {"<l1>", "<h3>"},
    {"</l1>", "</h3>"},
    {"<l2>", "<h2>"},
    {"</l2>", "</h2>"},
    {"<l3>", "<h2>"},
    {"</l3>", "</h2>"},
    {"<header1>", "<h3>"},
    {"</header1>", "</h3>"},
    {"<header2>", "<h2>"},
    {"</header2>", "</h2>"},
};

}  // namespace

RString ConvertHelpMarkup(const RString& text)
{
    RString result = text;
    for (const RMarkupTag& row : kMarkupTags) {
        const RString tag(row.tag);
        const RString html(row.html);
        int32_t at = result.FindNoCase(tag, 0);
        while (at >= 0) {
            result.Replace(at, tag.GetLength(), html);
            // Goes on behind the inserted HTML. For "</p>", whose HTML is empty, that is the same
            // position, where the following text has moved up.
            at = result.FindNoCase(tag, at + html.GetLength());
        }
    }
    return result;
}

void RemoveIconTags(RString& text)
{
    const RString tag("<img icon");
    int32_t at = text.FindNoCase(tag, 0);
    while (at >= 0) {
        const int32_t close = text.FindChar(u'>', at);
        // Without its '>' the tag runs to the end of the text.
        text.Delete(at, (close < 0 ? text.GetLength() : close + 1) - at);
        // Looks past the blanks without removing them: "This" is inserted before them, so the
        // space in front of the next word stays. A tag at the very end of the text also leaves
        // "This".
        int32_t next = at;
        while (next < text.GetLength() && text[next] <= 32)
            ++next;
        const bool keeps = next < text.GetLength() && ((text[next] >= 'A' && text[next] <= 'Z') ||
                                                       (text[next] >= '0' && text[next] <= '9'));
        if (!keeps)
            text.Insert(at, RString("This"));
        at = text.FindNoCase(tag, at);
    }
}
