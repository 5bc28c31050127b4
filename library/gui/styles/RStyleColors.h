#pragma once

// The colour rules of the style settings: reading the five main colours, inverting them in
// brightness, and deriving the colour table's text, shape and signal entries from them. The
// description reader calls these after it has read the description's root. Plain functions on
// values; the settings element is only read.

#include <cstdint>

#include "core/RColor.h"

class RXmlElement;

// "MainColor0" to "MainColor4" of the element as colour text. Absent ones give opaque grey
// 7F7F7F for 0 to 3, and for 4 the colour just read for 3 with alpha 0.
void ReadMainColors(const RXmlElement& element, RColor (&colors)[5]);

// The colour with its value V (largest of red, green, blue) turned into 255 - V, hue and
// saturation kept: each channel c becomes c x (255 - V) / V; V = 0 gives white. Alpha stays.
RColor InvertMainColor(RColor color);

// Fills the text and shape entries (0, 1) and their contrast variants (5, 6) of a colour table
// from main colour 2, or white on black when noColor2 (the metric NoColor2ForTextAndShapes) is
// set. Returns the reference value the signal colours take: the largest channel of entry 0.
uint8_t DeriveTextAndShapeColors(bool noColor2, RColor mainColor2, RColor* table);

// A signal colour as read keeps its hue, saturation and alpha and takes the reference value; its
// contrast variant takes value 128.
void DeriveSignalColor(RColor read, uint8_t referenceValue, RColor& color, RColor& contrast);
