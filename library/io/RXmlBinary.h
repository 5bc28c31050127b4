#pragma once

// The RBX form: the compact binary form of a settings tree, the form in which hosts keep the
// plug-in's state in their projects (zlib-compressed), and of the embedded product definition,
// default state and resource definition.
//
// A document is the magic 00 52 42 58 followed by one-byte commands: 'X' name (open an element:
// the root first, then sub-items of the current element), 'A' name value (attribute), 'V' value
// (the current element's value), '/' (close the current element) and '~' (close the root, end).
// Names are zero-terminated bytes; numbers are little-endian. A typed value is a tag byte and its
// payload: '1' '2' '4' '8' signed integers of that many bytes (the smallest that holds the value),
// 'f' float, 'd' double, 's' 8-bit text with a zero byte, 'u' int32 count and UTF-8, 'b'/'z'
// int32 count and bytes (plain/zlib data), 'B'/'Z' the same with an int64 count, '!' an unknown
// type that readers reject. The compressed form is the whole document deflated (zlib format,
// level 9).
//
// The element operations are members of RXmlElement (SaveRBX, WriteRBX, LoadRBX, ReadRBX,
// ParseRBX); this header holds the value encoding and the form switch.
//
// Reading never trusts the data: every command, name, count and payload is checked against the
// end of the body, and a corrupt document raises an RException (never reads past the body).

#include <cstdint>

class RBufferedWriter;
class RVariant;

// The magic bytes at the start of every RBX document.
inline constexpr uint8_t kRBXMagic[4] = {0x00, 0x52, 0x42, 0x58};

// Elements nested deeper than this in a document being read make the read fail: trees in use
// are a few levels deep, and the recursive operations on a tree (writing, copying, comparing)
// must not exhaust a host thread's stack on a crafted file.
inline constexpr int32_t kMaxRBXDepth = 1024;

// Puts the tag chosen for the variant and its payload.
void WriteRBXValue(const RVariant& value, RBufferedWriter& writer);

// Reads the typed value at `offset` of a body of `size` bytes into `value` and returns the
// offset after it. Raises "Data range not available." for a payload or count that reaches past
// the body (or a negative count) and "Unknown variant type." for a tag not in the table.
int64_t ReadRBXValue(RVariant& value, const uint8_t* body, int64_t size, int64_t offset);

// The process-wide switch that makes RXmlElement::SaveRBX write XML text instead of RBX. It
// mirrors the editor's global setting "DisableRBX": loading those settings sets it, nothing else
// does. Off at start. Read without a lock.
void SetRBXDisabled(bool disabled);
bool IsRBXDisabled();
