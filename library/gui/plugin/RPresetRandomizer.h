#pragma once

// The preset randomizer and the "Presets" button of a preset manager, as the preset buttons of
// the signal generator editor (and of other windows with presets) run them.
//
// RandomizePresets builds new settings from the manager's existing presets: it picks a folder,
// then presets, by weight and merges them. Special top-level folders steer it: "Randomizer" (a
// single choice) and "Randomizer Multi" (a multi-choice, taken when there is no "Randomizer"
// folder or one draw in two says so). Attributes read, all optional: "Probability" followed by
// the manager's ProbabilitySuffix (the weight of a sub-folder or preset, default 100; negative
// counts as 0), "AllowPostProcessing" (of the chosen sub-folder: the target's own Randomize runs
// afterwards, default 1), "Merge" (0: only one preset is loaded) and "Iterations" (how many
// presets are merged into the first one) of the chosen folder, and "SharedAttribute0" ..
// "SharedAttribute99" (copied unchanged into the result). The result is no stored preset: the
// manager's current preset is cleared.
//
// Threads: the user-interface thread. Draws come from the shared RRandom48 generator.

#include <cstdint>

class RControl;
class RPresetManager;
class RXmlElement;

// Randomizes the manager's target. Returns the number of presets that took part (N, or N x N
// for a multi-choice), or 0 when nothing was loaded: fewer than two presets, no target, or a
// load that failed (its message shown over `sender` when one is given). RandomizedEvent runs in
// every case but one; PresetLoaded only after a load, and then the manager's view is laid out
// again. The one: a preset that cannot be read (damaged, too large, or holding a number that is
// not a number, VerifyPresetNumbers) is refused before the target sees anything, its message
// shown, and nothing else changes: no current preset cleared, no Randomize, no event.
int32_t RandomizePresets(RPresetManager& manager, RControl* sender = nullptr);
// The same over a given preset tree ("Directory" elements with "Name" are folders; any other
// element is a preset, read as the preset library reads it: inflated when stored compressed). `merged`, when given,
// receives the number of presets merged into the first one.
int32_t RandomizePresetTree(RPresetManager& manager, RXmlElement* root, RControl* sender = nullptr,
                            int32_t* merged = nullptr);

// A "Presets" button's click: nothing (false) for a manager with neither kind nor library file;
// with Ctrl held a random preset of the list is loaded; otherwise the preset menu (while
// ShowMenuOnClick) or the preset window opens for the button.
bool PressPresetsButton(RPresetManager& manager, RControl* button, uint8_t keys);

// Installs the above as the preset operations of the signal generator editor.
void InstallPresetRandomizer();
