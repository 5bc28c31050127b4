/*
 * Builds the window that edits a style and applies each edit at once to the windows using that
 * style. The base class takes a snapshot of the settings on opening, separates the edited style
 * from a shared one, and can load the snapshot back on cancel. The textured variant adds the
 * controls, whose values live in plain fields. A change flows from a control into those fields,
 * then through OnChange into a settings element, which is loaded into the unique style and pushed
 * to the windows. CopyFromStyle carries values the other way, from the style to the fields and
 * buttons.
 */
#include "gui/plugin/RStyleConfiguration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/controls/RColorSelectButton.h"
#include "gui/styles/RBaseStyle.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

// Entries share their index with kResizePercent and resizeIndex, so a label and its percentage
// have to be added, removed or moved together.
constexpr const char* kResizeNames[RTexturedStyleConfiguration::kResizeChoices] = {
    "60%", "80%", "90%", "100%", "120%", "140%", "160%", "180%", "200%", "250%", "300%"};
constexpr const char* kMainColorLabels[5] = {"Background", "Title & border", "Text & shapes", "Highlights",
                                             "Inactive window overlay"};
// Attribute names under which OnChange stores the colors. Index i refers to the same color here,
// in kMainColorLabels, in mainColors and in colorButtons; for example, index 3 is "Highlights" and
// "MainColor3".
constexpr const char* kMainColorKeys[5] = {"MainColor0", "MainColor1", "MainColor2", "MainColor3",
                                           "MainColor4"};
constexpr int32_t kLargeFont2 = 5;
constexpr int32_t kPanelCaption = 2;

constexpr const char* kColorsHelp =
    "<name>Color settings panel</name> contains additional visual settings for the selected style, mainly "
    "colors.<p>Its presets are the color schemes (palettes) of the selected style: they can be organized "
    "into "
    "folders, managed, exported and imported.<p>The first 8 color schemes of the root folder are used for "
    "the "
    "default style, chosen by the category of the software. Recommended conventions:<p>Blue - "
    "dynamics<p>Green - "
    "equalization, filtering<p>Brown - reverb, delay<p>Grey/blue - modulation<p>Red - limiting, saturation, "
    "distortion<p>Cyan/yellow - stereo<p>Purple/pink - time, pitch, unison...<p>Grey - utilities, tools";

RString Text(const char* text)
{
    return RString(text);
}

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(Text(text), RControlContent::kValueTextOptions);
}

// The length check comes first because the range comparison covers just the length of a; it keeps
// "Dark" from matching "Darker".
bool SameNameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// Picks the root control of the context as the owner, falling back to the control itself when
// there is no context or no root. A null argument comes back as null.
RControl* ModuleRoot(RControl* context)
{
    if (context && context->Context && context->Context->GetRootControl())
        return context->Context->GetRootControl();
    return context;
}

}  // namespace

// ---- RBaseStyleConfiguration

RBaseStyleConfiguration::RBaseStyleConfiguration(RControl* context, RStyle* style)
    : RControl(ModuleRoot(context), RString("RBaseStyleConfiguration"))
{
    if (context)
        Context = context->Context;
    // A root control is not passed on as the parent; null is passed instead, just as when there is
    // no context at all.
    InitWindow(context && !context->Has(IsRoot) ? context : nullptr, RString("Style configuration"), false,
               {0, 0}, {0, 0}, false);
    Set(AutoSaveState, false);
    Set(CloseOnEscape, true);
    Set(Movable, true);
    CaptionButtons = 1;
    SetStyle(style);
    // Snapshot of the style as it was on opening, taken before any control can change it. Cancel
    // loads it back, so it must stay unmodified while the window is open. The style argument must
    // not be null, since it is dereferenced here.
    openingSettings = std::make_unique<RXmlElement>(RString("StyleConfiguration"));
    style->SaveSettings(*openingSettings);
    configuredStyle = style;
    // Becomes null when the style does not derive from RBaseStyle.
    presetManager.Style = dynamic_cast<RBaseStyle*>(style);
    presetManager.PresetLoaded.Connect(this, &RBaseStyleConfiguration::OnPresetLoaded);
}

RBaseStyleConfiguration::~RBaseStyleConfiguration()
{
    openingSettings.reset();
    DisconnectAll();
}

// Gives this window a style it can edit without altering other users of a shared one. When
// RWindows hands back the same object, nothing needs repointing. Otherwise each reference held for
// this context moves to the new object, and windows of other contexts keep the shared style.
RStyle* RBaseStyleConfiguration::MakeStyleUnique()
{
    RStyle* shared = &GetStyles();
    RStyle* own = RWindows::Get().MakeStyleUnique(shared);
    if (own == shared)
        return own;
    // Without this, the context's default would still be the shared style and would miss the
    // edits.
    if (Context && Context->defaultStyle == shared)
        Context->defaultStyle = own;
    // This window is left out of the loop because SetStyle below switches it.
    for (RControl* window : RWindows::Get().GetWindows())
        if (window != this && window->Style == shared && window->Context == Context)
            window->Style = own;
    SetStyle(own);
    configuredStyle = own;
    presetManager.Style = dynamic_cast<RBaseStyle*>(own);
    return own;
}

// Reloads the style's description and then updates the windows that use it. The size of an open
// preset window is recorded first, so that the update cannot leave it smaller than it was.
void RBaseStyleConfiguration::ApplyToWindows(bool makeUnique)
{
    RStyle* style = makeUnique ? MakeStyleUnique() : &GetStyles();
    RControl* presetWindow = presetManager.PresetWindow.get();
    RPoint kept;
    if (presetWindow) {
        kept = presetWindow->Size;
        // While collapsed, the current width may be less than the width stored in CollapsedSize,
        // so the larger of the two is kept.
        if (presetWindow->IsCollapsed())
            kept.x = std::max(kept.x, presetWindow->CollapsedSize.x);
    }
    style->LoadDescription(style->module);
    applied = true;
    RWindows::Get().UpdateStyle(style);
    // The update may have closed or replaced the preset window, so the pointer is fetched again
    // and compared before it is used. Each dimension then grows back separately: 500x400 before
    // and 450x420 after gives 500x420.
    if (presetWindow && presetManager.PresetWindow.get() == presetWindow) {
        const RPoint now = presetWindow->Size;
        if (now.x < kept.x || now.y < kept.y)
            presetWindow->SetSize(std::max(now.x, kept.x), std::max(now.y, kept.y));
    }
    ActivateWindow();
}

void RBaseStyleConfiguration::Cancel()
{
    MakeStyleUnique()->LoadStyle(*openingSettings);
    ApplyToWindows(true);
    // Without a native window the result is only recorded.
    ModalResult = 2;
    EndModal(2);
}

// ---- RTexturedStyleConfiguration

int32_t RTexturedStyleConfiguration::ResizeEntryOf(double resize)
{
    // Rounding removes floating-point noise, as in 1.1 * 100, which lands slightly above 110 and
    // could otherwise miss an exact entry. The loop takes the first entry not below the result, so
    // with percentages matching the labels, 1.1 selects index 4, "120%".
    const double percent = std::nearbyint(resize * 100.0);
    for (int32_t i = 0; i < kResizeChoices; ++i)
        if (percent <= kResizePercent[i])
            return i;
    return 2;
}

// Uses the floor of the square root for a roughly square grid, limited to 1 to 4 columns: 10
// styles give 3, 16 or more give 4, and an empty list gives 1.
int32_t RTexturedStyleConfiguration::StyleListColumns(int32_t styles)
{
    if (styles <= 0)
        return 1;
    return std::min(int32_t(std::floor(std::sqrt(double(styles)))), 4);
}

RTexturedStyleConfiguration::RTexturedStyleConfiguration(RControl* context, RStyle* style)
    : RBaseStyleConfiguration(context, style), resizeValue(kResizeNames, kResizeChoices, &resizeIndex)
{
    resizeValue.SetName(RString("value"));
    // White stays in place when the style is not an RBaseStyle, because CopyFromStyle then leaves
    // these values alone.
    for (RColor& color : mainColors)
        color = RColor::FromRGB(255, 255, 255, 255);

    auto* bottom = new RSideLayout(this, 3);
    auto* stack = new RStackLayout(this, 1);

    // The style list.
    style->ListStyles(styleNames);
    std::vector<RString> names;
    // The selector must list the names in the order of styleNames, since GetSelectedStyleName uses
    // the selector's index to look up that list.
    for (int32_t i = 0; i < styleNames.GetCount(); ++i)
        names.push_back(styleNames[i]);
    RXmlElement current;
    style->SaveSettings(current);
    const RString currentName = current.GetAttributeText("Style");
    int32_t selected = -1;
    for (int32_t i = 0; i < int32_t(names.size()) && selected < 0; ++i)
        if (SameNameNoCase(names[size_t(i)], currentName))
            selected = i;
    // An unknown current name falls back to the last entry. With no styles at all this stays -1,
    // which GetSelectedStyleName turns into an empty string.
    if (selected < 0)
        selected = int32_t(names.size()) - 1;
    styleList = new RSelector(this, RString("Styles"), std::move(names), -1);
    styleList->Columns = StyleListColumns(styleNames.GetCount());
    styleList->FontNumber = kLargeFont2;
    styleList->MinimalClientSize = {300, 200};
    styleList->Set(UpperCase, false);
    styleList->Select(selected);
    styleList->Relayout();
    stack->AttachControl(styleList);
    // Connected after Select, so choosing the initial entry cannot trigger the handler while the
    // remaining controls are still missing.
    styleList->ChangeEvent.Connect(static_cast<RBaseStyleConfiguration*>(this),
                                   &RBaseStyleConfiguration::OnDefaultColorsRequested);

    // Size: the entry comes from "Resize" itself. The zoom also holds the global GUI scale, and
    // what is chosen here is written back as "Resize".
    sizePanel = new RPanel(this, RString("size"), true);
    sizePanel->SetCaption(RString("Size"), kPanelCaption);
    auto* sizeGrid = new RGridLayout(sizePanel, 2);
    stack->AttachControl(sizePanel);
    const RAttributeNode* resize = current.FindAttribute("Resize");
    // A missing attribute counts as 1.0, meaning 100 percent.
    resizeIndex = ResizeEntryOf(resize ? resize->GetValue().GetDouble() : 1.0);
    resizeValue.AnnounceChange();
    auto* resizeLabel = new RLabel(sizePanel, RString("ResizeLabel"), Caption("Resize"));
    sizeGrid->AttachControl(resizeLabel);
    std::vector<RString> choices;
    for (const char* name : kResizeNames)
        choices.push_back(Text(name));
    resizeSelector = new RSelector(sizePanel, RString("Resize"), std::move(choices), -1);
    resizeSelector->SetSource(new REnumValueSource(resizeValue), true);
    resizeSelector->BindIndex(&resizeIndex);
    sizeGrid->AttachControl(resizeSelector);
    resizeSelector->ChangeEvent.Connect(static_cast<RBaseStyleConfiguration*>(this),
                                        &RBaseStyleConfiguration::OnControlChanged);

    // Colours.
    colorsPanel = new RPanel(this, RString("colors"), true);
    colorsPanel->SetCaption(RString("Color settings"), kPanelCaption);
    colorsPanel->SetHelpText(Text(kColorsHelp));
    stack->AttachControl(colorsPanel);
    // Has to run before the loop below, which gives the buttons their initial colors from
    // mainColors. The buttons do not exist yet, so this call just fills the fields.
    CopyFromStyle();
    auto* colorsGrid = new RGridLayout(colorsPanel, 4);
    for (int32_t i = 0; i < 5; ++i) {
        auto* label =
            new RLabel(colorsPanel, RString("label") + RString::FromInteger(i), Caption(kMainColorLabels[i]));
        colorsGrid->AttachControl(label);
        auto* button =
            new RLayoutColorSelectButton(colorsPanel, RString("maincoloreditor") + RString::FromInteger(i));
        button->Color = mainColors[i];
        button->MinimalClientSize.y = 32;
        button->SetHelpText(
            RString("<name>Color</name> button shows a color editor to configure particular color."));
        colorsGrid->AttachControl(button);
        button->ChangeEvent.Connect(this, &RTexturedStyleConfiguration::OnColorChanged);
        colorButtons[i] = button;
    }
    // The toggle works directly on the invertColors field, as the next one does on
    // enableUpperCase, so OnChange can read the fields without asking the buttons.
    invertButton = new RButton(colorsPanel, RString("InvertColors"), Caption("Invert"), &invertColors);
    invertButton->SetHelpText(
        RString("<name>Invert</name> button toggles between the normal and inverted state, "
                "where bright colors become dark and vice versa."));
    upperCaseButton =
        new RButton(colorsPanel, RString("EnableUpperCase"), Caption("Upper-case"), &enableUpperCase);
    upperCaseButton->SetHelpText(
        RString("<name>Upper-case</name> button enables the upper-case transformation, "
                "which makes most labels displayed in upper-case."));
    for (RButton* toggle : {invertButton, upperCaseButton}) {
        toggle->ChangeEvent.Connect(static_cast<RBaseStyleConfiguration*>(this),
                                    &RBaseStyleConfiguration::OnControlChanged);
        colorsGrid->AttachControl(toggle);
    }

    // Ok and Cancel.
    okButton = new RButton(this, RString("ok"), RStandardButtonKind::Ok);
    okButton->SetHelpText(
        RString("<name><img icon=ok> Ok</name> button accepts the settings and closes the window."));
    cancelButton = new RButton(this, RString("cancel"), Caption("Cancel"));
    cancelButton->MinimalClientSize.y = std::max(cancelButton->MinimalClientSize.y, 24);
    cancelButton->SetHelpText(RString("<name><img icon=cancel> Cancel</name> button cancels any changes."));
    cancelButton->clickEvent.Connect(static_cast<RBaseStyleConfiguration*>(this),
                                     &RBaseStyleConfiguration::OnCancelClicked);
    bottom->AttachControl(okButton);
    bottom->AttachControl(cancelButton);

    presetManager.SetStyleName(GetSelectedStyleName());
}

RTexturedStyleConfiguration::~RTexturedStyleConfiguration() = default;

RString RTexturedStyleConfiguration::GetSelectedStyleName() const
{
    const int32_t index = styleList ? styleList->GetIndex() : -1;
    if (index < 0 || index >= styleNames.GetCount())
        return RString();
    return styleNames[index];
}

// Refreshes the edited values from the current style. It is called both during construction and
// after a style load, hence the null checks on the buttons. Color buttons hold their own copy of
// the color and need it assigned, while the toggles are bound to the fields and just need
// repainting.
void RTexturedStyleConfiguration::CopyFromStyle()
{
    if (const auto* style = dynamic_cast<const RBaseStyle*>(&GetStyles())) {
        for (int32_t i = 0; i < 5; ++i)
            mainColors[i] = style->SetMainColors[i];
        invertColors = style->InvertColors;
        enableUpperCase = style->EnableUpperCase;
    }
    for (int32_t i = 0; i < 5; ++i) {
        if (colorButtons[i]) {
            colorButtons[i]->Color = mainColors[i];
            colorButtons[i]->Invalidate();
        }
    }
    for (RButton* toggle : {invertButton, upperCaseButton})
        if (toggle)
            toggle->Invalidate();
}

// Finds the sender by pointer and stores its color in mainColors, because OnChange writes the
// colors from there and not from the buttons.
void RTexturedStyleConfiguration::OnColorChanged(const RControlPayload& payload)
{
    for (int32_t i = 0; i < 5; ++i)
        if (colorButtons[i] == payload.control)
            mainColors[i] = colorButtons[i]->Color;
    OnChange(false, false);
}

// Starts from the style's complete saved settings, so attributes not edited here survive the
// reload. With refresh set, the control values are ignored and the style is reloaded from its own
// settings. With setDefaultColors set, the edited colors are left out and a flag is passed to the
// style instead.
void RTexturedStyleConfiguration::OnChange(bool setDefaultColors, bool refresh)
{
    RXmlElement settings(RString("Style"));
    GetStyles().SaveSettings(settings);
    if (!refresh) {
        settings.SetAttribute("Style", RVariant()).SetString(GetSelectedStyleName());
        if (!setDefaultColors)
            for (int32_t i = 0; i < 5; ++i)
                settings.SetAttribute(kMainColorKeys[i], RVariant()).SetString(FormatColorHex(mainColors[i]));
        // Converts the percentage back to a factor, the reverse of ResizeEntryOf: 120 is stored as
        // 1.2. The index must be within kResizeChoices.
        settings.SetAttribute("Resize", RVariant()).SetDouble(kResizePercent[resizeIndex] * 0.01);
        settings.SetAttribute("InvertColors", RVariant()).SetBool(invertColors);
        settings.SetAttribute("EnableUpperCase", RVariant()).SetBool(enableUpperCase);
        if (setDefaultColors)
            settings.SetAttribute("SetDefaultColors", RVariant()).SetBool(true);
    }
    // Loading goes into the unique style, so a shared one is not altered. MakeStyleUnique has also
    // made it this window's style, which is why ApplyToWindows is told not to repeat that step.
    MakeStyleUnique()->LoadStyle(settings);
    ApplyToWindows(false);
    // In these two cases the style, not the controls, determined the colors, so the fields and
    // buttons must catch up. Otherwise the next edit would write the old colors back.
    if (setDefaultColors || refresh)
        CopyFromStyle();
    presetManager.SetStyleName(GetSelectedStyleName());
}

// The window starts out editing this very style object; the first change may move it to a separate
// copy through MakeStyleUnique.
RControl* RTexturedStyle::CreateSettingsPanel(RControl* parent)
{
    return new RTexturedStyleConfiguration(parent, this);
}
