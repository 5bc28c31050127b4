// The RBX reader directly: the command loop over a body in memory, and the plain stream form
// (the input gets the magic in front).

#include <vector>

#include "RFuzzSupport.h"
#include "io/RXmlBinary.h"
#include "io/RXmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // An exact-size copy, so a read past the body lands in the sanitizer's red zone.
        std::vector<uint8_t> body(data, data + size);
        RXmlElement element;
        RunRefusable([&] { element.ParseRBX(body.data(), static_cast<int64_t>(size), 0); });
    }
    std::vector<uint8_t> document(kRBXMagic, kRBXMagic + 4);
    document.insert(document.end(), data, data + size);
    RMemoryStream stream;
    stream.AttachData(document.data(), static_cast<int64_t>(document.size()));
    RXmlElement element;
    RunRefusable([&] { element.ReadRBX(stream); });
    return 0;
}
