// What an open product editor costs while nothing in it changes (needs a display, e.g. under
// xvfb-run; without one the benchmarks report an error and do not run): the editor is attached
// to a window of the host's through the VST 3 view, as a Linux host does, and the host's run loop
// pumps it every 10 ms for three seconds while a thread of its own plays a still signal through
// the plug-in in 1024-sample blocks at 48 kHz, in real time: silence, or a steady tone. Reported: the process's
// CPU time over that time (getrusage, the GL driver's threads included) less the audio thread's,
// as a share of one core; the audio thread's share; and the frames the editor put on the screen
// per second. Shown, and with the host's window unmapped (a host hiding the editor).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "RBenchEditorHost.h"
#include "core/RModule.h"
#include "gui/draw/RFont.h"
#include "gui/plugin/RPluginEditorHost.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "platform/RPlatformX11.h"
#include "vst3/RAudioPluginVST3Adapter.h"

namespace {

// The product editor open on a window of the host's, with an audio thread of its own.
class RIdleEditor {
public:
    explicit RIdleEditor(int32_t drawer) : editor(drawer, kBlock) { editor.Open(); }
    ~RIdleEditor() { StopAudio(); }

    // The host's run loop: a 10 ms timer and the display connection's descriptor.
    void Run(int32_t milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        pollfd fd{RPlatform::GetX11ConnectionFd(), POLLIN, 0};
        while (std::chrono::steady_clock::now() < end) {
            poll(&fd, 1, 10);
            PumpPluginEditors();
        }
    }
    // Silence through the plug-in, one block per block time, on a thread of its own.
    void StartAudio(bool tone)
    {
        playing = true;
        audio = std::thread([this, tone] {
            RAudioPlugin& plugin = *editor.adapter->GetPlugin();
            std::vector<std::vector<float>> in(2, std::vector<float>(kBlock));
            std::vector<std::vector<float>> out(size_t(2 * plugin.GetOutputBusCount()), std::vector<float>(kBlock));
            std::vector<float*> inputs{in[0].data(), in[1].data()};
            // A steady 750 Hz tone at -12 dB fits 16 periods into a block: every block the same.
            for (int32_t i = 0; tone && i < kBlock; ++i)
                in[0][size_t(i)] = in[1][size_t(i)] = 0.25f * float(std::sin(2 * 3.14159265358979 * 16 * i / kBlock));
            std::vector<float*> outputs;
            for (std::vector<float>& channel : out)
                outputs.push_back(channel.data());
            const auto period = std::chrono::microseconds(1000000LL * kBlock / 48000);
            auto due = std::chrono::steady_clock::now();
            while (playing.load()) {
                plugin.ProcessBlock(inputs.data(), outputs.data(), kBlock, nullptr);
                due += period;
                std::this_thread::sleep_until(due);
                rusage usage{};
                getrusage(RUSAGE_THREAD, &usage);
                audioCpu.store(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
            }
        });
    }
    void StopAudio()
    {
        if (!audio.joinable())
            return;
        playing = false;
        audio.join();
    }
    double AudioCpuSeconds() const { return audioCpu.load(); }
    uint64_t Presents() { return editor.Presents(); }
    RPlatform::RNativeWindow Host() const { return editor.host; }

private:
    static constexpr int32_t kBlock = 1024;
    std::thread audio;
    std::atomic<bool> playing{false};
    std::atomic<double> audioCpu{0.0};
    RBenchEditor::RHostedEditor editor;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void BM_IdleEditor(benchmark::State& state)
{
    if (!RPlatform::GetX11Display()) {
        state.SkipWithError("no X display");
        return;
    }
    const bool shown = state.range(1) != 0, tone = state.range(2) != 0;
    RFont::InitLibrary();
    {
        RIdleEditor editor(int32_t(state.range(0)));
        editor.StartAudio(tone);
        editor.Run(1000);  // opened, painted and settled
        if (!shown) {
            RPlatform::ShowNativeWindow(editor.Host(), false);
            editor.Run(200);
        }
        constexpr int32_t kMilliseconds = 3000;
        double cpu = 0, audioCpu = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            const uint64_t presentsBefore = editor.Presents();
            const double before = CpuSeconds(), audioBefore = editor.AudioCpuSeconds();
            editor.Run(kMilliseconds);
            cpu += CpuSeconds() - before;
            audioCpu += editor.AudioCpuSeconds() - audioBefore;
            frames += editor.Presents() - presentsBefore;
        }
        const double seconds = double(state.iterations()) * kMilliseconds * 1e-3;
        state.counters["editor core %"] = 100.0 * (cpu - audioCpu) / seconds;
        state.counters["audio core %"] = 100.0 * audioCpu / seconds;
        state.counters["frames/s"] = double(frames) / seconds;
        state.SetLabel(std::string(state.range(0) ? "OpenGL" : "software") + (shown ? ", shown" : ", hidden") +
                       (tone ? ", steady tone" : ", silence"));
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_IdleEditor)
    ->Name("the product editor open with a still signal, 3 s of the host's run loop")
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
