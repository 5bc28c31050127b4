#pragma once

// The RIFF/WAVE reader: RWavReader reads the header and the sample data of one file into a sample
// buffer; RCustomChunks keeps the file's other chunks (instrument, sampler and loop data, lists)
// as they were, attached to the buffer that was loaded.
//
// Every format error is an RException "Invalid file contents. ..." with code 256. Both types are
// used by one loading thread at a time.

#include <cstdint>

#include "core/RBuffer.h"
#include "core/RPointerArray.h"

class RStream;
class RSampleBuffer;

// The chunks of a WAV file other than "fmt " and "data", each kept as it was in the file: the
// four identifier bytes, the int32 size (rounded up to even) and that many payload bytes.
class RCustomChunks {
public:
    RCustomChunks() = default;
    ~RCustomChunks();
    RCustomChunks(const RCustomChunks&) = delete;
    RCustomChunks& operator=(const RCustomChunks&) = delete;

    // Scans a stream positioned at the file start. A chunk larger than 1048577 bytes ends the
    // scan quietly (the chunks kept so far stay); header errors raise. When a "data" chunk was
    // seen the stream is left at its payload.
    void Read(RStream& stream);
    // Deletes every kept chunk.
    void Clear();

    RPointerArray<RBuffer> chunks;  // owned
    bool hasInst = false;
    bool hasSmpl = false;
    bool hasLoop = false;
    uint8_t inst[7] = {};   // unshifted note, fine tune, gain, low/high note, low/high velocity
    uint8_t smpl[36] = {};  // the "smpl" header: nine little-endian uint32
    uint8_t loop[24] = {};  // the first loop: six little-endian uint32

    // Fields of the records (little-endian uint32 at an index of 4 bytes).
    uint32_t GetSmplField(int32_t index) const;
    uint32_t GetLoopField(int32_t index) const;
};

// The state of one WAV read.
class RWavReader {
public:
    RWavReader() = default;
    ~RWavReader();
    RWavReader(const RWavReader&) = delete;
    RWavReader& operator=(const RWavReader&) = delete;

    // Reads the RIFF header and the chunks up to "data", leaving the stream at the first sample.
    // Raises when the file has no "fmt " or no "data" chunk.
    void ReadHeader(RStream& stream);
    // Reads the samples of the data chunk into the buffer, which the caller has sized. Returns
    // whether the data chunk ended before the buffer was full.
    bool ReadSamples(RSampleBuffer& buffer);

    bool isFloat = false;
    RStream* stream = nullptr;  // borrowed, positioned at the sample data
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t dataSize = 0;
    int32_t remaining = 0;
    int32_t sampleRate = 0;
    bool hasFormat = false;

private:
    RBuffer raw;  // the raw sample bytes of the last read
};
