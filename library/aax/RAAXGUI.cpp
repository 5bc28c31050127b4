/*
 * Puts the plug-in's editor into a window the host provides. CreateViewContents links the GUI with
 * the instance's adapter and creates the editor; CreateViewContainer builds on that, embeds the
 * native window and starts serving the owner's-thread work, which DeleteViewContainer or the
 * destructor ends. The link runs both ways, so whichever of GUI and adapter goes first clears the
 * other's pointer.
 */
#include "aax/RAAXGUI.h"

#include <algorithm>

#include "aax/RAudioPluginAAXAdapter.h"
#include "core/RExceptionGuard.h"
#include "core/RModule.h"
#include "gui/window/RControl.h"
#include "plugin/RAudioPlugin.h"

namespace {

RAudioPlugin* PluginOf(const RAudioPluginAAXAdapter* adapter)
{
    return adapter ? adapter->GetPlugin() : nullptr;
}

}  // namespace

RAAXGUI* RAAXCreateGUI(const char* productName)
{
    RAAXGUI* gui = nullptr;
    RunGuarded("RAAXGUI::Create", [&] {
        GetModuleInstance(RString(productName ? productName : ""));
        gui = new RAAXGUI;
    });
    return gui;
}

RAAXGUI::~RAAXGUI()
{
    serving.End();
    const ROwnerThreadScope ownerWork;
    RunGuarded("RAAXGUI::~RAAXGUI", [&] {
        if (!adapter)
            return;
        // Cleared before the window goes, so that ChangeEditorSize finds no view from here on.
        adapter->view = nullptr;
        if (RAudioPlugin* plugin = PluginOf(adapter))
            plugin->DestroyPluginWindow();
    });
}

void RAAXGUI::CreateViewContents()
{
    const ROwnerThreadScope ownerWork;
    RunGuarded("RAAXGUI::CreateViewContents", [&] {
        // CreateViewContainer calls this too, so a second call must not create another editor.
        if (adapter)
            return;
        adapter = dynamic_cast<RAudioPluginAAXAdapter*>(GetEffectParameters());
        if (!adapter)
            return;
        adapter->view = this;
        adapter->GetPlugin()->CreateEditor();
    });
}

void RAAXGUI::CreateViewContainer()
{
    const ROwnerThreadScope ownerWork;
    RunGuarded("RAAXGUI::CreateViewContainer", [&] {
        CreateViewContents();
        RAudioPlugin* plugin = PluginOf(adapter);
        void* parent = GetViewContainerPtr();
        if (!plugin || !plugin->editorWindow || !parent ||
            GetViewContainerType() != AAX_eViewContainer_Type_HWND)
            return;
        // The native window has to exist before it can be embedded, and it is shown once it sits
        // in the host's window.
        plugin->CreateEditorNativeWindow(0);
        RControl& window = plugin->editorWindow->GetWindowControl();
        window.EmbedInHost(parent);
        plugin->SetEditorOpen(true);
        window.Show();
        serving.Begin();
    });
}

void RAAXGUI::DeleteViewContainer()
{
    serving.End();
    const ROwnerThreadScope ownerWork;
    RunGuarded("RAAXGUI::DeleteViewContainer", [&] {
        RAudioPlugin* plugin = PluginOf(adapter);
        if (plugin && plugin->editorWindow)
            plugin->SetEditorOpen(false);
    });
}

AAX_Result RAAXGUI::GetViewSize(AAX_Point* size) const
{
    RAudioPlugin* plugin = PluginOf(adapter);
    if (!size || !plugin || !plugin->editorWindow)
        return AAX_ERROR_NULL_OBJECT;
    const RPoint effective = plugin->editorWindow->GetWindowControl().GetEffectiveSize();
    size->vert = float(effective.y);
    size->horz = float(effective.x);
    return AAX_SUCCESS;
}

bool RAudioPluginAAXAdapter::ChangeEditorSize(int32_t width, int32_t height)
{
    RAudioPlugin* plugin = GetPlugin();
    if (!view || !view->GetViewContainer() || !plugin || !plugin->editorWindow)
        return false;
    int32_t expected = 0;
    // A resize request that arrives while SetViewSize is still running returns here instead of
    // nesting. RunGuarded keeps exceptions in, so the guard is lowered again below.
    if (!resizeGuard.compare_exchange_strong(expected, 1))
        return false;
    RunGuarded("RAudioPluginAAXAdapter::ChangeEditorSize", [&] {
        AAX_Point size;
        size.vert = float(height);
        size.horz = float(width);
        view->GetViewContainer()->SetViewSize(size);
    });
    resizeGuard.store(0);
    return false;
}
