#pragma once

// The product over a bare definition and a state of one module, the rhythm sequencer,
// whose processor listens to MIDI or not (the shipped default state keeps every processor's
// MIDI input off); for the tests that send it notes through a host entry. Its sequence
// selectors tell which note reached it.

#include <span>
#include <string>

#include "core/RModule.h"
#include "instance/CustomPlugin.h"
#include "modules/gatestep/RGatestepPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RPluginCreationContext.h"

namespace RRhythmProduct {

inline std::span<const unsigned char> State(bool midiInput)
{
    static const std::string on = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="Rhythm" FullName="Rhythm 1" EnableMIDIInput="1"/>
</Plugins></ROmnimodsettings>)";
    static const std::string off = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="Rhythm" FullName="Rhythm 1"/>
</Plugins></ROmnimodsettings>)";
    const std::string& text = midiInput ? on : off;
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The shipped state's nesting: the sequencer in a modular module inside the ordered list, each
// level's processor listening.
inline std::span<const unsigned char> NestedState()
{
    static const std::string text = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="Order" FullName="Order" EnableMIDIInput="1"><PluginSettings #="1"><Plugins>
    <Plugin Name="ModularEx" FullName="DOVI" EnableMIDIInput="1"><PluginSettings #="1"><Plugins>
      <Plugin X="0" Y="0" Name="Rhythm" FullName="Rhythm 1" EnableMIDIInput="1"/>
    </Plugins></PluginSettings></Plugin>
  </Plugins></PluginSettings></Plugin>
</Plugins></ROmnimodsettings>)";
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A definition of no controls, parameters or presets: the shipped one names the modules of the
// shipped state.
inline std::span<const unsigned char> Definition()
{
    static const std::string text = "<plugin/>";
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Instance factories in the shape the host entries take.
inline RAudioPlugin* CreateListening(const RPluginCreationContext& context)
{
    return CreateCustomPlugin(context, Definition(), State(true));
}
inline RAudioPlugin* CreateDeaf(const RPluginCreationContext& context)
{
    return CreateCustomPlugin(context, Definition(), State(false));
}

inline RAudioPlugin* CreateNested(const RPluginCreationContext& context)
{
    return CreateCustomPlugin(context, Definition(), NestedState());
}

inline RPluginCreationContext Context()
{
    const RString name("Cadmira");
    GetModuleInstance(name);
    RPluginCreationContext context;
    context.module = FindModule(name);
    context.pluginName = name;
    return context;
}

// The first rhythm sequencer in the tree, at any depth.
inline RGatestepPlugin* Find(RAudioPlugin& product)
{
    if (auto* rhythm = dynamic_cast<RGatestepPlugin*>(&product))
        return rhythm;
    if (auto* host = dynamic_cast<RAudioPluginWithFX*>(&product))
        for (RSubPluginSlot* slot : host->SubPlugins)
            if (slot->Plugin)
                if (RGatestepPlugin* rhythm = Find(*slot->Plugin))
                    return rhythm;
    return nullptr;
}

inline int32_t Selected(RGatestepPlugin& rhythm, int32_t kind)
{
    return rhythm.GetSelector(kind).GetValue().GetValue();
}

}  // namespace RRhythmProduct
