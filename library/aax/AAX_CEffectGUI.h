#pragma once

// The GUI object of our AAX layer: what a host creates for one instance's editor, links with the
// instance's effect-parameters object (Initialize), hands a view container (SetViewContainer) and
// asks for its size. A binding derives from it and puts its editor into the container. The host
// drives it on its user-interface thread; there is no Linux AAX host, so the tests' harness plays
// one (it pumps the window service too).

#include <cstdint>

#include "aax/RAAXTypes.h"

class AAX_CEffectParameters;

// A view size: height first, then width, in pixels.
struct AAX_Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

// Container types: 3 is the native window handle (here an X11 window id).
enum AAX_EViewContainer_Type : int32_t {
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_NSView = 1,
    AAX_eViewContainer_Type_UIView = 2,
    AAX_eViewContainer_Type_HWND = 3,
};

// The host's container for the view.
class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
    virtual int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    // The plug-in asks the host to give the view this size.
    virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
};

class AAX_CEffectGUI {
public:
    AAX_CEffectGUI() = default;
    virtual ~AAX_CEffectGUI() = default;
    AAX_CEffectGUI(const AAX_CEffectGUI&) = delete;
    AAX_CEffectGUI& operator=(const AAX_CEffectGUI&) = delete;

    // ---- Host calls
    // Links the GUI with the instance's parameters and sets up the view contents.
    AAX_Result Initialize(AAX_CEffectParameters* parameters);
    // A container puts the view into it (CreateViewContainer); null takes it out
    // (DeleteViewContainer) first.
    AAX_Result SetViewContainer(AAX_IViewContainer* container);
    virtual AAX_Result GetViewSize(AAX_Point* size) const;

    // ---- What a binding implements
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

    // ---- What a binding asks
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters; }
    AAX_IViewContainer* GetViewContainer() const { return viewContainer; }
    void* GetViewContainerPtr() const { return viewContainer ? viewContainer->GetPtr() : nullptr; }
    int32_t GetViewContainerType() const
    {
        return viewContainer ? viewContainer->GetType() : int32_t(AAX_eViewContainer_Type_NULL);
    }

private:
    AAX_CEffectParameters* effectParameters = nullptr;  // not owned
    AAX_IViewContainer* viewContainer = nullptr;        // the host's
};
