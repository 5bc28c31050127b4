#pragma once

// The generators' shape library: 16 basic shapes (one bipolar cycle of 8192 samples each) that a
// generator morphs between, and 37 curve shapes of 1024 samples that shape the step items of the
// step layer, with the names the editors show. Shared by every RSignalGenerator, built once on
// the first generator construction (from any thread: the build is guarded), never freed.
// After BuildShapeLibrary has returned the tables are read without a lock.

#include <cstdint>

namespace RGeneratorShapes {

inline constexpr int32_t kBasicShapeCount = 16;
inline constexpr int32_t kBasicShapeLength = 8192;
inline constexpr int32_t kCurveShapeCount = 37;
inline constexpr int32_t kCurveShapeLength = 1024;
inline constexpr int32_t kNameCount = kBasicShapeCount + kCurveShapeCount;
// The position of "Sine" among the basic shapes: every generator's default shape value.
inline constexpr double kSineShapeValue = 5.0;

// Builds the library unless it exists. Safe to call from several threads at once.
void BuildShapeLibrary();

// Sample i of basic shape s (0..15); the library must be built.
const float* GetBasicShape(int32_t shape);
// Sample i of curve shape c (0..36).
const float* GetCurveShape(int32_t curve);
// Name n: 0..15 the basic shapes, 16 + c curve shape c. Static texts.
const char* GetShapeName(int32_t index);
inline const char* GetBasicShapeName(int32_t shape) { return GetShapeName(shape); }
inline const char* GetCurveShapeName(int32_t curve) { return GetShapeName(kBasicShapeCount + curve); }

}  // namespace RGeneratorShapes
