/*
 * Builds linear-phase band splits in two independent paths. The double path measures each band of
 * an RCrossover on an impulse, strips its phase and gives the taps to overlap-add filters whose
 * history the caller holds. The float path designs RFFTFilter kernels, from such a measurement or
 * from windowed sincs, in banks chosen by kernel size, and then points active at the bank. A bank
 * that Prepare has finished is designed in without the lock; otherwise it is made and designed
 * under prepareLock. Kernel dereferences active, so a float set-up must have completed first.
 */
#include "dsp/multiband/RLinearPhaseCrossover.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/multiband/RCrossover.h"
#include "dsp/primitives/RPrimitives.h"

int32_t NearestPowerOfTwo(int32_t m)
{
    if (m < 3)
        return m;
    // A power of two is its own ceiling and wins with distance 0. For 3000 the candidates are 4096
    // (1096 away) and 2048 (952 away), so 2048 is returned.
    const auto p = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(m)));
    const int32_t h = p / 2;
    return std::abs(p - m) < std::abs(h - m) ? p : h;
}

int32_t LinearPhaseKernelSize(double sampleRate)
{
    // The factor is 2048 / 48000. At 44100 Hz it gives 1881.6, rounded to 1882, which is nearer to
    // 2048 than to 1024.
    return NearestPowerOfTwo(static_cast<int32_t>(std::nearbyint(0.042666666666666665 * sampleRate)));
}

int32_t AnalogLinearPhaseKernelSize(int32_t order, double sampleRate)
{
    // At 48 kHz orders up to 4 give 2048, 5 gives 4096, 6 gives 6144 and 7 gives 8192. The 6144
    // lies midway between 4096 and 8192, and the tie rule takes 4096.
    const double samples = (std::max(order, 4) * 2048.0 - 6144.0) / 48000.0 * sampleRate;
    return NearestPowerOfTwo(static_cast<int32_t>(std::nearbyint(samples)));
}

namespace
{
void Swap(float* a, float* b, int32_t count) { VectorSwap(a, b, count); }
void Swap(double* a, double* b, int32_t count) { VectorSwapDouble(a, b, count); }

// Turns a band's measured impulse response of n taps into the zero-phase kernel of its magnitude
// response, centred on tap n/2. fft is set up for n with divideInverse.
template <typename T>
void MakeZeroPhaseKernel(RFFTOf<T>& fft, T* taps, int32_t n)
{
    fft.Forward(taps);
    // The pairs start at index 2 because the first two values are the purely real DC and Nyquist
    // bins, not one complex bin.
    if (n >= 4)
        for (int32_t i = 2; i < n; i += 2)
        {
            taps[i] = std::sqrt(taps[i] * taps[i] + taps[i + 1] * taps[i + 1]);
            // With no imaginary part left the phase is zero, so the inverse transform is symmetric
            // around tap 0.
            taps[i + 1] = T(0);
        }
    fft.Inverse(taps);
    if (std::fabs(fft.scale - 1.0) >= 1e-10)
        for (int32_t i = 0; i < n; ++i)
            taps[i] *= fft.scale;
    // The zero-phase response sits around tap 0 (and wraps to the end); centre it on n/2.
    Swap(taps, taps + n / 2, n / 2);
}
} // namespace

// ---- RLinearPhaseBandState

void RLinearPhaseBandState::Prepare(int32_t kernelLength)
{
    // A negative length becomes 0 before the cast, which would otherwise turn it into a huge size.
    const auto l = static_cast<size_t>(std::max(kernelLength, 0));
    input.assign(l, 0.0);
    output.assign(l, 0.0);
    tail.assign(l, 0.0);
    position = 0;
}

void RLinearPhaseBandState::Clear()
{
    std::fill(input.begin(), input.end(), 0.0);
    std::fill(output.begin(), output.end(), 0.0);
    std::fill(tail.begin(), tail.end(), 0.0);
    position = 0;
}

// ---- RLinearPhaseBandFilter

void RLinearPhaseBandFilter::SetKernel(RLinearPhaseBandFilter& f, const double* taps, int32_t l)
{
    f.length = std::max(l, 0);
    f.kernel.assign(taps, taps + f.length);
    const auto m = static_cast<size_t>(2 * f.length);
    f.spectrum.assign(m, 0.0);
    f.frame.assign(m, 0.0);
    // A filter of length 0 has no transform to set up; Process then passes its input through.
    if (f.length < 1)
        return;
    // The taps fill the first half and zeros the second. L input samples through L taps give 2L -
    // 1 results, which fit in 2L without wrapping round.
    std::copy(taps, taps + f.length, f.spectrum.begin());
    f.fft.divideInverse = true;
    f.fft.SetSize(2 * f.length);
    f.fft.Forward(f.spectrum.data());
}

void RLinearPhaseBandFilter::Process(RLinearPhaseBandFilter& f, RLinearPhaseBandState& st, const double* in,
                                     double* out, int32_t count)
{
    const int32_t l = f.length;
    if (count <= 0)
        return;
    if (l < 1)
    {
        // This path adds no delay. The move tolerates overlapping buffers.
        if (in != out)
            std::memmove(out, in, sizeof(double) * static_cast<size_t>(count));
        return;
    }
    // Preparing the state also silences it, so a change of kernel length drops the history.
    if (static_cast<int32_t>(st.input.size()) != l)
        st.Prepare(l);
    // Sample k of the output is sample k - L of the block-wise convolution: the output block
    // being played is the one finished when the current input block began (zeros at first).
    double* frame = f.frame.data();
    for (int32_t done = 0; done < count;)
    {
        // Each run stops at the block's end. With L = 4, position 3 and 6 samples to do, the runs
        // are 1, 4 and 1, and position ends at 1.
        const int32_t n = std::min(count - done, l - st.position);
        for (int32_t i = 0; i < n; ++i)
        {
            // The input is read before the output is written, which is what makes filtering in
            // place work.
            const double x = in[done + i];
            out[done + i] = st.output[static_cast<size_t>(st.position + i)];
            st.input[static_cast<size_t>(st.position + i)] = x;
        }
        st.position += n;
        done += n;
        if (st.position < l)
            break;
        st.position = 0;
        std::copy(st.input.begin(), st.input.end(), frame);
        // The second half still holds the previous inverse transform and must be cleared for the
        // convolution to stay linear.
        std::fill(frame + l, frame + 2 * l, 0.0);
        f.fft.Forward(frame);
        MultiplyPackedSpectra(frame, f.spectrum.data(), 2 * l);
        f.fft.Inverse(frame);
        if (std::fabs(f.fft.scale - 1.0) >= 1e-10)
            for (int32_t k = 0; k < 2 * l; ++k)
                frame[k] *= f.fft.scale;
        // The first half overlaps the tail of the block before. This sum has to be taken before
        // the tail is replaced below.
        for (int32_t k = 0; k < l; ++k)
            st.output[static_cast<size_t>(k)] = frame[k] + st.tail[static_cast<size_t>(k)];
        std::copy(frame + l, frame + 2 * l, st.tail.begin());
    }
}

// ---- RLinearPhaseCrossover

RLinearPhaseCrossover::RLinearPhaseCrossover()
{
    designFFTDouble.divideInverse = true;
}

void RLinearPhaseCrossover::Setup(int32_t bands, RCrossover& design, int32_t l)
{
    bandCount = bands;
    bands = std::max(bands, 0);
    while (static_cast<int32_t>(bandFilters.size()) > bands)
        bandFilters.pop_back();
    while (static_cast<int32_t>(bandFilters.size()) < bands)
        bandFilters.push_back(std::make_unique<RLinearPhaseBandFilter>());
    // New filters are left at length 0 here, and filters that were kept retain their old kernels.
    if (bands < 2 || l < 1)
        return;
    designFFTDouble.SetSize(l);
    std::vector<double> taps(static_cast<size_t>(l));
    for (int32_t v = 0; v < bands; ++v)
    {
        std::fill(taps.begin(), taps.end(), 0.0);
        taps[0] = 1.0;
        // A new state per band keeps the ringing of one band's measurement out of the next.
        RCrossoverState fresh;
        RCrossover::ComputeBand(design, fresh, v, taps.data(), taps.data(), l);
        MakeZeroPhaseKernel(designFFTDouble, taps.data(), l);
        RLinearPhaseBandFilter::SetKernel(*bandFilters[static_cast<size_t>(v)], taps.data(), l);
    }
}

int32_t RLinearPhaseCrossover::GetBandFilterDelay() const
{
    // The first filter stands for all of them, since Setup gives each the same length.
    if (bandFilters.empty() || bandFilters[0]->GetLength() < 1)
        return 0;
    return 3 * bandFilters[0]->GetLength() / 2;
}

int32_t RLinearPhaseCrossover::BankSlot(int32_t n)
{
    // The slot is the exponent: 2048 has bit width 12 and goes to slot 11. Sizes between two
    // powers of two would share the lower one's slot, hence the power-of-two requirement.
    return n >= 1 ? std::min(static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(n))) - 1, kBankSlots - 1) : 0;
}

RLinearPhaseCrossover::RKernelBank& RLinearPhaseCrossover::MakeBank(int32_t n, int32_t count)
{
    const int32_t slot = BankSlot(n);
    RKernelBank* bank = banks[slot].load(std::memory_order_acquire);
    if (!bank)
    {
        ownedBanks[slot] = std::make_unique<RKernelBank>();
        bank = ownedBanks[slot].get();
        bank->size = n;
        bank->designFFT.divideInverse = true;
    }
    // The list grows but never shrinks. Growing may move the pointers, while the filters they own
    // stay where they are.
    while (static_cast<int32_t>(bank->kernels.size()) < count)
        bank->kernels.push_back(std::make_unique<RFFTFilter>());
    banks[slot].store(bank, std::memory_order_release);
    return *bank;
}

bool RLinearPhaseCrossover::IsPrepared(int32_t n) const
{
    return n >= 1 && preparedBanks[BankSlot(n)].load(std::memory_order_acquire);
}

void RLinearPhaseCrossover::Prepare(int32_t n)
{
    if (n < 4 || IsPrepared(n))
        return;
    const std::lock_guard<std::mutex> guard(prepareLock);
    // Another thread may have finished this size while this one waited for the lock.
    if (IsPrepared(n))
        return;
    RKernelBank& bank = MakeBank(n, kPreparedBands);
    // Every design once at its largest: the analog measurement, then the windowed sinc with the
    // longest window (the hybrid one shortens it).
    constexpr double kRate = 48000.0;
    double splits[kPreparedBands - 1];
    for (int32_t i = 0; i + 1 < kPreparedBands; ++i)
        splits[i] = 100.0 * std::pow(4.0, static_cast<double>(i));
    RCrossover analog;
    RCrossover::Setup(analog, kPreparedBands, splits, kRate, 7);
    DesignFromAnalog(bank, kPreparedBands, analog, n);
    DesignLinear(bank, kPreparedBands, splits, kRate, n, false);
    // The flag is raised after both designs, so a thread that sees it finds the storage complete
    // and may design without the lock.
    preparedBanks[BankSlot(n)].store(true, std::memory_order_release);
}

int32_t RLinearPhaseCrossover::GetLatency() const
{
    if (!active || active->kernels.empty())
        return 0;
    const RFFTFilter& first = *active->kernels[0];
    return (first.length + first.fftSize) / 2;
}

void RLinearPhaseCrossover::SetupFromAnalog(int32_t bands, RCrossover& analog, int32_t n)
{
    bandCount = bands;
    // Returning here leaves active on the previous design.
    if (bands < 2 || n < 1)
        return;
    // More than six bands takes the locked path even at a prepared size, because the bank may have
    // to grow.
    RKernelBank* bank = IsPrepared(n) && bands <= kPreparedBands ? banks[BankSlot(n)].load(std::memory_order_acquire)
                                                                 : nullptr;
    if (bank)
    {
        DesignFromAnalog(*bank, bands, analog, n);
    }
    else
    {
        // A bank another thread may be preparing: made and designed under the preparation lock.
        const std::lock_guard<std::mutex> guard(prepareLock);
        bank = &MakeBank(n, bands);
        DesignFromAnalog(*bank, bands, analog, n);
    }
    // A redesign at the same size rewrites the active kernels in place, and active is a plain
    // pointer, so set-ups must not overlap with use of Kernel.
    active = bank;
}

void RLinearPhaseCrossover::Setup(int32_t bands, const double* f, double sampleRate, int32_t n, bool hybrid)
{
    bandCount = bands;
    if (bands < 2 || n < 4)
        return;
    RKernelBank* bank = IsPrepared(n) && bands <= kPreparedBands ? banks[BankSlot(n)].load(std::memory_order_acquire)
                                                                 : nullptr;
    if (bank)
    {
        DesignLinear(*bank, bands, f, sampleRate, n, hybrid);
    }
    else
    {
        // A bank another thread may be preparing: made and designed under the preparation lock.
        const std::lock_guard<std::mutex> guard(prepareLock);
        bank = &MakeBank(n, bands);
        DesignLinear(*bank, bands, f, sampleRate, n, hybrid);
    }
    active = bank;
}

void RLinearPhaseCrossover::DesignFromAnalog(RKernelBank& bank, int32_t bands, RCrossover& analog, int32_t n)
{
    RCrossoverState& scratchState = bank.designState;
    scratchState.Reserve(n);
    scratchState.Clear();
    bank.designFFT.SetSize(n);
    for (int32_t v = 0; v < bands; ++v)
    {
        RFFTFilter& k = *bank.kernels[static_cast<size_t>(v)];
        RFFTFilter::Resize(k, n);
        k.effectiveLength = n;
        float* taps = k.kernel.Data();
        // The storage may hold an earlier design, so it is cleared before the impulse is placed.
        std::memset(taps, 0, sizeof(float) * static_cast<size_t>(n));
        taps[0] = 1.0f;
        RCrossover::RenderBand(analog, scratchState, v, taps, taps, n);
        MakeZeroPhaseKernel(bank.designFFT, taps, n);
        RFFTFilter::Prepare(k);
    }
}

void RLinearPhaseCrossover::DesignLinear(RKernelBank& bank, int32_t bands, const double* f, double sampleRate, int32_t n,
                                         bool hybrid)
{
    std::vector<std::unique_ptr<RFFTFilter>>& kernels = bank.kernels;
    const auto rate = static_cast<double>(static_cast<float>(sampleRate));
    for (int32_t i = 0; i + 1 < bands; ++i)
        RFFTFilter::DesignLowPass(*kernels[static_cast<size_t>(i)], static_cast<float>(f[i]), rate, n / 2,
                                  hybrid ? f[i] : -1.0, true);
    // The top kernel is indexed by band count, as the bank may hold more kernels than this design
    // uses. It is copied now, before the loop below can turn its source into a product.
    RFFTFilter& top = *kernels[static_cast<size_t>(bands - 1)];
    RFFTFilter::CopyFrom(top, *kernels[static_cast<size_t>(bands - 2)]);
    RFFTFilter::Invert(top);
    // Highest first, so that kernel i - 1 is still the plain low-pass when band i uses it.
    for (int32_t i = bands - 2; i >= 1; --i)
    {
        RFFTFilter& k = *kernels[static_cast<size_t>(i)];
        // Both factors are centred on N/4, so their product is centred on N/2 and needs the full N
        // taps.
        RFFTFilter::Resize(k, n);
        RFFTFilter::Prepare(k);
        // For three bands the sum is 1 + LP_0 (1 - LP_1), close to 1 as long as LP_0 has faded out
        // before LP_1 starts to fall.
        RFFTFilter::MultiplyByComplement(k, *kernels[static_cast<size_t>(i - 1)]);
    }
    // The outer bands are single kernels centred on N/4: move them to N/2 like the products.
    for (RFFTFilter* k : {kernels.front().get(), &top})
    {
        RFFTFilter::Resize(*k, n);
        float* taps = k->kernel.Data();
        // Source and destination overlap, so this must be a memmove. For N = 2048 the centre goes
        // from tap 512 to tap 1024.
        std::memmove(taps + n / 4, taps, sizeof(float) * static_cast<size_t>(n / 2));
        std::memset(taps, 0, sizeof(float) * static_cast<size_t>(n / 4));
        RFFTFilter::Prepare(*k);
    }
}
