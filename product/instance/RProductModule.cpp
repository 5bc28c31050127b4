#include "instance/RProductModule.h"

#include <memory>

void RProductModule::Initialize()
{
    RWindowsModule::Initialize();
}

RModule* RProductModule::Create(const RString& name)
{
    auto module = std::make_unique<RProductModule>();
    module->SetName(name);
    return module.release();
}

void InstallProductModuleFactory()
{
    SetProductModuleFactory(&RProductModule::Create);
}
