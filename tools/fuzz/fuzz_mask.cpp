// Alpha-mask streams ("MASK"), plain or deflated (the first byte's low bit), as image lists and
// styles load them; every byte of a loaded mask is read and the mask painted once.

#include <vector>

#include "RFuzzSupport.h"
#include "gui/draw/RAlphaMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    RAlphaMask mask;
    RunRefusable([&] { mask.LoadFromMemory(block.data(), static_cast<int32_t>(block.size()), (data[0] & 1) != 0); });
    if (!mask.GetBytes())
        return 0;
    volatile uint32_t sum = 0;
    const int64_t count = static_cast<int64_t>(mask.GetWidth()) * mask.GetHeight();
    for (int64_t i = 0; i < count; ++i)
        sum = sum + mask.GetBytes()[i];
    (void)sum;
    RunRefusable([&] { mask.GetColoredBitmap(RColor::FromRGB(10, 20, 30, 200)); });
    return 0;
}
