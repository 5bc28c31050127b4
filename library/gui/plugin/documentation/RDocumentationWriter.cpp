/*
 * Walks a tree of controls and writes its help as HTML, with PNG pictures cut out of a screenshot
 * of the window. ShowAndDocumentWindow opens a window, DocumentWindow captures it and
 * DocumentControl recurses through the children, writing sections to the writer's output and type
 * descriptions to its controlTypes map. Windows that controls open come back in through the hook,
 * so the calls nest. The writer carries the shared state (capture, depth, heading level), and it
 * is put back on the way out, also when an exception passes.
 */
#include "gui/plugin/documentation/RDocumentationWriter.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RFile.h"
#include "gui/draw/RBitmap.h"
#include "gui/plugin/documentation/RHelpMarkup.h"
#include "gui/window/RControl.h"
#include "gui/window/RDocWriter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RStream.h"
#include "io/RXmlElement.h"

// With 0, windows are captured as they stand and sub-windows are left out. Any other value
// prepares each window before its capture and asks controls for their sub-windows; with 2 the hook
// then opens none of them.
int32_t DocumentationMode = 0;

// Returns a reference, so assigning to the result changes exclusiveWindow itself; DocumentWindow
// and its state scope rely on this.
RControl*& DocumentedWindow()
{
    return RWindows::Get().exclusiveWindow;
}

namespace {

// The controls' way to document a window they open (RDocWriter.h).
const bool subWindowHook = [] {
    // Installed during static initialization; the constant exists only to run this code. The empty
    // name makes DocumentWindow use the window's Id, and nesting 1 makes it a nested part of the
    // document.
    DocumentSubWindowHook = [](RControl& window, RDocumentationWriter& writer) {
        if (DocumentationMode != 2)
            ShowAndDocumentWindow(&window, writer, RString(), 1);
    };
    return true;
}();

}  // namespace

namespace {

RString Number(int64_t value)
{
    return RString::FromInteger(value);
}

// The compared range reaches past the end of the longer text: "Help" and "Help2" are compared over
// 6 characters, so a shared beginning does not count as equal.
int32_t CompareNoCase(const RString& a, const RString& b)
{
    return a.CompareRangeNoCase(0, b, 0, std::max(a.GetLength(), b.GetLength()) + 1);
}

// The control types that get a heading and a large picture even without kDocSection, and that may
// head their children's help when they have none themselves.
bool IsPanelLike(const RControl& control)
{
    const int32_t type = control.ControlType;
    return type == 2 || type == 3 || type == 4 || type == 23;
}

// The names of the control and its named ancestors, outermost first, each cut to 56 characters,
// joined by '_'.
RString PathName(const RControl& control)
{
    // Collected from the control upwards, then joined backwards: "Ok" inside "Main" gives
    // "Main_Ok". Controls without a usable Id leave no gap in the path.
    std::vector<RString> names;
    for (const RControl* c = &control; c; c = c->Parent)
        if (!c->Id.IsEmpty() && c->Id != RString("IDNotDefined"))
            names.push_back(c->Id.Left(56));
    RString path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.IsEmpty())
            path += RTextRef("_");
        path += *it;
    }
    return path;
}

// The text between the first "<name>" and the following "</name>", or empty.
RString NameTagText(const RString& help)
{
    const int32_t open = help.FindNoCase(RTextRef("<name>"), 0);
    if (open < 0)
        return RString();
    const int32_t start = open + 6;
    const int32_t close = help.FindNoCase(RTextRef("</name>"), start);
    return close < 0 ? RString() : help.Mid(start, close - start);
}

// Inclusive rectangle of a control in window coordinates.
struct RBox {
    // The default box is empty (right is less than left), which makes it a neutral start value for
    // Union.
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool Valid() const { return right >= left && bottom >= top; }
};

RBox BoxOf(const RControl& control)
{
    // A control of 10 x 5 at (3, 4) gives 3, 4, 12, 8. One without width or height gives a box
    // that is not Valid.
    const RPoint size = control.GetEffectiveSize();
    return {control.WindowPosition.x, control.WindowPosition.y, control.WindowPosition.x + size.x - 1,
            control.WindowPosition.y + size.y - 1};
}

RBox Union(const RBox& a, const RBox& b)
{
    if (!a.Valid())
        return b;
    if (!b.Valid())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Saves and restores the writer's per-call state around one DocumentWindow, also when it raises.
class RWindowStateScope {
public:
    // DocumentWindow points the writer's capture at a local bitmap that ends with the call. The
    // outer window's pointer is kept here, so that its remaining controls are cut from the right
    // picture afterwards. The heading level is not kept here; the code that raises it lowers it
    // again.
    explicit RWindowStateScope(RDocumentationWriter& writer)
        : writer(writer),
          capture(writer.capture),
          baseDepth(writer.windowBaseDepth),
          window(DocumentedWindow())
    {
    }
    ~RWindowStateScope()
    {
        writer.capture = capture;
        writer.windowBaseDepth = baseDepth;
        DocumentedWindow() = window;
    }
    RWindowStateScope(const RWindowStateScope&) = delete;
    RWindowStateScope& operator=(const RWindowStateScope&) = delete;

private:
    RDocumentationWriter& writer;
    RBitmap* capture;
    int32_t baseDepth;
    RControl* window;
};

// Puts the tree into its documentation state and lays it out and paints it afresh.
void PrepareWindow(RControl& control)
{
    control.ExpandAndEnableAll();
    // Sizes are computed after expanding, so that they include what was collapsed before.
    control.ComputeMinimalSize();
    RControl* window = control.Window ? control.Window : &control;
    if (window->Has(RControl::HasNativeWindow))
        window->RelayoutWindow();
    else
        control.LayoutTree();
    control.ExpandAndEnableAll();
    control.Invalidate();
}

// The title with each "<img icon...>" tag replaced by a picture of the control; the text around
// the tags is escaped. `replaced` tells whether a tag was found.
RString TitleWithIcons(const RString& title, RControl* control, RDocumentationWriter& writer, bool& replaced)
{
    replaced = false;
    RString html;
    int32_t from = 0;
    for (;;) {
        const int32_t at = title.FindNoCase(RTextRef("<img icon"), from);
        if (at < 0)
            break;
        html += EscapeHtml(title.Mid(from, at - from));
        const int32_t close = title.FindChar(u'>', at);
        html += RTextRef("<img");
        // Each tag saves a picture file of its own. The returned attributes begin and end with a
        // space, so they fit directly between the tag's name and its end.
        html += SaveControlPicture(control, writer, RString());
        html += RTextRef("/>");
        replaced = true;
        // Without its '>' the tag takes the rest of the title.
        from = close < 0 ? title.GetLength() : close + 1;
    }
    html += EscapeHtml(title.Mid(from, title.GetLength() - from));
    return html;
}

// The forced section start: a division and heading for a control whose help gives nothing more.
RString SectionStart(RControl* control, RDocumentationWriter& writer, const RString& titleHtml,
                     bool& containerOpen)
{
    const RPoint size = control->GetEffectiveSize();
    // Only a control below 8 pixels in both directions is left out: 7 x 7 gives nothing, 8 x 1
    // gets a section. Returning here leaves containerOpen false, so the caller writes no closing
    // tag.
    if (std::max(size.x, size.y) < 8)
        return RString();
    // Level 7 still gives "container5" and an h5 heading, which keeps sections above the h6 used
    // for plain controls.
    const RString level = Number(std::min(writer.headingLevel, 5));
    RString html("<p></p>");
    // A sub-window's own division already encloses this section, so a second one is not opened.
    if (!writer.inSubWindowDivision) {
        html += RString("\n\n\n<div class=\"container") + level + RString("\">");
        containerOpen = true;
    }
    if (!titleHtml.IsEmpty())
        html += RString("\n<h") + level + RString(">") + titleHtml + RString("</h") + level + RString(">\n");
    html += RString("<div align=\"center\"><img class=\"mainscreenshot\" ") +
            SaveControlPicture(control, writer, RString()) + RString("/></div>\n");
    return html;
}

bool StartsTag(const RString& text, int32_t at, const char* tag)
{
    // The length test comes first, so a tag cut off by the end of the text does not match.
    const RString needle(tag);
    return text.GetLength() - at >= needle.GetLength() &&
           text.CompareRangeNoCase(at, needle, 0, needle.GetLength()) == 0;
}

}  // namespace

RDocumentationWriter::RDocumentationWriter(RStream& stream, const RString& folder)
    : output(stream), imagesFolder(folder)
{
}

// Returns true when the name is already in the list, otherwise adds it and returns false. The list
// must stay sorted without regard to case, because the binary search uses that same order.
bool RDocumentationWriter::AddWindowName(const RString& name)
{
    auto at = std::lower_bound(documentedWindows.begin(), documentedWindows.end(), name,
                               [](const RString& a, const RString& b) { return CompareNoCase(a, b) < 0; });
    if (at != documentedWindows.end() && CompareNoCase(*at, name) == 0)
        return true;
    documentedWindows.insert(at, name);
    return false;
}

// Quotes are escaped too, so the result fits inside a quoted attribute as well as between tags;
// SaveControlPicture uses it for a file name.
RString EscapeHtml(const RString& text)
{
    RString html;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        switch (text[i]) {
            case u'&':
                html += RTextRef("&amp;");
                break;
            case u'<':
                html += RTextRef("&lt;");
                break;
            case u'>':
                html += RTextRef("&gt;");
                break;
            case u'"':
                html += RTextRef("&quot;");
                break;
            default:
                html += text[i];
        }
    }
    return html;
}

// Works from a list of permitted tags, matched without regard to case and copied as written. Every
// other angle bracket becomes an entity, so an unknown tag appears in the document as text.
RString SanitizeHelpHtml(const RString& html)
{
    // Tags as the conversion writes them; a span's class is one of the markup's own names.
    static const char* const kAllowed[] = {"<br />", "</span>", "<h2>", "</h2>", "<h3>", "</h3>",
                                           "<b>",    "</b>",    "<i>",  "</i>",  "<u>",  "</u>"};
    RString out;
    int32_t i = 0;
    while (i < html.GetLength()) {
        const char16_t c = html[i];
        if (c == u'<') {
            int32_t taken = 0;
            for (const char* tag : kAllowed)
                if (StartsTag(html, i, tag)) {
                    taken = static_cast<int32_t>(std::char_traits<char>::length(tag));
                    break;
                }
            if (!taken && StartsTag(html, i, "<span class=\"")) {
                // The class name starts 13 characters after the bracket and may hold only letters.
                // For the class "key" the scan ends at i + 16, the quote and bracket follow, and
                // 18 characters are taken. A span with further attributes fails the test and is
                // escaped.
                int32_t end = i + 13;
                while (end < html.GetLength() &&
                       ((html[end] >= u'a' && html[end] <= u'z') || (html[end] >= u'A' && html[end] <= u'Z')))
                    ++end;
                if (end + 1 < html.GetLength() && html[end] == u'"' && html[end + 1] == u'>')
                    taken = end + 2 - i;
            }
            if (taken) {
                out += html.Mid(i, taken);
                i += taken;
                continue;
            }
            out += RTextRef("&lt;");
        } else if (c == u'>') {
            out += RTextRef("&gt;");
        } else if (c == u'&') {
            // An entity of letters, digits or '#' followed by ';' stays.
            int32_t end = i + 1;
            // Up to 9 characters are scanned. For "&amp;" the scan stops at the semicolon and the
            // ampersand is copied, the rest following in later rounds; this avoids escaping twice.
            // In "a & b" nothing is scanned, so the ampersand is escaped.
            while (end < html.GetLength() && end - i < 10 &&
                   ((html[end] >= u'a' && html[end] <= u'z') || (html[end] >= u'A' && html[end] <= u'Z') ||
                    (html[end] >= u'0' && html[end] <= u'9') || html[end] == u'#'))
                ++end;
            if (end > i + 1 && end < html.GetLength() && html[end] == u';')
                out += u'&';
            else
                out += RTextRef("&amp;");
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// Tries "Main.png", then "Main0.png", "Main1.png" and so on. Nothing is reserved: the caller has
// to save the file before asking again, or it gets the same name twice.
RString NextPictureName(const RString& folder, const RString& name)
{
    RString file = name + RString(".png");
    if (!RFile::FileExists(RFile::CombinePath(folder, file)))
        return file;
    for (int32_t n = 0; n < 1000; ++n) {
        file = name + Number(n) + RString(".png");
        if (!RFile::FileExists(RFile::CombinePath(folder, file)))
            break;
    }
    return file;
}

// Cuts the control out of the writer's current capture, saves it as a PNG and returns the src and
// width attributes for an img tag. Without a usable capture it returns an empty text and writes no
// file.
RString SaveControlPicture(RControl* control, RDocumentationWriter& writer, const RString& prefix)
{
    const RBitmap* capture = writer.capture;
    if (!capture || capture->GetWidth() == 0 || capture->GetHeight() == 0)
        return RString();

    RBox box = BoxOf(*control);
    // A companion with a size is shown in the same picture, so the box grows to enclose both.
    if (RControl* companion = control->EnableCompanion) {
        const RPoint size = companion->GetEffectiveSize();
        if (size.x > 0 && size.y > 0)
            box = box.Valid() ? Union(box, BoxOf(*companion)) : BoxOf(*companion);
    } else if (control->ControlType == 0 && !control->Children.empty()) {
        // The box shrinks to the part its children occupy, clipped to its own edges: own columns 0
        // to 99 and children at 10 to 49 leave 10 to 49.
        RBox children;
        for (const RControl* child : control->Children)
            children = Union(children, BoxOf(*child));
        if (children.Valid())
            box = {std::max(box.left, children.left), std::max(box.top, children.top),
                   std::min(box.right, children.right), std::min(box.bottom, children.bottom)};
    }
    // Children lying wholly outside the control leave right less than left after clipping; the
    // size then becomes 0 instead of negative.
    const int32_t width = std::max(0, box.right - box.left + 1);
    const int32_t height = std::max(0, box.bottom - box.top + 1);

    RBitmap picture;
    picture.Create(width, height);
    for (int32_t y = 0; y < height; ++y) {
        RColor* row = picture.GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = box.left + x;
            const int32_t sy = box.top + y;
            RColor pixel;
            // A control may reach beyond the window. Pixels outside the capture keep the default
            // colour, so the picture has the control's full size and nothing is read out of
            // bounds.
            if (sx >= 0 && sy >= 0 && sx < capture->GetWidth() && sy < capture->GetHeight()) {
                pixel = capture->GetRow(sy)[sx];
                pixel.alpha = static_cast<uint8_t>((pixel.alpha + 1) * 255 / 256);
            }
            row[x] = pixel;
        }
    }

    // Path names hold no '/'; every other character a file name may not take goes too, so the
    // file stays in the images folder.
    RString name = prefix + PathName(*control);
    name.KeepIf([](char16_t c) { return c != u'/' && c != u'\\' && c != 0; });
    if (name == RString(".") || name == RString(".."))
        name = RString("_");
    // A folder path of 100 characters leaves 150 for the name; a number and the extension are
    // still added to that.
    const int32_t room = 250 - writer.imagesFolder.GetLength();
    name.Truncate(std::max(0, room));
    const RString file = NextPictureName(writer.imagesFolder, name);
    picture.SavePNGFile(RFile::CombinePath(writer.imagesFolder, file));

    // Shown at three quarters of the pixel width, at most 800: 400 pixels give 300, and 1200 give
    // 800 instead of 900. No height is written, so the browser keeps the proportions.
    const int64_t shown = std::min<int64_t>(800, std::llrint(std::nearbyint(0.75 * picture.GetWidth())));
    return RString(" src=\"images/") + EscapeHtml(file) + RString("\" width=\"") + Number(shown) +
           RString("\" ");
}

// Writes the control's own section, records its type, then handles its children and last its
// sub-windows. Here `force` asks for a section even when the help says nothing beyond a name; it
// is not passed on to the children.
void DocumentControl(RControl* control, RDocumentationWriter& writer, const RString& name, bool force)
{
    ++writer.depth;
    const int32_t headingLevel = writer.headingLevel;
    bool containerOpen = false;
    // A section raises the heading level for everything documented beneath it. The destructor
    // undoes this and the depth count on every way out, including an exception from a child.
    struct RRestore {
        RDocumentationWriter& writer;
        int32_t level;
        ~RRestore()
        {
            writer.headingLevel = level;
            --writer.depth;
        }
    } restore{writer, headingLevel};

    // The control fills this element: "info" holds its own help, while "controlname", "control"
    // and the "controlitem" children describe its type further down.
    RXmlElement element(RTextRef("help"));
    control->CollectHelp(element);
    const RString help = element.GetAttributeText(RAttributeKey("info"));

    RString title;
    // A panel without help of its own still heads its children's help; any other control
    // without help only gets a section when forced.
    const bool panelWithHelpBelow =
        help.IsEmpty() && IsPanelLike(*control) && control->HasHelpInDescendants();
    const bool forced = help.IsEmpty() && !panelWithHelpBelow;
    if (!help.IsEmpty() || panelWithHelpBelow) {
        // A given name counts only if it starts with a capital A to Z. After it come the product
        // name if the flag asks for it, the help's name tag, the caption and finally the Id.
        if (!name.IsEmpty() && name[0] >= u'A' && name[0] <= u'Z')
            title = name;
        else if ((control->DocumentationFlags & RControl::kDocTitleFromProduct) && control->Context)
            title = control->Context->GetProductName();
        else {
            title = NameTagText(help);
            if (title.IsEmpty())
                title = control->CaptionText;
            if (title.IsEmpty())
                title = control->Id;
        }
    }

    if (forced) {
        if (force)
            writer.output.WriteString(SectionStart(control, writer, RString(), containerOpen));
    } else if (!(help.IsEmpty() && title.IsEmpty())) {
        // Help that consists of nothing but the title in its name tag counts as no description, so
        // it leads to a section only when forced.
        const bool onlyName =
            !help.IsEmpty() && CompareNoCase(help, RString("<name>") + title + RString("</name>")) == 0;
        if (onlyName) {
            if (force) {
                bool replaced = false;
                const RString titleHtml = TitleWithIcons(title, control, writer, replaced);
                writer.output.WriteString(SectionStart(control, writer, titleHtml, containerOpen));
            }
        } else {
            RString text = ConvertHelpMarkup(help);
            bool replaced = false;
            const RString titleHtml = TitleWithIcons(title, control, writer, replaced);
            RemoveIconTags(text);
            RString fragment;
            const RPoint size = control->GetEffectiveSize();
            // Three forms are possible: a heading with a large centred picture for sections and
            // panels, a small heading whose icons are already pictures of the control, or a small
            // heading with the picture put in front.
            if (((control->DocumentationFlags & RControl::kDocSection) || IsPanelLike(*control)) &&
                std::max(size.x, size.y) >= 8) {
                const RString level = Number(std::min(writer.headingLevel, 5));
                // Raised after `level` was taken: a section written as h2 leaves its children at
                // level 3.
                ++writer.headingLevel;
                if (!writer.inSubWindowDivision) {
                    fragment += RString("\n\n\n<div class=\"container") + level + RString("\">");
                    containerOpen = true;
                }
                fragment += RString("\n<h") + level + RString(">") + titleHtml + RString("</h") + level +
                            RString(">\n");
                fragment += RString("<div align=\"center\"><img class=\"mainscreenshot\" ") +
                            SaveControlPicture(control, writer, RString()) + RString("/></div>\n");
            } else if (replaced) {
                fragment += RString("\n\n<h6>") + titleHtml + RString("</h6>");
            } else {
                fragment += RString("\n\n<h6><img") + SaveControlPicture(control, writer, RString()) +
                            RString("/>\n") + titleHtml + RString("</h6>");
            }
            if (!text.IsEmpty())
                fragment += RString("\n<p>\n") + SanitizeHelpHtml(text) + RString("\n</p>");
            writer.output.WriteString(fragment);
        }
    }
    // The flag applies only to the outermost control of a sub-window. It is cleared before the
    // children are visited, so that their sections open containers of their own.
    writer.inSubWindowDivision = false;

    // One description per control type, from the first top-level window that shows it.
    const RString typeName = element.GetAttributeText(RAttributeKey("controlname"));
    const std::string typeKey = typeName.ToUTF8String();
    if (control->Window && !control->Window->OwnerWindow && !typeName.IsEmpty() &&
        writer.controlTypes.find(typeKey) == writer.controlTypes.end()) {
        RString items;
        for (RXmlElement* item = element.GetFirstChild(); item; item = item->GetNextSibling())
            if (CompareNoCase(item->GetName(), RString("controlitem")) == 0)
                items += RString("<li>") + SanitizeHelpHtml(ConvertHelpMarkup(item->GetValue().GetString())) +
                         RString("</li>\n");
        const RString description =
            SanitizeHelpHtml(ConvertHelpMarkup(element.GetAttributeText(RAttributeKey("control"))));
        // Stored in the map rather than written, so it does not interrupt the section in progress.
        // Its presence there also stops later controls of the same type from being described
        // again.
        writer.controlTypes[typeKey] = RString("<h3>") + EscapeHtml(typeName) +
                                       RString("</h3>\n\n<div align=\"center\"><img") +
                                       SaveControlPicture(control, writer, RString("CONTROLS_")) +
                                       RString("/></div>\n\n<div class=\"controltypeinfo\">") + description +
                                       RString("</div>\n\n<ul>") + items + RString("</ul>");
    }

    if (control->DocumentationFlags & RControl::kDocWalkChildren) {
        // Iterating over a copy keeps the loop valid if documenting a child changes the list. The
        // child controls themselves must stay alive until the loop ends.
        const std::vector<RControl*> children = control->Children;
        for (RControl* child : children) {
            if ((child->DocumentationFlags & RControl::kDocExcluded) || !child->IsShownWithSize())
                continue;
            // A child without kDocGenerate is not searched further: its own children are skipped
            // and only its sub-windows are considered.
            if (child->DocumentationFlags & RControl::kDocGenerate)
                DocumentControl(child, writer, RString(), false);
            else if (DocumentationMode != 0)
                child->DocumentSubWindows(writer);
            // A sub-window documented on the way may have changed the window's size (its own
            // picture went to a capture of its own): the window is captured again then.
            RControl* window = control->Window ? control->Window : control;
            const RPoint size = window->GetEffectiveSize();
            if (writer.capture &&
                (writer.capture->GetWidth() != size.x || writer.capture->GetHeight() != size.y))
                control->TakeWindowScreenshot(*writer.capture);
        }
    }

    // Closed after the children, which therefore nest inside it, but before the sub-windows, which
    // follow outside. The raised heading level still applies to those: after an h2 section they
    // start from level 3.
    if (containerOpen)
        writer.output.WriteString(RString("</div>"));
    if (DocumentationMode != 0)
        control->DocumentSubWindows(writer);
}

// Captures the window and documents it as a part of its own or as a nested one, depending on
// `nesting`. The name "#" skips the check for repeats and gives no title; an empty name is
// replaced by the control's Id.
void DocumentWindow(RControl* control, RDocumentationWriter& writer, const RString& name, int32_t nesting,
                    bool force)
{
    RString windowName = name;
    if (windowName != RString("#")) {
        if (windowName.IsEmpty())
            windowName = control->Id;
        // The name is recorded before any documenting starts, so a window that leads back to
        // itself ends here instead of recursing without end.
        if (writer.AddWindowName(windowName))
            return;
    }
    RWindowStateScope state(writer);
    DocumentedWindow() = control->Window ? control->Window : control;
    // Has to come before the screenshot, because boxes and picture must both reflect the new
    // layout.
    if (DocumentationMode != 0)
        PrepareWindow(*control);

    RBitmap capture;
    writer.capture = &capture;
    if (!control->IsShownWithSize())
        throw RException("Window has been unexpectedly closed.");
    control->TakeWindowScreenshot(capture);
    writer.windowBaseDepth = writer.depth;

    // 0 always makes a top-level part. A negative value decides by depth: top level when no
    // control is being documented yet, nested otherwise.
    if (nesting == 0 || (nesting < 0 && writer.depth == 0)) {
        DocumentControl(control, writer, windowName == RString("#") ? RString() : windowName, force);
    } else if (control->IsWindow()) {
        const bool raise = control->ControlType != 2;
        if (raise)
            ++writer.headingLevel;
        writer.output.WriteLine(RString("<div class=\"subwindow\">"));
        // Tells DocumentControl that a division is already open. DocumentControl clears the flag
        // itself, but an exception raised before that point would leave it set, hence the reset in
        // the handler.
        writer.inSubWindowDivision = true;
        try {
            DocumentControl(control, writer, RString(), force);
        } catch (...) {
            writer.inSubWindowDivision = false;
            if (raise)
                --writer.headingLevel;
            throw;
        }
        writer.inSubWindowDivision = false;
        writer.output.WriteLine(RString("</div>"));
        if (raise)
            --writer.headingLevel;
    } else {
        // A control that is not a window gets no division, only a deeper heading level.
        ++writer.headingLevel;
        try {
            DocumentControl(control, writer, RString(), force);
        } catch (...) {
            --writer.headingLevel;
            throw;
        }
        --writer.headingLevel;
    }
}

// The window must be shown first, since DocumentWindow raises for one that is not visible. It is
// closed on both ways out, and also when DocumentWindow returns at once because the name was
// documented before.
void ShowAndDocumentWindow(RControl* window, RDocumentationWriter& writer, const RString& name,
                           int32_t nesting)
{
    window->Show();
    try {
        DocumentWindow(window, writer, name, nesting, false);
    } catch (...) {
        window->Close();
        throw;
    }
    window->Close();
}
