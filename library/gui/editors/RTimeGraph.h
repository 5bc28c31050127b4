#pragma once

// RTimeGraph: the meter hub a module embeds when it shows values over time (the limiter, the
// reverb, the modulators). Meter bundles register their items with it in threes: a feed
// (RTimeGraphCurve, the history the module writes), a bar meter (an RGraphItem shown as a panel of
// level bars on the bar-meter page) and a curve meter (an RGraphItem drawn as a trace on the
// curve page). The graph owns what is registered and deletes it with itself. It keeps the items'
// channel count and sample rate in step, decides once per processing update which items must be
// fed, switches its view between the bar-meter page and the curve display, and stores its own
// settings and every meter's in the module's settings tree.
//
// Everything works with every view pointer null: modules call SetChannels, Reset, UpdateActivity
// and Store long before an editor builds a view (and without one the graph is not set up, so it
// keeps the settings it loaded and saves them back unchanged).
//
// Threads: IsBarMeterActive and IsCurveMeterActive run on the audio thread and only read flags
// (no lock, no allocation); the audio path feeds the curves only while it holds Lock (tried,
// never waited for) and reads the channel count and samples per pixel then. SetChannels,
// SetSampleRate and Reset run on the processing side's set-up, which may be a worker while the
// editor is open; the view operations on the user-interface thread. Two locks guard what the
// set-up changes (channels, rate, samples per pixel, the feeds' configuration and records, the
// meters' shown channels, the analyser):
// - Lock, the owner's processing-side lock (null locks nothing): held by the set-up, Reset, and
//   the view's writes of what the audio path reads (history length and position, samples per
//   pixel). The owner assigns it before an editor can reach the graph, and not again.
// - the graph's own view lock, which the audio thread never takes: held by the set-up and Reset
//   inside Lock, and by the view's readers of the channel state (the bar-meter panels' building,
//   refresh and update, the meters' controls), so a set-up never reallocates under them while
//   the view holds the processing lock only briefly. Nothing waits for Lock while holding it,
//   and the graph invalidates its displays only after releasing it.
// The curves guard their histories with their own lock (RTimeGraphCurve), taken inside both.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "dsp/network/RSpectralAnalysis.h"
#include "dsp/spectral/RSpectralProcessor.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayer.h"
#include "io/RXmlElement.h"
#include "plugin/RGraphItem.h"
#include "plugin/RTimeGraphCurve.h"

class RBarMeterPanel;
class RControl;
class RTimeGraphItem;
struct RStorer;

// A row of the value-scale table: the range of the curve display's Y axis and its caption text.
struct RTimeGraphValueScale {
    double minimum;
    double maximum;
    RGraphValueFormatter formatter;
};

// The position marker of the curve display: a band fading in towards the write position.
class RTimeGraphMarker : public RGraphLayer {
public:
    RTimeGraphMarker();
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    int32_t Position = 0;  // pixels from the graph rectangle's left edge
};

// A horizontal guide line at a bound value (Y view units 0 .. 1); a value of 1 or more, or 0 or
// less, draws nothing.
class RGraphValueLine : public RGraphLayer {
public:
    explicit RGraphValueLine(const double* value);
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    const double* Value;
};

// The trace of one curve meter on the curve display: its feed's history, oldest point at the left
// edge of the graph rectangle and the newest at the right. Gain reductions hang from the top (a
// graph value of 1 is no reduction, 2 the display's full range); other feeds rise from the bottom.
// The trace is a fill between the points and the base line (the feed's rest value), a line along
// them and, with the dot switch on, a dot at each point, in the layer's colour at AlphaFactor;
// RTimeGraph::ApplyLayerStyle hands it the meter's values.
class RTimeGraphCurveLayer : public RGraphLayer {
public:
    explicit RTimeGraphCurveLayer(RGraphItem& meter);
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    RGraphItem& Meter;
    float FillAlpha = 0.0f;
    float LineAlpha = 1.0f;
    int32_t LineWidth = 1;
    int32_t DotSize = 0;
    float DotAlpha = 0.0f;  // the dot switch: 1 when the meter's dot size is above 0
    double BaseLine = 0.0;  // graph value the fill reaches

private:
    std::vector<float> history;
    RPointFArray points;
};

// The spectral analyser an owner may attach to its graph (the graph then owns it): the frames of
// the signal the owner feeds (Process) are windowed and transformed, and each spectrum goes
// through the analysis (magnitudes, true frequencies, pitch). RTimeGraph::ConfigureAnalyzer sets
// its framing and the analysis' hold time, smoothing, threshold and lowest frequency for the
// graph's rate. Configured on the set-up side; fed and read on the owner's processing thread.
class RTimeGraphAnalyzer : public RSpectralProcessor {
public:
    void OnSpectrum(int32_t length, float* spectrum) override;

    RSpectralAnalysis Analysis;
    int32_t SetupCount = 0;  // how often the analysis was set up and the framing reset
};

class RTimeGraph : public REventReceiver, public RTimeGraphInterface {
public:
    static constexpr int32_t kGuideCount = 4;
    static constexpr int32_t kScaleTypeCount = 10;
    // View options.
    static constexpr uint32_t kHorizontalPanels = 0x1, kValueText = 0x2, kChannelTexts = 0x4,
                              kAlternativeFormat = 0x8;
    // Store options.
    static constexpr uint32_t kStoreDetectSecondsPerPixel = 0x1, kStoreTempoSync = 0x2;
    // Feature switches.
    static constexpr uint32_t kFeatureStoreMode = 0x8;

    // The row of a scale type; types outside the table give row 0.
    static const RTimeGraphValueScale& GetValueScale(int32_t type);
    // The analyser frame for a rate: the power of two nearest to rate x 4096 / 48000.
    static int32_t ChooseAnalyzerFrameSize(double sampleRate);
    // The sub-element a meter is stored under: its name with whitespace and every character other
    // than ASCII letters and digits removed, then "M" (bar meters) or "T" (curve meters).
    static RString MeterElementName(const RString& name, bool barMeter);

    RTimeGraph();
    // Deletes every registered curve meter, bar meter and feed.
    ~RTimeGraph() override;

    // ---- RTimeGraphInterface
    int32_t GetSamplesPerPoint() const override { return SamplesPerPixel; }
    double GetDecibelRange() const override { return -DisplayFloor; }
    bool IsStatic() const override { return TimeGraphStatic; }
    void ReportWritePosition(int32_t position) override { Marker.Position = position; }
    // Registration; the graph takes ownership and sets the item's graph.
    void AddFeed(RTimeGraphCurve* feed) override;
    // Also hands the meter the channel count and, when a bar-meter page exists, builds its panel.
    void AddBarMeter(RGraphItem* meter) override;
    void AddCurveMeter(RGraphItem* meter) override;
    // Audio thread: flag reads only, of the state the last UpdateActivity (or SetMode) published
    // and of the meter's own flags.
    bool IsBarMeterActive(const RGraphItem* meter) const override;
    bool IsCurveMeterActive(const RGraphItem* meter) const override;
    int32_t GetMaxChannelCount() const override { return MaxChannelCount; }

    // A modulator's level item (not owned: the modulator keeps it and removes it before it goes):
    // attached at once, and fed from each UpdateActivity on while its meter is an active curve
    // meter. The graph detaches what is still listed when it is destroyed.
    void AddLevelItem(RTimeGraphItem* item);
    void RemoveLevelItem(RTimeGraphItem* item);

    // Shown channels = min(count, MaxChannelCount); the first shown channel is cut to
    // max(0, count - MaxChannelCount); then as SetSampleRate. Waits for Lock and the view lock.
    void SetChannels(int32_t count, double sampleRate);
    // Samples per pixel follow; from a rate of 1 on every feed, bar meter and curve meter takes
    // the channels and rate, the analyser is configured and (with the locks released) the
    // displays repainted. Waits for Lock and the view lock.
    void SetSampleRate(double sampleRate);
    // Under Lock and the view lock: every feed and every bar meter back to rest. Raises the lock's
    // exception when the lock fails.
    void Reset();
    // Once per processing update: the shown flag from the view window, the activity, and the
    // updates of the page shown (both pages without a view window).
    void UpdateActivity();
    // Enabled and the mode applied to the view pages and the controls that follow them.
    void UpdateView();
    // After the owner built its view: the view, the value scales of the curve display, samples
    // per pixel, and (set up) every meter's refresh.
    void RefreshView();
    // Saves or loads the settings and every meter's (see the .cpp).
    void Store(const RStorer& storer);
    void ConfigureAnalyzer();
    // Set up, not paused, Enabled, and shown or processing hidden graphs.
    bool IsActive() const;
    // What the last UpdateActivity found (any thread).
    bool IsFeeding() const { return (state.load(std::memory_order_acquire) & kStateActive) != 0; }
    // Every feed's history ring sized to the points the curve display shows (under the lock),
    // also after a later SetChannels.
    void SetHistoryLength(int32_t points);
    // A curve meter's look handed to its trace: hidden while the graph is disabled; shown with the
    // meter's shown and visible flags, in the meter's colour brought to the style's brightness, at
    // the meter's alpha factor with its fill and line alphas, line width and dot size, the fill
    // reaching the feed's rest value.
    void ApplyLayerStyle(RTimeGraphCurveLayer& layer) const;
    // The curve colour at the brightness of the style colour: its largest channel becomes the
    // style's largest when that is at least 128, else at most 128 (a black colour takes that grey).
    static RColor AdjustCurveColour(RColor colour, RColor style);
    RTimeGraphCurveLayer* GetCurveLayer(int32_t index) const { return curveLayers[size_t(index)].get(); }

    // The page shown: 0 the bar meters, anything else the curve display. Several graphs may share
    // one byte (null: the graph's own).
    uint8_t GetMode() const { return *modeInUse; }
    void SetMode(uint8_t mode);
    void BindMode(uint8_t* shared) { modeInUse = shared ? shared : &ownMode; }

    // Builds (or rebuilds) the panel of every bar meter in the page (or the other host). The
    // graph's bar meters are registered before any view exists, so their panels are made here.
    void SetBarMeterPage(RControl* page, RControl* otherHost = nullptr);
    RBarMeterPanel* GetPanel(const RGraphItem* meter) const;
    // A panel's destructor: the graph forgets it.
    void PanelDestroyed(RBarMeterPanel* panel);

    int32_t GetFeedCount() const { return int32_t(feeds.size()); }
    int32_t GetBarMeterCount() const { return int32_t(barMeters.size()); }
    int32_t GetCurveMeterCount() const { return int32_t(curveMeters.size()); }
    RTimeGraphCurve* GetFeed(int32_t i) const { return feeds[size_t(i)]; }
    RGraphItem* GetBarMeter(int32_t i) const { return barMeters[size_t(i)]; }
    RGraphItem* GetCurveMeter(int32_t i) const { return curveMeters[size_t(i)]; }
    const RXmlElement& GetKeptSettings() const { return keptSettings; }
    bool HasPendingSettings() const { return settingsPending; }

    // ---- State (the view pointers may be null)
    bool SetUp = false;
    RControl* DisplayControls[2] = {nullptr, nullptr};
    RControl* ViewWindow = nullptr;
    RControl* StyleControl = nullptr;
    RControl* DisabledPage = nullptr;
    RControl* BarMeterPage = nullptr;
    RControl* OtherBarMeterHost = nullptr;
    RGraphEditor* CurveDisplay = nullptr;
    RControl* PageSwitcher = nullptr;
    RControl* EnabledFollowers[2] = {nullptr, nullptr};
    std::vector<RControl*> CurvePageControls;
    int32_t ChannelCount = 2;
    int32_t FirstChannel = 0;
    int32_t SamplesPerPixel = 0;
    double SampleRate = 0.0;
    RTimeGraphMarker Marker;
    bool Paused = false;
    int32_t ScaleTypes[2] = {0, 0};
    // While set the graph stays active when its view is hidden.
    bool HiddenProcessingConsumer = false;
    RLock* Lock = nullptr;
    bool DetectSecondsPerPixel = false;
    int32_t TempoSyncValue = 0;
    double Guides[kGuideCount] = {1.0, 1.0, 1.0, 1.0};
    std::unique_ptr<RGraphValueLine> GuideLayers[kGuideCount];
    RString Name{RString::Literal("Meters")};
    bool Enabled = true;
    bool Shown = true;
    bool TimeGraphStatic = true;
    bool TimeGraphStaticAvailable = true;
    int32_t MaxChannelCount = 8;
    int32_t FeedPosition = 0;
    bool ProcessHiddenGraphs = false;
    uint32_t ViewOptions = kValueText;
    int32_t LabelStyleOption = 1;
    int32_t ValueTextStyleOption = 0;
    int32_t ValueTextExtent = 40;
    int32_t LabelExtent = 80;
    int32_t FurtherExtent = 30;
    double SecondsPerPixel = 0.005;
    uint32_t StoreOptions = 0;
    double DisplayRate = 120.0;
    int32_t DisplayFloor = -40;
    uint32_t FeatureSwitches = 0x1f;
    // The analyser of the spectral option: present when the owner attached one.
    std::unique_ptr<RTimeGraphAnalyzer> Analyzer;

private:
    void InitGuideLayers();
    void DestroyGuideLayers();
    void RecomputeSamplesPerPixel();
    // SetSampleRate's body, under both locks; whether the rate configured the items.
    bool ApplySampleRate(double sampleRate);
    void RepaintDisplays();
    void BuildPanel(RGraphItem* meter);
    bool CurvePageShown() const;

    std::vector<RTimeGraphCurve*> feeds;
    std::vector<RGraphItem*> barMeters;
    std::vector<RGraphItem*> curveMeters;
    std::vector<RTimeGraphItem*> levelItems;
    std::vector<RBarMeterPanel*> panels;  // one per bar meter, null while none is built
    std::vector<std::unique_ptr<RTimeGraphCurveLayer>> curveLayers;  // one per curve meter
    RXmlElement keptSettings;
    bool settingsPending = false;
    int32_t historyLength = 0;  // points per feed history, from the curve display
    uint8_t ownMode = 0;
    uint8_t* modeInUse = &ownMode;
    // What the activity tests read on the audio thread, published by UpdateActivity and SetMode:
    // the graph is active, a view window exists, the curve page is shown, hidden graphs are fed.
    static constexpr uint8_t kStateActive = 0x1, kStateViewWindow = 0x2, kStateCurvePage = 0x4,
                             kStateHiddenGraphs = 0x8;
    void Publish(bool activeNow);
    std::atomic<uint8_t> state{0};
    // Between the set-up and the view's readers of the channel state (see the header).
    mutable RCriticalSection viewLock;
};
