#pragma once

// The product's editor in an X11 window of a benchmark's own, as a VST 3 host shows it: the
// window service, one product instance behind the VST 3 adapter, the host's window and the view's
// frame (no run loop: the benchmark pumps). Needs a display.

#include <cstdint>
#include <memory>

#include "core/RModule.h"
#include "gui/plugin/RPluginEditorHost.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "platform/RPlatformX11.h"
#include "vst3/RAudioPluginVST3Adapter.h"

namespace RBenchEditor {

using namespace RVST3;

inline int64_t HostProc(RPlatform::RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// The host: its window, the view's frame and one instance, with `drawer` as the GUI's drawer
// (0 software, 1 OpenGL); with audio, the instance is set up for 48 kHz and `block` samples.
class RHostedEditor : public IPlugFrame {
public:
    explicit RHostedEditor(int32_t drawer, int32_t block = 0)
    {
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = drawer;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        static RModule* module = [] {
            InstallProductModuleFactory();
            RModule* made = GetOrCreateModule(RString("Cadmira"));
            RModuleIncRef(made);
            return made;
        }();
        RPluginCreationContext context;
        context.module = module;
        context.pluginName = RString("Cadmira");
        auto* plugin = new CustomPlugin(context);
        plugin->editorWidth = 600;
        plugin->editorHeight = 624;
        if (block > 0) {
            plugin->hostSampleRate = 48000.0;
            plugin->maxBlockSize = block;
            plugin->Setup();
        }
        adapter = new RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin>(plugin));
        adapter->initialize(nullptr);
        host = RPlatform::CreateNativeWindow("Host", "Host", 0, 0, 600, 624, &HostProc, nullptr);
        RPlatform::ShowNativeWindow(host, true);
    }
    ~RHostedEditor()
    {
        Close();
        adapter->terminate();
        adapter->release();
        RPlatform::DestroyNativeWindow(host);
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
    }
    tresult queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }

    // Attaches a new view and pumps until the editor's first paint is done.
    void Open()
    {
        view = adapter->createView("editor");
        view->setFrame(this);
        view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID);
        PumpUntilPainted();
    }
    void Close()
    {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }
    void PumpUntilPainted()
    {
        const RPlatform::RNativeWindow editor = Native();
        int32_t x = 0, y = 0;
        for (int round = 0; round < 100000; ++round) {
            RPlatform::SyncNativeDisplay();
            PumpPluginEditors();
            if (editor && RPlatform::GetNativeWindowOrigin(editor, x, y) &&
                !RPlatform::HasNativeUpdateRect(editor))
                return;
        }
    }
    RControl& Window() { return adapter->GetPlugin()->editorWindow->GetWindowControl(); }
    RPlatform::RNativeWindow Native()
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&Window());
        return data ? data->window : 0;
    }
    // The frames the editor's window put on the screen.
    uint64_t Presents()
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&Window());
        return data ? data->presents : 0;
    }

    RWin32WindowSystemX11 service;
    RAudioPluginVST3Adapter* adapter = nullptr;
    IPlugView* view = nullptr;
    RPlatform::RNativeWindow host = 0;
    int32_t savedEnable = 0;
};

}  // namespace RBenchEditor
