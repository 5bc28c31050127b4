/*
 * Builds and tears down a plug-in that hosts several copies of one module as bands, with an
 * optional master stage. The base constructor ties the crossover choices, analyzer and background
 * job to this object; the variant then names itself and fills the band list through its factory.
 * Bands and master are owned here, and other code gets plain pointers to them. Teardown first
 * stops the jobs that work on this object, then empties the parameter list, and only then frees
 * the hosted modules.
 */
#include "plugin/multiband/RAudioPluginMB.h"

#include "core/RExceptionGuard.h"
#include "core/RValueFormatting.h"

// Positions must match the kCrossoverType constants, since the choice index is used directly as
// the type.
const char* const RAudioPluginMB::kCrossoverTypeNames[kCrossoverTypeCount] = {
    "Analog",   "Analog LP",       "Linear-phase", "Hybrid",     "Level",      "Panorama",   "Mid/Side",
    "Parallel", "Spectrum",        "Tonal/Transient", "Serial", "Reserved 2", "Reserved 3", "Reserved 4"};
const char* const RAudioPluginMB::kCrossoverSlopeNames[kCrossoverSlopeCount] = {
    "6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct", "48dB/oct", "72dB/oct", "96dB/oct", "120dB/oct"};

const RKeywordTable<RAudioPluginMB::kCrossoverTypeCount>& RAudioPluginMB::GetCrossoverTypeKeywords()
{
    // Built on the first call and shared by all instances; the language makes that first
    // initialisation thread-safe.
    static const RKeywordTable<kCrossoverTypeCount> table(kCrossoverTypeNames);
    return table;
}

const RKeywordTable<RAudioPluginMB::kCrossoverSlopeCount>& RAudioPluginMB::GetCrossoverSlopeKeywords()
{
    static const RKeywordTable<kCrossoverSlopeCount> table(kCrossoverSlopeNames);
    return table;
}

RString RCrossoverTimeValue::FormatValue() const
{
    return FormatMilliseconds(*value);
}

RString RCrossoverTimeValue::FormatNormalized(double normalized) const
{
    return FormatMilliseconds(Denormalize(normalized));
}

// ---- Construction and destruction

RAudioPluginMB::RAudioPluginMB(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    // Once bound, the parameter keeps its index in the CrossoverType member, so code can read the
    // plain integer.
    CrossoverTypeParameter.GetValue().Bind(&CrossoverType);
    CrossoverTypeParameter.GetValue().SetChoices(kCrossoverTypeNames, kCrossoverTypeCount);
    CrossoverAnalogModeParameter.GetValue().Bind(&CrossoverAnalogMode);
    CrossoverAnalogModeParameter.GetValue().SetChoices(kCrossoverSlopeNames, kCrossoverSlopeCount);
    Analyzer.Lock = &GetProcessingLock();
    // The job does nothing while its owner is null, so this must be set before it is first queued.
    SpectralPreparation.Owner = this;
    // The workers that make linear-phase and spectral storage a value change asks for.
    GetThreadPool().SetThreadCount(-1);
    // Bands that take a side chain keep their second input bus: the band split feeds it.
    hostingOptions |= kSeveralInputs;
}

RAudioPluginMB::~RAudioPluginMB()
{
    // Both jobs work on engines that are members of this object. Waiting without a limit ensures
    // that neither is still running when those members are destroyed.
    GetThreadPool().CancelJob(LinearPhasePreparation, RThreadPool::kWaitForever);
    GetThreadPool().CancelJob(SpectralPreparation, RThreadPool::kWaitForever);
    // The host list holds entries of the bands' parameters: empty it before the bands go.
    RunGuarded("RAudioPluginMB::~RAudioPluginMB", [&] {
        // An exception leaving a destructor would end the process, so the clean-up runs guarded
        // and an RException is dropped.
        ClearParameters();
        Master.reset();
        Bands.clear();
    }, [](const RException&) {});
}

void RAudioPluginMB::AddBand(std::unique_ptr<RAudioPlugin> band)
{
    // A factory that returns null is reported here, so Bands holds no empty entries and the loops
    // over it need no null test.
    if (!band)
        throw RException("The band module could not be created.");
    band->SetHostingPlugin(this);
    band->hosted = true;
    band->basicModule = true;
    // A band keeps the wider parameter ranges of the wrapper, which is never basic: the bands'
    // stored values were written in them.
    band->layoutOptions |= kExtendedLayout;
    band->controllerCount = 0;  // MIDI learn belongs to the multiband plug-in, not to its bands
    Bands.push_back(std::move(band));
}

void RAudioPluginMB::SetMaster(std::unique_ptr<RAudioPlugin> master)
{
    // Null is accepted, unlike in AddBand: it removes the current master stage.
    if (master)
    {
        master->SetHostingPlugin(this);
        master->hosted = true;
        master->basicModule = true;
        master->layoutOptions |= kExtendedLayout;
        master->controllerCount = 0;
    }
    Master = std::move(master);
}

void RAudioPluginMB::UninitializePlugin()
{
    RAudioPlugin::UninitializePlugin();
    if (Master)
        Master->UninitializePlugin();
    // Runs over every instance, including those beyond the active band count.
    for (auto& band : Bands)
        band->UninitializePlugin();
}

void RAudioPluginMB::AddToPointerList(RPointerArray<RAudioPlugin>& list)
{
    list.Append(this);
    if (Master)
        list.Append(Master.get());
    for (auto& band : Bands)
        list.Append(band.get());
}

// ---- The catalogue's multiband variant

RMultiBandPlugin::RMultiBandPlugin(const RPluginCreationContext* context, const RString& moduleName,
                                   const RString& category, RModuleFactory bandFactory)
    : RAudioPluginMB(context), bandFactory(bandFactory)
{
    // A module called "Filter" would become "RFilterMB", with the long name "RMultiBandFilter".
    RString className = RString::Literal("R");
    className.Append(moduleName);
    className.Append("MB");
    SetPluginName(className, category);
    RString multiBandName = RString::Literal("RMultiBand");
    multiBandName.Append(moduleName);
    longName = multiBandName;
    secondDisplayName = multiBandName;
    // If a band fails to build, the exception leaves this constructor, but the finished base part
    // is still destroyed and frees the bands already added.
    CreateBands(kBandInstanceCount);
}

RMultiBandPlugin::~RMultiBandPlugin() = default;

void RMultiBandPlugin::SetNames(const RString& pluginName, const RString& newCategory,
                                const RString& multiBandName)
{
    SetPluginName(pluginName, newCategory);
    longName = multiBandName;
    secondDisplayName = multiBandName;
}

void RMultiBandPlugin::CreateBands(int32_t count)
{
    // Each call appends to the existing bands, so a second call would raise the instance count
    // beyond kBandInstanceCount; a count of zero or less adds nothing.
    for (int32_t i = 0; i < count; ++i)
        AddBand(std::unique_ptr<RAudioPlugin>(bandFactory(GetCreationContext())));
}
