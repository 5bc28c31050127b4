#pragma once

// RTunerDisplay: the control that shows a tuner. The single view shows the note the pitch
// tracker (RTuner) hears with its octave, a cents readout, the frequency and a centre-zero
// deviation bar; the polytuner view shows one lane per target string of RPolyTuner with the
// string's note name, coloured while the string is heard, and a bar from the name towards sharp
// or flat. A left click (or double click) switches the shown analyser on or off; a right click
// opens the tuner settings window.
//
// RProductTuner is the object of a product editor's tuner slot: both analysers and the settings
// they share, fed on the audio thread, and the display it places in the product window (the
// window owns the display, the slot this object).
//
// Threads: the display runs on the user-interface thread; it reads the tracker through GetNote
// (under the tracker's lock) and the polytuner's atomics without a lock.

#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "gui/draw/RFont.h"
#include "gui/editors/RTuner.h"
#include "gui/editors/RTunerSettings.h"
#include "gui/window/RControl.h"
#include "plugin/RProductDisplays.h"

class RDrawer;
class RTunerSettingsPanel;

class RTunerDisplay : public RControl {
public:
    // Option bits.
    static constexpr uint8_t kColumns = 0x01;     // polytuner lanes side by side (clear: rows)
    static constexpr uint8_t kOwnFonts = 0x02;    // "Roboto" sized from the control, not the style's
    static constexpr uint8_t kSmallFonts = 0x04;  // the smaller pair of style fonts
    static constexpr uint8_t kAutomaticView =
        0x08;  // the polytuner view only while more than four strings are heard
    static constexpr uint8_t kNoPolyView = 0x10;  // the polytuner view is off

    // Either analyser may be null; both are pointed at the display's settings in use.
    RTunerDisplay(RControl* parent, const RString& name, RPolyTuner* polyTuner, RTuner* tuner);
    ~RTunerDisplay() override;

    void PaintContent() override;
    // Repaints only while the shown analyser's switch is on.
    void Actualise() override;
    int32_t HandleEvent(RControlEvent& event) override;

    // Points the display and its analysers at other settings (null: the display's own).
    void BindSettings(RTunerSettings* settings);
    RTunerSettings& GetSettings() const { return *Settings; }
    // The switch of the shown analyser: "TunerEnabled" with a tracker, else "PolyTunerEnabled".
    std::atomic<bool>& ShownSwitch() const;
    // Whether the polytuner view is the one painted now.
    bool ShowsPolyView() const;
    // The settings window, made at the first right click (null before).
    RTunerSettingsPanel* GetSettingsWindow() const { return SettingsWindow.get(); }
    void OpenSettingsWindow();

    RTuner* Tuner = nullptr;
    RPolyTuner* PolyTuner = nullptr;
    RFont LargeFont, SmallFont, PolyFont;
    uint8_t Options = kColumns | kAutomaticView;

private:
    void PaintDisabled(RDrawer& drawer, const RRect& r);
    void PaintPolyView(RDrawer& drawer, const RRect& r);
    void PaintSingleView(RDrawer& drawer, const RRect& r);
    // The display's own font at a pixel size, or the fallback when "Roboto" cannot be had.
    RFont& OwnFont(RFont& font, int32_t pixels, RFont& fallback);

    std::unique_ptr<RTunerSettingsPanel> SettingsWindow;
    RTunerSettings OwnSettings;
    RTunerSettings* Settings = &OwnSettings;
};

class RProductTuner : public RProductTunerDisplay, public REventReceiver {
public:
    RProductTuner();
    ~RProductTuner() override;

    // The display in the window (unnamed): rows, own fonts, no background; with `polyView` false the
    // polytuner view is off. The window owns it.
    RTunerDisplay& CreateDisplay(RControl& window, bool polyView = true);
    // The strings' frequencies, then both analysers sized for the rate. Set-up: allocates; the
    // caller holds the analysis lock, so no feed runs meanwhile.
    void SetSampleRate(double rate);

    // Audio thread: the block to each analyser whose switch is on. The tracker is fed only when
    // its lock is free (the settings window may be re-sizing it); that block is skipped.
    void FeedAudio(const float* samples, int32_t count) override;
    // Editor timer: repaints the display.
    void Refresh() override;

    RTunerSettings Settings;
    RTuner Tuner;
    RPolyTuner PolyTuner;
    RTunerDisplay* Display = nullptr;  // not owned: a child of the product window

private:
    void OnDisplayDestroyed(const RControlPayload&);
};
