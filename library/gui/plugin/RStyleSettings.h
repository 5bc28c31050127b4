#pragma once

// RStyleSettings: the preset manager of the colour schemes. Its presets are settings elements
// with "MainColor0" to "MainColor4", "InvertColors" and "EnableUpperCase", filed under the kind
// "StyleSettings_" followed by the letters and digits of the style's name; it saves them from its
// style and loads them into it. It is also how a style's "ColorScheme" setting finds its preset
// (installed as the styles' colour-scheme loader at start-up).
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "gui/plugin/RPresetManager.h"
#include "io/RPresetable.h"

class RBaseStyle;
class RControlContent;
class RXmlElement;

class RStyleSettings : public RPresetManager, public RPresetable {
public:
    // Pixels of one stripe of the preview (one stripe per main colour).
    static constexpr int32_t kPreviewStripe = 24;

    // Kind "StyleSettings" until SetStyleName.
    RStyleSettings();
    ~RStyleSettings() override;

    // Kind "StyleSettings_" + the name's letters A-Z, a-z and digits (everything else dropped).
    void SetStyleName(const RString& name);

    // A 120 x 24 picture of the preset's five main colours, left to right, for the content.
    bool MakePreview(RXmlElement& element, RControlContent& content);
    // The style's main colours as set and its two switches.
    bool SavePreset(RXmlElement& element);
    using RPresetManager::SavePreset;
    // Writes the preset's main colours (as set and in effect) and switches into the style; upper
    // case is on when the preset does not say. The colour table follows at the style's next
    // LoadDescription.
    bool LoadPreset(RXmlElement& element) override;
    // The settings of top-level preset n (from 0) of the library; raises "Preset hasn't been
    // found." when there are fewer.
    void LoadPresetByIndex(int32_t n, RXmlElement& element);

    // Reads the preset tree of a kind in place of the kind's preset library (tests).
    using RPresetTreeReader = std::unique_ptr<RXmlElement> (*)(const RString& kind);
    static void SetPresetTreeReader(RPresetTreeReader reader);
    // Makes the styles find their colour schemes through this manager.
    static void InstallAsColorSchemeLoader();

    // The style the presets are saved from and loaded into (not owned).
    RBaseStyle* Style = nullptr;
};
