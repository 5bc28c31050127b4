// The resource library from memory: Load (copying) and AttachMemory (borrowing), then every entry
// read through its stream, as the framework reads images and styles.

#include "RFuzzSupport.h"
#include "io/RResourceLibrary.h"

namespace
{
void ReadEntries(RResourceLibrary& library)
{
    for (int32_t i = 0; i < library.GetResourceCount(); ++i)
    {
        RResource& entry = library.GetEntry(i);
        RunRefusable([&] {
            RStream* stream = entry.GetStream();
            if (stream)
                DrainStream(*stream);
        });
        RunRefusable([&] { DrainStream(library.GetResource(entry.GetName()).GetMemoryStream()); });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        RMemoryStream stream;
        stream.AttachData(data, static_cast<int64_t>(size));
        RResourceLibrary library;
        RunRefusable([&] { library.Load(stream); });
        ReadEntries(library);
    }
    {
        RMemoryStream stream;
        stream.AttachData(data, static_cast<int64_t>(size));
        RResourceLibrary library;
        RunRefusable([&] { library.AttachMemory(stream); });
        ReadEntries(library);
    }
    return 0;
}
