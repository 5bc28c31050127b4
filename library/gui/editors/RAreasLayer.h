#pragma once

// RAreasLayer: the coloured frequency areas of an equalizer display (named ranges such as
// "Kick" or "Vocals", each with a colour, a row and a height in rows) and the row layout with
// which the graph draws them: a graph layer that paints the enabled areas as bars stacked in
// rows, each with its name inside. An equalizer core owns one; its settings store and load them
// under "Areas".
//
// Threads: Store holds Lock, waiting, for its whole run; Paint takes the same lock, so a load
// never replaces the areas in the middle of a paint. Nothing here runs on the audio thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "gui/editors/RGraphLayer.h"
#include "plugin/parameters/RValue.h"

struct RStorer;

// One coloured area. Min and Max are log10 Hz inside [log10 20, log10 20000].
class RArea
{
public:
    static constexpr uint8_t kEnabled = 0x01;

    // A new area: both ends at 440 Hz, red with alpha 100, enabled, row 0, height 1, "Undefined".
    RArea();
    RArea(const RArea&) = delete;
    RArea& operator=(const RArea&) = delete;

    // Saves or loads the area in the storer's element ("Min", "Max" sub-elements; "Color",
    // "Enabled", "Row", "Height", "Name").
    void Store(const RStorer& storer);
    // The name as shown inside the rectangle.
    const RString& GetCaption() const { return Name; }
    bool IsEnabled() const { return (Flags & kEnabled) != 0; }

    double Minimum = 0.0;
    double Maximum = 0.0;
    RDoubleValue MinimumValue;
    RDoubleValue MaximumValue;
    RColor Color;
    uint8_t Flags = kEnabled;
    int32_t Row = 0;
    int32_t Height = 1;
    RString Name;
};

class RAreasLayer : public RGraphLayer
{
public:
    RAreasLayer() = default;
    RAreasLayer(const RAreasLayer&) = delete;
    RAreasLayer& operator=(const RAreasLayer&) = delete;

    // Saves or loads the areas ("Item" children) and the row layout under Lock. A load replaces
    // every area; a save replaces the "Item" children already in the element. Raises "Could not
    // acquire lock." when the lock cannot be taken.
    void Store(const RStorer& storer);
    // The "Item" children: on save the element's existing items are removed first, then one is
    // written per area; on load, with clear, the areas are deleted before one is created per item.
    void StoreItems(const RStorer& storer, RTextRef itemName, bool clear);
    // The enabled areas as bars over the graph rectangle: x from each area's bounds through the
    // view, rows of RowHeight (or, with MaximizeRows, the rows in use stretched over the height)
    // counted from the bottom (or the top with FromTop), the name centred inside. An area whose
    // "Height" is below 1 spans one row. Raises "Could not acquire lock." when the lock cannot be
    // taken (the clip is given back first).
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    RCriticalSection Lock;
    std::vector<std::unique_ptr<RArea>> Areas;
    int32_t RowHeight = 20;
    uint8_t FromTop = 0;
    uint8_t InvertRows = 0;
    uint8_t MaximizeRows = 0;
    double Alpha = 0.5;
    double BorderAlpha = 1.0;
};
