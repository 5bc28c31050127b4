#pragma once

// RSurroundSettings: a plug-in's surround settings (which channels are processed, the
// ambisonics order and custom channel count, the per-channel volumes) as a preset target, so
// the surround editor's preset manager can keep and recall them. It stores through the
// plug-in's own surround store ("SurroundChannelsEnable", "AmbisonicsOrder",
// "AmbisonicsCustomChannels", "SurroundVolume"), the same keys a plug-in's settings hold.
//
// Owned by whoever edits the settings (the editor); borrows the plug-in, which must outlive it.
// Threads: the user-interface thread. Loading a preset takes the plug-in's processing and
// parameter locks (waiting) and sets the plug-in up again, so the audio path never sees a
// half-loaded layout.

#include "io/RPresetable.h"

class RAudioPlugin;
class RXmlElement;
struct RStorer;

class RSurroundSettings : public RPresetable
{
public:
    explicit RSurroundSettings(RAudioPlugin& plugin) : plugin(plugin) {}

    // Asks for the new preset's name (RPresetable); unless cancelled, the settings go into the
    // preset element and the answer is true. Cancelled: false, the element untouched.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    // Loads the settings from the preset element; true (keys the element lacks load their
    // store defaults, as in a state).
    bool LoadPreset(RXmlElement& element) override;
    // Saves or loads the settings by the storer's mode.
    void Store(const RStorer& storer);

private:
    RAudioPlugin& plugin;
};
