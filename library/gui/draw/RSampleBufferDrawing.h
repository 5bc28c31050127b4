#pragma once

// Drawing an RSampleBuffer into an RBitmap: the waveform of every channel (joined, anti-aliased
// strokes while there are fewer samples than pixels along the time axis, a minimum/maximum run
// per pixel otherwise) and the sonogram of the first channel (one FFT per pixel along the time
// axis, mapped onto a logarithmic frequency axis and coloured through a five-stop gradient).
//
// Time runs along the width from the left (horizontal) or along the height from the bottom row
// upwards (vertical). The graph editor control calls these when its cached bitmap is out of date.
//
// Threads: DrawWaveform runs on the caller's thread. DrawSonogram spreads its columns over jobs
// of the framework's worker pool and returns once all have finished; each job writes only its
// own columns (rows) and uses only its own FFT, window, mapper and buffer. The caller leaves the
// buffer, the bitmap and the settings alone during the call.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/RThreadPool.h"
#include "dsp/analyzer/RSpectrumPointMapper.h"
#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalWindow.h"
#include "gui/draw/RBitmap.h"

class RSampleBuffer;

// The value scales of DrawWaveform, applied to each sample (or extreme) before it is placed.
enum RWaveformScale : int32_t {
    kWaveformLinear = 0,     // x (also any value outside 1 .. 4)
    kWaveformMagnitude = 1,  // |x|
    kWaveformPower = 2,      // x * x
    kWaveformLog80 = 3,      // 80 dB onto 0 .. 1
    kWaveformLog120 = 4      // 120 dB onto 0 .. 1
};

float WaveformScaleMagnitude(float x);
float WaveformScalePower(float x);
// 1 + ln|x| / ln(10 000) for |x| at least 0.0001, else 0.
float WaveformScaleLog80(float x);
// 1 + ln|x| / ln(1 000 000) for |x| at least 0.000001, else 0.
float WaveformScaleLog120(float x);

// One stroke's colour and the alpha its pixels reach at full coverage.
struct RWaveformStroke {
    RColor colour;
    uint8_t alpha = 240;
};

// One anti-aliased stroke from `from` to `to`, clipped to the bitmap's clip. The end point itself
// is not painted, so that joined strokes paint their shared points once.
void DrawWaveformLine(RBitmap& bitmap, RPoint from, RPoint to, const RWaveformStroke& stroke);

// The waveform of samples first .. last of every channel (0 <= first, last < the buffer's
// length; the caller clamps). Even channels take evenColour, odd ones oddColour (a null colour
// skips its channels). The value range is in scaled units: valueMax lands on the top row
// (horizontal) or left column (vertical). Raises RException "Bitmap is not initialized." for a
// bitmap without pixels; an empty buffer draws nothing.
void DrawWaveform(const RSampleBuffer& buffer, RBitmap& bitmap, bool vertical, int32_t first, int32_t last,
                  double valueMin, double valueMax, const RColor* evenColour, const RColor* oddColour,
                  int32_t scale);

class RSonogramJob;

// What a sonogram shows, and its render jobs (made on the first render, kept with their FFTs,
// windows, mappers and buffers as long as the settings live).
struct RSonogramSettings {
    RSonogramSettings();
    ~RSonogramSettings();
    RSonogramSettings(const RSonogramSettings&) = delete;
    RSonogramSettings& operator=(const RSonogramSettings&) = delete;

    // The number of jobs for a machine's hardware threads: one below three threads, else one
    // per thread but one.
    static int32_t GetJobCount(int32_t hardwareThreads);
    // Starts the worker pool (its default worker count) and makes the jobs for hardwareThreads.
    // DrawSonogram calls it with the machine's count when there are no jobs yet.
    void CreateJobs(int32_t hardwareThreads);
    // The FFT size of a sample rate: the power of two nearest to 0.0853 s (4096 at 48 kHz).
    static int32_t GetFFTSize(double sampleRate);

    bool vertical = false;
    int32_t first = 0;
    int32_t last = 0x7FFFFFFF;
    double bandStart = 0.0;  // the visible band on the 1024-point log-frequency axis, 0 .. 1
    double bandEnd = 1.0;
    double dbMin = -140.0;  // the owner sets the level range before rendering
    double dbMax = 0.0;
    RColor gradient[5];  // quiet to loud
    std::vector<std::unique_ptr<RSonogramJob>> jobs;
};

// Renders the columns start .. end - 1 (rows when vertical) of one sonogram.
class RSonogramJob final : public RJob {
public:
    static constexpr int32_t kPoints = 1024;

    // The FFT, window and mapper for the buffer's rate, and the work buffer: on the caller's
    // thread before the job is queued, so that the jobs never wait for the FFT planner.
    void Prepare(const RSonogramSettings& settings, const RSampleBuffer& buffer, RBitmap& bitmap,
                 int32_t start, int32_t end);
    void Execute(RThreadPool& pool, RPoolWorker& worker) override;

    int32_t GetStart() const { return start; }
    int32_t GetEnd() const { return end; }
    int32_t GetFFTSize() const { return fftSize; }

private:
    void Render();

    const RSonogramSettings* settings = nullptr;
    const RSampleBuffer* buffer = nullptr;
    RBitmap* bitmap = nullptr;
    int32_t start = 0;
    int32_t end = 0;
    int32_t fftSize = 0;
    RFFT fft;
    RSignalWindow window;
    RSpectrumPointMapper mapper;
    std::vector<float> work;  // fftSize window values, then the points
};

// Renders the whole bitmap: one column (row) per pixel along the time axis, low frequencies at
// the bottom (left). Raises RException "Bitmap is not initialized." for a bitmap without pixels;
// an empty buffer clears the bitmap to transparent black. Returns when every job has finished.
void DrawSonogram(RSonogramSettings& settings, const RSampleBuffer& buffer, RBitmap& bitmap);
