#include "gui/editors/RTunerSettingsPanel.h"

#include "core/RLock.h"
#include "dsp/spectral/RPitchDetector.h"
#include "gui/editors/RTunerDisplay.h"

void RTunerSettingsPanel::ApplyToAnalyser()
{
    if (!Analyser)
        return;
    RLockGuard guard(AnalysisLock);
    Analyser->SetRange(MinFrequency, MaxFrequency);
    // Recomputes the smoothing only for a change of 1e-10 or more.
    Analyser->SetSpeed(Smoothing);
    Analyser->analysis.threshold = Threshold;
}

void RTunerSettingsPanel::OnFrequencyRangeChanged(const RControlPayload& payload)
{
    ApplyToAnalyser();
    OnAnalyserDisplayChanged(payload);
    OnTunerDisplayChanged(payload);
}

void RTunerSettingsPanel::OnSettingsChanged(const RControlPayload&)
{
    ApplyToAnalyser();
}

void RTunerSettingsPanel::OnAnalyserDisplayChanged(const RControlPayload&)
{
    if (AnalyserDisplay)
        AnalyserDisplay->Actualise();
}

void RTunerSettingsPanel::OnTunerDisplayChanged(const RControlPayload&)
{
    if (TunerDisplay)
        TunerDisplay->Redraw();
}
