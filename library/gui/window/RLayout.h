#pragma once

// RLayout: the placement of a control's children. The base measures nothing, places nothing and
// reports no resizability; the layout language derives its layouts from it. RSideLayout stacks
// its items along one edge of the client area and cuts them off it.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "gui/draw/RRect.h"

class RControl;

// What layouts add up while measuring a control: the client size, the extra size and the borders.
struct RLayoutMeasure {
    int32_t width = 0, height = 0, extraX = 0, extraY = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class RLayout {
public:
    explicit RLayout(RControl* owner) : owner(owner) {}
    virtual ~RLayout();

    virtual void Measure(RLayoutMeasure&) {}
    // Places the items inside the client rectangle and returns what remains of it.
    virtual RRect Arrange(const RRect& client) { return client; }
    // Forgets an item that leaves the layout.
    virtual void Remove(RControl* item);
    virtual int32_t GetResizability() const { return 0; }

    void AddItem(RControl* item);
    // Moves an item to the index (the items between shift by one); an index outside the list
    // leaves it where it is.
    void MoveItem(RControl* item, int32_t index);
    const std::vector<RControl*>& GetItems() const { return items; }
    RControl* GetOwner() const { return owner; }

protected:
    RControl* owner;
    std::vector<RControl*> items;
};

// Stacks its visible items along one edge: direction 0 left, 1 top, 2 right, 3 bottom.
class RSideLayout : public RLayout {
public:
    RSideLayout(RControl* owner, int32_t direction) : RLayout(owner), direction(direction) {}
    void Measure(RLayoutMeasure& measure) override;
    RRect Arrange(const RRect& client) override;
    int32_t GetDirection() const { return direction; }

private:
    int32_t direction;
};
