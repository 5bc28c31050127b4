#pragma once

// The bundle through which a module creates, registers and feeds one curve of a time graph with
// its view and its meter display (RGraphMeter), and its gain-reduction form: a gain-reduction
// curve, a gain-reduction view and a meter display (RGainReductionMeter).
//
// A module holds the bundle as a member, calls Create while building its editor model and
// Register with its graph, and feeds it per block. Until Register (and after Forget) every
// setter and feed does nothing. The bundle owns the three objects until Register hands them to
// the graph, which then destroys them; the module calls Forget when the graph is torn down.
//
// Threads: PushChannel, PushConstant and Feed run on the audio thread and allocate nothing (the
// graph is asked at every push whether the view or the display is shown); everything else runs
// on the user-interface thread. The view's context menu ("Maximum value") is shown through the
// dialog hooks' popup menu.

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/RGraphItem.h"
#include "plugin/RTimeGraphCurve.h"
#include "plugin/modulators/RLevelDisplays.h"

class RGraphMeter : public REventReceiver {
public:
    ~RGraphMeter() override = default;

    virtual void Create(const RString& caption, const RString& secondText) = 0;
    virtual void Register(RTimeGraphInterface& graph) = 0;
    virtual void Forget() = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual void SetRange(const int32_t*) {}
    virtual void SetMeterOption(int32_t) {}
    virtual void SetCaption(const RString& text) = 0;
    virtual void SetSecondText(const RString& text) = 0;
    virtual void PushChannel(int32_t channel, const float* samples, int32_t count) = 0;
    // count samples of the value, in pieces of at most 64.
    virtual void PushConstant(int32_t channel, float value, int32_t count) = 0;
    virtual void Feed(const float* const* channels, int32_t count, int32_t channelCount) = 0;
    virtual void OpenViewMenu(std::vector<RGraphMenuItem>& menu) = 0;
    virtual bool ViewMenuCommand(std::vector<RGraphMenuItem>&, int64_t, RControl*) { return false; }
    virtual void SetVisible(bool on) = 0;
};

class RGainReductionMeter : public RGraphMeter {
public:
    static constexpr int32_t kPiece = 64;

    RGainReductionMeter() = default;
    // Deletes a context menu still open and, unless the graph took them, the curve, the view and
    // the display.
    ~RGainReductionMeter() override;

    // The curve (rest value 1, display widths 2 and 1), the view named with the caption (marks
    // 0.25 and 0.5) and the display named with the second text, both showing the curve.
    void Create(const RString& caption, const RString& secondText) override;
    void Register(RTimeGraphInterface& graph) override;
    void Forget() override;
    void SetEnabled(bool on) override;
    void SetRange(const int32_t* range) override;
    void SetMeterOption(int32_t option) override;
    void SetCaption(const RString& text) override;
    void SetSecondText(const RString& text) override;
    void PushChannel(int32_t channel, const float* samples, int32_t count) override;
    void PushConstant(int32_t channel, float value, int32_t count) override;
    void Feed(const float* const* channels, int32_t count, int32_t channelCount) override;
    void OpenViewMenu(std::vector<RGraphMenuItem>& menu) override;
    bool ViewMenuCommand(std::vector<RGraphMenuItem>& menu, int64_t command, RControl* control) override;
    void SetVisible(bool on) override;

    bool IsRegistered() const { return registered; }
    RGainReductionCurve* GetCurve() const { return curve; }
    RGainReductionCurveView* GetView() const { return view; }
    RMeter* GetDisplay() const { return display; }
    // The menu being shown (null when none) and the control that asked for it.
    const std::vector<RGraphMenuItem>* GetOpenMenu() const { return menu.get(); }

private:
    bool IsActive() const;
    void OnViewMenu(const RGraphItemMenuPayload& payload);

    std::unique_ptr<std::vector<RGraphMenuItem>> menu;
    RControl* menuControl = nullptr;
    bool registered = false;
    RTimeGraphInterface* graph = nullptr;
    RGainReductionCurve* curve = nullptr;
    RGainReductionCurveView* view = nullptr;
    RMeter* display = nullptr;
    // The three objects until the graph takes them.
    std::unique_ptr<RGainReductionCurve> ownCurve;
    std::unique_ptr<RGainReductionCurveView> ownView;
    std::unique_ptr<RMeter> ownDisplay;
};
