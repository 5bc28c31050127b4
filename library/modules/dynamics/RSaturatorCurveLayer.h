#pragma once

// RSaturatorCurveLayer: the saturator's transfer-curve layer, as far as the module touches it
// while no graph editor exists: the plug-in it draws and the graph editor showing it (null
// without an editor). RSaturatorGraphEditor is the one call the module makes of that editor.

#include "gui/editors/RGraphLayer.h"

class RSaturatorPlugin;

// What the saturator asks of the graph editor that shows its layers.
class RSaturatorGraphEditor
{
public:
    virtual ~RSaturatorGraphEditor() = default;
    // Repaints one layer (the level marker after a block update). Editor thread.
    virtual void RefreshLayer(RGraphLayer& layer) = 0;
};

class RSaturatorCurveLayer : public RGraphLayer
{
public:
    RSaturatorPlugin* Plugin = nullptr;              // set when the graph layers are on
    RSaturatorGraphEditor* GraphEditor = nullptr;    // not owned; null while no editor shows it
};
