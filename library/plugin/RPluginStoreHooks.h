#pragma once

// RPluginStoreHooks: the parts of a plug-in's settings store that belong to other owners
// (multi-parameters, modulators, MIDI controller mappings, the arpeggiator). The plug-in's
// Store fixes the element names, the order and the conditions and calls these hooks for the
// contents; a plug-in class that has such owners overrides them. The defaults describe a
// plug-in without any: nothing in use, nothing stored, nothing to reset.
//
// Every hook runs inside Store, on the loading or saving thread, under the whole-state load's
// locks when it is a load. A hook may throw an RException for a malformed element: the store
// abandons that owner's step and goes on with the next.

#include <cstdint>

#include "io/RXmlElement.h"

class RPluginStoreHooks
{
public:
    virtual ~RPluginStoreHooks() = default;

    // Multi-parameter k: in use (stored only then), its settings or links in its own element
    // ("MultiParameter" + k), and its reset to defaults when a load finds no element.
    virtual bool IsMultiParameterInUse(int32_t /*k*/) { return false; }
    virtual void StoreMultiParameterSettings(int32_t /*k*/, const RStorer& /*storer*/) {}
    virtual void StoreMultiParameterLinks(int32_t /*k*/, const RStorer& /*storer*/) {}
    virtual void ResetMultiParameter(int32_t /*k*/) {}
    // After the links: every multi-parameter's driver list rebuilt from the links that drive it.
    virtual void RegisterMultiParameterDrivers() {}

    // Modulator k ("LFO" + k): stored when at least one of its links is enabled.
    virtual bool HasEnabledModulatorLink(int32_t /*k*/) { return false; }
    virtual void StoreModulatorSettings(int32_t /*k*/, const RStorer& /*storer*/) {}
    virtual void StoreModulatorLinks(int32_t /*k*/, const RStorer& /*storer*/) {}
    virtual void ResetModulator(int32_t /*k*/) {}

    // Before a load: every multi-parameter's and modulator's links destroyed under their locks,
    // the controller mappings reset (unless keepControllerMappings), the note-controller
    // mappings reset.
    virtual void ClearLinksForLoad(bool /*keepControllerMappings*/) {}
    // The MIDI controller and note-controller mappings, on the plug-in's element.
    virtual void StoreControllers(const RStorer& /*storer*/) {}
    // The arpeggiator, in the "Arp" element, with its on switch.
    virtual bool HasArpeggiator() { return false; }
    virtual void StoreArpeggiator(const RStorer& /*storer*/) {}
    // Rebuilds the parameter set after a load changed what it depends on; true when it changed.
    virtual bool RecreateParameters() { return false; }
};
