// The XML text reader directly: RXmlElement::ReadXML over a memory stream.

#include "RFuzzSupport.h"
#include "io/RXmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RMemoryStream stream;
    stream.AttachData(data, static_cast<int64_t>(size));
    RXmlElement element;
    RunRefusable([&] { element.ReadXML(stream); });
    return 0;
}
