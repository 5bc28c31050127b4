// Every catalogue module's settings: the first byte picks the module (row modulo 42), the rest is
// a settings tree in any stored form (RBX, compressed RBX, XML, compressed XML, "$" Base64),
// loaded as the module's whole state; then one block and a save. The seeds hold every module's
// own state in the binary and the XML form.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "RFuzzProduct.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RSubPluginSlot.h"

namespace
{
// The module of one row inside a module list, as the product hosts it; the last one made is
// kept for the next input that picks the same row.
struct RHostedModule
{
    explicit RHostedModule(int32_t row) : row(row)
    {
        list.InitializePlugin();
        list.AddModule(list.FindModule(RString(kModuleCatalogueRows[row].name)));
        list.hostSampleRate = 48000.0;
        list.channelCount = 2;
        list.maxBlockSize = RFuzzBlock::kFrames;
        list.Setup();
        module = list.GetSubPluginCount() > 0 ? list.GetSubPlugin(0)->Plugin.get() : nullptr;
    }
    int32_t row;
    RAudioPluginListBase list;
    RAudioPlugin* module = nullptr;
};
}  // namespace

// With CADMIRA_FUZZ_WRITE_SEEDS set to a folder, writes every module's own state there, as RBX
// and as XML behind its row byte: how tools/fuzz/seeds/module_settings was made.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("CADMIRA_FUZZ_WRITE_SEEDS");
    if (!folder)
        return 0;
    StartFuzzProduct();
    for (int32_t row = 0; row < kModuleCatalogueRowCount; ++row)
    {
        RHostedModule hosted(row);
        if (!hosted.module)
            continue;
        RXmlElement saved("State");
        hosted.module->StoreLock(RStorer{1, &saved});
        for (int32_t form = 0; form < 2; ++form)
        {
            RMemoryStream out;
            const uint8_t selector = static_cast<uint8_t>(row);
            out.Write(&selector, 1);
            if (form == 0)
                saved.SaveRBX(out, false);
            else
                saved.SaveXML(out, false, false);
            const std::string path = std::string(folder) + "/" + std::to_string(row) + (form == 0 ? ".rbx" : ".xml");
            if (FILE* file = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(out.GetData(), 1, static_cast<size_t>(out.GetSize()), file);
                std::fclose(file);
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    StartFuzzProduct();
    static std::unique_ptr<RHostedModule> hosted;
    const int32_t row = data[0] % kModuleCatalogueRowCount;
    if (!hosted || hosted->row != row)
    {
        hosted.reset();
        hosted = std::make_unique<RHostedModule>(row);
    }
    RAudioPlugin* module = hosted->module;
    if (!module)
        FuzzFail("a catalogue row made no module");

    RMemoryStream stream;
    stream.AttachData(data + 1, static_cast<int64_t>(size - 1));
    RXmlElement root;
    bool parsed = false;
    RunRefusable([&] {
        root.Load(stream);
        parsed = true;
    });
    if (parsed)
        module->StoreLock(RStorer{0, &root});

    RFuzzBlock block;
    hosted->list.ProcessBasicPlugin(block.inputs, block.outputs, RFuzzBlock::kFrames);
    block.CheckOutputs();

    RXmlElement saved("State");
    module->StoreLock(RStorer{1, &saved});
    RMemoryStream out;
    saved.SaveRBX(out, true);
    return 0;
}
