#pragma once

// The product editor's action buttons: a control element whose target is a name rather than a
// multi-parameter number makes an image switch that runs one small handler when clicked ("a",
// "b", "copyab", "undo", "redo", "www", "help", "email", "random", "presetprev", "presetnext",
// "panic", "menu", "gui"; names in any letter case) or when its value changes ("bypass",
// "oversampling"). "a" and "b" show the product's A/B indicators, "oversampling" its
// oversampling choice and "bypass" the plug-in's bypass switch. Any other name makes a button
// that shows its picture and does nothing.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"

class RControl;
class RProductWindow;
struct RProductControlRequest;

// The actions a button can run.
enum class RProductAction : int32_t {
    None,
    AB,
    CopyAB,
    Undo,
    Redo,
    Random,
    PresetPrevious,
    PresetNext,
    Panic,
    GUI,
    Website,
    Help,
    Email,
    Menu,
    Bypass,
    Oversampling,
};

// The action of a target name; None for a name of no action.
RProductAction FindProductAction(const RString& target);
// Makes the action's button at the request's position, its template from the element.
void CreateProductActionButton(RProductControlRequest& request);
// Runs an action as its button's click does (the modifier keys read from the window). Failures
// are shown with ErrorDialog over the window.
void RunProductAction(RProductWindow& window, RProductAction action, RControl* sender);
// The "oversampling" button's value change: the factor 2 to the power of the choice's low five
// bits, and the latency reported again.
void OnOversamplingChanged(RProductWindow& window, int32_t choice);
