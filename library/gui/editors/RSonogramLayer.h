#pragma once

// Sonogram: the history of one spectrum channel as an image. Each spectrum frame becomes one
// pixel row coloured by level (the analyzer's five-colour palette, or one colour with the level
// as alpha); the newest row is at the bottom of the plot and the history is as long as the plot
// is high. Rows are rendered once into bitmaps of 64 rows and blitted; all rows are rendered
// again only when the plot or the display parameters change, and a height change clears the
// history. RAnalyzerSonogram takes its rows from an analyzer source (channel 0 of source A).
//
// Threads: OnSpectrumFrame runs on the feeding (audio) thread: it only tries the sonogram's lock
// and fetches the frame into a buffer that the user-interface thread allocated with the ring;
// a busy lock or a full queue (256 frames) drops the frame. Everything else runs on the
// user-interface thread, which holds the lock only to take the queued frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "dsp/analyzer/RAnalyzerCurveDisplay.h"
#include "dsp/analyzer/RSpectrumSource.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RSpectrumCurveLayer.h"

class Sonogram : public RSpectrumLayerBase, public RSpectrumListener {
public:
    static constexpr int32_t kRowsPerBitmap = 64;
    static constexpr int32_t kMaxPending = 256;

    Sonogram();
    ~Sonogram() override;

    // Forgets every row, bitmap and queued frame; the next paint starts afresh.
    void Reset();
    // Queues the source's newest frame once the sonogram has been painted.
    void OnSpectrumFrame(RSpectrumSource& source) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // Renders ring row `row` into its bitmap with the parameters of the last paint.
    void CreateBitmap(int32_t row);

    float UpdateCurve() override { return 0.0f; }
    void ProcessCurve() override {}
    void NormalizeCurve() override {}
    void FetchCurve(float*) override {}
    // The feeding thread's fetch of one frame; false drops the frame. The base fetches.
    virtual bool FetchFrame(float* out);

    int32_t GetRowCount() const { return rowCount.load(std::memory_order_acquire); }
    int32_t GetWriteIndex() const { return writeIndex; }
    int32_t GetBitmapCount() const { return int32_t(bitmaps.size()); }
    const RBitmap& GetBitmap(int32_t index) const { return *bitmaps[size_t(index)]; }
    const float* GetRow(int32_t row) const { return rows.data() + size_t(row) * kPoints; }
    int32_t GetPendingCount() const { return pendingCount; }

    bool SingleColor = false;
    const double* Contrast = nullptr;  // levels raised to contrast x 8 + 1 when set
    int32_t RowsRendered = 0;          // CreateBitmap calls so far

private:
    bool TakeParameters(RGraphEditor& editor, RDrawer& drawer);
    void Resize(int32_t height);

    std::vector<float> rows;  // rowCount x 1024: the history ring
    std::vector<std::unique_ptr<RBitmap>> bitmaps;
    std::atomic<int32_t> rowCount{0};
    int32_t writeIndex = 0;   // the next row written, also the oldest
    int32_t renderIndex = 0;  // the next row rendered
    RCriticalSection lock;    // the queue and the ring's size
    std::vector<float> pending;  // kMaxPending x 1024, allocated with the ring
    int32_t pendingCount = 0;

    // What the rendered rows were made with.
    double slope = 0.0, gain = 0.0, bankMin = 0.0, bankMax = 0.0, viewMin = 0.0, viewMax = 0.0, floor = 0.0;
    int32_t width = 0;  // the plot's columns, also the bitmaps' width
    int32_t span = 0;   // right - left of the plot
    RColor colours[kSonogramColorCount];
    RColor styleColour;
};

class RAnalyzerSonogram : public Sonogram {
public:
    void FetchCurve(float* out) override;
    // Tries both analyzer sources' locks, as the analyzer's read-out shares its buffers between
    // them; never waits.
    bool FetchFrame(float* out) override;

    RSpectrumSource* Source = nullptr;  // not owned
    int32_t Channel = 0;
};
