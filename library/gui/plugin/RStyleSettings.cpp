/*
 * Files colour schemes as presets under a kind derived from the style's name, and moves five main
 * colours and two switches between a preset element and a style. SavePreset and LoadPreset work on
 * the style that Style points to and return false without one. InstallAsColorSchemeLoader
 * registers LoadColorScheme, which looks a scheme up by index through a temporary manager.
 */
#include "gui/plugin/RStyleSettings.h"

#include <string>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "gui/styles/RBaseStyle.h"
#include "gui/styles/RStyleColors.h"
#include "gui/window/RControlContent.h"
#include "io/RXmlElement.h"

namespace {

// While null, LoadColorScheme takes its presets from UpdatePresetList instead.
RStyleSettings::RPresetTreeReader presetTreeReader = nullptr;

const char* const kMainColorKeys[5] = {"MainColor0", "MainColor1", "MainColor2", "MainColor3", "MainColor4"};

void LoadColorScheme(const RString& styleName, int32_t index, RXmlElement& preset)
{
    RStyleSettings settings;
    // The name comes first: the tree read next is chosen by the kind made from it.
    settings.SetStyleName(styleName);
    if (presetTreeReader)
        settings.PresetTree = presetTreeReader(settings.KindName);
    else
        settings.UpdatePresetList();
    settings.LoadPresetByIndex(index, preset);
}

}  // namespace

RStyleSettings::RStyleSettings()
{
    SetTarget(this, "StyleSettings", nullptr, RString());
}

RStyleSettings::~RStyleSettings() = default;

void RStyleSettings::SetStyleName(const RString& name)
{
    std::string kind = "StyleSettings_";
    // "My Style 2" becomes "StyleSettings_MyStyle2". Names that differ only in dropped characters
    // therefore share their presets. The cast loses nothing, since only ASCII gets through.
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            kind += static_cast<char>(c);
    }
    SetKind(kind.c_str());
}

bool RStyleSettings::MakePreview(RXmlElement& element, RControlContent& content)
{
    RColor colors[5];
    ReadMainColors(element, colors);
    auto preview = std::make_unique<RBitmap>(5 * kPreviewStripe, kPreviewStripe);
    for (int32_t i = 0; i < 5; ++i) {
        // The edges are inclusive: stripe 1 covers x 24 to 47.
        RRect stripe{i * kPreviewStripe, 0, (i + 1) * kPreviewStripe - 1, kPreviewStripe - 1};
        preview->FillRect(stripe, &colors[i]);
    }
    content.SetPicture(preview.release());
    return true;
}

bool RStyleSettings::SavePreset(RXmlElement& element)
{
    if (!Style)
        return false;
    for (int32_t i = 0; i < 5; ++i)
        element.SetAttribute(kMainColorKeys[i], RVariant())
            .SetString(FormatColorHex(Style->SetMainColors[i]));
    element.SetAttribute("InvertColors", RVariant()).SetBool(Style->InvertColors);
    element.SetAttribute("EnableUpperCase", RVariant()).SetBool(Style->EnableUpperCase);
    return true;
}

bool RStyleSettings::LoadPreset(RXmlElement& element)
{
    if (!Style)
        return false;
    ReadMainColors(element, Style->SetMainColors);
    for (int32_t i = 0; i < 5; ++i)
        Style->MainColors[i] = Style->SetMainColors[i];
    // A missing "InvertColors" turns inversion off instead of keeping the style's previous value.
    const RAttributeNode* invert = element.FindAttribute("InvertColors");
    const RAttributeNode* upper = element.FindAttribute("EnableUpperCase");
    Style->InvertColors = invert && invert->GetValue().GetBool();
    Style->EnableUpperCase = !upper || upper->GetValue().GetBool();
    return true;
}

void RStyleSettings::LoadPresetByIndex(int32_t n, RXmlElement& element)
{
    // Library presets are stored compressed: the settings come out inflated.
    ReadTopLevelPresetContent(n, element);
}

void RStyleSettings::SetPresetTreeReader(RPresetTreeReader reader)
{
    presetTreeReader = reader;
}

void RStyleSettings::InstallAsColorSchemeLoader()
{
    RBaseStyle::SetColorSchemeLoader(&LoadColorScheme);
}
