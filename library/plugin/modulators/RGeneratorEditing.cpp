/*
 * Hands an edit of a generator either to its plug-in parameters or straight to its active
 * settings, then repaints the editor and reports the change.
 */
#include "plugin/modulators/RGeneratorEditing.h"

#include "dsp/generator/RSignalGenerator.h"

void ApplyGeneratorEdit(RSignalGenerator& generator)
{
    if (generator.Owner && generator.Assignable) {
        generator.NotifyGeneratorChanged(false);
        return;
    }
    generator.ApplyPendingSettings();
    generator.Update();
}

void RGeneratorEditorBase::OnSecondaryWindowChanged(const RControlPayload&)
{
    if (Generator)
        ApplyGeneratorEdit(*Generator);
    Invalidate();
    RControl::ExecuteOnChange();
}
