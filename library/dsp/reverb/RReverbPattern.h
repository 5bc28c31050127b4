#pragma once

// RReverbPattern: the delay lengths (prime numbers of samples) and the two signed gain tables from
// which the algorithmic reverb builds its delay network, derived from a seeded generator so that
// the same settings always give the same pattern. The reverb keeps one pattern per instance and
// builds instance i from instance i - 1, which sets how far the channels differ.
//
// Owner and thread: the reverb; its set-up path and its reset on the audio thread build. Build
// allocates only when a size grows past what the arrays hold (a new network); the sorting, the
// interleaving and the marks of the lengths already taken use storage the pattern owns.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

struct RReverbPatternSettings {
    bool regenerate = false;       // with a previous pattern: new delays blended in, not a variation
    bool seedPerInstance = false;  // the instance offset enters storedSeed
    bool fixedLengths = false;     // delay lengths do not follow the sample rate
    int32_t mode = 0;
    double decayTime = 1.0;  // seconds for a 60 dB decay
    double sampleRate = 48000.0;
    int32_t instanceCount = 1;  // not compared
    double size = 0.5;          // scales the delay lengths by 2 size + 0.05
    int32_t seed = 0;
    double delayShape = 0.0;  // delay distribution exponent 2^delayShape
    double gainShapeA = 0.0;  // gain distribution exponents 2^value
    double gainShapeB = 0.0;
    double delaySpread = 0.0;  // squared: the delay variation and blend factor
    double gainBlendA = 1.0;
    double gainBlendB = 1.0;
    double primeLow = 0.0;  // range of the first 1229 primes (those below 10000) to draw from
    double primeHigh = 1.0;
    int32_t delayOrder =
        0;  // 0 keeps, 1 to 4 ascending, 5 and above descending; 2-4 and 6+ interleave groups
    int32_t gainOrderA = 0;
    int32_t gainOrderB = 0;
    // The reverb's own values (its low and high dampening: on, frequencies, Qs, gains, line
    // intervals; its pitch shift), kept with the pattern so that changing any of them rebuilds it.
    bool reverbFlags[2] = {};
    double reverbValues[6] = {};
    int32_t reverbIntegers[2] = {};
    double reverbValue = 0.0;
};

// Supplies the sizes of a pattern built without a previous one.
class RReverbPatternOwner {
public:
    virtual ~RReverbPatternOwner() = default;
    virtual void GetPatternCounts(int32_t& gainCountA, int32_t& gainCountB, int32_t& delayCount) = 0;
};

// A 32-byte-aligned array whose capacity is the next power of two at or above its size.
template <typename T>
class RPatternArray {
public:
    RPatternArray() = default;
    RPatternArray(const RPatternArray&) = delete;
    RPatternArray& operator=(const RPatternArray&) = delete;
    ~RPatternArray() { std::free(data); }

    void Resize(int32_t n)
    {
        n = n > 0 ? n : 0;
        if (n > capacity) {
            int32_t c = 1;
            while (c < n)
                c <<= 1;
            T* block = static_cast<T*>(
                std::aligned_alloc(32, ((sizeof(T) * static_cast<size_t>(c) + 31) / 32) * 32));
            if (!block)
                throw std::bad_alloc();
            for (int32_t i = 0; i < size; ++i)
                block[i] = data[i];
            std::free(data);
            data = block;
            capacity = c;
        }
        size = n;
    }
    T* Data() { return data; }
    const T* Data() const { return data; }
    int32_t Size() const { return size; }
    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }

private:
    T* data = nullptr;
    int32_t capacity = 0;
    int32_t size = 0;
};

class RReverbPattern {
public:
    RReverbPatternSettings settings;  // the settings of the last build
    RPatternArray<int32_t> delays;
    RPatternArray<float> gainsA;
    RPatternArray<float> gainsB;
    double workValues[2] = {};    // the reverb's working values; every Build clears them
    double decayPerSample = 0.0;  // ln(0.001) / max(sampleRate decayTime, 1)
    int64_t storedSeed = 0;       // seed of the reverb's own random modulation
    int32_t gainCountA = 0;
    int32_t gainCountB = 0;
    int32_t delayCount = 0;

    // Builds the pattern of `instance` (offset 1024 instance) from the settings, varying or
    // blending `previous` (the pattern of instance - 1) when given, else taking the sizes from the
    // owner. Returns false, changing nothing but the working values, the stored seed and the
    // sizes' source, when the settings equal the last build's (doubles within 1e-10) and the
    // arrays already have their sizes.
    bool Build(RReverbPatternOwner* owner, const RReverbPatternSettings& newSettings, int32_t instance,
               const RReverbPattern* previous);

    // The first 10000 primes, 2 to 104729.
    static const int32_t* Primes();
    // The smallest prime at or above a length of 10006 or less (2 for 2 or less); longer lengths
    // are returned unchanged.
    static int32_t SnapToPrime(int64_t length);

private:
    // One bit per length below the largest prime, for the draw of distinct lengths (clear between
    // builds).
    static constexpr int32_t kLengthMarks = 104730;
    bool IsTaken(int32_t length) const { return (taken[static_cast<size_t>(length) >> 6] >> (length & 63)) & 1u; }
    void SetTaken(int32_t length, bool on);

    bool built = false;
    RPatternArray<int32_t> integerScratch;  // as long as the longest array: sorts, interleaving
    RPatternArray<float> gainScratch;
    std::array<uint64_t, (kLengthMarks + 63) / 64> taken{};
};
