#pragma once

// The framework's Base64 variant and the hexadecimal text form of byte values.
//
// Binary values that travel as text (settings-tree attributes, XML values) are "$" followed by
// Base64 whose characters 62 and 63 are '+' and '-' (not '/'), so the text is safe in file
// names and needs no escaping in XML. Padding is the usual "=" / "=="; no line breaks are ever
// written. The reader also accepts the older hexadecimal form (two digits per byte, no "$").
//
// Plain functions without state; any thread.

#include <cstdint>

#include "core/RString.h"

class RStream;

// "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-"
extern const char kBase64Alphabet[65];

// Encodes `n` bytes into the characters at `out` (room for 4 per started group of 3 bytes) and
// returns the number of characters written.
int64_t EncodeBase64Block(const uint8_t* bytes, int64_t n, char* out);

// Encodes the rest of `stream` (all of it from position 0 when `fromStart`) into `out`, with a
// leading "$" when `withDollar`. The stream is read in pieces of 192 bytes; each piece is encoded
// on its own, so a read that delivers fewer bytes (a network stream) pads in the middle. Streams
// that fill every read give one continuous text.
void EncodeStreamBase64(RStream& stream, RString& out, bool fromStart, bool withDollar);

// Decodes `text` and writes the bytes to `stream`; returns the number of bytes written.
// With `textForm`, a text that does not start with '$' is hexadecimal (pairs of digits, an odd
// last digit ignored; a character that is not a hexadecimal digit raises "Invalid character to
// be converted to a number.", after the bytes before it were written), and a leading '$' is
// skipped. The Base64 reader skips line feeds, ends at '=' and stops quietly at the first
// character outside the alphabet, dropping an incomplete group; it never raises.
int64_t DecodeBase64ToStream(RStream& stream, RTextRef text, bool textForm);
