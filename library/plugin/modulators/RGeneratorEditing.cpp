#include "plugin/modulators/RGeneratorEditing.h"

#include "core/RExceptionGuard.h"
#include "dsp/generator/RSignalGenerator.h"

int64_t ExecuteOnChange(RControl& control)
{
    int64_t result = 0;
    RunGuarded("ExecuteOnChange", [&] {
        const RControlPayload occurrence;
        result = control.ChangeEvent.ExecuteImmediately(occurrence) ? 1 : 0;
    });
    return result;
}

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
    ExecuteOnChange(*this);
}
