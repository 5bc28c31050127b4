#pragma once

// A stored analysis curve: 1024 float points in display-point order, kept as an element's value
// (4096 bytes, little-endian IEEE singles, uncompressed). The analyzer's comparison curve and the
// dynamic equalizer's analysed spectra use this form. Curves stored with another point count are
// stretched to 1024 points on loading.

#include <cstdint>

struct RStorer;
class RStream;

inline constexpr int32_t kAnalysisCurvePoints = 1024;

// Store mode sets the element's value to the curve's bytes. Load mode reads the value: 4096
// bytes load as they are, fewer than 4 (or none) leave the curve alone, any other size loads
// size / 4 points (trailing bytes ignored) stretched to 1024. A short read raises "Could not read
// the required data from stream."; a value that is not a buffer raises the settings tree's error.
void StoreAnalysisCurve(float* curve, const RStorer& storer);

// Fills curve with the count source values stretched linearly to 1024 points. May change the
// source values; source may be the curve itself (then it holds max(count, 1024) values).
void StretchToAnalysisCurve(float* source, int32_t count, float* curve);

// The load step on its own: reads a stored curve of size bytes from the stream's position (the
// same size rules). Raises "Could not read the required data from stream." when the stream
// delivers fewer bytes; the curve then holds what was read.
void ReadAnalysisCurve(RStream& stream, int64_t size, float* curve);
