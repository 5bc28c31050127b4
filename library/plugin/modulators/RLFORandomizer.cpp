// The randomizer mode of a modulator: smooth or stepped random values on the host's song
// position, the modulator's phase or a free-running clock, optionally one sequence per linked
// target, or a value redrawn at every note-on. A step's value is a hash of its number, so a song
// replays the same values, unless TrueRandom draws the step keys from the shared generator.
// Audio thread: nothing here allocates or waits.

#include <algorithm>
#include <cmath>

#include "core/RRandom48.h"
#include "plugin/RHostTransport.h"
#include "plugin/modulators/RLFO.h"

namespace {

constexpr double kLargestDraw = 4294967295.0;
// Step numbers stay where a double still counts whole steps.
constexpr double kLargestStep = 9007199254740992.0;

// A draw of the shared generator, the all-ones draw counting as 0.
uint32_t Draw()
{
    const uint32_t d = RRandom48::Next();
    return d == 0xFFFFFFFFu ? 0u : d;
}

double Point(uint64_t key)
{
    return RAudioPlugin::RLFO::StepHash(key) / 65535.0;
}

}  // namespace

uint32_t RAudioPlugin::RLFO::StepHash(uint64_t key)
{
    const uint64_t h = key * 0x7F902C850237D73Dull;
    return static_cast<uint32_t>((h ^ (h >> 19) ^ (h >> 37)) & 0xFFFFu);
}

double RAudioPlugin::RLFO::ProcessRandomizer(double lfo, int32_t samples, int32_t links)
{
    const int32_t count = eachTargetDifferent ? std::clamp(links, 1, kTargetValueCount) : 1;
    std::fill(targetValues, targetValues + kTargetValueCount, heldRandomValue);

    if (randomMode == 2)
    {
        if (eachTargetDifferent && count >= 2)
        {
            const uint64_t k = static_cast<uint64_t>(std::nearbyint(heldRandomValue * 2147483647.0));
            for (int32_t i = 1; i < count; ++i)
                targetValues[i] = Point(k + 256u * static_cast<uint64_t>(i));
        }
    }
    else
    {
        const RHostTransport& transport = owner->transport;
        double t;
        double exponent = randomSpeed.GetParameterValue();
        if (syncToLFO)
        {
            t = phase;
            exponent += 1.0;
        }
        else if ((transport.flags & RHostTransport::kPlaying) && transport.songPosition >= 0.0)
        {
            t = transport.songPosition;
        }
        else
        {
            t = std::max(randomClock, 0.0);
            // Two beats a second whatever the host's tempo; no clock before a sample rate.
            const double rate = owner->internalSampleRate;
            if (rate >= 1.0 && samples > 0)
                randomClock += samples / (0.5 * rate);
        }

        double s = t * std::exp2(exponent);
        if (!(s >= 0.0))
            s = 0.0;
        s = std::min(s, kLargestStep);
        const double whole = std::floor(s);
        const uint64_t n = static_cast<uint64_t>(whole);
        const double f = s - whole;
        if (!trueRandom)
        {
            for (int32_t k = 0; k < 4; ++k)
                stepKeys[k] = n + static_cast<uint64_t>(k);
        }
        else if (n != lastStep)
        {
            lastStep = n;
            stepKeys[0] = stepKeys[1];
            stepKeys[1] = stepKeys[2];
            stepKeys[2] = stepKeys[3];
            stepKeys[3] = Draw();
        }

        const double smoothness = randomSmoothness.GetParameterValue();
        for (int32_t i = 0; i < count; ++i)
        {
            const uint64_t o = 256u * static_cast<uint64_t>(i);
            double v;
            if (randomMode == 1)
            {
                v = Point(stepKeys[0] + o);
                if (std::fabs(smoothness - 1.0) >= 1e-10)
                {
                    const double q = std::max(std::nearbyint(100.0 * smoothness), 2.0) - 1.0;
                    v = std::nearbyint(v * q) / q;
                }
            }
            else
            {
                const double p0 = Point(stepKeys[0] + o), p1 = Point(stepKeys[1] + o);
                const double p2 = Point(stepKeys[2] + o), p3 = Point(stepKeys[3] + o);
                const double linear = p1 + (p2 - p1) * f;
                const double cubic =
                    p1 + f * (0.5 * (p2 - p0) +
                              f * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3 + 0.5 * f * (3.0 * (p1 - p2) + p3 - p0)));
                v = std::max(0.0, linear + smoothness * (cubic - linear));
            }
            targetValues[i] = v;
        }
    }

    const double modulation = randomLFOModulation.GetParameterValue();
    for (int32_t i = 0; i < count; ++i)
        targetValues[i] = ShapeValue(targetValues[i], randomProject, randomPhase.GetParameterValue(),
                                     randomIntervalSize.GetParameterValue(), lfo, modulation);
    return targetValues[0];
}

void RAudioPlugin::RLFO::ProcessRandomizerNote(const RMIDINoteEvent& note)
{
    if (note.kind == RMIDINoteEvent::kNoteOn && randomMode == 2)
        heldRandomValue = Draw() / kLargestDraw;
}
