#pragma once

// RSaturatorCurveLayer: the saturator's transfer curve on its editor's graph: output level (0 to
// 1, up) over input level (0 to 1, across) for the shape and threshold the module set last. The
// layer evaluates the curve with a waveshaper of its own (RShaperGraph) that copies the module's
// shape and amount at every paint, at full wet and without even harmonics, so the drawn curve is
// the same whatever the dry/wet and even-harmonics settings are and painting never touches the
// audio thread's shaper. It draws like an equalizer's response curve (EqShapeGraphCurve): area,
// line or bars, clipped to the plot, values outside 0 .. 1 on the plot's edges.
//
// Threads: the audio thread writes the module's shape and amount into an RShaperSetting (relaxed
// atomics); the layer reads them on the editor thread. A paint that overlaps a reset draws the
// old or the new shape. RSaturatorGraphEditor is the one call the module makes of the editor.

#include <atomic>
#include <cstdint>

#include "dsp/shapers/RWaveshaper.h"
#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RGraphLayer.h"

class RSaturatorPlugin;

// What the saturator asks of the graph editor that shows its layers.
class RSaturatorGraphEditor {
public:
    virtual ~RSaturatorGraphEditor() = default;
    // Repaints one layer (the level marker after a block update). Editor thread.
    virtual void RefreshLayer(RGraphLayer& layer) = 0;
};

// The shape number and amount (the squared threshold) of a module's processing shaper, as the
// module's reset or block set them up last.
struct RShaperSetting {
    std::atomic<int32_t> Shape{0};
    std::atomic<float> Amount{0.0f};

    void Set(int32_t shape, float amount)
    {
        Shape.store(shape, std::memory_order_relaxed);
        Amount.store(amount, std::memory_order_relaxed);
    }
};

// The transfer curve of a shaper setting: 0 .. 1 across and up.
class RShaperGraph : public RGraphLayer {
public:
    // Shape 0 ("Soft 1"), amount 0, normalised, not anti-aliased.
    RShaperGraph() { Shaper.Setup(0, 0.0, true, false); }

    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override
    {
        xMin = yMin = 0.0;
        xMax = yMax = 1.0;
    }
    void GetLevelRange(double& lo, double& hi) const
    {
        lo = 0.0;
        hi = 1.0;
    }
    using RGraphLayer::Paint;
    // Copies the setting into the layer's shaper at full wet without even harmonics.
    void Paint()
    {
        if (Setting)
            Shaper.Setup(Setting->Shape.load(std::memory_order_relaxed),
                         double(Setting->Amount.load(std::memory_order_relaxed)), true, false);
        Shaper.mix = 1.0f;
        Shaper.evenWeight = 0.0f;
    }
    // The output level of the input level p.
    double GetResponse(double p) { return double(Shaper.perSample(Shaper, ShaperState, float(p))); }

    const RShaperSetting* Setting = nullptr;  // the module's; null keeps the shape last copied
    RWaveshaper Shaper;
    WaveshaperState ShaperState = {0.0, 0.0, 0.0};  // never cleared again
};

class RSaturatorCurveLayer : public EqShapeGraphCurve<RShaperGraph> {
public:
    // Style colour 1 at full opacity, both mappings following the editor's zoom.
    RSaturatorCurveLayer()
    {
        Flags = kActive | kVisible | 0x10 | kMapXThroughView | kMapYThroughView;
        FillOpacity = 0.3f;
    }

    RSaturatorPlugin* Plugin = nullptr;            // set when the graph layers are on
    RSaturatorGraphEditor* GraphEditor = nullptr;  // not owned; null while no editor shows it
};
