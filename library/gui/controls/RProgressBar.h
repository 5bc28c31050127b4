#pragma once

// RProgressBar: how far a lengthy operation has come. The bar is filled to the fraction of the
// value within the range and the percentage is written centred over it; the owner sets the range
// and the value and asks for a repaint. It takes no input.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"
#include "gui/window/RControl.h"

class RProgressBar : public RControl {
public:
    explicit RProgressBar(RControl* parent, const RString& name = RString());

    // The control's properties, then "min", "max" and "value".
    void ApplyLayoutElement(RXmlElement& element) override;
    // The size of "100%" in the control's font.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return 1; }
    bool PaintBackground() override;
    // The percentage text.
    void PaintContent() override;
    void CollectHelp(RXmlElement& element) override;

    // (x - minimum) / (maximum - minimum), 1 for an empty range; not limited to 0..1.
    double GetFraction(double x) const;
    // The whole percentage and "%": ties to even, held in the int32 range, not-a-number 0.
    RString GetPercentText() const;

    double minimum = 0.0;
    double maximum = 100.0;
    double value = 0.0;
};
