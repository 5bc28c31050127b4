#include "core/RStringMap.h"

uint32_t StringMapHash(RTextRef key)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < key.length; ++i)
    {
        // Accented letters hash as their base letter, so that keys the folded comparison calls
        // equal ('\u00c9t\u00e9' and 'ete') always meet in one bucket.
        uint32_t unit = FoldAccent(key[i]);
        if (unit >= 'A' && unit <= 'Z')
            unit += 32;
        h += unit;
        h *= 1025;
        h ^= h >> 6;
    }
    if (key.length == 0)
        return 0;
    h *= 9;
    h ^= h >> 11;
    h *= 32769;
    return h;
}
