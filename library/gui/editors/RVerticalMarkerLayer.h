#pragma once

// RVerticalMarkerLayer: vertical lines across a graph at given X positions (the playback
// positions of a signal generator over its custom shape, the start and end of an analysed
// portion). Each position is a double of the layer's own or a borrowed variable that the owner
// writes; the lines are painted at the layer's colour, each with its own width, through the
// editor's view. X values are mapped over RangeMinX..RangeMaxX (the X range of the data the
// lines mark), Y spans the graph.
//
// Threads: the user-interface thread; a borrowed variable may be written by another thread as
// long as a torn read only misplaces one paint.

#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "gui/editors/RGraphLayer.h"

struct RVerticalMarkerPayload : REventPayload {
    class RVerticalMarkerLayer* Layer = nullptr;
    int32_t Index = -1;
};

class RVerticalMarkerLayer : public RGraphLayer {
public:
    // Flags 0x73 (active, visible, both axes through the view), style colour 1.
    RVerticalMarkerLayer();
    ~RVerticalMarkerLayer() override;

    // Appends a line at the variable's value (null: a value of the layer's own, starting at 0)
    // with the line width in pixels at style zoom 1; returns its index.
    int32_t AddPosition(double* variable, int32_t width);
    int32_t GetPositionCount() const { return int32_t(positions.size()); }
    // 0 for an index outside the list.
    double GetPosition(int32_t index) const;
    // Writes the position (its variable, or the own value), repaints the editor and fires
    // OnPositionChange; nothing for an index outside the list.
    void SetPosition(int32_t index, double value);
    void ClearPositions() { positions.clear(); }

    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    double RangeMinX = 0.0, RangeMaxX = 1.0;
    REvent<RVerticalMarkerPayload> OnPositionChange;

private:
    struct Position {
        double* Variable;
        double Own;
        int32_t Width;
    };
    std::vector<Position> positions;
};
