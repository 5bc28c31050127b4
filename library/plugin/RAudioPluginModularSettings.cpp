// The modular plug-in's settings: the store of one processor's slot settings and the store of
// the whole grid, which creates every module by its catalogue name when it loads.

#include <algorithm>
#include <climits>
#include <string>

#include "core/RException.h"
#include "core/RWarningMessage.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RStoreKey.h"

namespace {

std::string Numbered(const char* base, int32_t number)
{
    return std::string(base) + std::to_string(number);
}

// A 64-bit bus set as an int64 attribute, written when it differs from its default.
void StoreMask(const RStorer& storer, const char* key, uint64_t& member, uint64_t fallback)
{
    if (storer.IsLoading())
    {
        const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
        member = node ? static_cast<uint64_t>(node->GetValue().GetInt64()) : fallback;
        return;
    }
    if (member == fallback)
        return;
    RVariant value;
    value.SetInt64(static_cast<int64_t>(member));
    storer.element->SetAttribute(RAttributeKey(key), value);
}

bool SameText(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The release-velocity rules by their stored texts.
constexpr const char* kReleaseVelocityChoices[3] = {"Note-on velocity", "Constant", "Length"};

// Removes every occurrence of a text, letter case ignored.
void RemoveAllNoCase(RString& text, const char* part)
{
    const RString needle(part);
    for (int32_t at = text.FindNoCase(needle); at >= 0; at = text.FindNoCase(needle, at))
        text.Delete(at, needle.GetLength());
}

// What a grid load keeps of the grid that was there until it knows the outcome: the records,
// the cells and the bus switches. Put back by Restore (also when an exception of another kind
// leaves the load), deleted by Release.
class RHeldGrid {
public:
    explicit RHeldGrid(RAudioPluginModular& modular) : modular(modular) {}
    ~RHeldGrid()
    {
        if (holding)
            Restore();
    }
    RHeldGrid(const RHeldGrid&) = delete;
    RHeldGrid& operator=(const RHeldGrid&) = delete;

    // Takes the records and cells out of the plug-in, which is then empty; the compiled chain
    // goes too (it points at them).
    void Hold()
    {
        modular.ChainEntries.clear();
        modular.OutputRecords.clear();
        modular.StateGeneration.fetch_add(1, std::memory_order_acq_rel);
        slots = std::move(modular.SubPlugins);
        grid = modular.Grid;
        for (auto& row : modular.Grid)
            row.fill(nullptr);
        outputs = modular.OutputEnabled;
        holding = true;
    }
    // Deletes what the load made and puts the held grid back.
    void Restore()
    {
        if (!holding)
            return;
        modular.ClearProcessors();
        modular.SubPlugins = std::move(slots);
        modular.Grid = grid;
        modular.OutputEnabled = outputs;
        holding = false;
    }
    // The load stands: the held processors are deleted, in index order.
    void Release()
    {
        if (!holding)
            return;
        holding = false;
        slots.Clear();
    }

private:
    RAudioPluginModular& modular;
    RPointerArray<RSubPluginSlot> slots;
    std::vector<std::array<RAudioPluginModular::Processor*, RAudioPluginModular::kGridDepth>> grid;
    std::vector<uint8_t> outputs;
    bool holding = false;
};

}  // namespace

// ---- One processor

std::vector<int32_t> RAudioPluginModular::Processor::BankUpdateNumbers() const
{
    std::vector<int32_t> numbers;
    const std::string text = BankUpdateMP.ToUTF8String();
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        size_t i = start;
        while (i < end && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const bool negative = i < end && text[i] == '-';
        if (negative)
            ++i;
        int64_t number = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
            number = std::min<int64_t>(number * 10 + (text[i] - '0'), INT_MAX);
        numbers.push_back(static_cast<int32_t>(negative ? -number : number));
        start = end + 1;
    }
    return numbers;
}

void RAudioPluginModular::Processor::Store(const RStorer& storer)
{
    const bool loading = storer.IsLoading();
    RXmlElement* element = storer.element;

    StoreNameKey(storer, "Name", Name);
    TypeName = Name;
    StoreNameKey(storer, "FullName", FullName);
    // The switch's bound value only: a load fires no event (the modular load compiles once).
    Enabled.StoreValue(storer, "Enabled", Enabled.GetDefault());
    StoreKey(storer, "Mute", Mute, false);
    StoreKey(storer, "DWB", DWB, false);
    StoreKey(storer, "BankCount", BankCount, 1);
    if (loading)
        BankCount = std::clamp(BankCount, 1, 64);
    StoreKey(storer, "CurrentBank", CurrentBank, 0);
    StoreKey(storer, "BankUpdateMP", BankUpdateMP, RString());
    StoreKey(storer, "BankUpdateLevel", BankUpdateLevel, 0);
    if (loading)
        if (const RAttributeNode* root = element->FindAttribute(RAttributeKey("BankUpdateRoot")))
            BankUpdateLevel = root->GetValue().GetBool() ? INT_MAX : 0;
    EnsureBanks(true);

    RIntValue& bank = Bank.GetValue();
    int32_t bankValue = bank.GetValue();
    StoreKey(storer, "Bank", bankValue, bank.defaultValue);
    // No event (a bank switch would load the hosted plug-in's state over "PluginSettings"); a
    // stored value outside the banks is held in range.
    if (loading)
        bank.SetValue(std::clamp(bankValue, bank.minimum, bank.maximum));

    for (int32_t i = 0; i < BankCount; ++i)
    {
        const std::string name = Numbered("Bank", i);
        RXmlElement& stored = *Banks[static_cast<size_t>(i)];
        if (!loading)
        {
            auto* child = new RXmlElement(RTextRef(name.c_str()), element);
            try
            {
                child->CopyFrom(stored);
            }
            catch (...)
            {
                delete child;
                throw;
            }
            child->SetName(RTextRef(name.c_str()));
            continue;
        }
        RXmlElement* child = element->FindSubItem(RTextRef(name.c_str()));
        if (!child)
            child = new RXmlElement(RTextRef(name.c_str()), element);
        stored.CopyFrom(*child);
    }

    // The index arrays have one entry per bus: a larger stored count addresses no more of them
    // (the chain compile brings the count itself into range and reports it).
    const int32_t entries = static_cast<int32_t>(std::min(InputIndex.size(), InputSteal.size()));
    if (Entry->InputCount < 0)
        StoreKey(storer, "InputCount", InputCount, 2);
    StoreMask(storer, "MaskIn", MaskIn, 1);
    StoreMask(storer, "MaskInSteal", MaskInSteal, 0);
    for (int32_t i = 0; i < std::min(InputCount, entries); ++i)
    {
        StoreKey(storer, Numbered("InputIndex", i).c_str(), InputIndex[static_cast<size_t>(i)], -1);
        bool steal = InputSteal[static_cast<size_t>(i)] != 0;
        StoreKey(storer, Numbered("InputSteal", i).c_str(), steal, false);
        InputSteal[static_cast<size_t>(i)] = steal ? 1 : 0;
    }
    if (Entry->OutputCount < 0)
        StoreKey(storer, "OutputCount", OutputCount, 2);
    StoreMask(storer, "MaskOut", MaskOut, 1);
    for (int32_t j = 0; j < std::min(OutputCount, static_cast<int32_t>(OutputIndex.size())); ++j)
        StoreKey(storer, Numbered("OutputIndex", j).c_str(), OutputIndex[static_cast<size_t>(j)], 0);

    StoreKey(storer, "FeedbackChannel", FeedbackChannel, -1);
    StoreKey(storer, "FeedbackGain", FeedbackGain, 1.0);
    StoreKey(storer, "EnableMIDIInput", EnableMIDIInput, false);
    StoreKey(storer, "MIDIChannel", MIDIChannel, 0);
    StoreKey(storer, "NoteMin", NoteMin, 0);
    StoreKey(storer, "NoteMax", NoteMax, 127);
    int32_t noPhaseGroup = -1;
    StoreKey(storer, "SynchronizePhaseIndex", Plugin ? Plugin->synchronizePhaseIndex : noPhaseGroup, -1);
    StoreKey(storer, "Notes", Notes, RString());
    StoreKey(storer, "TNoteOn", TNoteOn, true);
    StoreKey(storer, "TNoteOff", TNoteOff, false);
    StoreKey(storer, "TSustainOn", TSustainOn, false);
    StoreKey(storer, "TSustainOff", TSustainOff, false);
    StoreKey(storer, "TCCOn", TCCOn, false);
    StoreKey(storer, "TCCOff", TCCOff, false);
    StoreKey(storer, "TCC", TCC, 66);
    StoreKey(storer, "TProbability", TProbability, 1.0);
    StoreKey(storer, "TVOIncPerSec", TVOIncPerSec, -0.1);
    StoreKey(storer, "TVOOverride", TVOOverride, false);

    if (!loading)
    {
        if (TVOBy >= 1 && TVOBy <= 2)
        {
            RVariant text;
            text.SetString(RString(kReleaseVelocityChoices[TVOBy]));
            element->SetAttribute(RAttributeKey("TVOBy"), text);
        }
    }
    else
    {
        TVOBy = 0;
        if (const RAttributeNode* node = element->FindAttribute(RAttributeKey("TVOBy")))
        {
            const RString text = node->GetValue().GetString();
            for (int32_t choice = 1; choice < 3; ++choice)
                if (SameText(text, RString(kReleaseVelocityChoices[choice])))
                    TVOBy = choice;
        }
    }

    StorePlugin(storer);

    // The legacy key comes after "PluginSettings" so that it wins over the state found there.
    if (loading && Plugin)
        if (const RAttributeNode* node = element->FindAttribute(RAttributeKey("Bypass")))
        {
            const bool on = node->GetValue().GetBool();
            if (Plugin->bypass.GetState() != on)
                Plugin->bypass.SetState(on);
        }
}

// ---- The grid

int32_t RAudioPluginModular::Store(const RStorer& storer)
{
    PrepareSettingsLoad(storer);
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        for (int32_t n = 0; n < BusCount; ++n)
        {
            const std::string name = Numbered("Output", n);
            RXmlElement* output = element->GetOrAddSubItem(RTextRef(name.c_str()));
            bool on = n >= static_cast<int32_t>(OutputEnabled.size()) || OutputEnabled[static_cast<size_t>(n)] != 0;
            StoreKey(storer.With(output), "Enabled", on, true);
            if (output->GetAttributeCount() == 0 && output->GetSubItemCount() == 0)
                element->UnlinkSubItem(output, false);
        }
        RXmlElement* plugins = element->GetOrAddSubItem("Plugins");
        plugins->Clear();
        const int32_t rows = std::min(BusCount, static_cast<int32_t>(Grid.size()));
        for (int32_t y = 0; y < std::min(GridDepth, kGridDepth); ++y)
            for (int32_t x = 0; x < rows; ++x)
                if (Processor* processor = Grid[static_cast<size_t>(x)][static_cast<size_t>(y)])
                {
                    auto* plugin = new RXmlElement("Plugin", plugins);
                    RVariant position;
                    position.SetInt32(x);
                    plugin->SetAttribute(RAttributeKey("X"), position);
                    position.SetInt32(y);
                    plugin->SetAttribute(RAttributeKey("Y"), position);
                    processor->Store(RStorer{1, plugin});
                }
        return RAudioPluginModuleHost::Store(storer);
    }

    // Warnings wait until the outermost caller's locks are released.
    RWarningDeferral deferral;
    RXmlElement* base = element;
    if (!element->FindSubItem("Plugins"))
        if (RXmlElement* band = element->FindSubItem("band0"); band && band->FindSubItem("Plugins"))
            base = band;

    RModuleChangePayload change;
    change.b = static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
    BeforeChangeEvent.ExecuteImmediately(change);
    RString problems;
    RString problemTitle;
    auto report = [&](const RException& failure) {
        ShowWarningMessage(failure.GetMessage());
        if (problems.IsEmpty())
            problemTitle = failure.GetContext().IsEmpty() ? GetName() : failure.GetContext();
        else
            problems += "\n\n";
        problems += failure.GetMessage();
    };
    {
        // The structure changes under the root's locks (re-entrant: a whole-state load holds
        // them already), so no block ever runs a processor being replaced.
        RRootStructureGuard guard(GetRootPlugin());
        // The new grid is built beside the old one, which leaves the records and the grid for the
        // time of the load: a load that fails as a whole puts it back (a following save writes
        // it, not an empty grid), one that succeeds deletes it.
        RHeldGrid held(*this);
        try
        {
            // The host list points at the processors' parameters: it goes first, and the load's
            // end builds it again for the processors there are then.
            ClearParameters();
            held.Hold();
            const bool foreign = SameText(base->GetName(), RString("RDrumChannelsettings")) &&
                                 !SameText(GetName(), RString("RDrumChannel"));
            if (RXmlElement* plugins = base->FindSubItem("Plugins"); plugins && !foreign)
            {
                for (int32_t n = 0; n < static_cast<int32_t>(OutputEnabled.size()); ++n)
                {
                    bool on = true;
                    if (RXmlElement* output = base->FindSubItem(RTextRef(Numbered("Output", n).c_str())))
                        StoreKey(RStorer{0, output}, "Enabled", on, true);
                    OutputEnabled[static_cast<size_t>(n)] = on ? 1 : 0;
                }
                for (RSubItemIterator it(plugins, "Plugin"); it.Next();)
                {
                    RXmlElement* item = it.GetCurrent();
                    Processor* processor = nullptr;
                    // One failing processor costs only itself: the others load, and the failure
                    // is reported.
                    try
                    {
                        const int32_t x = item->GetAttribute(RAttributeKey("X")).GetInt32();
                        const int32_t y = item->GetAttribute(RAttributeKey("Y")).GetInt32();
                        const RString name = item->GetAttribute(RAttributeKey("Name")).GetString();
                        const RModuleCatalogueEntry* entry = FindModule(name);
                        if (!entry)
                        {
                            ShowWarningMessage(RString("Module not found: ") + name);
                            continue;
                        }
                        processor = CreateProcessor(x, y, entry);
                        if (processor)
                            processor->Store(RStorer{0, item});
                    }
                    catch (const RException& failure)
                    {
                        if (processor)
                            DeleteProcessor(processor);
                        report(failure);
                    }
                }
            }
            else
            {
                ShowWarningMessage("Modular with incorrect settings.");
                std::fill(OutputEnabled.begin(), OutputEnabled.end(), 1);
                LoadSingleModule(base);
            }
        }
        catch (const RException& failure)
        {
            report(failure);
            held.Restore();
        }
        held.Release();

        // Two processors of one id would share their host parameter names: later ones are
        // renamed.
        for (int32_t j = 0; j + 1 < SubPlugins.GetCount(); ++j)
            for (int32_t k = j + 1; k < SubPlugins.GetCount(); ++k)
            {
                auto* later = static_cast<Processor*>(SubPlugins[k]);
                if (SameText(later->FullName, SubPlugins[j]->FullName))
                    later->FullName = MakeUniqueSlotName(later->Entry->DisplayName);
            }
        AfterChangeEvent.ExecuteImmediately(change);
        CompileChain(true);
    }
    if (!problems.IsEmpty())
        AddLoadMessage(problems, problemTitle);
    return RAudioPluginModuleHost::Store(storer);
}

void RAudioPluginModular::LoadSingleModule(RXmlElement* base)
{
    RString name = base->GetRoot()->GetName();
    if (name.IsEmpty())
        return;
    if (name.StartsWith(RString("R")))
        name.Delete(0, 1);
    const RString& effect = GetName();
    const RString own = effect.GetLength() < 2 ? RString() : effect.Mid(1, effect.GetLength() - 1);
    // The tree is this plug-in's own: there is no module in it to convert.
    if (SameText(name, own))
        return;
    RemoveAllNoCase(name, "MultiBand");
    RemoveAllNoCase(name, "settings");
    if (name.GetLength() >= 3 && name.EndsWith(RString("MB")))
        name.Delete(name.GetLength() - 2, 2);
    for (const auto& [oldName, currentName] : MultiBandAliases)
        if (SameText(name, oldName))
        {
            name = currentName;
            break;
        }
    const RModuleCatalogueEntry* entry = FindModule(name);
    if (!entry)
        return;
    Processor* processor = CreateProcessor(0, 1, entry);
    if (!processor || !processor->Plugin)
        return;
    processor->Plugin->StoreState(RStorer{0, base});
    // A side-chain module hears the last bus, which carries the side-chain input.
    if (entry->InputCount == 2 && processor->InputIndex.size() >= 2)
        processor->InputIndex[1] = BusCount - 1;
}
