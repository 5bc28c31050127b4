#include "dsp/dynamics/RScaleQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

RScaleQuantizer WithClasses(std::initializer_list<int> on)
{
    RScaleQuantizer q;
    for (bool& c : q.pitchClasses)
        c = false;
    for (const int c : on)
        q.pitchClasses[c] = true;
    return q;
}

TEST(RScaleQuantizerTest, NearestNoteTriesNeighboursFromTheLeaningSide)
{
    const struct {
        std::initializer_list<int> classes;
        double pitch;
        int32_t note;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 60.3, 60},
        {{0}, 62.0, 60},                                  // 61, 63, then 60
        {{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 61.5, 62},  // ties to even: 62
        {{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 60.5, 60},  // ties to even: 60
        {{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 61.2, 62},  // 61 off, leaning up: 62 first
        {{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 60.8, 60},  // 61 off, leaning down: 60 first
        {{4, 8}, 66.0, 64},                               // not above 66: 65, 67, then 64
        {{6}, 60.0, 54},                                  // 59, 61, ... 55, 65, 54 before 66
        {{6}, 60.2, 66},                                  // leaning up: 66 before 54
        {{}, 60.0, -1},
        {{0}, 3.0, 0},    // 2, 4, 1, 5, then 0
        {{11}, 2.0, -1},  // 1, 3, 0, 4, then -1: a negative note is none
        {{0}, -0.7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(WithClasses(c.classes).FindNearestNote(c.pitch), c.note);
    }
}

// The correction fades in at ramp step per sample while the deviation settles: with a steady
// input the output is x - dev_n * ramp_n, both following their closed forms.
TEST(RScaleQuantizerTest, OutputConvergesAtTheRampRate)
{
    RScaleQuantizer q;
    q.speed = 0.5;
    q.smoothing = 0.5;
    q.scaleFactor = 48000;
    q.UpdateCoefficients();
    const double step = 1.0 / (0.0625 * 48000 + 1);
    EXPECT_DOUBLE_EQ(q.rampStep, step);
    EXPECT_DOUBLE_EQ(q.smoothingTime, 0.0625 * 48000);
    const int32_t block = 64;
    const double e = std::exp(-1.0 / (q.smoothingTime / block));
    double deviation = 0;
    for (int32_t n = 0; n < 300; ++n) {
        q.Process(60.3, block);
        const double ramp = std::min(n * block * step, 1.0);  // the ramp before this block's step
        deviation = (deviation - 0.3) * e + 0.3;
        ASSERT_NEAR(q.outputPitch, 60.3 - deviation * ramp, 1e-12) << "block " << n;
    }
    EXPECT_EQ(q.currentNote, 60);
    EXPECT_EQ(q.correctionRamp, 1.0);
    EXPECT_NEAR(q.outputPitch, 60.0, 0.01);
}

TEST(RScaleQuantizerTest, SpeedOneCorrectsFromTheSecondBlockAndANewNoteRestarts)
{
    RScaleQuantizer q;
    q.speed = 1.0;
    q.smoothing = 1.0;  // no smoothing: the deviation is the input's
    q.scaleFactor = 44100;
    q.UpdateCoefficients();
    EXPECT_EQ(q.rampStep, 1.0);
    q.Process(64.4, 32);
    EXPECT_DOUBLE_EQ(q.outputPitch, 64.4);
    q.Process(64.4, 32);
    EXPECT_DOUBLE_EQ(q.outputPitch, 64.0);
    q.Process(66.8, 32);  // a new note: the ramp starts again at 0
    EXPECT_EQ(q.currentNote, 67);
    EXPECT_DOUBLE_EQ(q.outputPitch, 66.8);
    q.speed = 0.0;
    q.UpdateCoefficients();
    EXPECT_DOUBLE_EQ(q.rampStep, 1.0 / 44101);
}

TEST(RScaleQuantizerTest, NoNoteLeavesTheInputAlone)
{
    RScaleQuantizer q = WithClasses({});
    q.currentNote = 5;
    q.Process(61.7, 128);
    EXPECT_EQ(q.outputPitch, 61.7);
    EXPECT_EQ(q.currentNote, -1);
}

}  // namespace
