/*
 * Links an editor object with its parameters and swaps its host container, calling the binding's
 * virtual hooks so that the old view goes before the new one comes.
 */
#include "aax/AAX_CEffectGUI.h"

AAX_Result AAX_CEffectGUI::Initialize(AAX_CEffectParameters* parameters)
{
    if (!parameters)
        return AAX_ERROR_NULL_OBJECT;
    effectParameters = parameters;
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container)
{
    if (viewContainer)
        DeleteViewContainer();
    viewContainer = container;
    if (viewContainer)
        CreateViewContainer();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetViewSize(AAX_Point*) const
{
    return AAX_ERROR_NULL_OBJECT;
}
