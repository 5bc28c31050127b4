// RXmlElement::Load over a memory stream: every stored form of a settings tree (RBX, compressed
// RBX, XML, compressed XML, a "$" line of Base64). A tree that loads must save as RBX and
// load again (not necessarily equal: the binary form keeps names only as 8-bit characters).

#include "RFuzzSupport.h"
#include "core/RVariant.h"
#include "io/RXmlElement.h"

namespace
{
// Reads every value and attribute as bytes, as store routines read binary settings.
void ReadValues(RXmlElement& root)
{
    RXmlTreeIterator walk;
    walk.Start(&root);
    for (int32_t visited = 0; visited < 4096 && walk.Next(); ++visited)
    {
        const RXmlElement& element = *walk.GetCurrent();
        uint8_t bytes[64];
        RunRefusable([&] { element.ReadValueData(bytes, sizeof(bytes), true, RXmlElement::kReadZeroRest); });
        for (const RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        {
            RunRefusable([&] {
                RMemoryStream out;
                node->GetValue().WriteBufferToStream(out, true, true, 1 << 20);
            });
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RMemoryStream stream;
    stream.AttachData(data, static_cast<int64_t>(size));
    RXmlElement element;
    bool loaded = false;
    RunRefusable([&] {
        element.Load(stream);
        loaded = true;
    });
    if (!loaded)
        return 0;
    ReadValues(element);
    for (int compress = 0; compress < 2; ++compress)
    {
        RMemoryStream saved;
        element.SaveRBX(saved, compress != 0);
        saved.Seek(0, RStream::kSeekFromStart);
        RXmlElement again;
        try
        {
            again.Load(saved);
        }
        catch (const RException&)
        {
            FuzzFail("a loaded tree saved as RBX does not load");
        }
    }
    // XML cannot carry every name the binary form can (an empty one, control characters, '<'),
    // so writing or reading the text back may refuse; it must still end cleanly.
    RunRefusable([&] {
        RMemoryStream xml;
        element.SaveXML(xml, false, false);
        xml.Seek(0, RStream::kSeekFromStart);
        RXmlElement fromXml;
        fromXml.Load(xml);
    });
    return 0;
}
