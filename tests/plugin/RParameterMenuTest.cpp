// The parameter context menu's items and commands, the help page's tag set and the report of
// the parameter replacement log.

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "RTestPlugin.h"
#include "plugin/RParameterMenu.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/links/RMultiParameter.h"

using namespace RPluginTest;

namespace {

// Takes the presenter's place for as long as it lives and then puts the previous one back, so
// several of them must be destroyed in reverse order of creation.
struct RRecordingPresenter : RParameterMenu::RPresenter
{
    RRecordingPresenter() { previous = RParameterMenu::SetPresenter(this); }
    ~RRecordingPresenter() override { RParameterMenu::SetPresenter(previous); }
    void ShowMenu(RAudioPlugin&, void*, const std::vector<RParameterMenuItem>& items,
                  std::function<void(int32_t)> chosen) override
    {
        offered = static_cast<int32_t>(items.size());
        // Answers at once instead of waiting for a user, so the chosen command has already run
        // when ShowMenu returns.
        chosen(choice);
    }
    void ShowInformation(RAudioPlugin&, const RString& title, const RString& text) override
    {
        shown.push_back(title.ToUTF8String() + "|" + text.ToUTF8String());
    }
    void ShowText(RAudioPlugin&, const RString& title, const RString& text) override
    {
        shown.push_back(title.ToUTF8String() + "|" + text.ToUTF8String());
    }
    RParameterMenu::RPresenter* previous = nullptr;
    int32_t choice = -1;
    int32_t offered = 0;
    // Both kinds of message go into this one list as "title|text", in the order they were shown.
    std::vector<std::string> shown;
};

// Flattens each item to "caption|hint|flags|command", so that whole menus compare as lists of
// strings and a failure prints readably.
std::vector<std::string> Describe(const std::vector<RParameterMenuItem>& items)
{
    std::vector<std::string> lines;
    for (const RParameterMenuItem& item : items)
        lines.push_back(item.caption.ToUTF8String() + "|" + item.hint.ToUTF8String() + "|" +
                        std::to_string(item.flags) + "|" + std::to_string(item.command));
    return lines;
}

}  // namespace

TEST(RParameterMenuTest, ItemsOfferHelpOnlyWhereThereIsSome)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    plugin.gain1.SetHelpText(RString("The gain of <name>band 1</name>."));
    const int32_t withHelp = plugin.FindHostParameterIndex(&plugin.gain1);
    const int32_t withoutHelp = plugin.FindHostParameterIndex(&plugin.gain2);
    const std::string reset = "Default value|Resets the parameter to its default value.|116|1";
    const std::string help = "Help|Displays information about the parameter.|30|4";
    // Help is left out only for an existing parameter without help text. An index outside the
    // list, whether one past the end or -1, gets both items.
    const std::pair<int32_t, std::vector<std::string>> cases[] = {
        {withHelp, {reset, help}}, {withoutHelp, {reset}}, {plugin.GetHostParameterCount(), {reset, help}}, {-1, {reset, help}}};
    for (const auto& [index, expected] : cases)
    {
        std::vector<RParameterMenuItem> items;
        plugin.BuildParameterMenuItems(index, items);
        EXPECT_EQ(Describe(items), expected) << index;
    }
}

TEST(RParameterMenuTest, CommandsResetToTheDefaultAndShowTheHelpPageWithItsTagSet)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    RRecordingPresenter presenter;
    const int32_t index = plugin.FindHostParameterIndex(&plugin.gain1);
    int refreshes = 0;
    struct RCounter : REventReceiver
    {
        int* count;
        void OnRefresh(const RParameterEvent&) { ++*count; }
    } counter;
    counter.count = &refreshes;
    // The event keeps a pointer to this local receiver, and count has to point at the counter
    // before the first refresh arrives.
    plugin.gain1.RefreshEvent.Connect(&counter, &RCounter::OnRefresh);

    plugin.gain1.GetValue().SetValue(9.0);
    presenter.choice = RParameterMenu::kDefaultValue;
    // Takes the whole route: the menu is built, the presenter answers with the preset choice, and
    // the command resets 9 to 0 with a single refresh.
    EXPECT_TRUE(plugin.ShowParameterMenu(index, nullptr));
    EXPECT_EQ(plugin.gain1.GetParameterValue(), 0.0);
    EXPECT_EQ(refreshes, 1);
    // Already at its default: refreshed all the same.
    plugin.ExecuteParameterMenuCommand(index, RParameterMenu::kDefaultValue, 0);
    EXPECT_EQ(refreshes, 2);
    // Outside the list and unknown commands do nothing.
    plugin.ExecuteParameterMenuCommand(-1, RParameterMenu::kDefaultValue, 0);
    // Command 2 is not one the menu offered here, so the refresh count must stay where it was.
    plugin.ExecuteParameterMenuCommand(index, 2, 0);
    EXPECT_EQ(refreshes, 2);

    const std::string tagSet =
        "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset>"
        "<tagset name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset>"
        "<tagset name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset>"
        "<tagset name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset>"
        "<tagset name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";
    EXPECT_EQ(RParameterMenu::GetHelpTagSet().ToUTF8String(), tagSet);
    plugin.gain1.SetHelpText(RString("Turn <control>Gain</control>."));
    // The page is the tag set followed by the parameter's own help text, with the tags in that
    // text left unexpanded.
    plugin.ExecuteParameterMenuCommand(index, RParameterMenu::kHelp, 0);
    // No parameter stands behind -1, so the page consists of the tag set alone.
    plugin.ExecuteParameterMenuCommand(-1, RParameterMenu::kHelp, 0);
    EXPECT_EQ(presenter.shown, (std::vector<std::string>{"Help|" + tagSet + "Turn <control>Gain</control>.",
                                                         "Help|" + tagSet}));
    // The counter is declared after the plug-in and is destroyed first, so it is disconnected
    // while both still exist.
    plugin.gain1.RefreshEvent.Disconnect(&counter);
}

TEST(RParameterMenuTest, TheReplacementLogIsShownOnlyWhenForcedToAShownEditorAndAlwaysEmptied)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    RRecordingPresenter presenter;
    // Three stored names found under other names, the last one by similarity.
    RString current;
    // Each look-up that ends at a different name adds one line to the log, so the three calls
    // leave three lines in call order.
    for (const char* stored : {"Band1 Gain", "Gain 2", "Atack"})
        plugin.FindParameterByStoredName(RString(stored), &current);
    const std::string log = plugin.GetParameterReplacementLog().ToUTF8String();
    EXPECT_EQ(log, "Band1 Gain   >>>>   Band 1 - Gain   (similarity!)\n"
                   "Gain 2   >>>>   Band 1 - Gain   (similarity!)\n"
                   "Atack   >>>>   Attack   (similarity!)\n");
    RAudioPlugin::ReportReplacementLog(&plugin, false, nullptr);  // unforced: never shown, emptied
    EXPECT_TRUE(plugin.GetParameterReplacementLog().IsEmpty());

    struct Case
    {
        bool force;
        bool editorVisible;
        bool option;
        bool shown;
    };
    // Each of the first three cases switches off one condition, namely force, visible editor or
    // option, and the last has all three. Together they show that none of them can be missing.
    for (const Case c : {Case{false, true, true, false}, Case{true, false, true, false}, Case{true, true, false, false},
                         Case{true, true, true, true}})
    {
        presenter.shown.clear();
        // The previous report emptied the log, so each case needs a new entry.
        plugin.FindParameterByStoredName(RString("Atack"), &current);
        // Copied before the report, which clears the log.
        const std::string line = plugin.GetParameterReplacementLog().ToUTF8String();
        plugin.ownSharedState.editorVisible = c.editorVisible;
        // Assigned rather than combined, so the option is really off in the case that needs it
        // off.
        plugin.settingsOptions = c.option ? RAudioPlugin::kShowsReplacementLog : 0;
        const RString heading("Loaded:\n");
        // The heading is put directly in front of the log; the line break between them comes from
        // the heading itself. The earlier call passed null for no heading.
        RAudioPlugin::ReportReplacementLog(&plugin, c.force, &heading);
        EXPECT_EQ(presenter.shown.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(presenter.shown[0], "Parameter replacement log|Loaded:\n" + line);
        }
        // Checked in all four cases: a log that was not shown is gone as well.
        EXPECT_TRUE(plugin.GetParameterReplacementLog().IsEmpty());
    }
}

TEST(RParameterMenuTest, AHostedPluginWritesTheReplacementLogOfTheWholeTree)
{
    RTestPlugin host, child;
    host.InitializePlugin();
    child.InitializePlugin();
    // From here on a look-up in the child is logged where the host can read it.
    host.AttachChild(&child, false);
    RString current;
    child.FindParameterByStoredName(RString("Atack"), &current);
    EXPECT_EQ(host.GetParameterReplacementLog().ToUTF8String(), "Atack   >>>>   Attack   (similarity!)\n");
    RAudioPlugin::ReportReplacementLog(&host, false, nullptr);
    // Reporting on the host empties the log as the child sees it too.
    EXPECT_TRUE(child.GetParameterReplacementLog().IsEmpty());
}

namespace {

class RMultiOwningPlugin : public RTestPlugin
{
public:
    RMultiOwningPlugin()
    {
        // The count has to be set before InitializePlugin, which sets up that many
        // multi-parameters. As the constructor initialises the plug-in, tests must not do so
        // again.
        multiParameterCount = 2;
        InitializePlugin();
    }
    // The constructor asks for two multi-parameters, so k is 0 or 1.
    RMultiParameter& M(int32_t k) { return *AsMultiParameter(multiParameters[k]); }
    int32_t IndexOf(const std::string& name)
    {
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetHostParameterName(i, true).ToUTF8String() == name)
                return i;
        return -1;
    }
};

}  // namespace

TEST(RParameterMenuTest, DefaultValueOnALinkedParameterResetsItsLinkTargetsToo)
{
    RMultiOwningPlugin plugin;
    RMultiParameter& source = plugin.M(0);
    // Two parameters are linked to the source while gain1 is left out as a control. ResolveTarget
    // has to follow the name, because it looks the target up by it.
    for (const char* target : {"Band 2 - Gain", "Attack"})
    {
        RMultiParameterLink& link = *source.AddBankLink();
        link.parameterName = RString(target);
        link.ResolveTarget();
    }
    // The source is set first and the targets after it, so that they start from the values given
    // here whatever the source passed on to them.
    source.valueParameter.SetNormalizedValue(0.9);
    plugin.gain2.SetNormalizedValue(0.2);
    plugin.attack.SetNormalizedValue(0.7);
    plugin.gain1.SetNormalizedValue(0.3);  // not a target
    int32_t refreshes = 0;
    struct RCounter : REventReceiver
    {
        int32_t* count;
        void OnRefresh(const RParameterEvent&) { ++*count; }
    } counter;
    counter.count = &refreshes;
    // Counts on a link target, not on the source, to show that the refresh gets that far.
    plugin.attack.RefreshEvent.Connect(&counter, &RCounter::OnRefresh);

    const int32_t index = plugin.FindHostParameterIndex(&source.valueParameter);
    // A negative index makes the command do nothing, so the test stops here rather than fail later
    // with misleading values.
    ASSERT_GE(index, 0);
    plugin.ExecuteParameterMenuCommand(index, RParameterMenu::kDefaultValue, 0);
    EXPECT_DOUBLE_EQ(source.valueParameter.GetNormalizedValue(), source.valueParameter.GetDefaultNormalizedValue());
    EXPECT_DOUBLE_EQ(plugin.gain2.GetNormalizedValue(), plugin.gain2.GetDefaultNormalizedValue());
    EXPECT_DOUBLE_EQ(plugin.attack.GetNormalizedValue(), plugin.attack.GetDefaultNormalizedValue());
    // Not linked, so it keeps its 0.3 while the source and both targets go back to their own
    // defaults.
    EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 0.3);
    EXPECT_EQ(refreshes, 1);
    // Again, with everything at its default already: the targets are refreshed anyway.
    plugin.ExecuteParameterMenuCommand(index, RParameterMenu::kDefaultValue, 0);
    EXPECT_EQ(refreshes, 2);
    plugin.attack.RefreshEvent.Disconnect(&counter);
}

namespace {

// A module that looks a stored name up while it loads, as a link or a controller of its own would.
class RRenamingModule : public RTestPlugin
{
public:
    using RTestPlugin::RTestPlugin;
    // Static because a load may create a new module object; the count covers all instances.
    static inline int32_t loads = 0;
    int32_t Store(const RStorer& storer) override
    {
        // The base class loads first, so the look-up runs on a module whose state is already in
        // place. Saving skips it and leaves the log and the counter alone.
        const int32_t result = RTestPlugin::Store(storer);
        if (storer.IsLoading())
        {
            RString current;
            FindParameterByStoredName(RString("Atack"), &current);
            ++loads;
        }
        return result;
    }
};

RAudioPlugin* CreateRenaming(const RPluginCreationContext& context) { return new RRenamingModule(&context); }

}  // namespace

TEST(RParameterMenuTest, AReplacementInAHostedModuleIsLoggedOnceForTheWholeTree)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    // In the list's catalogue, so that the list's load finds the module by its name again.
    list.Modules.push_back(std::make_unique<RModuleCatalogueEntry>("Renaming", "", "", "", &CreateRenaming, "", 1, 1, false));
    // The list owns the entry just pushed. Its address stays valid if Modules grows, because the
    // vector holds pointers to the entries.
    list.AddModule(list.Modules.back().get());
    list.Order.Reset(1);
    // Used only before the load below, which may replace the module behind it.
    RAudioPlugin& module = *list.SubPlugins[0]->Plugin;
    const std::string line = "Atack   >>>>   Attack   (similarity!)\n";

    // One log for the tree: what the module finds, the list shows.
    RString current;
    module.FindParameterByStoredName(RString("Atack"), &current);
    EXPECT_EQ(list.GetParameterReplacementLog().ToUTF8String(), line);
    // Compares addresses: module and list share one log object, not two with equal text.
    EXPECT_EQ(&module.ParameterReplacementLog(), &list.ParameterReplacementLog());
    // Empties the log, so the line expected later can come only from the load.
    RAudioPlugin::ReportReplacementLog(&list, false, nullptr);

    // A whole-tree load: the module's nested load adds its line, the tree's report shows it once.
    RXmlElement state("State");
    // Saving does not count as a load, so loads stays at 0 here.
    list.StoreLock(RStorer{1, &state});
    RRecordingPresenter presenter;
    list.ownSharedState.editorVisible = true;
    // Visible editor and option are two of the conditions for showing the log; the flag set next
    // supplies the third, as StoreLock takes no force argument.
    list.settingsOptions |= RAudioPlugin::kShowsReplacementLog;
    RParameterMenu::showReplacementLogAlways = true;
    list.StoreLock(RStorer{0, &state});
    // The flag is static and would reach later tests if it stayed set.
    RParameterMenu::showReplacementLogAlways = false;
    EXPECT_EQ(RRenamingModule::loads, 1);
    // The nested load writes to the shared log but reports nothing itself; a second report would
    // add another element to this list.
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Parameter replacement log|" + line});
    EXPECT_TRUE(list.GetParameterReplacementLog().IsEmpty());
}
