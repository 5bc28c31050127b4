#include "gui/draw/RRect.h"

#include <cmath>
#include <utility>

namespace {

// Outcode bits: 1 left of, 2 right of, 4 above, 8 below the rectangle.
template <typename T>
int32_t OutCode(T x, T y, T left, T top, T right, T bottom)
{
    // Written so that a coordinate that is not a number counts as left of or above the rectangle.
    return (!(x >= left) ? 1 : (x > right ? 2 : 0)) | (!(y >= top) ? 4 : (y > bottom ? 8 : 0));
}

// The opening both line clips share: puts the ends in x order (visible to the caller) and gives
// their outcodes; false when both lie beyond one edge.
template <typename Point, typename T>
bool OrderAndCode(Point& first, Point& second, T left, T top, T right, T bottom, int32_t& code1,
                  int32_t& code2)
{
    if (first.x > second.x)
        std::swap(first, second);
    code1 = OutCode<T>(first.x, first.y, left, top, right, bottom);
    code2 = OutCode<T>(second.x, second.y, left, top, right, bottom);
    return (code1 & code2) == 0;
}

}  // namespace

bool RRect::ClipLine(RPoint& first, RPoint& second) const
{
    int32_t code1, code2;
    if (IsEmpty() || !OrderAndCode(first, second, left, top, right, bottom, code1, code2))
        return false;
    // Every product below is formed in 64 bits: with 32-bit products coordinates beyond about
    // 46,000 overflowed. Inside that range the points are the same.
    int64_t x1 = first.x, y1 = first.y, x2 = second.x, y2 = second.y;
    const int32_t either = code1 | code2;
    if ((either & 1) != 0) {
        y1 += (y2 - y1) * (left - x1) / (x2 - x1);
        x1 = left;
    }
    if ((either & 2) != 0) {
        y2 -= (y2 - y1) * (x2 - right) / (x2 - x1);
        x2 = right;
    }
    code1 = OutCode<int64_t>(x1, y1, left, top, right, bottom);
    code2 = OutCode<int64_t>(x2, y2, left, top, right, bottom);
    const auto store = [&] {
        first = RPoint{static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
        second = RPoint{static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
    };
    if ((code1 & code2) != 0) {
        // The caller sees the points as the clips at the vertical edges left them.
        store();
        return false;
    }
    const int32_t vertical = code1 | code2;
    if ((vertical & 4) != 0) {
        if (y1 < top) {
            x1 += (top - y1) * (x2 - x1) / (y2 - y1);
            y1 = top;
        } else {
            x2 += (x2 - x1) * (top - y2) / (y2 - y1);
            y2 = top;
        }
    }
    // Tested with the codes from before the top clip.
    if ((vertical & 8) != 0) {
        if (y1 > bottom) {
            x1 -= (x2 - x1) * (y1 - bottom) / (y2 - y1);
            y1 = bottom;
        } else {
            x2 -= (x2 - x1) * (y2 - bottom) / (y2 - y1);
            y2 = bottom;
        }
    }
    store();
    return true;
}

bool ClipLineToRect(double left, double top, double right, double bottom, RPointF& first, RPointF& second)
{
    int32_t code1, code2;
    if (right <= left + 1e-10 || bottom <= top + 1e-10 ||
        !OrderAndCode(first, second, left, top, right, bottom, code1, code2))
        return false;
    double &x1 = first.x, &y1 = first.y, &x2 = second.x, &y2 = second.y;
    if (((code1 | code2) & 1) != 0) {
        y1 = y1 + ((y2 - y1) * (left - x1)) / (x2 - x1);
        x1 = left;
    }
    if (((code1 | code2) & 2) != 0) {
        y2 = y2 + ((y1 - y2) * (x2 - right)) / (x2 - x1);
        x2 = right;
    }
    code1 = OutCode(x1, y1, left, top, right, bottom);
    code2 = OutCode(x2, y2, left, top, right, bottom);
    if ((code1 & code2) != 0)
        return false;
    const int32_t either = code1 | code2;
    if ((either & 4) != 0) {
        if (y1 >= top) {
            x2 = ((x2 - x1) * (top - y2)) / (y2 - y1) + x2;
            y2 = top;
        } else {
            x1 = ((top - y1) * (x2 - x1)) / (y2 - y1) + x1;
            y1 = top;
        }
    }
    if ((either & 8) != 0) {
        if (bottom >= y1) {
            x2 = ((x2 - x1) * (y2 - bottom)) / (y1 - y2) + x2;
            y2 = bottom;
        } else {
            x1 = ((x2 - x1) * (y1 - bottom)) / (y1 - y2) + x1;
            y1 = bottom;
        }
    }
    // A segment with an end that is not a number is never visible.
    return !std::isnan(x1) && !std::isnan(y1) && !std::isnan(x2) && !std::isnan(y2);
}
