// The image readers: the first byte picks PNG, JPEG, TGA or the RIMG container (modulo 4), the
// rest is the file; the fifth choice reads it through an inflater, which cannot tell its size.
// Every pixel of a loaded image is read.

#include <vector>

#include "RFuzzSupport.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageContainer.h"
#include "io/RZLIBStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    RMemoryStream memory;
    memory.AttachData(file.data(), static_cast<int64_t>(file.size()));
    RZLIBStream inflater;
    const bool inflated = data[0] >= 128;
    if (inflated)
        inflater.Initialize(&memory, false, 100);
    RStream& stream = inflated ? static_cast<RStream&>(inflater) : memory;
    RBitmap bitmap;
    RunRefusable([&] {
        switch (data[0] % 4)
        {
        case 0:
            bitmap.LoadPNG(stream);
            break;
        case 1:
            bitmap.LoadJPEG(stream);
            break;
        case 2:
            bitmap.LoadTGA(stream);
            break;
        default:
            LoadImageContainer(bitmap, stream);
            break;
        }
    });
    if (bitmap.IsEmpty())
        return 0;
    bitmap.ConvertToRGBA();
    volatile uint32_t sum = 0;
    const RColor* pixels = bitmap.GetPixels();
    const int64_t count = static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight();
    for (int64_t i = 0; i < count; ++i)
        sum = sum + pixels[i].alpha;
    (void)sum;
    return 0;
}
