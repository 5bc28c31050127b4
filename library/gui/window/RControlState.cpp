// Window and control state: the window-state tree and file, and the preset state of controls.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RStringCompare.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowsModule.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"

namespace {

RString PairText(int32_t a, int32_t b)
{
    // Two int32 values need at most 11 characters each, so with the comma and the end mark 24
    // bytes are enough.
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", a, b);
    return RString(text);
}

// "x,y", else "x;y"; a value that cannot be read counts as 0.
RPoint ReadPair(const RString& text)
{
    std::string bytes;
    // Characters outside ASCII become '?', which stops the number scan instead of being cut to
    // some other character.
    for (int32_t i = 0; i < text.GetLength(); ++i)
        bytes += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    int a = 0, b = 0;
    if (std::sscanf(bytes.c_str(), "%d,%d", &a, &b) != 2) {
        // A failed scan may already have written the first number, so both are reset before the
        // second form is tried and again if that fails.
        a = b = 0;
        if (std::sscanf(bytes.c_str(), "%d;%d", &a, &b) != 2)
            a = b = 0;
    }
    return {a, b};
}

// Moves [origin, origin + extent) into [low, high] (inclusive edges) and returns the extent cut
// to that range.
int32_t FitAxis(int32_t& origin, int32_t extent, int32_t low, int32_t high)
{
    // The far edge is computed in 64 bits, as origin plus extent may exceed int32. In a range from
    // 0 to 1919, origin 1800 with extent 300 ends at 2099, moves back by 180 to 1620 and keeps
    // 300. Origin 0 with extent 2500 ends up at 0 again and is cut to 1920.
    int64_t far = int64_t{origin} + extent - 1;
    if (far > high) {
        origin -= static_cast<int32_t>(far - high);
        far = high;
    }
    if (origin < low) {
        far += low - origin;
        origin = low;
    }
    return static_cast<int32_t>(std::min<int64_t>(far - origin + 1, int64_t{high} - low + 1));
}

// The Id names the child's element in the state tree, so a child without one could not be found
// again on restoring.
bool Stores(const RControl* child)
{
    return child->Has(RControl::EnableSaveState) && !child->Id.IsEmpty();
}

// The preset-name question of the root preset interface, for controls that are not presetable.
struct RNameQuestion final : RPresetable {
    bool LoadPreset(RXmlElement&) override { return false; }
};

}  // namespace

RControlOption::RControlOption(const RString& name, const RContentRef& caption, bool storeState,
                               bool* outside, bool initial)
    : name(name), caption(caption), ownValue(initial), value(outside ? outside : &ownValue)
{
    if (storeState)
        flags |= kStoreState;
}

bool RControlOption::Set(bool on)
{
    // The option counts as having a value even when the new one equals the old; the result tells
    // only whether the value changed.
    hasValue = true;
    if (*value == on)
        return false;
    *value = on;
    return true;
}

void RControlOptionList::SortByOrder()
{
    RMergeSort(data(), int32_t(size()),
               [](const std::unique_ptr<RControlOption>& left, const std::unique_ptr<RControlOption>& right) {
                   // Orders compare as signed bytes, so 255 counts as -1 and ranks below 0.
                   return int8_t(right->order) < int8_t(left->order);
               });
}

void RControl::AddOption(std::unique_ptr<RControlOption> option)
{
    option->owner = this;
    // A fully transparent colour stands for none given, and the option takes the control's colour
    // as it is at this moment.
    if (option->colour.alpha == 0)
        option->colour = Colorize;
    OptionItems.push_back(std::move(option));
}

bool RControl::SaveWindowState(RXmlElement& element)
{
    bool stored = false;
    if (Has(Collapsable)) {
        RVariant v;
        v.SetInt8(IsCollapsed() ? 1 : 0);
        element.SetAttribute("collapsed", v);
        stored = true;
    }
    if (IsWindow()) {
        if (Has(SaveWindowPos)) {
            RVariant v;
            v.SetText(PairText(Position.x, Position.y));
            element.SetAttribute("WindowPos", v);
            stored = true;
        }
        if (Has(SaveWindowSize)) {
            const double zoom = GetStyles().GetZoom();
            RVariant v;
            // The size is stored without the zoom so that it fits any later one: 600 at zoom 1.5
            // is stored as 400 and comes back as 800 at zoom 2. The position is stored as it is.
            v.SetText(PairText(static_cast<int32_t>(std::nearbyint(Size.x / zoom)),
                               static_cast<int32_t>(std::nearbyint(Size.y / zoom))));
            element.SetAttribute("WindowSize", v);
            stored = true;
            RWin32WindowSystem* service = GetService();
            if (service && service->IsMaximized(this)) {
                RVariant one;
                one.SetInt32(1);
                element.SetAttribute("maximized", one);
            } else {
                // The element may still hold the attribute from an earlier save, which would
                // maximize the window on the next restore.
                element.RemoveAttribute("maximized");
            }
        }
    }
    if (!Has(SaveSubControlState))
        return stored;
    for (const std::unique_ptr<RControlOption>& option : OptionItems) {
        if (option->IsStored()) {
            RVariant v;
            v.SetInt8(option->Get() ? 1 : 0);
            element.SetAttribute(option->name, v);
        }
    }
    for (RControl* child : Children) {
        if (!Stores(child))
            continue;
        // The element has to exist before the child can write to it, and is taken out again if the
        // child reports nothing stored.
        RXmlElement* sub = element.GetOrAddSubItem(child->Id);
        if (child->SaveWindowState(*sub))
            stored = true;
        else
            element.UnlinkSubItem(sub, false);
    }
    return stored;
}

void RControl::RestoreWindowState(RXmlElement& element)
{
    if (Has(Collapsable)) {
        const RAttributeNode* node = element.FindAttribute("collapsed");
        // A missing attribute counts as not collapsed, whereas a missing option attribute below
        // leaves the option unchanged.
        SetCollapsed(node && node->GetValue().GetInt32() != 0, nullptr, true);
    }
    if (Has(SaveSubControlState)) {
        for (const std::unique_ptr<RControlOption>& option : OptionItems) {
            if (!option->IsStored())
                continue;
            if (const RAttributeNode* node = element.FindAttribute(option->name))
                option->Set((node->GetValue().GetInt32() & 0xFF) != 0);
        }
    }
    if (IsWindow() && (Has(SaveWindowPos) || Has(SaveWindowSize))) {
        RWin32WindowSystem* service = GetService();
        const RAttributeNode* maximized = element.FindAttribute("maximized");
        // These are the conditions under which RelayoutWindow lets a window stay maximized; with
        // looser ones the next relayout would restore it again.
        if (Has(MayStayMaximized) && !IsCollapsed() && Has(ResizableX) && Has(ResizableY) && maximized &&
            maximized->GetValue().GetInt32() != 0) {
            if (service) {
                service->SetCapture(this, false);
                service->Maximize(this);
            }
            DragEdges = 0;
            Set(Moving, false);
            // Keeps RelayoutWindow from centring the window over the restored place.
            Set(PositionRestored, true);
        } else if (element.FindAttribute("WindowPos")) {
            RPoint at = ReadPair(element.GetAttributeText("WindowPos"));
            // Measuring can change Size, so it must come before Size is taken as the extent for a
            // state that holds no WindowSize.
            if (!Has(MinimalSizeValid))
                ComputeMinimalSize();
            RPoint extent = Size;
            if (element.FindAttribute("WindowSize")) {
                const RPoint stored = ReadPair(element.GetAttributeText("WindowSize"));
                const double zoom = GetStyles().GetZoom();
                extent = {static_cast<int32_t>(std::nearbyint(stored.x * zoom)),
                          static_cast<int32_t>(std::nearbyint(stored.y * zoom))};
            }
            // Pull the rectangle into the work area at its position and cut what is larger.
            RRect area{0, 0, 1919, 1079};
            if (service)
                area = service->GetWorkArea(&at);
            // FitAxis moves the origin in place, so Position may be taken from it only after both
            // calls.
            const int32_t width = FitAxis(at.x, extent.x, area.left, area.right);
            const int32_t height = FitAxis(at.y, extent.y, area.top, area.bottom);
            Position = at;
            Size = {width, height};
            if (IsCollapsed())
                CollapsedSize = GetStyles().GetCollapsedSize(*this);
            UpdateWindowRect();
            Set(PositionRestored, true);
        }
    }
    if (Has(SaveSubControlState)) {
        for (RControl* child : Children) {
            if (!Stores(child))
                continue;
            if (RXmlElement* sub = element.FindSubItem(child->Id))
                child->RestoreWindowState(*sub);
            else
                child->RestoreSubControlStates();
        }
    }
}

bool RControl::StoreState(RXmlElement& element, RString& presetName, bool quiet)
{
    RNameQuestion question;
    // Without a preset name nothing is written.
    if (!question.AskNewPresetName(element, presetName, quiet))
        return false;
    const bool sub = Has(SaveSubControlState);
    // The options and sub-controls belong to a preset even if the window state leaves them out.
    // The flag is turned on for this save only and put back on an exception too.
    Set(SaveSubControlState, true);
    try {
        SaveWindowState(*element.GetOrAddSubItem(RString("state")));
    } catch (...) {
        Set(SaveSubControlState, sub);
        throw;
    }
    Set(SaveSubControlState, sub);
    return true;
}

bool RControl::RestoreState(RXmlElement& element)
{
    // A control outside a window stands in for it, so the layout switch below has somewhere to be
    // kept.
    RControl& window = Window ? *Window : *this;
    const bool layout = window.Has(LayoutEnabled);
    window.Set(LayoutEnabled, false);
    const bool collapsed = IsCollapsed();
    const bool pos = Has(SaveWindowPos), size = Has(SaveWindowSize), sub = Has(SaveSubControlState);
    // A preset must not move or resize the window, so both flags are off while the state is read.
    Set(SaveWindowPos, false);
    Set(SaveWindowSize, false);
    Set(SaveSubControlState, true);
    auto putBack = [&] {
        Set(SaveWindowPos, pos);
        Set(SaveWindowSize, size);
        Set(SaveSubControlState, sub);
    };
    try {
        RestoreWindowState(*element.GetOrAddSubItem(RString("state")));
    } catch (...) {
        putBack();
        window.Set(LayoutEnabled, layout);
        throw;
    }
    putBack();
    // A preset does not change whether the control is collapsed.
    SetCollapsed(collapsed, nullptr, true);
    Actualise();
    // Relayout must find the layout switch as it was before, since LayoutTree does nothing while
    // it is off.
    window.Set(LayoutEnabled, layout);
    Relayout();
    return true;
}

RString RControl::GetWindowStatePath() const
{
    // The Id comes from layouts and code: keep it from leaving the folder or naming no file.
    RString name("Window_");
    for (int32_t i = 0; i < Id.GetLength(); ++i) {
        const char16_t c = Id[i];
        // Control characters and those with a meaning in paths become underscores: the Id "A/B:1"
        // gives "Window_A_B_1.winstate".
        const bool bad = c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
                         c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == 0x7F;
        name += bad ? u'_' : c;
    }
    name += RString(".winstate");
    if (Context)
        return Context->GetDataPath_File_User(name, false);
    return RModule::GetDataPath_File_User_Shared(name, false);
}

int32_t RControl::SaveStateToFile()
{
    // The result is 0 on success and 1 when building or writing the state throws an RException;
    // other exceptions pass through.
    try {
        RXmlElement root(RString("ControlState"));
        SaveWindowState(root);
        root.SaveToFile(GetWindowStatePath(), true);
        return 0;
    } catch (const RException&) {
        return 1;
    }
}

bool RControl::LoadStateFromFile()
{
    try {
        const RString path = GetWindowStatePath();
        // A window that was never saved has no file. That is an ordinary case and returns false
        // before anything is changed.
        if (!RFile::FileExists(path))
            return false;
        RXmlElement root;
        root.LoadFromFile(path);
        RestoreWindowState(root);
        return true;
    } catch (const RException&) {
        return false;
    }
}
