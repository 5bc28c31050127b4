/*
 * Cuts a float stream into overlapping windowed frames and hands them to virtual hooks. The
 * analysis class stops after the forward transform; the second class also transforms back and adds
 * the frames into an accumulator from which its output is read. The fill position persists between
 * calls, so block sizes need not match the hop. Both Process methods return at once while the
 * buffers do not fit frameSize, so Initialize or Update has to follow a change of it.
 */
#include "dsp/spectral/RSpectralProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void RSpectralFraming::ComputeOverlap()
{
    // With N = 1024 and overlap 0.7 the product 716.8 is cut to d = 716, a hop of 308. The cap at
    // N - 1 matters for an overlap of 1, which would otherwise leave no new samples per frame.
    double position = std::trunc(overlap * frameSize);
    position = std::min(position, static_cast<double>(frameSize - 1));
    position = std::max(position, 0.0);  // also catches NaN
    overlapPosition = static_cast<int32_t>(position);
    overlapRatio = frameSize > 0 ? static_cast<double>(overlapPosition) / frameSize : 0.0;
    hopRatio = 1.0 - overlap;
}

void RSpectralProcessor::Initialize()
{
    if (frameSize <= 0)
        return;
    const int32_t n = frameSize;
    // A smaller N can make the held frame full at once: with 3000 samples held and a new N of
    // 2048, the next Process copies nothing on its first pass and emits that frame.
    fillPosition = std::min(fillPosition, n);
    if (window.type != kWindowHann || window.length != n)
        window.Build(n, kWindowHann, false);
    ComputeOverlap();
    // New room is cleared so a frame never holds stale memory.
    const int32_t oldFrame = frame.Size();
    frame.Resize(n);
    if (n > oldFrame)
        std::memset(frame.Data() + oldFrame, 0, sizeof(float) * (n - oldFrame));
    work.Resize(n);
    fft.SetSize(n);
}

void RSpectralProcessor::Reset()
{
    if (frameSize <= 0)
        return;
    fillPosition = 0;
    frame.Zero();
    work.Zero();
}

void RSpectralProcessor::OnFrame(int32_t, const float*) {}
void RSpectralProcessor::OnWindowedFrame(int32_t, float*) {}
void RSpectralProcessor::OnSpectrum(int32_t, float*) {}

void RSpectralProcessor::Process(const float* input, int32_t count)
{
    const int32_t n = frameSize;
    const int32_t d = overlapPosition;
    // Buffers not sized for this frame length (no Initialize since frameSize changed): nothing
    // to frame into.
    if (n <= 0 || frame.Size() != n || work.Size() != n || window.Size() != n || d >= n)
        return;
    // Never waits for the planner: with the plan not ready the frames are still cut and shown,
    // only their spectra are left out.
    const bool transform = fft.TrySetSize(n) && fft.size == n;
    while (count > 0)
    {
        const int32_t m = std::min(count, n - fillPosition);
        std::memcpy(frame.Data() + fillPosition, input, sizeof(float) * m);
        fillPosition += m;
        if (fillPosition >= n)
        {
            OnFrame(n, frame.Data());
            const float* w = window.Data();
            for (int32_t i = 0; i < n; ++i)
                work[i] = frame[i] * w[i];
            OnWindowedFrame(n, work.Data());
            if (transform)
            {
                fft.Forward(work.Data());
                OnSpectrum(n, work.Data());
            }
            // The last d samples start the next frame: with N = 1024 and d = 768, samples
            // 256..1023 move to 0..767. The ranges overlap, hence memmove.
            std::memmove(frame.Data(), frame.Data() + (n - d), sizeof(float) * d);
            fillPosition = d;
        }
        input += m;
        count -= m;
    }
}

void RSpectralProcessorBase::Initialize()
{
    if (frameSize <= 0)
        return;
    ComputeOverlap();
    fillPosition = overlapPosition;
    outputCursor = 0;
}

void RSpectralProcessorBase::OnFrame(int32_t, const float*) {}
void RSpectralProcessorBase::OnWindowedFrame(int32_t, float*) {}
void RSpectralProcessorBase::OnSpectrum(int32_t, float*) {}

void RSpectralProcessor2::Update()
{
    if (frameSize <= 0)
        return;
    // Kept before ComputeOverlap overwrites it: with an unchanged window and d, the running stream
    // is not restarted.
    const int32_t oldPosition = overlapPosition;
    ComputeOverlap();
    if (frameSize != window.length || windowType != window.type)
    {
        window.Build(frameSize, windowType, windowType == kWindowHann);
        // This is a virtual call, so a subclass's override runs here, with the new window already
        // built.
        Initialize();
    }
    else if (overlapPosition != oldPosition)
    {
        Initialize();
    }
}

void RSpectralProcessor2::Initialize()
{
    if (frameSize <= 0)
        return;
    RSpectralProcessorBase::Initialize();
    const int32_t n = frameSize;
    // Process multiplies by the window; one of another length would be read out of bounds.
    if (window.length != n || window.Size() != n || window.type != windowType)
        window.Build(n, windowType, windowType == kWindowHann);
    frame.Resize(n);
    accumulator.Resize(2 * n);
    work.Resize(n);
    frame.Zero();
    accumulator.Zero();
    work.Zero();
    fft.divideInverse = false;
    fft.SetSize(n);
}

void RSpectralProcessor2::Process(const float* input, float* output, int32_t count)
{
    const int32_t n = frameSize;
    const int32_t d = overlapPosition;
    if (n <= 0 || frame.Size() != n || accumulator.Size() != 2 * n || window.Size() != n || d >= n)
        return;
    fft.divideInverse = false;
    // The window acts twice with a synthesis window, so the sum of its squares sets the gain, and
    // otherwise its plain sum. hopRatio accounts for the overlap: at 0.75 it is 0.25, as four
    // frames cover each output sample.
    const float w = synthesisWindow ? window.sumOfSquares : window.sum;
    fft.scale = static_cast<float>(hopRatio / w);
    const bool transform = fft.TrySetSize(n) && fft.size == n;
    if (count <= 0)
        return;
    const int32_t hop = n - d;
    const float scale = fft.scale;
    const float* win = window.Data();
    float* acc = accumulator.Data();

    int32_t owed = count;
    // With N = 8 and d = 6 just after Initialize, a block of 5 adds 2 samples and completes a
    // frame, then 2 more for another, then 1. The frames release 2 outputs each and the code after
    // the loop the fifth, leaving fillPosition 7 and outputCursor 1. Between calls outputCursor
    // equals fillPosition - d.
    int32_t m = std::min(count, n - fillPosition);
    std::memcpy(frame.Data() + fillPosition, input, sizeof(float) * m);
    fillPosition += m;
    input += m;
    int32_t remaining = count - m;

    while (fillPosition == n)
    {
        OnFrame(n, frame.Data());
        for (int32_t i = 0; i < n; ++i)
            work[i] = frame[i] * win[i];
        OnWindowedFrame(n, work.Data());
        if (transform)
        {
            fft.Forward(work.Data());
            OnSpectrum(n, work.Data());
            fft.Inverse(work.Data());
            if (std::fabs(scale - 1.0f) >= 1e-10f)
                for (int32_t i = 0; i < n; ++i)
                    work[i] *= scale;
            if (synthesisWindow)
                for (int32_t i = 0; i < n; ++i)
                    work[i] *= win[i];
            // Adding at hop gives the delay of N: the first input sample is at index d of the
            // first frame and lands in acc[hop + d], which is acc[N], while the first output comes
            // from acc[0].
            for (int32_t i = 0; i < n; ++i)
                acc[hop + i] += work[i];
        }
        // Without a transform (planner busy right after a size change) the frame adds nothing.

        const int32_t k = std::min(hop, owed);
        std::memmove(output, acc + outputCursor, sizeof(float) * k);
        output += k;
        owed -= k;
        // After a full hop the cursor stays, since the accumulator itself moves by a hop below.
        // With fewer samples owed it falls back by the difference, from 1 to 0 for k = 1 and a hop
        // of 2.
        outputCursor += k - hop;

        // N + d is 2N - hop, what remains once the finished hop is dropped. The freed end is
        // zeroed because later frames add to it.
        std::memmove(acc, acc + hop, sizeof(float) * (n + d));
        std::memset(acc + n + d, 0, sizeof(float) * hop);
        std::memmove(frame.Data(), frame.Data() + hop, sizeof(float) * d);
        fillPosition = d;

        m = std::min(remaining, n - d);
        std::memcpy(frame.Data() + d, input, sizeof(float) * m);
        fillPosition += m;
        input += m;
        remaining -= m;
    }
    if (owed > 0)
    {
        // These samples lie below index hop, where no later frame adds, so they are final although
        // the current frame is incomplete.
        std::memmove(output, acc + outputCursor, sizeof(float) * owed);
        outputCursor += owed;
    }
}

void RSpectralProcessor2::ProcessAliased(const float* input, float* output, int32_t count)
{
    // Only identical pointers take the copying path; partly overlapping buffers would go straight
    // to Process, which does not allow them.
    if (input != output)
    {
        Process(input, output, count);
        return;
    }
    constexpr int32_t kPiece = 512;
    float copy[kPiece];
    for (int32_t done = 0; done < count; done += kPiece)
    {
        const int32_t n = std::min(kPiece, count - done);
        std::memcpy(copy, input + done, sizeof(float) * n);
        Process(copy, output + done, n);
    }
}
