#pragma once

// How the editors of this folder that keep presets of their own get their preset and clipboard
// bars: the preset manager's implementation, which lives above them, installs the builder
// together with its factory (RPresetManager::InstallAsFactory). Without one the editors have
// no bars; their presets still save and load through RPresetable.
// Threads: the user-interface thread; installed once at start-up.

class RControl;
class RPresetManagerInterface;

// Builds the "Presets" bar (with the preset's name, "Random", "Previous" and "Next") and the
// clipboard bar of the manager into the panel's caption bar.
using RPresetBarBuilder = void (*)(RPresetManagerInterface& manager, RControl& panel);
void SetPresetBarBuilder(RPresetBarBuilder builder);
RPresetBarBuilder GetPresetBarBuilder();
