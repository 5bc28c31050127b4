// The product's editor: its resources and its window built from the product definition.

#include "core/RException.h"
#include "core/RWarningMessage.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RWindowsModule.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductImages.h"
#include "io/RXmlElement.h"

namespace {

// The publisher's web host (the main menu's addresses add the scheme and the product's page), its
// support address and the product's version.
constexpr const char* kPublisherWebHost = "www.parvane.com";
constexpr const char* kSupportEmail = "support@parvane.com";
constexpr const char* kProductVersion = "1.2";

}  // namespace

// Copies the definition's attributes color0 to color3 into a fresh element as MainColor0 to
// MainColor3 and starts the GUI with it. A raised RException ends as a warning and false, so the
// caller learns of the failure from the result.
bool CustomPlugin::LoadResources()
{
    try {
        RXmlElement colours(RTextRef("D"));
        for (int32_t n = 0; n < 4; ++n) {
            RString key("color");
            key.Append(RString::FromInteger(n));
            const RAttributeNode* colour = productDefinition->FindAttribute(RAttributeKey(key));
            // A missing colour is left out of the element rather than passed as an empty text.
            if (!colour)
                continue;
            RString name("MainColor");
            name.Append(RString::FromInteger(n));
            RVariant text;
            text.SetString(colour->GetValue().GetString());
            colours.SetAttribute(RAttributeKey(name), text);
        }
        // InitGUI belongs to RWindowsModule, so another module type, or none, raises here and ends
        // in the warning below.
        auto* module = dynamic_cast<RWindowsModule*>(GetModule());
        if (!module)
            throw RException("Could not initialize the GUI subsystem.");
        module->InitGUI(colours);
        return true;
    } catch (const RException&) {
        ShowWarningMessage(
            RString("Could not load the required resources. The software hasn't been installed "
                    "correctly. Please reinstall the software and contact our support if that "
                    "doesn't help."));
        return false;
    }
}

// The image map serves the whole process, so this also drops pixels that another open editor has
// decoded; those images decode again at their next drawing.
void CustomPlugin::OnEditorClosing()
{
    ReleaseProductImagePixels();
}

std::unique_ptr<RPluginEditorWindow> CustomPlugin::CreateEditorWindow(RControl* owner, const RString& name)
{
    // Must come before the window is built, because its controls look the images up by name.
    RegisterProductImages();
    RProductDefinition& definition = *productDefinition;
    RProductEditorSource source;
    // The source carries pointers into the definition, not copies, so the window can follow later
    // changes. The definition must stay in place while they are in use.
    source.definition = &definition;
    source.displays = &definition.displays;
    source.guiIndex = &definition.guiIndex;
    source.abIndicators[0] = &definition.switchA;
    source.abIndicators[1] = &definition.switchB;
    source.abIndicatorsChanged = &definition.switchesChanged;
    source.oversamplingChoice = &definition.oversamplingChoice;
    source.oversamplingChoiceMax = &definition.oversamplingChoiceMax;
    source.webHost = RString(kPublisherWebHost);
    source.supportEmail = RString(kSupportEmail);
    source.version = RString(kProductVersion);
    // The unique_ptr owns the window before its controls are built, so an exception from
    // BuildProductEditor destroys it.
    auto window = std::make_unique<RProductWindow>(owner, name, *this, source, false);
    window->BuildProductEditor();
    return window;
}
