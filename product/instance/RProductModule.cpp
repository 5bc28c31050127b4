/*
 * Supplies the module registry with the product's module through a factory function, and registers
 * the help texts in the same step.
 */
#include "instance/RProductModule.h"

#include <memory>

#include "instance/RProductTexts.h"

void RProductModule::Initialize()
{
    RWindowsModule::Initialize();
}

RModule* RProductModule::Create(const RString& name)
{
    // Held by unique_ptr until named, so an exception leaks nothing; release then passes ownership
    // to the caller.
    auto module = std::make_unique<RProductModule>();
    module->SetName(name);
    return module.release();
}

void InstallProductModuleFactory()
{
    SetProductModuleFactory(&RProductModule::Create);
    RegisterProductTexts();
}
