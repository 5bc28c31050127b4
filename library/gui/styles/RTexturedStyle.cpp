/*
 * Loads a style's XML description and turns it into the records and lookup table that layout and
 * painting work from. LoadStyle picks the style file and puts it into Resources; LoadDescription
 * then reads that root into element records, and BuildElementTable condenses the records into one
 * entry per element type. The order matters, because the table copies numbers from the records and
 * keeps pointers into them. GetScaledStyle runs the same path again on a second style object for a
 * window whose display scale differs, and keeps the result in ScaledVariants. The ResourcesGiven
 * flag separates a library handed over from outside from one read out of a file.
 */
#include "gui/styles/RTexturedStyle.h"

#include <cmath>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RStringArray.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"

namespace {

// The range compare covers only the length of a, so the lengths must agree first; otherwise "Neon"
// would equal "Neon2".
bool SameNameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The names (without extension) of the folder's files of one type, in listing order.
void ListFilesOfType(const RString& folder, const char* extension, RStringArray& names)
{
    RFileFilterList filter;
    filter.Add(RString("Style files"), RString(extension));
    RStringArray files;
    RFile::GetFileList(false, true, folder, folder, false, files, &filter, nullptr);
    // Names are appended to what the list already holds, so a caller that wants one type alone
    // passes an empty list.
    for (int32_t i = 0; i < files.GetCount(); ++i)
        names.Append(RFile::GetFileName(files[i]));
}

RString StylePath(const RString& folder, const RString& fileName)
{
    return RFile::CombinePath(folder, fileName);
}

}  // namespace

RTexturedStyle::~RTexturedStyle() = default;

const RStyleDescriptor* RTexturedStyle::GetDescriptor() const
{
    // One descriptor serves all instances and lives until the program ends; callers must not
    // delete it.
    static const RStyleDescriptor descriptor{
        0, 1, RString::Literal("RTexturedStyle"),
        RString::Literal("Universal textured style using XML definition"),
        RString::Literal("Cadmira styles")};
    return &descriptor;
}

RStyle* RTexturedStyle::CloneStyle() const
{
    auto copy = std::make_unique<RTexturedStyle>();
    // Without handed-over resources the copy stays blank, with no style name, and needs its own
    // LoadStyle before LoadDescription.
    if (ResourcesGiven && Resources) {
        // The library is copied by writing it to memory and reading it back, which gives the copy
        // a separate XML tree. Sharing the pointer would let a settings change in one style show
        // up in the other.
        RMemoryStream bytes;
        Resources->Save(bytes);
        // Loading has to start at the first byte, not where saving stopped.
        bytes.Seek(0, 0);
        auto library = std::make_unique<RResourceLibrary>();
        library->Load(bytes);
        copy->SetResources(std::move(library));
        // The name is a member of the style and is not part of the library, so it is carried over
        // separately.
        copy->StyleName = StyleName;
    }
    // The caller takes ownership; until this point the unique_ptr frees the copy if saving or
    // loading raises.
    return copy.release();
}

// Takes the name without its extension. A missing file gives false and leaves the resources alone,
// while a file that exists but cannot be read raises, so callers have to handle both.
bool RTexturedStyle::LoadStyleFile(const RString& folder, const RString& name)
{
    const RString path = StylePath(folder, name + RString(".rstyle"));
    if (!RFile::FileExists(path))
        return false;
    RFileStream file(path, RFileStream::kOpenRead);
    LoadResources(file);
    // Cleared only after the read succeeded; when LoadResources raises, the flag keeps its old
    // value.
    ResourcesGiven = false;
    return true;
}

void RTexturedStyle::LoadStyle(const RXmlElement& settings)
{
    const RString folder = GetStylesFolder();
    const RAttributeNode* named = settings.FindAttribute("Style");
    const RString wanted = named ? named->GetValue().GetString() : RString();
    // Tries the style named in the settings and turns each kind of failure into false. An empty
    // name fails at once. A failure can come after the resources and StyleName were already
    // replaced, for example from the base LoadStyle, so the caller must set both again on false.
    auto tryNamed = [&]() -> bool {
        if (wanted.IsEmpty())
            return false;
        try {
            // A file that cannot be read (or a non-framework failure inside) means: fall back.
            try {
                if (!LoadStyleFile(folder, wanted))
                    return false;
                StyleName = wanted;
                RBaseStyle::LoadStyle(settings);
                return true;
            } catch (const RException&) {
                return false;
            }
        } catch (...) {
            // Failures that are not framework exceptions are reported as well, then handled like
            // an unreadable file.
            ReportSystemException("Load style");
            return false;
        }
    };

    if (ResourcesGiven && Resources) {
        // The built-in description: a named style file replaces it only when it exists and
        // reads; otherwise its own root takes the settings.
        std::shared_ptr<RResourceLibrary> given = Resources;
        // Together with the shared pointer above, this keeps the library and its name alive while
        // the named file is tried, so that both can be put back.
        const RString givenName = StyleName;
        Settings.CopyFrom(settings);
        if (tryNamed())
            return;
        // All three members go back together, since the failed attempt may have changed each of
        // them. The base then applies the settings to the given library.
        Resources = given;
        StyleName = givenName;
        ResourcesGiven = true;
        RBaseStyle::LoadStyle(settings);
        return;
    }

    // Drops the old resources first, so that a failed load cannot leave the previous style's
    // description in use.
    Resources.reset();
    ResourcesGiven = false;
    Settings.CopyFrom(settings);
    StyleName = wanted;
    if (tryNamed())
        return;

    StyleName = RString("Neon");
    try {
        // A missing file is raised as an exception so that it takes the same way out as an
        // unreadable one: the search through the folder below.
        if (!LoadStyleFile(folder, StyleName))
            throw RException("Could not open style file.");
    } catch (const RException&) {
        RStringArray names;
        ListFilesOfType(folder, "rstyle", names);
        // The second type is listed only when the first found nothing, so "rstyle" files win over
        // "rrf" files whatever their names.
        if (names.GetCount() == 0)
            ListFilesOfType(folder, "rrf", names);
        if (names.GetCount() == 0)
            throw RException("No styles are available. Please reinstall the software.");
        // The listed name opens the file as it stands. Only StyleName loses the extension, because
        // LoadStyleFile appends one itself.
        StyleName = RFile::GetFileNameWithoutExtension(names[0]);
        RFileStream file(StylePath(folder, names[0]), RFileStream::kOpenRead);
        // There is no further fallback: if this file cannot be read, the exception leaves
        // LoadStyle.
        LoadResources(file);
    }
    RBaseStyle::LoadStyle(settings);
}

void RTexturedStyle::SaveSettings(RXmlElement& settings) const
{
    RBaseStyle::SaveSettings(settings);
    settings.SetAttribute("Style", RVariant()).SetString(StyleName);
}

bool RTexturedStyle::MatchesSettings(const RXmlElement& settings) const
{
    const RAttributeNode* name = settings.FindAttribute("Style");
    // Settings without "Style" count as an empty name, so they match only a style whose own name
    // is empty.
    if (!SameNameNoCase(name ? name->GetValue().GetString() : RString(), StyleName))
        return false;
    return RBaseStyle::MatchesSettings(settings);
}

void RTexturedStyle::LoadDescription(RWindowsModule* owner)
{
    // The variants were built from the earlier description. Clearing the list destroys them, so
    // references returned by GetScaledStyle end here.
    ScaledVariants.clear();
    // A variant passes through here too and gets the global scale for the moment; GetScaledStyle
    // sets its real scale afterwards.
    Scale = RWindows::Get().GetGlobalScale();
    RBaseStyle::LoadDescription(owner);
    ReadElements(GetResources());
    BuildElementTable();
}

void RTexturedStyle::ReadElements(RXmlElement& root)
{
    // A missing section is added to the tree as an empty element, so reading may change the
    // description. Optional sections are looked up with FindSubItem instead, which leaves their
    // absence visible.
    auto child = [&root](const char* name) -> RXmlElement& { return *root.GetOrAddSubItem(RTextRef(name)); };
    auto captioned = [&](RStyleCaptionedElement& record, const char* name) {
        record.Init();
        record.Load(child(name), *this);
    };
    captioned(WindowElement, "window");
    captioned(PanelElement, "panel");
    captioned(ControlElement, "control");
    auto optionalCaptioned = [&](RStyleCaptionedElement& record, const char* name) {
        // Reset even when the section is absent, so that a reload keeps nothing from an earlier
        // description.
        record.Init();
        if (RXmlElement* element = root.FindSubItem(RTextRef(name))) {
            record.Load(*element, *this);
            return &record;
        }
        return &ControlElement;
    };
    // The result is a pointer to a member of this same style: its own record, or ControlElement
    // when the section is missing. Code that changes the record through it may therefore change
    // the control's record.
    DisplayElement = optionalCaptioned(DisplayRecord, "display");
    EditorElement = optionalCaptioned(EditorRecord, "editor");
    captioned(EditElement, "edit");
    auto optionalPlain = [&](RStyleElement& record, const char* name) {
        record.Clear();
        if (RXmlElement* element = root.FindSubItem(RTextRef(name))) {
            record.Load(*element, *this, 0);
            return &record;
        }
        return &EditElement.image;
    };
    // Without a section of their own, value and selector fields share the image of the edit frame
    // read just above.
    ValueElement = optionalPlain(ValueRecord, "value");
    SelectorElement = optionalPlain(SelectorRecord, "selector");
    captioned(MenuElement, "menu");

    Button.image.Clear();
    Button.Load(child("button"), *this);
    CaptionButton.image.Clear();
    CaptionButton.Load(child("captionbutton"), *this);
    RadioButton.Init();
    RadioButton.Load(child("radiobutton"), *this);
    CheckBox.Init();
    CheckBox.Load(child("checkbox"), *this);
    Tracker.Init();
    Tracker.Load(child("tracker"), *this);

    // A vertical tracker that the description leaves empty is the tracker turned a quarter.
    VTracker.Init();
    VTracker.vertical = true;
    RXmlElement* vertical = root.FindSubItem(RTextRef("vtracker"));
    // An element with no attributes and no sub-items counts as absent. A single attribute is
    // enough to make it a description of its own, and then nothing is taken from the tracker.
    if (vertical && (vertical->GetAttributeCount() > 0 || vertical->GetSubItemCount() > 0)) {
        VTracker.Load(*vertical, *this);
    } else {
        // Reads the horizontal tracker's section a second time into VTracker's own record, then
        // turns the image, selector and pointer. The value button stays as read.
        VTracker.Load(child("tracker"), *this);
        VTracker.image.Rotate();
        VTracker.selector.Rotate();
        VTracker.pointer.Rotate();
    }
    ProgressBar.Init();
    ProgressBar.Load(child("progressbar"), *this);

    const char* const knobNames[3] = {"knobincontrol", "knobindisplay", "knobineditor"};
    const char* const rotatorNames[3] = {"rotatorincontrol", "rotatorindisplay", "rotatorineditor"};
    // Loads the base record, then up to three special ones. The last argument tells Load whether
    // it reads a rotator or a knob.
    auto knobs = [&](RStyleKnob& base, const char* baseName, RStyleKnob(&records)[3],
                     RStyleKnob*(&variants)[3], const char* const(&names)[3], bool rotator) {
        base.Init();
        base.Load(child(baseName), *this, rotator);
        for (int32_t i = 0; i < 3; ++i) {
            RXmlElement* element = root.FindSubItem(RTextRef(names[i]));
            // Starts from the base on each load, so a variant that a new description no longer
            // enables does not keep pointing at its old record.
            variants[i] = &base;
            if (element) {
                const RAttributeNode* enabled = element->FindAttribute("enabled");
                // The section alone is not enough: without "enabled", or with enabled="0", the
                // base record stays in use.
                if (enabled && enabled->GetValue().GetInt32() != 0) {
                    records[i].Load(*element, *this, rotator);
                    variants[i] = &records[i];
                }
            }
        }
    };
    knobs(Knob, "knob", KnobRecords, KnobVariants, knobNames, false);
    knobs(Rotator, "rotator", RotatorRecords, RotatorVariants, rotatorNames, true);

    HScrollBar.Init();
    HScrollBar.Load(child("hscrollbar"), *this);
    VScrollBar.Init();
    VScrollBar.Load(child("vscrollbar"), *this);
    TabSet.Init();
    TabSet.Load(child("tabset"), *this);
    MenuBar.Init();
    MenuBar.Load(child("menubar"), *this);

    RXmlElement& checkMarks = child("controlcheckbox");
    // The order on, off, grayed is not the state numbering of PaintCheckIcon, where 0 is off and 1
    // is on; a state cannot index CheckMarks directly.
    const char* const markKeys[3] = {"iconon", "iconoff", "icongrayed"};
    for (int32_t i = 0; i < 3; ++i)
        LoadAlphaMask(CheckMarks[i], checkMarks.GetAttribute(markKeys[i]).GetString(), true);
    const RAttributeNode* markAlpha = checkMarks.FindAttribute("alpha");
    // The cast keeps the low eight bits, so the value belongs in 0 to 255; 256 would become 0. A
    // missing attribute means fully opaque.
    CheckMarkAlpha = markAlpha ? static_cast<uint8_t>(markAlpha->GetValue().GetInt32()) : 255;

    auto rows = [this](RXmlElement& element, RStyleElement& selector, RStyleElement& selectedItem) {
        selector.Load(*element.GetOrAddSubItem(RTextRef("selector")), *this, 0);
        selectedItem.Load(*element.GetOrAddSubItem(RTextRef("selecteditem")), *this, 0);
    };
    rows(child("listcontrol"), ListSelector, ListSelectedItem);
    // The "menu" section is read twice: above for the frame and caption, here for its row images.
    rows(child("menu"), MenuSelector, MenuSelectedItem);

    RXmlElement& tree = child("treecontrol");
    const RAttributeNode* invertLine = tree.FindAttribute("invertlinecolor");
    TreeInvertLineColor = invertLine ? static_cast<uint8_t>(invertLine->GetValue().GetInt32()) : 0;
    const RAttributeNode* crossOffset = tree.FindAttribute("parentcrossoffset");
    // The fallbacks here repeat the members' initial values, so a reload without these attributes
    // returns to them.
    TreeParentCrossOffset = crossOffset ? crossOffset->GetValue().GetInt32() : 3;

    RXmlElement& splitter = child("splitter");
    SplitterVImage.Load(*splitter.GetOrAddSubItem(RTextRef("vimage")), *this, 0);
    SplitterHImage.Load(*splitter.GetOrAddSubItem(RTextRef("himage")), *this, 0);
}

void RTexturedStyle::BuildElementTable()
{
    using Type = RStyleElementType;
    // Types not set below keep an empty entry, with nothing left over from an earlier description.
    for (RStyleElementEntry& entry : ElementTable)
        entry = RStyleElementEntry{};
    // The entry of a type: borders, offsets and flag from `border`, painted with `element`.
    auto set = [this](Type type, RStyleElement& border, RStyleElement& element, bool layoutBorder) {
        RStyleElementEntry& entry = ElementTable[int32_t(type)];
        entry.borders = RPoint{border.borderX, border.borderY};
        entry.contentOffset = RPoint{border.contentOffsetX, border.contentOffsetY};
        entry.invertOnClick = border.invertClicked != 0;
        entry.element = &element;
        // Window and menu pass false, so their default layout borders stay as they were before
        // this call.
        if (layoutBorder)
            DefaultLayoutBorders[int32_t(type)] = RPoint{border.defLayoutBorderX, border.defLayoutBorderY};
    };
    // The common case: one element supplies both the measurements and the painting.
    auto plain = [&](Type type, RStyleElement& element) { set(type, element, element, true); };
    set(Type::Window, WindowElement.image, WindowElement.image, false);
    plain(Type::Panel, PanelElement.image);
    plain(Type::Control, ControlElement.image);
    plain(Type::Display, DisplayElement->image);
    plain(Type::Editor, EditorElement->image);
    plain(Type::Button, Button.image);
    plain(Type::CaptionButton, CaptionButton.image);
    plain(Type::CheckBox, CheckBox.image);
    // With a value button enabled the borders still come from the track image, but the entry is
    // painted with the button's element.
    auto tracker = [&](Type type, RStyleTracker& record) {
        set(type, record.image, record.enableValueButton ? record.valueButton : record.image, true);
    };
    tracker(Type::Tracker, Tracker);
    tracker(Type::VTracker, VTracker);
    auto knob = [&](Type type, RStyleKnob& record) {
        set(type, record.image, record.enableValueButton ? record.valueButton : record.image, true);
    };
    knob(Type::Rotator, Rotator);
    knob(Type::Knob, Knob);
    plain(Type::HScrollBar, HScrollBar.image);
    plain(Type::VScrollBar, VScrollBar.image);
    plain(Type::Edit, EditElement.image);
    // Switchers have no section of their own in the description and look like value fields.
    plain(Type::Switcher, *ValueElement);
    plain(Type::Value, *ValueElement);
    plain(Type::Selector, *SelectorElement);
    tracker(Type::ProgressBar, ProgressBar);
    set(Type::TabSet, TabSet.image, TabSet.selectedItem, true);
    set(Type::Menu, MenuElement.image, MenuElement.image, false);
    set(Type::MenuBar, MenuBar.image, MenuBar.selectedItem, true);

    // Framed types drawn at their native pixel size grow their frames with the zoom.
    const int32_t growX = ScaleX(8) - 8, growY = ScaleY(8) - 8;
    // The growth is what eight units gain by scaling: when ScaleX(8) gives 12, growX is 4. At a
    // zoom of one or less nothing is added.
    if (growX > 0 || growY > 0) {
        const std::pair<Type, const RStyleElement*> framed[] = {
            {Type::Window, &WindowElement.image},   {Type::Panel, &PanelElement.image},
            {Type::Control, &ControlElement.image}, {Type::Display, &DisplayElement->image},
            {Type::Editor, &EditorElement->image},  {Type::Menu, &MenuElement.image}};
        for (const auto& [type, element] : framed) {
            const RStyleElementState& normal = element->Normal();
            // Only the first image decides. An element without images counts as native size too;
            // an oversampled image leaves the borders as described.
            if (normal.images.IsEmpty() || normal.images[0].oversampling <= 1) {
                // Changes the table entry, not the record. When display and editor share the
                // control's record, each entry still grows just once, and rebuilding the table
                // starts from the unscaled numbers.
                ElementTable[int32_t(type)].borders.x += growX;
                ElementTable[int32_t(type)].borders.y += growY;
            }
        }
    }
    // A check box's content starts after its check image and the space beside it.
    const int32_t d = (CheckBox.on.Normal().width + CheckBox.contentSpace + 1) / 2;
    // d is half of the image width plus space, rounded up, and goes to the border and the offset
    // alike. Width 13 and space 4 give 9, and 9 + 9 = 18 covers the 17 units needed.
    ElementTable[int32_t(Type::CheckBox)].borders.x += d;
    ElementTable[int32_t(Type::CheckBox)].contentOffset.x += d;
}

RStyle& RTexturedStyle::GetScaledStyle(RControl& window)
{
    RWin32WindowSystem* service = window.GetService();
    // Without a service the style's own scale is used, so the comparison below returns this style.
    const double scale = service ? service->GetDpiScale(&window) : Scale;
    // A service that reports nonsense gets the unscaled style rather than a style of zoom NaN.
    if (!std::isfinite(scale) || scale <= 0.0 || std::fabs(scale - Scale) < 1e-10)
        return *this;
    // Scales are computed doubles, so they are matched within a tolerance. The list owns the
    // variants through pointers, so adding one does not move those already handed out.
    for (const std::unique_ptr<RTexturedStyle>& variant : ScaledVariants)
        if (std::fabs(variant->Scale - scale) < 1e-10)
            return *variant;

    const bool given = ResourcesGiven && Resources;
    // The element that holds "Resize": the library's root for handed-over resources, otherwise the
    // stored copy of the last settings.
    RXmlElement* source = given ? static_cast<RXmlElement*>(Resources.get()) : &Settings;
    const RAttributeNode* resize = source->FindAttribute("Resize");
    const bool hadResize = resize != nullptr;
    // Held as a separate value, because the attribute itself may be overwritten below and must be
    // put back exactly, unbounded.
    const RVariant before = hadResize ? resize->GetValue() : RVariant();
    const double d = hadResize ? BoundResize(before.GetDouble()) : 1.0;
    RVariant variantResize;
    // The user's size times the window's scale relative to the global one: scale 1.5, "Resize" 1.2
    // and a global scale of 1.25 give 1.5 * 1.2 / 1.25 = 1.44.
    variantResize.SetDouble(scale * d / RWindows::Get().GetGlobalScale());
    // Handed-over resources are shared: their root carries the variant's size while the variant
    // reads it and is set back afterwards. A style on its own file reads the settings as they are
    // (which bounds their size) and then takes the variant's size onto its own description.
    auto restore = [&] {
        if (!given)
            return;
        if (hadResize)
            source->SetAttribute("Resize", before);
        else
            source->RemoveAttribute("Resize");
    };
    if (given)
        source->SetAttribute("Resize", variantResize);
    try {
        auto variant = std::make_unique<RTexturedStyle>();
        variant->module = module;
        variant->VariantFactor = scale / RWindows::Get().GetGlobalScale();
        if (given) {
            // Shares the library instead of copying it, which is why its root had to receive the
            // variant's size before LoadDescription reads it.
            variant->Resources = Resources;
            variant->ResourcesGiven = true;
            variant->StyleName = StyleName;
        } else {
            variant->LoadStyle(Settings);
            // Must follow LoadStyle, which fills the variant's resources and applies the settings
            // with their original size, and precede LoadDescription, which reads the result.
            variant->GetResources().SetAttribute("Resize", variantResize);
        }
        variant->LoadDescription(module);
        // Must follow LoadDescription, which sets Scale to the global scale. The search above
        // finds the variant again by this value.
        variant->Scale = scale;
        // Only a finished variant enters the list. After a failure nothing is kept, and the next
        // call for that scale tries to build it again.
        ScaledVariants.push_back(std::move(variant));
    } catch (const RException&) {
        restore();
        return *this;
    }
    restore();
    return *ScaledVariants.back();
}

bool RTexturedStyle::UsesInvertedColors(const RControl& control, uint8_t paintState) const
{
    bool inverted = RBaseStyle::UsesInvertedColors(control, paintState);
    const int32_t type = control.ControlType;
    // The type indexes the table, so it is checked against both ends first; a control with another
    // type keeps the base result.
    if ((paintState & PaintStateClicked) && type >= 0 && type < kElementTypeCount &&
        ElementTable[type].invertOnClick)
        inverted = !inverted;
    return inverted;
}

RStyleCaption* RTexturedStyle::GetCaptionRecord(int32_t elementType, int32_t captionSize)
{
    // Forwards to the const overload so that the selection exists once. Casting const away is
    // valid because this object is not const here.
    return const_cast<RStyleCaption*>(std::as_const(*this).GetCaptionRecord(elementType, captionSize));
}

const RStyleCaption* RTexturedStyle::GetCaptionRecord(int32_t elementType, int32_t captionSize) const
{
    const RStyleCaptionedElement* record = nullptr;
    switch (static_cast<RStyleElementType>(elementType)) {
        case RStyleElementType::Window:
            record = &WindowElement;
            break;
        case RStyleElementType::Panel:
            record = &PanelElement;
            break;
        case RStyleElementType::Control:
            record = &ControlElement;
            break;
        case RStyleElementType::Display:
            // This may be the control's record, when the description has no display section; the
            // editor below works the same way.
            record = DisplayElement;
            break;
        case RStyleElementType::Editor:
            record = EditorElement;
            break;
        case RStyleElementType::Edit:
            record = &EditElement;
            break;
        case RStyleElementType::Menu:
            record = &MenuElement;
            break;
        default:
            return nullptr;
    }
    // Sizes count from 1, so 0 is rejected as well as 4.
    if (captionSize < 1 || captionSize > kCaptionSizes)
        return nullptr;
    return &record->GetCaption(captionSize);
}

int32_t RTexturedStyle::GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const
{
    const RStyleCaption* caption = GetCaptionRecord(elementType, captionSize);
    if (!caption)
        return 0;
    // With a caption height of 20 and a top border of 4 this gives 24, or 20 without the top.
    // Types without a caption record give 0 above.
    return caption->captionHeight + (withoutTop ? 0 : caption->topBorder);
}

RPoint RTexturedStyle::GetElementBorders(int32_t elementType, int32_t) const
{
    if (elementType < 0 || elementType >= kElementTypeCount)
        return {};
    // The table's value, not the record's: it includes the zoom growth of framed types and the
    // check box's image width.
    return ElementTable[elementType].borders;
}

void InstallTexturedStyle()
{
    // Each call of the factory makes a new, still unloaded style and hands out a raw pointer, so
    // whoever calls it must take ownership.
    RWindows::Get().styleFactory = [] { return static_cast<RStyle*>(new RTexturedStyle); };
}

// Module styles are textured and the built-in style is carried (RegisterGUIServices calls this).
void RegisterStyleServices()
{
    InstallTexturedStyle();
    RegisterBuiltInResources();
}
