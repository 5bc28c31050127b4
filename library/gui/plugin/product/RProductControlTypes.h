#pragma once

// The control types of the product editor: per value of a "control" element's "type" (compared
// without regard to case), what the builder creates, what it binds it to and which attributes it
// reads itself. The image controls' own template attributes are read by their template loaders.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RString.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RRect.h"
#include "gui/editors/RSpectrumAnalyzerDisplay.h"
#include "plugin/RProductDisplays.h"

class RControl;
class RGraphEditor;
class RMultiParameter;
class RProductWindow;
class RXmlElement;

// One element on its way to a control: what the builder read, and what the type made.
struct RProductControlRequest {
    RProductWindow& window;
    RXmlElement& element;
    RString type;
    RString target;
    int32_t x = 0, y = 0;
    // The bound multi-parameter (null for actions, analysis controls, locks and unbound texts).
    RMultiParameter* multi = nullptr;
    // The knob the previous element made ("followprevctrl"), or null.
    RControl* previousKnob = nullptr;

    RControl* control = nullptr;
    RPointF* zoom = nullptr;
    // The control's own size, before "size" replaces it.
    int32_t width = 0, height = 0;
    // Whether "ShowHelp" applies (the type takes the multi-parameter's help text).
    bool takesHelp = true;
    bool isKnob = false;
};

struct RProductControlType {
    const char* name;
    // Creates the control (may leave request.control null: nothing is placed).
    void (*create)(RProductControlRequest& request);
    // An analyzer or tuner: a slot of its source, no multi-parameter.
    bool analysis;
};

// The row of a type, or null for a type that creates nothing.
const RProductControlType* FindProductControlType(const RString& type);

// What a build keeps from element to element.
struct RProductBuildState {
    RProductWindow& window;
    RControl* previousKnob = nullptr;
    // The multi-parameter of the element before, for a target of "~" (null when that element
    // bound none).
    RMultiParameter* previousMulti = nullptr;
    int32_t analysisSources = 0;
};

// Processes one "control" element (under the builder's error wrapping).
void BuildProductControl(RProductBuildState& state, RXmlElement& element);
// The bound control's help, static and sort settings, its multi-parameter's control list.
void BindToMultiParameter(RProductControlRequest& request);
// The placement record: "size" or the control's own size at (x, y).
void PlaceProductControl(RProductControlRequest& request);
// Every analysis slot prepared for the plug-in's rate, then the analysis switched on.
void SetupProductAnalysis(RProductWindow& window);

// A control drawn wholly from the product's pictures takes the style's "nobackground" type: no
// frame, so the whole picture takes the mouse (a frame would leave a small button no clickable
// pixel at half size).
void MakeFrameless(RControl& control);

// The signed decimal at the start of the text ('-' and digits); 0 without digits.
int32_t ReadLeadingNumber(const RString& text);

// The object in an analyzer slot: a spectrum analyzer of the product editor and its display, a
// graph named "Graph" in the product window (the window owns the graph, the slot this object).
class RProductAnalyzer : public RProductAnalyzerDisplay {
public:
    RProductAnalyzer();
    ~RProductAnalyzer() override;

    void FeedAudio(const float* const* input, const float* const* output, const float* const* sideChain,
                   int32_t samples, int32_t channels) override;
    void Refresh() override;

    // The display in the window: a static graph with its zoomers hidden, counted as one of the
    // analyzer's displays.
    RGraphEditor& CreateDisplay(RControl& window);

    RSpectrumAnalyzer Analyzer;
    RGraphEditor* Display = nullptr;                   // not owned: a child of the product window
    std::unique_ptr<RSpectrumAnalyzerDisplay> Curves;  // the layers the graph shows
};
