#pragma once

// RSampleBuffer: decoded multichannel audio. One 32-bit float array per channel, all of the same
// length, with the sample rate, the bit depth and sample format of the file the audio came from
// (or is to be written as), its peak level and a name.
//
// Channel memory: each owned channel is one block of length * 4 + 16 bytes, 32-byte aligned, with
// sample 0 four bytes into it: one guard float before sample 0 and three after the last sample,
// all set to 0.0 when the block is allocated (the samples themselves are not initialised).
// Interpolating readers may therefore read sample -1 and samples length .. length + 2.
//
// A buffer either owns its channels or borrows them (AttachChannels, AttachRange): a borrowed
// view never frees what it points at, and stays valid only while the owner keeps that memory.
// Every sizing or attaching operation starts with Free, so owned and borrowed never mix.
//
// The audio-file readers (WAV, AIFF/AIFC, the raw "RAF1" format, FLAC, MP3) and the FLAC writer
// are members as well; readers replace the contents and raise RException on bad input. Audio
// files are outside input: a truncated or crafted file raises, it never makes a reader read or
// write outside its blocks or allocate more than the file can fill.
//
// Not synchronised: a buffer that a loader thread fills and the audio thread reads is handed
// over under its owner's lock. Nothing here runs on the audio thread except reading samples.

#include <cstdint>
#include <memory>

#include "core/RInlineArray.h"
#include "core/RString.h"

class RStream;
class RCustomChunks;

class RSampleBuffer {
public:
    static constexpr uint8_t kBorrowed = 1;     // the channel memory is not owned
    static constexpr uint8_t kFloatFormat = 2;  // samples are (or are to be written as) floats

    // Empty: no channels, length 0, 48000 Hz, 32 bits, floating point, owning, peak 0.
    RSampleBuffer();
    ~RSampleBuffer();
    RSampleBuffer(const RSampleBuffer&) = delete;
    RSampleBuffer& operator=(const RSampleBuffer&) = delete;

    // ---- Geometry and memory

    // Frees the owned channel blocks (none when borrowed), empties both pointer arrays, sets
    // length and channels to 0, clears the borrowed flag and deletes the custom chunks.
    void Free();
    // Nothing when channels and length are unchanged (the samples stay); otherwise Free, then
    // every channel is allocated. Raises "Out of memory." when a block cannot be had; the
    // channels allocated before it stay until the next Free.
    void SetSize(int32_t channelCount, int32_t sampleCount);
    // Allocates and guards one channel block and stores its two pointers.
    void AllocateChannel(int32_t channel, int32_t sampleCount);
    // Reallocates when the geometry changes or the rate differs by 1e-10 or more; with clear
    // every sample is set to 0.0 in either case.
    void Configure(int32_t channelCount, double rate, int32_t sampleCount, bool clear);
    // An owned copy of source's samples, rate, peak, bits and float flag (not its name or chunks).
    void CopyFrom(const RSampleBuffer& source);
    // A borrowed view of `count` outside arrays, each starting at firstSample.
    void AttachChannels(float* const* arrays, int32_t count, int32_t sampleCount, int32_t firstSample);
    // A borrowed view of source's channels from firstSample, at most maximumLength samples long
    // and never past the end of source; channels, rate and name are copied.
    void AttachRange(const RSampleBuffer& source, int32_t maximumLength, int32_t firstSample);
    // Forgets borrowed channels without freeing them.
    void Detach();
    // Scales every sample by target / peak when the stored peak is above 1e-20. The peak stays.
    void Normalize(float target);
    // Measures, stores and returns the largest absolute sample (0 and nothing stored when the
    // buffer has no samples).
    float ComputePeak();

    // ---- Resampling

    // Replaces every channel by one of newLength samples (windowed-sinc kernel when highQuality,
    // cubic interpolation otherwise); keepLevel scales by old length / new length. The rate,
    // bits, peak and float flag stay; the name is emptied and the custom chunks dropped.
    void Resample(int32_t newLength, bool highQuality, bool keepLevel);
    // Resamples to the new rate unless the two rates round to the same integer; an empty buffer
    // keeps its rate.
    void ChangeSampleRate(double newRate, bool highQuality, bool keepLevel);

    // ---- Audio files

    // Picks the reader by the extension ("wav", "aif*", "raf", "flac", "mp3", any case); other
    // extensions try WAV, AIFF, RAF, FLAC and (for "mpg"/"mpeg") MP3 in turn, raising
    // "Unknown audio format {0}." when none accepts the file and "Empty audio file." when the
    // one that did produced no samples.
    void LoadFile(const RString& path);
    void LoadWAV(const RString& path);
    void LoadAIFFFile(const RString& path);
    void LoadRAFFile(const RString& path);
    void LoadFLACFile(const RString& path, int32_t sampleLimit);
    void LoadMP3File(const RString& path);

    // Stream readers; each starts with Free.
    void LoadWAVStream(RStream& stream);
    void LoadAIFF(RStream& stream);
    void LoadRAF(RStream& stream);
    // Samples of every depth load left-justified to 32 bits over 2^31 - 1: full scale of the
    // stream's depth is near 1.0.
    void LoadFLAC(RStream& stream, int32_t sampleLimit);
    // For what LoadFLAC read from a stream of SaveFLAC's (16 or 24 bits): every sample at the
    // writer's scale, near k / (2^23 - 3) or k / 32765, the level that SaveFLAC turns back into
    // the same integer k; so a buffer saved and loaded comes back bit for bit however often. The
    // reader's own scale suits streams from elsewhere. Other depths are left as they are.
    void ToWriterLevels();
    void LoadMP3(RStream& stream);
    // Appends the audio as a 16-bit (bits below 24) or 24-bit FLAC stream. The stream should be
    // able to seek, so that the encoder can complete the stream information at the end.
    void SaveFLAC(RStream& stream);

    // Turns interleaved little-endian samples of 8, 16, 24, 32 or 64 bits into the channels:
    // each source frame holds channelCount + skippedChannels samples, of which the first
    // channelCount are kept. With start 0 the buffer is first sized to the frames in the bytes;
    // with start > 0 they are written from sample index start on into the existing arrays (the
    // frames that do not fit are dropped). Raises "Invalid source bitrate." for other widths.
    void ConvertSamples(const uint8_t* source, int32_t byteCount, int32_t sourceBits, int32_t channelCount,
                        bool isFloat, int32_t skippedChannels, int32_t start);

    // ---- Access

    int32_t GetChannelCount() const { return channels; }
    int32_t GetLength() const { return length; }
    float* GetChannel(int32_t channel) { return channelData[channel]; }
    const float* GetChannel(int32_t channel) const { return channelData[channel]; }
    bool IsBorrowed() const { return (flags & kBorrowed) != 0; }
    bool IsFloatFormat() const { return (flags & kFloatFormat) != 0; }
    void SetFloatFormat(bool on) { flags = on ? (flags | kFloatFormat) : (flags & ~kFloatFormat); }
    RCustomChunks* GetCustomChunks() const { return customChunks.get(); }
    // Replaces the custom chunks (the previous ones are deleted).
    void SetCustomChunks(std::unique_ptr<RCustomChunks> chunks);

    // Test hook: when set, SaveFLAC reports the frame count of every piece it hands the encoder.
    using RFlacPieceObserver = void (*)(int32_t frames);
    static void SetFlacPieceObserverForTesting(RFlacPieceObserver observer);

    // Fields. channelData and channelBlocks hold exactly `channels` entries while length > 0.
    RInlineArray<float*, 2, 32> channelData;   // per channel, the address of sample 0
    RInlineArray<void*, 2, 32> channelBlocks;  // per channel, the block to free (or the pointer lent)
    int32_t length = 0;                        // samples per channel
    double sampleRate = 48000.0;
    int32_t channels = 0;
    float peak = 0.0f;  // largest absolute sample when measured (or from a file header), else 0
    int32_t bits = 32;  // bit depth of the source or target file
    uint8_t flags = kFloatFormat;
    RString name;

private:
    // Takes over the channels of `other` without copying them; other is left empty.
    void TakeChannelsFrom(RSampleBuffer& other);

    std::unique_ptr<RCustomChunks> customChunks;
};
