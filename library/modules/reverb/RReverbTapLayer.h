#pragma once

// RReverbTapLayer: the layer of an early-reflections generator's tap graph. Its 128 points are the
// generator's taps (point i is tap i of tap set 0, point 64 + i tap i of tap set 1), bound to the
// tap time (x) and level (y) parameters; each visible tap is drawn as a one-pixel stem from the
// zero line to its level, with its dot on top. The generator record embeds the layer; the early
// panel binds the points, and the view update of the module decides which are visible.
//
// Threads: the user-interface thread (see RParameterPointLayer).

#include "gui/editors/RParameterPointLayer.h"

class RReverbTapLayer : public RParameterPointLayer {
public:
    void DrawPointDecoration(RGraphEditor& editor, RDrawer& drawer, int32_t index, const RRect& plot,
                             RPoint at, const RColor& pointColour, const RColor& guideColour,
                             const RColor& selectedGuideColour) override;
};
