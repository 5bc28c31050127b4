/*
 * Walks a text field by field by cutting the front off rest, so the readers parse from the start
 * of what remains; also turns sizes into powers of two.
 */
#include "dsp/network/RAlgoArgumentFields.h"

#include <algorithm>
#include <cmath>

bool RAlgoArgumentFields::Next()
{
    if (!started) {
        started = true;
        return true;
    }
    const int32_t separator = rest.FindChar(u';');
    if (separator < 0)
        return false;
    rest.Delete(0, separator + 1);
    return rest.GetLength() > 0;
}

RString RAlgoArgumentFields::Text() const
{
    const int32_t separator = rest.FindChar(u';');
    return separator < 0 ? rest : rest.Mid(0, separator);
}

int64_t RAlgoArgumentFields::Integer() const
{
    int32_t i = 0;
    const bool negative = rest.GetLength() > 0 && rest[0] == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    // Capping at 2^40 after each digit keeps the next multiplication by 10 within 64 bits, however
    // long the number.
    for (; i < rest.GetLength() && rest[i] >= u'0' && rest[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (rest[i] - u'0'), int64_t{1} << 40);
    return negative ? -value : value;
}

int32_t RAlgoArgumentFields::FrameSize() const
{
    int64_t n = Integer();
    if (n > 2) {
        int64_t power = 1;
        while (power < n)
            power *= 2;
        n = power;
    }
    // 1000 becomes 1024, while 0 and negative numbers skip the rounding and end at 64.
    return static_cast<int32_t>(std::clamp<int64_t>(n, 64, 16384));
}

int32_t ScaleFrameSizeToRate(int32_t frameSizeAt48k, double sampleRate)
{
    const double scaled = std::nearbyint(sampleRate / 48000.0 * frameSizeAt48k);
    const int32_t v = scaled >= 1 ? static_cast<int32_t>(std::min(scaled, 65536.0)) : 1;
    int32_t p = v;
    if (v >= 3) {
        p = 1;
        while (p < v)
            p *= 2;
    }
    // 2048 at 44100 Hz scales to 1882, nearer to 2048 than to 1024. A scaled 1536 is 512 from
    // both, so the strict comparison picks 1024.
    return std::abs(v - p) < std::abs(p / 2.0 - v) ? p : std::max(p / 2, 1);
}
