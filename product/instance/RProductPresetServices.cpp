// The product's services: the framework's (RegisterFrameworkServices) and its preset services:
// every preset owner made in the product (signal generators and ADSR envelopes of the modules,
// envelope and step-sequence editors, tuner settings, colour editors, the generator windows)
// embeds an RPresetManager, and the generators' "Random" and "Presets" buttons run the preset
// randomizer.

#include "instance/RProductPresetServices.h"

#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetRandomizer.h"
#include "modules/RModuleFactories.h"

void RegisterProductServices()
{
    // Once per process, whichever thread asks first.
    static const bool registered = [] {
        RegisterFrameworkServices();
        RPresetManager::InstallAsFactory();
        InstallPresetRandomizer();
        return true;
    }();
    (void)registered;
}
