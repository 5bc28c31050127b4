#pragma once

// Shared steps of the wave-folder tests: a folder set up alone, parameter edits as the block loop
// sees them, blocks of audio through either path, and the numpy model of the whole fold chain.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "modules/wavefolder/RWaveFolderPlugin.h"
#include "../RModuleTestTools.h"

namespace RWaveFolderTest {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// A folder as the catalogue makes it (a basic module), set up, its first reset run; with
// `modulation` its six modulatable parameters carry modulation states.
inline std::unique_ptr<RWaveFolderPlugin> MakeFolder(int32_t channels = 2, double rate = kRate,
                                                     int32_t maxBlock = kBlock, bool modulation = false)
{
    return RModuleTest::MakeBasicModule<RWaveFolderPlugin>(
        channels, rate, maxBlock, [&](RWaveFolderPlugin& module) { module.modulationStates = modulation; });
}

// A parameter set as an edit does, and the reset it may request run as the block loop would.
inline void Edit(RWaveFolderPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

inline void SetOversampling(RWaveFolderPlugin& module, int32_t exponent, bool runReset = true)
{
    module.Oversampling.GetValue().SetValue(exponent);
    module.Oversampling.NotifyValueChanged();
    if (runReset && module.ConsumeResetPending())
        module.ProcessReset();
}

// AGC and DC blocker off: the fold chain alone.
inline void Plain(RWaveFolderPlugin& module)
{
    module.AGC.SetState(false);
    module.DCBlocker.SetState(false);
}

// Every real parameter's ramp starts where its value stands (settled settings).
inline void Settle(RWaveFolderPlugin& module)
{
    for (RRealParameter* p : {static_cast<RRealParameter*>(&module.GainIn), static_cast<RRealParameter*>(&module.GainOut),
                              static_cast<RRealParameter*>(&module.DryWet), static_cast<RRealParameter*>(&module.Character),
                              static_cast<RRealParameter*>(&module.Symmetry),
                              static_cast<RRealParameter*>(&module.NonLinearity)})
        p->MoveRampStart(p->GetAppliedValue());
}

// Two tones that fold several times at 0 dB drive.
inline std::vector<float> Tones(size_t count, double rate = kRate, double amplitude = 1.8)
{
    std::vector<float> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 220.0 * i / rate) +
                                  0.6 * std::sin(2.0 * M_PI * 3100.0 * i / rate));
    return x;
}

// Stereo blocks of `length` through the block path (both channels the same input), or through
// the state path with `state` (PrepareProcessState first, as the hosts do).
inline std::vector<float> RunBlocks(RWaveFolderPlugin& module, const std::vector<float>& input, int32_t length,
                                    RWaveFolderProcessState* state = nullptr, int32_t from = 0,
                                    int32_t count = -1)
{
    if (count < 0)
        count = static_cast<int32_t>(input.size()) - from;
    std::vector<float> out(static_cast<size_t>(count)), second(static_cast<size_t>(count));
    for (int32_t start = 0; start < count; start += length)
    {
        const int32_t n = std::min(length, count - start);
        float* in[2] = {const_cast<float*>(input.data()) + from + start, const_cast<float*>(input.data()) + from + start};
        float* o[2] = {out.data() + start, second.data() + start};
        if (state)
        {
            module.PrepareProcessState();
            module.ProcessBasicPluginState(nullptr, state, in, o, n, false);
        }
        else
            module.ProcessBasicPlugin(in, o, n);
    }
    return out;
}

using RStateMemory = RModuleTest::RStateMemory<RWaveFolderPlugin, RWaveFolderProcessState>;

inline std::string ExactText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The numpy model of the fold chain with AGC, DC blocker and gains out of the way: input filters
// (RBJ cookbook sections at Q 0.7071), linear upsampling by F (input sample i at F i + F - 1), the
// transfer function with per-kernel-sample values, the four-section Butterworth low-pass at
// 20 kHz at the raised rate, decimation and the output low-pass. Each block b has a parameter
// row (c0, c1, y0, y1, n0, n1): the value the last block ended on and the new one. The block path
// ramps start + j (end - start) / (n F); the state path ("state") holds float values per
// block-rate sample, entry j / F.
inline const char* const kFoldModel = R"(
from scipy import signal
n, F, blocks = int(args[0]), int(args[1]), int(args[2])
fs, hp, lp, post = float(args[3]), float(args[4]), float(args[5]), float(args[6])
state = args[7] == 'state'
x = data[:n * blocks].astype(np.float32)
P = data[n * blocks:].reshape(blocks, 6)
def rbj(kind, f, rate, q=0.7071067811865476):
    w = 2 * np.pi * f / rate; cw = np.cos(w); al = np.sin(w) / (2 * q)
    b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2] if kind == 'lp' else [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    a = [1 + al, -2 * cw, 1 - al]
    return np.array(b) / a[0], np.array(a) / a[0]
def filt(kind, f, s, rate):
    b, a = rbj(kind, f, rate)
    return signal.lfilter(b, a, s.astype(np.float64)).astype(np.float32)
if hp > 0: x = filt('hp', hp, x, fs)
if lp > 0: x = filt('lp', lp, x, fs)
if F > 1:
    xd = x.astype(np.float64); prev = np.concatenate([[0.0], xd[:-1]])
    up = np.zeros(n * blocks * F)
    for k in range(1, F + 1):
        up[k - 1::F] = prev + (k / F) * (xd - prev)
    up = up.astype(np.float32)
else:
    up = x
m = n * F; j = np.arange(m)
def values(p0, p1):
    if state:
        if abs(p1 - p0) < 1e-10: return np.full(m, np.float32(p1)).astype(np.float64)
        return (p0 + (j // F) * ((p1 - p0) / n)).astype(np.float32).astype(np.float64)
    return p0 + j * ((p1 - p0) / m) if abs(p1 - p0) >= 1e-10 else np.full(m, p1)
c = np.concatenate([values(P[b, 0], P[b, 1]) for b in range(blocks)])
y = np.concatenate([values(P[b, 2], P[b, 3]) for b in range(blocks)])
nl = np.concatenate([values(P[b, 4], P[b, 5]) for b in range(blocks)])
R = lambda v: np.sign(v) * np.sqrt(np.abs(v))
u = up.astype(np.float64) + y
u = u + nl * (R(u) - u)
s = np.sin(u * 1.5707963267948966)
t = np.fmod(u + 400001.0, 4.0); t = np.where(t < 0, t + 4, t)
T = np.where(t > 2, 3 - t, t - 1)
out = np.where(c > 1, (c - 1) * R(s) + (2 - c) * s, (s - T) * c + T).astype(np.float32)
if F > 1:
    for q in [2.5629154477415064, 0.8999762231364158, 0.6013448869350453, 0.5097955791041592]:
        b, a = rbj('lp', 20000.0, fs * F, q)
        out = signal.lfilter(b, a, out.astype(np.float64))
    out = out[F - 1::F].astype(np.float32)
if post > 0: out = filt('lp', post, out, fs)
emit(out.astype(np.float64)))";

}  // namespace RWaveFolderTest
