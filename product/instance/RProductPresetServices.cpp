// The product's preset services, in place from library load: every preset owner made in the
// product (signal generators and ADSR envelopes of the modules, envelope and step-sequence
// editors, tuner settings, colour editors, the generator windows) embeds an RPresetManager, and
// the generators' "Random" and "Presets" buttons run the preset randomizer.
//
// The product library's link options name this symbol as undefined, so Cadmira.so and every
// program that links the product library keep this object file and its initialiser.

#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetRandomizer.h"

extern "C" const bool cadmiraProductPresetServices = [] {
    RPresetManager::InstallAsFactory();
    InstallPresetRandomizer();
    return true;
}();
