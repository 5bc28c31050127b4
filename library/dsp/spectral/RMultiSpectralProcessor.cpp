/*
 * Cuts overlapping windowed frames from every input channel, transforms them, lets ProcessSpectrum
 * turn input spectra into output spectra, and overlap-adds the inverse transforms. Setup lays the
 * samples out in four flat buffers and fills pointer tables into them; Process works only through
 * those tables and delivers silence when the fields no longer match the recorded layout. Reserve
 * builds window and transform pairs ahead of time, which Setup then swaps in through
 * AdoptPrepared. fillPosition and readPosition carry partial frames and undelivered output from
 * one Process call to the next.
 */
#include "dsp/spectral/RMultiSpectralProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

RMultiSpectralProcessor::RMultiSpectralProcessor()
{
    overlap = 0.875;
    window.kaiserAttenuation = 170.0;
}

void RMultiSpectralProcessor::GrowCleared(RSignalBuffer& buffer, int32_t n, bool clearAll)
{
    // With clearAll the old size counts as 0, so the whole buffer is zeroed; otherwise only the
    // values from the old size up to n are.
    const int32_t old = clearAll ? 0 : buffer.Size();
    buffer.Resize(n);
    if (n > old)
        std::memset(buffer.Data() + old, 0, sizeof(float) * static_cast<size_t>(n - old));
}

void RMultiSpectralProcessor::Setup()
{
    const int32_t n = frameSize;
    if (n > 0)
    {
        // Read before ComputeOverlap renews it, so that a changed overlap at an unchanged frame
        // size is noticed below.
        const int32_t oldPosition = overlapPosition;
        ComputeOverlap();
        if (n != window.length || window.Size() != n)
        {
            if (!AdoptPrepared(n))
                window.Build(n, kWindowHann, true);
            Reset();
        }
        else if (overlapPosition != oldPosition)
        {
            Reset();
        }
        // The transforms capture this flag when they are set up, so it comes before SetSize. After
        // a successful AdoptPrepared, fft already has size n and SetSize returns at once.
        fft.divideInverse = false;
        fft.SetSize(n);
    }

    channels = std::max(channels, 0);
    inputCount = std::max(inputCount, 0);
    outputCount = std::max(outputCount, 0);
    // With one input and one output there is only row 0, so the stride has no effect and follows
    // channels. Otherwise it may be wider than channels but not narrower, or rows would overlap.
    // Callers must index their tables with the value left here.
    if (inputCount > 1 || outputCount > 1)
        channelStride = std::max(channelStride, channels);
    else
        channelStride = channels;

    const int32_t frame = std::max(n, 0);
    const int32_t inputFloats = channels * inputCount * frame;
    // Slices are packed by row x channels + channel, without the stride. Adding a row therefore
    // appends at the end and moves nothing, whereas going from 1 to 2 channels moves row 1 from
    // slice 1 to slice 2.
    const int32_t outputFloats = channels * outputCount * frame;
    // A changed frame or channel count moves every slice: the old contents mean nothing there.
    const bool relayout = frame != sizedFrame || channels != sizedChannels;
    GrowCleared(inputStorage, inputFloats, relayout);
    GrowCleared(inputSpectrumStorage, inputFloats, relayout);
    GrowCleared(outputStorage, 2 * outputFloats, relayout);
    GrowCleared(outputSpectrumStorage, outputFloats, relayout);

    // The tables hold raw pointers into the buffers, so they are refilled after the resizes. With
    // 2 channels and a stride of 4, row 1 channel 0 is table entry 4 but storage slice 2; entries
    // 2 and 3 stay null.
    inputFrames.assign(static_cast<size_t>(channelStride) * inputCount, nullptr);
    inputSpectra.assign(inputFrames.size(), nullptr);
    outputAccumulators.assign(static_cast<size_t>(channelStride) * outputCount, nullptr);
    outputSpectra.assign(outputAccumulators.size(), nullptr);
    if (frame > 0)
    {
        for (int32_t row = 0; row < inputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const size_t slice = static_cast<size_t>(row) * channels + c;
                inputFrames[c + channelStride * row] = inputStorage.Data() + slice * frame;
                inputSpectra[c + channelStride * row] = inputSpectrumStorage.Data() + slice * frame;
            }
        for (int32_t row = 0; row < outputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const size_t slice = static_cast<size_t>(row) * channels + c;
                outputAccumulators[c + channelStride * row] = outputStorage.Data() + slice * 2 * frame;
                outputSpectra[c + channelStride * row] = outputSpectrumStorage.Data() + slice * frame;
            }
    }
    // IsSized compares the fields with these values, so a field changed without a new Setup
    // silences Process instead of letting it index an outdated layout.
    sizedFrame = frame;
    sizedChannels = channels;
    sizedStride = channelStride;
    sizedInputs = inputCount;
    sizedOutputs = outputCount;
    if (relayout)
        Reset();
}

bool RMultiSpectralProcessor::IsPreparedSize(int32_t n) const
{
    return n > 0 && std::find(preparedSizes.begin(), preparedSizes.end(), n) != preparedSizes.end();
}

bool RMultiSpectralProcessor::AdoptPrepared(int32_t n)
{
    for (int32_t i = 0; i < preparedFrameCount; ++i)
    {
        RPreparedFrame& slot = preparedFrames[i];
        // All three sizes must agree, so a slot whose transform set-up failed is not adopted and
        // the caller builds the window itself.
        if (slot.window.length == n && slot.window.Size() == n && slot.fft.size == n)
        {
            // The pair in use goes into the slot it came from, so nothing is copied or freed, and
            // a prepared size given up here can be found again.
            std::swap(window, slot.window);
            fft.Swap(slot.fft);
            return true;
        }
    }
    // A size outside the list is built in the spare pair, so the prepared one held here stays.
    if (IsPreparedSize(window.length))
        for (int32_t i = 0; i < preparedFrameCount; ++i)
        {
            RPreparedFrame& slot = preparedFrames[i];
            if (!IsPreparedSize(slot.window.length))
            {
                std::swap(window, slot.window);
                fft.Swap(slot.fft);
                break;
            }
        }
    return false;
}

void RMultiSpectralProcessor::Reserve(const int32_t* frameSizes, int32_t frameSizeCount, int32_t maxChannels,
                                      int32_t maxStride, int32_t maxInputs, int32_t maxOutputs)
{
    // Repeats and sizes below 1 are dropped, so each size gets at most one slot.
    std::vector<int32_t> sizes;
    for (int32_t i = 0; i < frameSizeCount; ++i)
        if (frameSizes[i] > 0 && std::find(sizes.begin(), sizes.end(), frameSizes[i]) == sizes.end())
            sizes.push_back(frameSizes[i]);
    // True when the pair in use is complete; its size then needs no slot, though it stays in
    // preparedSizes so that AdoptPrepared knows to keep it.
    const bool heldHere = window.length > 0 && window.Size() == window.length && fft.size == window.length;

    // The slots of an earlier Reserve go; the pair in use stays.
    preparedFrames.reset();
    preparedFrameCount = 0;
    preparedSizes = sizes;
    auto frames = std::make_unique<RPreparedFrame[]>(sizes.size() + 1);
    int32_t count = 0;
    for (const int32_t n : sizes)
    {
        if (heldHere && n == window.length)
            continue;
        RPreparedFrame& slot = frames[count++];
        slot.window.kaiserAttenuation = window.kaiserAttenuation;
        slot.window.Build(n, kWindowHann, true);
        slot.fft.divideInverse = false;
        slot.fft.SetSize(n);
    }
    // For sizes 512 and 1024 with 512 in use, this gives one built slot and the spare, so count is
    // 2 while the array has room for 3.
    ++count;  // the spare pair, empty
    preparedFrames = std::move(frames);
    preparedFrameCount = count;

    // The current fields take part in every maximum, so the room asked for also covers the present
    // configuration.
    int32_t largest = std::max(frameSize, 0);
    for (const int32_t n : sizes)
        largest = std::max(largest, n);
    const int32_t channelCount = std::max({maxChannels, channels, 0});
    const int32_t stride = std::max({maxStride, channelStride, channelCount});
    const int32_t inputs = std::max({maxInputs, inputCount, 0});
    const int32_t outputs = std::max({maxOutputs, outputCount, 0});
    const auto reserve = [](RSignalBuffer& buffer, int64_t n) {
        const int32_t used = buffer.Size();
        // Growing and then returning to the used size leaves the size as it was; this relies on
        // the buffer keeping its room when it shrinks.
        buffer.Resize(static_cast<int32_t>(std::min<int64_t>(n, 2147483647)));
        buffer.Resize(used);
    };
    // Widened before multiplying, so the product is formed in 64 bits and limited only when passed
    // to Resize.
    const int64_t inputFloats = static_cast<int64_t>(channelCount) * inputs * largest;
    const int64_t outputFloats = static_cast<int64_t>(channelCount) * outputs * largest;
    reserve(inputStorage, inputFloats);
    reserve(inputSpectrumStorage, inputFloats);
    reserve(outputStorage, 2 * outputFloats);
    reserve(outputSpectrumStorage, outputFloats);
    // The tables need room for the whole stride, while sample storage is needed only for real
    // channels.
    inputFrames.reserve(static_cast<size_t>(stride) * inputs);
    inputSpectra.reserve(static_cast<size_t>(stride) * inputs);
    outputAccumulators.reserve(static_cast<size_t>(stride) * outputs);
    outputSpectra.reserve(static_cast<size_t>(stride) * outputs);
}

void RMultiSpectralProcessor::Reset()
{
    ComputeOverlap();
    // The frame starts as if d zeros had already arrived, so the first transform runs after one
    // hop rather than after N samples.
    fillPosition = overlapPosition;
    readPosition = 0;
    inputStorage.Zero();
    outputStorage.Zero();
    inputSpectrumStorage.Zero();
    outputSpectrumStorage.Zero();
}

// With this left empty, the output spectra keep the zeros from Reset and the outputs are silent.
void RMultiSpectralProcessor::ProcessSpectrum(float* const*, float* const*, int32_t) {}

// The last condition guarantees a hop of at least 1; with a hop of 0 the loop in Process would
// never advance.
bool RMultiSpectralProcessor::IsSized() const
{
    return frameSize > 0 && frameSize == sizedFrame && channels == sizedChannels &&
           channelStride == sizedStride && inputCount == sizedInputs && outputCount == sizedOutputs &&
           window.Size() == frameSize && overlapPosition < frameSize;
}

// Output buffers must not share memory with inputs, because delivery can run ahead of consumption.
// With N 1024, d 768 and fillPosition 896, a block of 256 completes a frame after 128 samples, yet
// all 256 outputs are written before the other 128 inputs are read.
void RMultiSpectralProcessor::Process(const float* const* inputs, float* const* outputs, int32_t count)
{
    if (count <= 0)
        return;
    if (!IsSized())
    {
        // Not set up for the current fields: deliver silence rather than stale memory.
        for (int32_t row = 0; row < outputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
                if (float* out = outputs[c + channelStride * row])
                    std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }

    const int32_t n = frameSize;
    const int32_t d = overlapPosition;
    const int32_t hop = n - d;
    fft.divideInverse = false;
    // A window applied before and after the transform weights each sample by its square, so the
    // sum of squares replaces the plain sum. The inverse is left undivided, so this scale is the
    // only gain correction.
    const float windowSum = synthesisWindow ? window.sumOfSquares : window.sum;
    fft.scale = static_cast<float>(hopRatio / windowSum);
    // Right after a size change the planner may be busy: frames are still cut and the outputs
    // keep their timing, only those frames add nothing.
    const bool transform = fft.TrySetSize(n) && fft.size == n;
    const float scale = fft.scale;
    const bool scaled = std::fabs(scale - 1.0f) >= 1e-10f;
    const float* win = window.Data();

    int32_t consumed = 0;
    int32_t written = 0;
    while (consumed < count)
    {
        const int32_t m = std::min(count - consumed, n - fillPosition);
        for (int32_t row = 0; row < inputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const int32_t index = c + channelStride * row;
                std::memcpy(inputFrames[index] + fillPosition, inputs[index] + consumed,
                            sizeof(float) * static_cast<size_t>(m));
            }
        fillPosition += m;
        consumed += m;
        // The partial frame stays in place and the next call continues at fillPosition.
        if (fillPosition < n)
            break;

        for (int32_t row = 0; row < inputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const int32_t index = c + channelStride * row;
                const float* frame = inputFrames[index];
                float* spectrum = inputSpectra[index];
                for (int32_t i = 0; i < n; ++i)
                    spectrum[i] = frame[i] * win[i];
                if (transform)
                    fft.Forward(spectrum);
            }
        // Inverse works in place, so afterwards the output spectra hold time samples. An output
        // that ProcessSpectrum leaves unfilled would have those samples transformed as if they
        // were a spectrum in the next frame.
        if (transform)
            ProcessSpectrum(inputSpectra.data(), outputSpectra.data(), n);

        // A block may end before a whole hop is due, in which case only the remaining samples are
        // delivered now.
        const int32_t k = std::min(hop, count - written);
        for (int32_t row = 0; row < outputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const int32_t index = c + channelStride * row;
                float* accumulator = outputAccumulators[index];
                if (transform)
                {
                    float* spectrum = outputSpectra[index];
                    fft.Inverse(spectrum);
                    if (scaled)
                        for (int32_t i = 0; i < n; ++i)
                            spectrum[i] *= scale;
                    if (synthesisWindow)
                        for (int32_t i = 0; i < n; ++i)
                            spectrum[i] *= win[i];
                    // Adding one hop in gives the delay of N: with N 1024 and d 768, the frame's
                    // first sample is 768 older than the accumulator start and lands 256 after it,
                    // 1024 in total. The frame must be added before the copy below, which can read
                    // up to almost two hops in; later frames no longer touch that range.
                    float* target = accumulator + hop;
                    for (int32_t i = 0; i < n; ++i)
                        target[i] += spectrum[i];
                }
                std::memcpy(outputs[index] + written, accumulator + readPosition, sizeof(float) * static_cast<size_t>(k));
                // Shifts the 2N values left by one hop and clears the end, so that the next frame
                // adds onto zeros there.
                std::memmove(accumulator, accumulator + hop, sizeof(float) * static_cast<size_t>(n + d));
                std::memset(accumulator + n + d, 0, sizeof(float) * static_cast<size_t>(hop));
            }
        written += k;
        // The shift moved unread samples forward by one hop, so the position follows. With a hop
        // of 256, readPosition 128 and k 128, it returns to 0. Between calls it equals
        // fillPosition - d.
        readPosition += k - hop;

        for (int32_t row = 0; row < inputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                float* frame = inputFrames[c + channelStride * row];
                // The last d samples become the start of the next frame; the ranges overlap when d
                // exceeds the hop, hence memmove.
                std::memmove(frame, frame + hop, sizeof(float) * static_cast<size_t>(d));
            }
        fillPosition = d;
    }

    // Samples due before the next frame completes. They are already final, since that frame will
    // add only from one hop onward.
    const int32_t owed = count - written;
    if (owed > 0)
    {
        for (int32_t row = 0; row < outputCount; ++row)
            for (int32_t c = 0; c < channels; ++c)
            {
                const int32_t index = c + channelStride * row;
                std::memcpy(outputs[index] + written, outputAccumulators[index] + readPosition,
                            sizeof(float) * static_cast<size_t>(owed));
            }
        readPosition += owed;
    }
}
