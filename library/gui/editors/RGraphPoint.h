#pragma once

// RGraphPoint: one point of a graph editor's point list: its position (in the graph's own units,
// e.g. log10 Hz and dB) and whether it takes part. Base of the equalizer band; the list that
// shows the points owns them.

struct RStorer;

class RGraphPoint {
public:
    RGraphPoint() = default;
    virtual ~RGraphPoint() = default;

    // Saves or loads "X" and "Y" (written when not 0, missing gives 0) and "Enabled" (written
    // only when false, missing gives true) in the storer's element.
    static void Store(RGraphPoint& point, const RStorer& storer);

    double X = 0.0;
    double Y = 0.0;
    bool Enabled = true;
    bool Selected = false;  // in the editor's selection; never stored
};
