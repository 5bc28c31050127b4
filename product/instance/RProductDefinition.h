#pragma once

// RProductDefinition: the product plug-in's definition object. Its base is the root of the
// product definition tree (identity, counts, switches, colours, the editor's control list),
// loaded from the embedded block when the plug-in is constructed; the members after it are the
// product-level state derived from it: the A/B comparison slots, the oversampling choice, the
// modules stored with the state and the preset-store id table.
//
// Owner: the plug-in (RAudioPlugin::productDefinition), created by the product's constructor.
// Threads: the plug-in's state storage and the user-interface thread; only `displays` is shared
// with the audio thread (under its analysis lock).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"
#include "core/RStringArray.h"
#include "io/RXmlElement.h"
#include "plugin/RProductDisplays.h"

class RAudioPlugin;
struct RPluginSharedState;

// A module whose settings travel with the product's own state, under a sub-item of its name.
struct RStoreModuleEntry {
    RString name;
    RAudioPlugin* plugin = nullptr;  // not owned: a module inside the product's modular host
    bool presets = true;             // also stored with presets
};

class RProductDefinition : public RXmlElement {
public:
    RProductDefinition();
    ~RProductDefinition();

    // Gives the plug-in a new, empty definition object (with the deleter that goes with it); a
    // definition object it had before is destroyed first.
    static RProductDefinition& InstallOn(RAudioPlugin& plugin);

    // Appends a preset-store id with empty folders and the preset names "INIT" in both slots.
    void AddPresetId(const RString& id);
    // Back to the one id of the whole product (its folders and names kept).
    void ResetPresetIds();
    // The index of the id, compared ignoring case; raises "Unknown preset ID." when absent.
    uint32_t FindPresetId(const RString& id) const;
    // "presetfoldersshow" is not 0; false when absent.
    bool GetPresetFoldersShow();

    uint8_t abSelection = 0;    // slot in use: 0 = A, 1 = B
    uint8_t abInitialised = 0;  // 0 until the other slot has been filled once
    std::vector<double> abValues[2];
    // The indicators of the "a" and "b" buttons, and whether bound controls must repaint: set by
    // the A/B switch and by a state load on whichever thread the host loads from, read by the
    // editor's timer.
    std::atomic<bool> switchA{false};
    std::atomic<bool> switchB{false};
    std::atomic<bool> switchesChanged{false};
    // The exponent of the product's oversampling factor, 0 .. oversamplingChoiceMax.
    int32_t oversamplingChoice = 0;
    int32_t oversamplingChoiceMax = 3;
    int32_t guiIndex = 0;
    std::vector<std::unique_ptr<RStoreModuleEntry>> storeModules;
    // Entry 0 is the empty id (the whole product); the lists below hold one row per further id.
    RStringArray presetStoreIds;
    std::vector<std::vector<int32_t>> idMultiParameters;
    std::vector<std::vector<std::unique_ptr<RStoreModuleEntry>>> idStoreModules;
    RStringArray presetFolders[2];
    RStringArray presetNames[2];
    // The step that last failed to load: the id's index, the path it stepped from and the path
    // that failed. The next step from that same preset goes on from the failed file, so a
    // damaged preset is stepped over rather than met again and again.
    struct RFailedStep {
        int32_t index = -1;
        RString from;
        RString failed;
    } failedStep;
    RCriticalSection lock;
    // The analysis lock with the analyzer and tuner slots the audio thread feeds (the plug-in's
    // productDisplays points here).
    RProductDisplays displays;
};

// Copies the automation switches and counts of a definition into a tree's shared record; a key
// that is absent stores its absent value (every switch 0, "ModularExMods" 1, other counts 0).
void ReadAutomationOptions(RPluginSharedState& record, RXmlElement& definition);
// "presetfolders" (1 when absent) and "publicmulti" (0 when absent, never negative).
int32_t GetPresetFoldersEnabled(RXmlElement& definition);
int32_t GetPublicMultiParameterCount(RXmlElement& definition);
// The int32 value of an attribute, or fallback when absent.
int32_t ReadDefinitionInt(RXmlElement& definition, const char* key, int32_t fallback);

// The fields of a comma-separated list; with trim each loses its characters up to code 32 at
// both ends.
std::vector<RString> SplitDefinitionList(const RString& text, bool trim);
// Whether two texts are equal ignoring letter case (names and ids of the definition).
bool EqualsNoCase(const RString& a, const RString& b);
// A preset folder relative to its root that stays below it: empty, or no leading '/', no '\\',
// ':', "..", or empty segment. Preset files, host projects and typed names are outside input.
bool IsSafePresetFolder(const RString& folder);
// A preset name that names one file in its folder: not empty, no '/', '\\' or "..".
bool IsSafePresetName(const RString& name);
// The stepping order of preset paths: a root file before a file in a sub-folder, otherwise the
// natural order.
int32_t CompareProductPresetPaths(const RString& a, const RString& b);
// The signed decimal at the start of a text: an optional '-' and the digits up to the first
// other character; 0 without digits (a leading blank reads 0).
int32_t ReadLeadingInt(const RString& text);
