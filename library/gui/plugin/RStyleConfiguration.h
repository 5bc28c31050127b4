#pragma once

// The style configuration window, in which the user edits the settings of the current style:
// which style, the size, the five main colours, inverted colours and upper-case labels.
//
// RBaseStyleConfiguration owns what every such window shares: the top-level window titled
// "Style configuration", the style's settings as they were when the window opened (Cancel puts
// them back), the colour-scheme preset manager and the way an edit reaches the style and every
// open window. RTexturedStyleConfiguration, the textured style's window, builds the controls and
// turns their values into settings (OnChange). Every edit is applied at once, so the whole GUI
// follows live; "Ok" keeps what is in force. The window never writes the settings file.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/controls/REnumValue.h"
#include "gui/plugin/RStyleSettings.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"

class RBaseStyle;
class RButton;
class RLayoutColorSelectButton;
class RPanel;
class RSelector;
class RStyle;

class RBaseStyleConfiguration : public RControl {
public:
    // A window under the module's root control, owned by the context's window (none when the
    // context is the root), painting with `style`, whose settings it copies now.
    RBaseStyleConfiguration(RControl* context, RStyle* style);
    ~RBaseStyleConfiguration() override;

    // Writes the settings, applies them to the style and to the windows: `setDefaultColors`
    // when another style was chosen (its own colours are to be used), `refresh` after a colour
    // scheme was loaded into the style.
    virtual void OnChange(bool setDefaultColors, bool refresh) = 0;

    // Re-reads the style's description and re-applies it to every window; `makeUnique` first
    // gives the module its own copy of a shared style. An open preset window keeps at least its
    // size. The window is activated afterwards.
    void ApplyToWindows(bool makeUnique);
    // Puts back the settings of the moment the window opened and ends the window with result 2.
    void Cancel();

    // The event handlers of the three kinds of change.
    void OnDefaultColorsRequested(const RControlPayload&) { OnChange(true, false); }
    void OnControlChanged(const RControlPayload&) { OnChange(false, false); }
    void OnPresetLoaded(const RPresetLoadedEvent&) { OnChange(false, true); }
    void OnCancelClicked(const RControlPayload&) { Cancel(); }

    RStyleSettings& GetPresetManager() { return presetManager; }
    const RXmlElement& GetOpeningSettings() const { return *openingSettings; }
    bool IsApplied() const { return applied; }

protected:
    // Gives the module its own copy of its style when other modules share it; the window, the
    // module's windows and the preset manager follow the copy. Returns the style in use.
    RStyle* MakeStyleUnique();

    bool applied = false;
    RStyleSettings presetManager;
    std::unique_ptr<RXmlElement> openingSettings;
    RStyle* configuredStyle = nullptr;
};

class RTexturedStyleConfiguration : public RBaseStyleConfiguration {
public:
    static constexpr int32_t kResizeChoices = 11;
    // The sizes offered, in percent: entry i writes "Resize" = kResizePercent[i] x 0.01.
    static constexpr int32_t kResizePercent[kResizeChoices] = {60,  80,  90,  100, 120, 140,
                                                               160, 180, 200, 250, 300};

    RTexturedStyleConfiguration(RControl* context, RStyle* style);
    ~RTexturedStyleConfiguration() override;

    void OnChange(bool setDefaultColors, bool refresh) override;

    // The Size entry of a "Resize" factor: the first choice at or above its percentage (rounded
    // to the nearest integer), "90%" beyond the largest.
    static int32_t ResizeEntryOf(double resize);
    // The columns of the style list: min(floor(sqrt(styles)), 4), and 1 without styles.
    static int32_t StyleListColumns(int32_t styles);

    RSelector* GetStyleList() const { return styleList; }
    RSelector* GetResizeSelector() const { return resizeSelector; }
    RLayoutColorSelectButton* GetColorButton(int32_t i) const { return colorButtons[i]; }
    RButton* GetInvertButton() const { return invertButton; }
    RButton* GetUpperCaseButton() const { return upperCaseButton; }
    RButton* GetOkButton() const { return okButton; }
    RButton* GetCancelButton() const { return cancelButton; }
    RPanel* GetSizePanel() const { return sizePanel; }
    RPanel* GetColorsPanel() const { return colorsPanel; }
    const RStringArray& GetStyleNames() const { return styleNames; }
    int32_t GetResizeIndex() const { return resizeIndex; }
    const REnumValue& GetResizeValue() const { return resizeValue; }
    RColor GetMainColor(int32_t i) const { return mainColors[i]; }
    bool GetInvertColors() const { return invertColors; }
    bool GetEnableUpperCase() const { return enableUpperCase; }

private:
    // The name of the selected style, empty without styles.
    RString GetSelectedStyleName() const;
    // The window's copies of the style's main colours as set and its two switches; the controls
    // show them.
    void CopyFromStyle();
    void OnColorChanged(const RControlPayload& payload);

    RSelector* styleList = nullptr;
    RStringArray styleNames;
    int32_t resizeIndex = 2;
    REnumValue resizeValue;
    bool invertColors = false;
    bool enableUpperCase = false;
    RColor mainColors[5];

    RPanel* sizePanel = nullptr;
    RPanel* colorsPanel = nullptr;
    RSelector* resizeSelector = nullptr;
    RLayoutColorSelectButton* colorButtons[5] = {};
    RButton* invertButton = nullptr;
    RButton* upperCaseButton = nullptr;
    RButton* okButton = nullptr;
    RButton* cancelButton = nullptr;
};
