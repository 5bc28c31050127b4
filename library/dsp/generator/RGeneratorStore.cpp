// The settings store of the signal generator: what a generator needs to reproduce its waveform,
// written as the changes from the defaults into a settings element and read back.
//
// Stored elements are outside input: counts are clamped to the arrays they index, the custom
// sample decodes at most one table of frames, and a load that meets a bad block still applies
// and renders what it read and leaves the error in LoadWarning.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include "core/RException.h"
#include "core/RKeywordTable.h"
#include "core/RVariant.h"
#include "dsp/generator/RGeneratorWork.h"
#include "dsp/generator/RSignalGenerator.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

constexpr double kRealTolerance = 1e-10;

const char* const kModeNames[] = {"Normal", "Harmonics"};
const char* const kDetectionModeNames[] = {"Quick", "Accurate by detection", "Accurate by pitch"};

// A real key. Written when it differs from def (or always); an absent key loads def, or keeps the
// member for keys that are always written.
void StoreReal(const RStorer& s, const RAttributeKey& key, double& value, double def, bool always = false)
{
    if (s.IsStoring()) {
        if (always || std::fabs(value - def) >= kRealTolerance)
            s.element->SetAttribute(key, RVariant()).SetDouble(value);
    } else if (s.element->HasAttribute(key)) {
        value = s.element->GetAttribute(key).GetDouble();
    } else if (!always) {
        value = def;
    }
}

void StoreInt(const RStorer& s, const RAttributeKey& key, int32_t& value, int32_t def, bool always = false)
{
    if (s.IsStoring()) {
        if (always || value != def)
            s.element->SetAttribute(key, RVariant()).SetInt32(value);
    } else if (s.element->HasAttribute(key)) {
        value = s.element->GetAttribute(key).GetInt32();
    } else if (!always) {
        value = def;
    }
}

template <typename Flag>
void StoreBool(const RStorer& s, const RAttributeKey& key, Flag& value, bool def)
{
    if (s.IsStoring()) {
        if (static_cast<bool>(value) != def)
            s.element->SetAttribute(key, RVariant()).SetBool(value);
    } else {
        value = s.element->HasAttribute(key) ? s.element->GetAttribute(key).GetBool() : def;
    }
}

RString ItemKey(const char* prefix, int32_t index)
{
    return RString(prefix) + RString::FromInteger(index);
}

// The stored text of a numbered item: the attribute "value" of a sub-element named like the key
// (the older form; required there), else the attribute itself. False when neither exists.
bool FindItemText(RXmlElement& element, const RString& key, RString& text)
{
    if (RXmlElement* item = element.FindSubItem(key)) {
        text = item->GetAttribute("value").GetString();
        return true;
    }
    if (!element.HasAttribute(key))
        return false;
    text = element.GetAttribute(key).GetString();
    return true;
}

void StoreDoubleArray(const RStorer& s, double* values, int32_t count, const char* prefix, double def)
{
    for (int32_t i = 0; i < count; ++i) {
        const RString key = ItemKey(prefix, i);
        if (s.IsStoring()) {
            if (std::fabs(values[i] - def) >= kRealTolerance)
                s.element->SetAttribute(key, RVariant()).SetDouble(values[i]);
            continue;
        }
        RString text;
        values[i] = FindItemText(*s.element, key, text) ? text.ToDouble() : def;
    }
}

void StoreIntArray(const RStorer& s, int32_t* values, int32_t count, const char* prefix, int32_t def)
{
    for (int32_t i = 0; i < count; ++i) {
        const RString key = ItemKey(prefix, i);
        if (s.IsStoring()) {
            if (values[i] != def)
                s.element->SetAttribute(key, RVariant()).SetInt32(values[i]);
            continue;
        }
        RString text;
        values[i] = FindItemText(*s.element, key, text) ? static_cast<int32_t>(text.ToDouble()) : def;
    }
}

// Loads count floats from numbered items; an absent item reads as 0.
void LoadFloatArray(RXmlElement& element, float* values, int32_t count, const char* prefix)
{
    for (int32_t i = 0; i < count; ++i) {
        RString text;
        FindItemText(element, ItemKey(prefix, i), text);
        values[i] = static_cast<float>(text.ToDouble());
    }
}

// A table block: count little-endian floats, zlib-compressed in the element's value.
void SaveTable(RXmlElement& parent, const char* name, const float* values, int32_t count)
{
    parent.GetOrAddSubItem(name)->SetValueData(values, int64_t(count) * 4, true);
}

// Reads count floats; a short or unreadable value leaves zeros past what was read.
void LoadTable(RXmlElement& parent, const char* name, float* values, int32_t count)
{
    parent.GetOrAddSubItem(name)->ReadValueData(values, int64_t(count) * 4, true,
                                                RXmlElement::kReadZeroRest);
}

bool IsDefaultCurve(const REnvelope& curve)
{
    static const double points[4][2] = {{0.0, 0.0}, {0.25, 1.0}, {0.75, -1.0}, {1.0, 0.0}};
    if (curve.GetPointCount() != 4)
        return false;
    for (int32_t k = 0; k < 4; ++k) {
        const REnvelopePoint& p = curve.GetPoint(k);
        if (std::fabs(p.X - points[k][0]) >= kRealTolerance || std::fabs(p.Y - points[k][1]) >= kRealTolerance)
            return false;
    }
    return true;
}

bool HoldsDefaultSteps(const double (&steps)[32])
{
    for (int32_t k = 0; k < 32; ++k)
        if (std::fabs(steps[k] - ((k % 2 == 0) ? 1.0 : -1.0)) >= kRealTolerance)
            return false;
    return true;
}

void RemoveIfEmpty(RXmlElement* element)
{
    if (element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0)
        element->GetParent()->UnlinkSubItem(element, false);
}

}  // namespace

std::atomic<bool> RSignalGenerator::ShowHighlightPosition{true};

// A save leaves the generator untouched; a load brings the active copies level under Lock, so a
// render never sees half of them.
void RSignalGenerator::ApplyPendingLocked()
{
    RLockGuard guard(Lock, true);
    ApplyPendingSettings();
}

void RSignalGenerator::Store(const RStorer& storer)
{
    const bool loading = storer.IsLoading();
    if (loading) {
        Reset(false);
        LoadWarning = RString();
    }
    try {
        StoreSettings(storer);
    } catch (const RException& error) {
        // Keep what was read, still apply and render below, and tell the caller.
        if (!loading)
            throw;
        LoadWarning = error.GetMessage();
    }
    // In both modes, on the generator's own element.
    if (PresetManager)
        PresetManager->StoreCurrentPreset(storer);
    if (!loading)
        return;
    Sample.Free();
    AnalysisSample.Free();
    SampleChanged.store(false);
    Changed.store(false);
    ApplyPendingLocked();
    Update();
}

void RSignalGenerator::StoreSettings(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (Mode == 1)
            element.SetAttribute("Mode", RVariant()).SetText(RTextRef(kModeNames[1]));
    } else {
        static const RKeywordTable modes(kModeNames);
        const int32_t found = element.HasAttribute("Mode") ? modes.Find(element.GetAttribute("Mode").GetString()) : -1;
        Mode = found == 1 ? 1 : 0;
        // Harmonic synthesis transforms: the set-up is made here, so the first render on the
        // audio thread finds one ready.
        if (Mode == 1)
            PrepareGeneratorWork();
    }
    StoreBool(storer, "Normalize", Normalize, true);
    StoreBool(storer, "Invert", Invert, false);
    // Only ever written as false: the switch is on by default.
    StoreBool(storer, "InterpolateShapeChanges", InterpolateShapeChanges, true);
    StoreBool(storer, "ShowHighlightPosition", ShowHighlightPosition, true);
    StoreBool(storer, "Interpolate10", Interpolate10, true);
    StoreBool(storer, "Assignable", Assignable, true);

    if (Mode == 1) {
        const RStorer harmonics = storer.With(element.GetOrAddSubItem("Harmonics"));
        StoreHarmonics(harmonics);
        StoreAnalysisSettings(harmonics);
        return;
    }

    RGeneratorSynthesisSettings& s = PendingSettings;
    StoreReal(storer, "value", s.ShapeValue, 5.0);
    StoreReal(storer, "Smoothness", s.Smoothness, 0.0);
    if (storer.IsLoading())
        s.Smoothness = std::clamp(s.Smoothness, 0.0, 1.0);
    StoreReal(storer, "EnvelopeDepth", s.EnvelopeDepth, 0.0);

    if (storer.IsStoring()) {
        if (!IsDefaultCurve(ShapeSettings.Envelope))
            ShapeSettings.Envelope.Store(storer.With(element.GetOrAddSubItem("Envelope")), true);
    } else if (RXmlElement* curve = element.FindSubItem("Envelope")) {
        ShapeSettings.Envelope.Store(storer.With(curve), true);
    }

    RXmlElement* stepElement = element.GetOrAddSubItem("Step");
    const RStorer step = storer.With(stepElement);
    StoreInt(step, "StepItemCount", ShapeSettings.StepItemCount, 8);
    StoreReal(step, "StepDepth", s.StepDepth, 0.0);
    StoreBool(step, "StepBaseLowest", ShapeSettings.StepBaseLowest, true);
    StoreInt(step, "StepQuantization", ShapeSettings.StepQuantization, 1);
    // The step arrays hold 32 items: a stored count outside 1..32 must not index past them.
    if (storer.IsLoading())
        ShapeSettings.StepItemCount = std::clamp(ShapeSettings.StepItemCount, 1, 32);
    const int32_t items = std::clamp(ShapeSettings.StepItemCount, 0, 32);
    if (storer.IsStoring()) {
        if (HoldsDefaultSteps(s.StepValues))
            element.SetAttribute("STEPPRESET", RVariant()).SetInt32(0);
        else
            StoreDoubleArray(step, s.StepValues, items, "Item", 1.0);
    } else if (element.HasAttribute("STEPPRESET")) {
        for (int32_t k = 0; k < 32; ++k)
            s.StepValues[k] = (k % 2 == 0) ? 1.0 : -1.0;
    } else {
        StoreDoubleArray(step, s.StepValues, items, "Item", 1.0);
    }
    StoreIntArray(step, ShapeSettings.StepTypes, items, "Types", 0);
    RemoveIfEmpty(stepElement);

    StoreOperations(storer);
}

void RSignalGenerator::StoreOperations(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    RXmlElement* operationsElement = element.GetOrAddSubItem("Operations");
    const RStorer op = storer.With(operationsElement);
    RGeneratorSynthesisSettings& s = PendingSettings;
    StoreReal(op, "Phase", s.Phase, 0.0);
    StoreReal(op, "Skew", s.Skew, 0.0);
    StoreReal(op, "FullSkew", s.FullSkew, 0.0);
    StoreReal(op, "Halve", s.Halve, 0.0);
    StoreBool(op, "PostEnable", s.PostEnable, false);
    StoreBool(op, "PostWrap", s.PostWrap, false);
    StoreReal(op, "PostScale", s.PostScale, 1.0);
    StoreReal(op, "PostAdd", s.PostAdd, 0.0);
    StoreBool(op, "TransformEnable", ShapeSettings.TransformEnable, false);
    StoreBool(op, "AmplitudeTransformEnable", ShapeSettings.AmplitudeTransformEnable, false);
    for (int32_t n = 2; n <= 8; ++n) {
        StoreReal(op, ItemKey("Harmonic", n), s.HarmonicLevels[n - 2], 0.0);
        StoreReal(op, ItemKey("HarmonicPhase", n), s.HarmonicPhases[n - 2], 0.0);
    }
    StoreReal(op, "Fundamental", ShapeSettings.Fundamental, 1.0);
    if (ShapeSettings.TransformEnable)
        ShapeSettings.Transform.Store(op.With(operationsElement->GetOrAddSubItem("Transform")), true);
    if (ShapeSettings.AmplitudeTransformEnable)
        ShapeSettings.AmplitudeTransform.Store(op.With(operationsElement->GetOrAddSubItem("AmplitudeTransform")), true);

    StoreCustomSample(storer);
    if (storer.IsLoading())
        ApplyPendingLocked();
    RemoveIfEmpty(operationsElement);
}

void RSignalGenerator::StoreCustomSample(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (!ShapeSettings.CustomSample)
            return;
        RXmlElement* sampleElement = element.GetOrAddSubItem("CustomSample");
        sampleElement->SetAttribute("Depth", RVariant()).SetDouble(PendingSettings.CustomSampleDepth);
        RSampleBuffer view;  // only read: the encoder leaves the samples as they are
        float* channels[1] = {const_cast<float*>(ShapeSettings.GetCustomSampleTable())};
        view.AttachChannels(channels, 1, kTableLength, 0);
        RMemoryStream stream;
        view.SaveFLAC(stream);
        view.Detach();
        sampleElement->GetValue().SetBuffer(stream.GetData(), stream.GetSize(), false);
        sampleElement->SetAttribute("flac", RVariant()).SetBool(true);
        return;
    }
    RXmlElement* sampleElement = element.FindSubItem("CustomSample");
    if (sampleElement == nullptr) {
        ShapeSettings.CustomSample = false;
        PendingSettings.CustomSampleDepth = 0.0;
        return;
    }
    ShapeSettings.CustomSample = true;
    float* table = ShapeSettings.EditCustomSampleTable();
    StoreReal(storer.With(sampleElement), "Depth", PendingSettings.CustomSampleDepth, 0.0, true);
    if (!sampleElement->HasAttribute("flac")) {
        sampleElement->ReadValueData(table, int64_t(kTableLength) * 4, true, RXmlElement::kReadExact);
        return;
    }
    // One frame more than a table, so that a longer stream is told from an exact one.
    RMemoryStream stream;
    sampleElement->WriteValueData(stream, false);
    stream.Seek(0, 0);
    RSampleBuffer decoded;
    std::fill(table, table + kTableLength, 0.0f);
    decoded.LoadFLAC(stream, kTableLength + 1);
    if (decoded.GetLength() != kTableLength || decoded.GetChannelCount() == 0)
        return;
    // The table is written at 24 bits and read back at the writer's scale, so that it keeps its
    // level bit for bit however often it is saved and loaded; a stream of another depth (from
    // elsewhere) keeps the reader's levels.
    if (decoded.bits == 24)
        decoded.ToWriterLevels();
    std::memcpy(table, decoded.GetChannel(0), sizeof(float) * kTableLength);
}

void RSignalGenerator::StoreHarmonics(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    StoreInt(storer, "Count", HarmonicCount, HarmonicCount, true);
    // Every table holds 256 entries: a stored count outside 1..256 must not size a read.
    if (storer.IsLoading())
        HarmonicCount = std::clamp(HarmonicCount, 1, kGeneratorHarmonicCount);
    const int32_t count = std::clamp(HarmonicCount, 0, kGeneratorHarmonicCount);
    if (storer.IsStoring()) {
        SaveTable(element, "Magnitudes", PendingSpectrum.Magnitudes, count);
        SaveTable(element, "Phases", PendingSpectrum.Phases, count);
    } else if (element.FindSubItem("Magnitudes") != nullptr) {
        try {
            LoadTable(element, "Magnitudes", PendingSpectrum.Magnitudes, count);
            LoadTable(element, "Phases", PendingSpectrum.Phases, count);
        } catch (const RException&) {
            // A damaged block leaves zeros where it could not be read.
        }
    } else {
        LoadFloatArray(element, PendingSpectrum.Magnitudes, count, "X");
        LoadFloatArray(element, PendingSpectrum.Phases, count, "Y");
    }
    if (storer.IsLoading())
        ApplyPendingLocked();
}

void RSignalGenerator::StoreAnalysisSettings(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    RGeneratorAnalysisSettings& a = PendingSpectrum.AnalysisSettings;
    StoreReal(storer, "Harmonicity", a.Harmonicity, 0.5, true);
    StoreReal(storer, "Slope", a.Slope, -0.5, true);
    StoreReal(storer, "Fullness", a.Fullness, 0.5, true);
    StoreReal(storer, "FundamentalMinimum", a.FundamentalMinimum, 0.75, true);
    StoreReal(storer, "SampleRatio", a.SampleRatio, 1.0, true);
    if (storer.IsStoring())
        element.SetAttribute("Seed", RVariant()).SetInt64(static_cast<int64_t>(Seed.load()));
    else if (element.HasAttribute("Seed"))
        Seed.store(static_cast<uint64_t>(element.GetAttribute("Seed").GetInt64()));
    StoreReal(storer, "SamplePosition", SamplePosition, 0.2, true);
    StoreReal(storer, "SampleAveraging", SampleAveraging, 1.0);
    if (storer.IsStoring()) {
        if (DetectionMode != 2)
            element.SetAttribute("DetectionMode", RVariant())
                .SetText(RTextRef(kDetectionModeNames[std::clamp(DetectionMode, 0, 2)]));
    } else {
        static const RKeywordTable modes(kDetectionModeNames);
        const int32_t found =
            element.HasAttribute("DetectionMode") ? modes.Find(element.GetAttribute("DetectionMode").GetString()) : -1;
        DetectionMode = found >= 0 ? found : 2;
    }
    if (storer.IsStoring())
        element.SetAttribute("SampleFilePath", RVariant()).SetString(SampleFilePath);
    else if (element.HasAttribute("SampleFilePath"))
        SampleFilePath = element.GetAttribute("SampleFilePath").GetString();
    StoreBool(storer, "SampleAvailable", SampleAvailable, false);
    if (SampleAvailable) {
        const int32_t count = std::clamp(HarmonicCount, 0, kGeneratorHarmonicCount);
        if (storer.IsStoring()) {
            SaveTable(element, "SampleMagnitudes", SampleMagnitudes, count);
            SaveTable(element, "SamplePhases", SamplePhases, count);
        } else {
            LoadTable(element, "SampleMagnitudes", SampleMagnitudes, count);
            LoadTable(element, "SamplePhases", SamplePhases, count);
        }
    }
    StoreReal(storer, "PostProcess.Sharpen", a.Sharpen, 0.0);
    StoreReal(storer, "PostProcess.Noise", a.Noise, 0.0);
    StoreReal(storer, "PostProcess.Clean", a.Clean, 0.0);
    StoreReal(storer, "PostProcess.Compress", a.Compress, 0.0);
    StoreReal(storer, "PostProcess.Harmonize", a.Harmonize, 0.0);
    if (storer.IsLoading())
        ApplyPendingLocked();
}

void RSignalGenerator::LoadSampleFile()
{
    Sample.Free();
    if (SampleFilePath.IsEmpty())
        throw RException("No sample file is set.");
    // The path comes from a preset: refuse devices, pipes and folders, which could block or
    // never end, and files too large to be a sample.
    struct stat info {};
    if (::stat(SampleFilePath.ToUTF8String().c_str(), &info) != 0)
        throw RException(RString("The sample file could not be opened: ") + SampleFilePath);
    if (!S_ISREG(info.st_mode))
        throw RException(RString("The sample file is not a regular file: ") + SampleFilePath);
    if (info.st_size > kMaxSampleFileBytes)
        throw RException(RString("The sample file is too large: ") + SampleFilePath);
    try {
        Sample.LoadFile(SampleFilePath);
    } catch (...) {
        Sample.Free();
        throw;
    }
}
