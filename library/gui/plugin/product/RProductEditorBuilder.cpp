// The product editor's builder: the GUI variant of the product definition read, the background
// loaded, one control per "control" element created, bound and placed, and the first size.

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "gui/controls/RFontTemplate.h"
#include "gui/plugin/product/RProductActions.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductMainMenu.h"
#include "gui/plugin/product/RProductPresetWindow.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace {

constexpr int32_t kTitleEnableButton = 17;

bool SameText(const RString& a, const char* b)
{
    const RString other(b);
    return a.GetLength() == other.GetLength() && a.CompareRangeNoCase(0, other, 0, a.GetLength()) == 0;
}

// The child named "GUI" + index (any letter case), else the root itself.
RXmlElement& FindGUIElement(RXmlElement& root, int32_t index)
{
    RString name("GUI");
    name.Append(RString::FromInteger(index));
    for (RXmlElement* child = root.GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetName().GetLength() == name.GetLength() &&
            child->GetName().CompareRangeNoCase(0, name, 0, name.GetLength()) == 0)
            return *child;
    return root;
}

// Only '-' and digits: a multi-parameter number; anything else names an action.
bool IsNumericTarget(const RString& target)
{
    for (int32_t i = 0; i < target.GetLength(); ++i) {
        const char16_t c = target[i];
        if (c != u'-' && (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

RString FormatPosition(int32_t x, int32_t y)
{
    RFormatter text(RTextRef("{0.6},{1.6}"));
    text.AddInteger(x).AddInteger(y);
    return text.GetText();
}

// Releases the build flag on every way out.
struct RBuildFlag {
    std::atomic<int32_t>& flag;
    bool taken;
    explicit RBuildFlag(std::atomic<int32_t>& flag) : flag(flag)
    {
        int32_t expected = 0;
        taken = flag.compare_exchange_strong(expected, 1);
    }
    ~RBuildFlag()
    {
        if (taken)
            flag.store(0);
    }
};

}  // namespace

void AssignTitleButtonGroups(RAudioPlugin& plugin)
{
    const int32_t count = plugin.multiParameters.GetCount();
    auto at = [&](int32_t i) { return AsMultiParameter(plugin.multiParameters[i]); };
    for (int32_t i = 0; i < count; ++i)
        if (RMultiParameter* multi = at(i))
            multi->groupHeader = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        RMultiParameter* title = at(i);
        if (!title || title->GUIEditorMode != kTitleEnableButton)
            continue;
        const RString group = title->GetGroupLabel();
        for (int32_t step : {-1, 1})
            for (int32_t j = i + step; j >= 0 && j < count; j += step) {
                RMultiParameter* multi = at(j);
                if (!multi)
                    break;
                const RString other = multi->GetGroupLabel();
                const bool sameGroup = other.GetLength() == group.GetLength() &&
                                       other.CompareRangeNoCase(0, group, 0, group.GetLength()) == 0;
                if (!multi->Name.IsEmpty() && !sameGroup)
                    break;
                multi->groupHeader = title;
            }
    }
}

void RProductWindow::BuildProductEditor()
{
    RBuildFlag flag(Building);
    if (!flag.taken)
        return;
    if (!Source.definition)
        throw RException("Main image is not available.");
    RXmlElement& root = *Source.definition;

    RXmlElement configuration;
    Plugin.LoadGlobalConfiguration(configuration);
    int32_t index = RXmlAttributes::ReadInt(configuration, "GUI", 0);
    const int32_t variants = std::max(1, RXmlAttributes::ReadInt(root, "GUICount", 1));
    index = ((index % variants) + variants) % variants;
    if (Source.guiIndex)
        *Source.guiIndex = index;
    RXmlElement& gui = FindGUIElement(root, index);

    BackgroundImages = std::make_unique<RImageList>();
    BackgroundImages->AddSeries(gui.GetAttributeText(RAttributeKey("Background"), RString("plugin")), nullptr,
                                RImageAdjustSettings(), RString());
    if (BackgroundImages->GetCount() == 0)
        throw RException("Main image is not available.");

    BottomStretch = RXmlAttributes::ReadInt(gui, "BottomStretch", 0);
    ImageHeight = RXmlAttributes::ReadInt(gui, "Height", 0);
    BottomColor = ReadColorAttribute(gui, "BottomColor", RColor());
    AllowEnlarging = RXmlAttributes::ReadInt(gui, "AllowEnlarging", 0) != 0;
    AllowCentering = RXmlAttributes::ReadInt(gui, "AllowCentering", 0) != 0;
    if (root.FindAttribute(RAttributeKey("ResizingBorderSize")))
        ResizingBorderSize = static_cast<int8_t>(RXmlAttributes::ReadInt(root, "ResizingBorderSize", 0));

    ControlType = 1;
    Set(AutoSaveState, false);
    const bool firstBuild = ZoomX == 0.0;
    // The first size is the size menu's "100%": half the background at the display scale.
    const double display = GetMenuDisplayScale(*this);
    if (firstBuild)
        ZoomX = ZoomY = 0.5 * display;
    if (!NoMenu)
        AssignTitleButtonGroups(Plugin);

    RProductBuildState state{*this};
    for (RXmlElement* element = gui.GetFirstChild(); element; element = element->GetNextSibling()) {
        if (!SameText(element->GetName(), "control"))
            continue;
        BuildProductControl(state, *element);
    }

    std::stable_sort(Children.begin(), Children.end(),
                     [](const RControl* a, const RControl* b) { return a->SortKey < b->SortKey; });

    if (firstBuild && Plugin.editorResizable) {
        const RPoint image = GetReferenceSize();
        const RPoint scaled{static_cast<int32_t>(std::lround(image.x * ZoomX)),
                            static_cast<int32_t>(std::lround(image.y * ZoomY))};
        RPoint size = scaled;
        if (Plugin.editorWidth > 0) {
            // The stored size in the background's shape, and no larger than the screen.
            const RPoint screen = GetScreenSize();
            RPoint fitted = ConstrainSize(Plugin.editorWidth, Plugin.editorHeight);
            if (screen.x > 0 && screen.y > 0)
                fitted = FitEditorSizeWithin(*this, fitted, screen);
            Plugin.editorWidth = fitted.x;
            Plugin.editorHeight = fitted.y;
            size = {static_cast<int32_t>(std::lround(fitted.x * display)),
                    static_cast<int32_t>(std::lround(fitted.y * display))};
        }
        SetSize(size.x, size.y);
        Set(ResizableX, true);
        Set(ResizableY, true);
        MinimalSize = {scaled.x / 2, scaled.y / 2};
    }

    AnalysisSources = state.analysisSources;
    if (state.analysisSources > 0)
        SetupProductAnalysis(*this);
}

void RProductWindow::SwitchToNextGUI()
{
    const int32_t next = (Source.guiIndex ? *Source.guiIndex : 0) + 1;
    if (Source.guiIndex)
        *Source.guiIndex = next;
    RXmlElement configuration;
    Plugin.LoadGlobalConfiguration(configuration);
    RVariant value;
    value.SetInt32(next);
    configuration.SetAttribute(RAttributeKey("GUI"), value);
    Plugin.SaveGlobalConfiguration(configuration);
    PlacedControls.clear();
    PlacedControls.shrink_to_fit();
    OwnedValues.clear();
    for (int32_t i = 0; i < Plugin.multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(Plugin.multiParameters[i]))
            multi->ClearEditorBindings();
    if (Source.displays)
        Source.displays->Clear();
    DeleteContents(0);
    BuildProductEditor();
    Relayout();
}

void BuildProductControl(RProductBuildState& state, RXmlElement& element)
{
    RProductWindow& window = state.window;
    RProductControlRequest request{.window = window, .element = element, .type = {}, .target = {}};
    request.type = element.GetAttributeText(RAttributeKey("type"));
    request.target = element.GetAttributeText(RAttributeKey("target"));
    const RPoint position = ReadPointAttribute(element, "pos", RPoint{0, 0});
    request.x = position.x;
    request.y = position.y;
    RControl* previousKnob = state.previousKnob;
    state.previousKnob = nullptr;
    request.previousKnob = previousKnob;
    RMultiParameter* previousMulti = state.previousMulti;
    state.previousMulti = nullptr;
    try {
        const RProductControlType* type = FindProductControlType(request.type);
        if (type && type->analysis) {
            type->create(request);
            if (request.control)
                ++state.analysisSources;
        } else {
            if (!SameText(request.type, "text") && request.target.IsEmpty()) {
                RFormatter text(RTextRef("Control at position {0} has no target."));
                text.AddString(FormatPosition(request.x, request.y));
                throw RException(text.GetText());
            }
            if (type && SameText(request.type, "lock")) {
                type->create(request);
            } else if (SameText(request.target, "presets")) {
                if (!window.NoMenu)
                    CreateProductPresetButton(request);
            } else if (SameText(request.target, "~")) {
                // "~" names no action: the multi-parameter of the element before (the knob a
                // value label follows); a picture shows no value of its own with it. Without
                // one before there is nothing to show.
                if (type && type->create && (SameText(request.type, "image") || previousMulti)) {
                    request.multi = SameText(request.type, "image") ? nullptr : previousMulti;
                    type->create(request);
                }
            } else if (!IsNumericTarget(request.target)) {
                // An action button, whatever its type; none in a window without the menu.
                if (!window.NoMenu)
                    CreateProductActionButton(request);
            } else {
                const int32_t count = window.Plugin.multiParameters.GetCount();
                const int32_t n = request.target.IsEmpty() ? 0 : ReadLeadingNumber(request.target);
                if (n < 1 || n > count) {
                    if (!SameText(request.type, "text")) {
                        RFormatter text(RTextRef(
                            "Control attached to multiparameter {0} by specifying '{2}' (mp count is {1})."));
                        text.AddInteger(n - 1).AddInteger(count).AddString(request.target);
                        throw RException(text.GetText());
                    }
                } else {
                    request.multi = AsMultiParameter(window.Plugin.multiParameters[n - 1]);
                }
                if (type && type->create)
                    type->create(request);
            }
            if (request.control && request.multi)
                BindToMultiParameter(request);
        }
        if (request.control)
            PlaceProductControl(request);
        if (request.isKnob)
            state.previousKnob = request.control;
        if (request.control)
            state.previousMulti = request.multi;
    } catch (const RException& error) {
        RFormatter text(RTextRef("Error loading control {0} of type {1}.\n\nError: {2}"));
        text.AddString(request.target).AddString(request.type).AddString(error.GetMessage());
        throw RException(text.GetText());
    }
}
