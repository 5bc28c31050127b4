/*
 * Builds the product editor's popup menu, shows it and carries out the chosen entry. ShowMainMenu
 * creates the popup, has FillMainMenu append the entries and collect the switchable
 * multi-parameters in a vector, and keeps a copy of that vector until the menu closes. The choice
 * comes back as a number, which RunMainMenuCommand reads as a position in the size table, a
 * position in the vector, an oversampling exponent or a single command. Both functions must
 * therefore agree on the numbering, and the vector must be the one filled together with that menu.
 * An RException from either step ends in an error dialog over the window.
 */
#include "gui/plugin/product/RProductMainMenu.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RClipboard.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace {

constexpr int32_t kUnchecked = 92, kChecked = 93;
// A position in this table is also a command number: entry i has the id kSize50 + i. A change in
// the number of sizes must also reach kSizeIcons, the loop in FillMainMenu and the range test in
// RunMainMenuCommand, which count to 5 on their own.
constexpr int32_t kSizes[5] = {50, 75, 100, 150, 200};
constexpr int32_t kSizeIcons[5] = {83, 83, 84, 82, 82};

// The lengths are compared first because the range comparison covers just the length of a: without
// that test "menu" would also match "menus".
bool SameText(const RString& a, const char* b)
{
    const RString other(b);
    return a.GetLength() == other.GetLength() && a.CompareRangeNoCase(0, other, 0, a.GetLength()) == 0;
}

void AddEntry(RPopupMenu& menu, const RString& text, int32_t icon, int32_t id)
{
    menu.AddItem(new RMenuItem(text, icon, id, RMenuItem::kNoCheckBox));
}

void AddSwitchEntry(RPopupMenu& menu, const RString& text, bool checked, int32_t id)
{
    AddEntry(menu, text, checked ? kChecked : kUnchecked, id);
}

RString DefinitionText(RProductWindow& window, const char* key, const RString& fallback)
{
    RXmlElement* definition = window.Source.definition;
    return definition ? definition->GetAttributeText(RAttributeKey(key), fallback) : fallback;
}

// The choice is an exponent of two, not a factor: 0 is off and 2 means 4x. Without a stored choice
// the menu shows oversampling as off.
int32_t OversamplingChoice(RProductWindow& window)
{
    return window.Source.oversamplingChoice ? *window.Source.oversamplingChoice : 0;
}

// "https://" + the publisher's web host + "/" + the plug-in's name + "/".
RString ProductPage(RProductWindow& window)
{
    RFormatter text(RTextRef("https://{0}/{1}/"));
    text.AddString(window.Source.webHost).AddString(window.Plugin.GetName());
    return text.GetText();
}

double DisplayScale(RProductWindow& window)
{
    if (RWin32WindowSystem* service = window.GetService())
        return service->GetDpiScale(&window);
    return 1.0;
}

void SaveScreenshot(RProductWindow& window)
{
    // The picture is taken from the enclosing window when there is one, otherwise from the editor
    // itself.
    RControl& top = window.Window ? *window.Window : window;
    // Shared ownership lets the callback keep the bitmap after this function has returned.
    auto kept = std::make_shared<RBitmap>();
    // The picture is taken before the file dialog opens, so the dialog cannot appear in it.
    top.TakeWindowScreenshot(*kept);
    auto filters = std::make_unique<RFileFilterList>();
    filters->Add(RString("PNG files"), RString("png"));
    // The picture is written while the file window is open: a folder that cannot take it shows
    // its error over the window, and the user chooses another with the name still typed.
    SystemFileDialog(&window, true, RString("Save screenshot"), std::move(filters), nullptr,
                     [kept](const RString& chosen) {
                         RString path = chosen;
                         // A name without an extension gets one, so "shot" is saved as "shot.png";
                         // a name that already has an extension is kept as typed.
                         if (RFile::GetFileExtension(path).IsEmpty())
                             path.Append(".png");
                         kept->SavePNGFile(path);
                     });
}

void SetOversampling(RProductWindow& window, int32_t exponent)
{
    // The stored value stays an exponent, because FillMainMenu compares it with k to tick an
    // entry. The plug-in gets the factor instead: exponent 3 gives 1 << 3 = 8.
    if (int32_t* choice = window.Source.oversamplingChoice)
        *choice = exponent;
    window.Plugin.SetOversamplingFactor(1 << exponent);
    // This comes after the new factor is set, so that the latency can follow it.
    window.Plugin.UpdateLatencyUnlocked();
}

}  // namespace

// The factor 0.005 is 1/200, so 200 percent at scale 1 gives the full reference size and 100
// percent gives half of it. A width of 800 at 100 percent and scale 1.5 becomes 800 x 100 x 1.5 x
// 0.005 = 600. Halves round away from zero. The product of side and percent is formed in 32-bit
// integers before the scale makes it a double.
void ComputeMenuEditorSize(int32_t width, int32_t height, int32_t percent, double scale, int32_t& outWidth,
                           int32_t& outHeight)
{
    outWidth = static_cast<int32_t>(std::lround(width * percent * scale * 0.005));
    outHeight = static_cast<int32_t>(std::lround(height * percent * scale * 0.005));
}

double GetMenuDisplayScale(RProductWindow& window)
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    const double scale = service ? service->GetDpiScale(&window) : 1.0;
    // A scale that is zero, negative, infinite or not a number would give a useless editor size,
    // so 1 replaces it.
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

void ComputeLargestMenuEditorSize(RProductWindow& window, int32_t& outWidth, int32_t& outHeight)
{
    const RPoint image = window.GetReferenceSize();
    // The last table entry is taken as the largest, so kSizes must stay in ascending order. With
    // 200 percent the result is the reference size times the display scale.
    ComputeMenuEditorSize(image.x, image.y, kSizes[std::size(kSizes) - 1], GetMenuDisplayScale(window),
                          outWidth, outHeight);
}

// The entries appear in the order of the calls below, the definition's "menu" elements first. The
// vector must arrive empty, because its length supplies the number of the next switch entry.
void FillMainMenu(RProductWindow& window, RPopupMenu& menu, std::vector<RMultiParameter*>& switches)
{
    RAudioPlugin& plugin = window.Plugin;
    bool anySwitch = false;
    if (RXmlElement* definition = window.Source.definition)
        for (RXmlElement* item = definition->GetFirstChild(); item; item = item->GetNextSibling()) {
            if (!SameText(item->GetName(), "menu"))
                continue;
            anySwitch = true;
            const RAttributeNode* target = item->FindAttribute(RAttributeKey("target"));
            if (!target)
                throw RException("Could not find required attribute (target).");
            const RString text = target->GetValue().GetString();
            if (SameText(text, "oversampling")) {
                const int32_t current = OversamplingChoice(window);
                // Without a stated maximum the exponents run to 3, which offers off, 2x, 4x and
                // 8x.
                const int32_t largest =
                    window.Source.oversamplingChoiceMax ? *window.Source.oversamplingChoiceMax : 3;
                AddSwitchEntry(menu, RString("Oversampling OFF"), current == 0,
                               RMainMenuCommand::kOversampling);
                // The bound of 31 keeps 1 << k inside a signed 32-bit integer. It also keeps the
                // ids within kOversampling + 30, the last one RunMainMenuCommand accepts.
                for (int32_t k = 1; k <= largest && k < 31; ++k) {
                    RFormatter caption(RTextRef("Oversampling {0}x"));
                    caption.AddInteger(int32_t(1) << k);
                    AddSwitchEntry(menu, caption.GetText(), current == k,
                                   RMainMenuCommand::kOversampling + k);
                }
                continue;
            }
            // A number of no multi-parameter makes no entry.
            const int32_t n = ReadLeadingNumber(text);
            // Numbers in the definition start at 1 and the array at 0: target 3 means
            // multiParameters[2].
            if (n < 1 || n > plugin.multiParameters.GetCount())
                continue;
            RMultiParameter* multi = AsMultiParameter(plugin.multiParameters[n - 1]);
            if (!multi)
                continue;
            // The id uses the vector's length before the push, so the first switch gets kSwitch +
            // 0 and finds its parameter at index 0. Both steps must stay together, or later
            // entries would toggle the wrong parameter.
            AddSwitchEntry(menu, multi->Name, multi->valueParameter.GetParameterValue() >= 0.5,
                           RMainMenuCommand::kSwitch + int32_t(switches.size()));
            switches.push_back(multi);
        }
    // The separator depends on a "menu" element being present, even one that added no entry.
    if (anySwitch)
        menu.AddSeparator();

    for (int32_t i = 0; i < 5; ++i) {
        RString caption = RString::FromInteger(kSizes[i]);
        caption.Append("%");
        AddEntry(menu, caption, kSizeIcons[i], RMainMenuCommand::kSize50 + i);
    }
    AddEntry(menu, RString("Copy settings"), 63, RMainMenuCommand::kCopySettings);
    AddEntry(menu, RString("Paste settings"), 64, RMainMenuCommand::kPasteSettings);
    AddEntry(menu, RString("Save screenshot"), 36, RMainMenuCommand::kScreenshot);
    menu.AddSeparator();
    AddEntry(menu, RString("WWW"), 95, RMainMenuCommand::kWebsite);
    AddEntry(menu, RString("Documentation"), 30, RMainMenuCommand::kDocumentation);
    AddEntry(menu, RString("Contact support"), 96, RMainMenuCommand::kContactSupport);
    AddEntry(menu, RString("Open presets folder"), 42, RMainMenuCommand::kPresetsFolder);
    RString version("Version: ");
    version.Append(window.Source.version);
    AddEntry(menu, version, 95, RMainMenuCommand::kVersion);
    menu.AddSeparator();
    AddSwitchEntry(menu, RString("GPU acceleration"), RGlobalGUISettings::enable != 0,
                   RMainMenuCommand::kGPUAcceleration);
    // The sleep entries appear just for a plug-in that declares the capability, and the status
    // line just while the setting is on. Choosing the status line does nothing, since its id has
    // no case in RunMainMenuCommand.
    if (plugin.capabilities & RAudioPlugin::kMaySleep) {
        const bool sleep = RGlobalGUISettings::pluginSleepOnSilence.load();
        AddSwitchEntry(menu, RString("Intelligent sleep on silence"), sleep,
                       RMainMenuCommand::kSleepOnSilence);
        if (sleep) {
            RString status("Current status: ");
            status.Append(plugin.IsSleeping() ? "Disabled" : "Active");
            AddEntry(menu, status, 134, RMainMenuCommand::kSleepStatus);
        }
    }
    AddSwitchEntry(menu, RString("Tablet mode"), RGlobalGUISettings::tabletMode,
                   RMainMenuCommand::kTabletMode);
}

// The three numbered ranges are tested before the single commands. The switches must be those
// FillMainMenu collected for the same menu, because the id holds nothing but a position in them.
void RunMainMenuCommand(RProductWindow& window, int32_t command,
                        const std::vector<RMultiParameter*>& switches)
{
    using namespace RMainMenuCommand;
    RAudioPlugin& plugin = window.Plugin;
    if (command >= kSize50 && command < kSize50 + 5) {
        const RPoint image = window.GetReferenceSize();
        int32_t width = 0, height = 0;
        ComputeMenuEditorSize(image.x, image.y, kSizes[command - kSize50], DisplayScale(window), width,
                              height);
        window.SetSize(width, height);
        window.Relayout();
        return;
    }
    if (command >= kSwitch && command < kSwitch + int32_t(switches.size())) {
        RMultiParameter& multi = *switches[size_t(command - kSwitch)];
        const RDoubleValue& range = multi.valueParameter.GetValue();
        // The switch flips around 0.5, the same threshold that ticks the entry, and the result is
        // then held inside the parameter's range. With a range of 0.25 to 1, switching off writes
        // 0.25 rather than 0.
        double value = multi.valueParameter.GetParameterValue() < 0.5 ? 1.0 : 0.0;
        value = std::max(std::min(value, range.maximum), range.minimum);
        multi.SetValueAndProcessing(value);
        multi.valueParameter.Refresh(true, false, true);
        return;
    }
    if (command >= kOversampling && command <= kOversampling + 30) {
        SetOversampling(window, command - kOversampling);
        return;
    }
    switch (command) {
        case kWebsite:
            RFile::ExecuteWWW(ProductPage(window));
            break;
        case kDocumentation:
            OpenDocumentation(window);
            break;
        case kContactSupport:
            ContactSupport(window);
            break;
        case kPresetsFolder:
            RFile::ExecuteFile(plugin.GetProductPresetFolder(RString(), false), nullptr, RString(), false,
                               true);
            break;
        case kVersion: {
            RString address = ProductPage(window);
            // The product page already ends in "/", so this text continues the path directly.
            address.Append("version-check?v=");
            address.Append(window.Source.version);
            RFile::ExecuteWWW(address);
            break;
        }
        case kScreenshot:
            SaveScreenshot(window);
            break;
        case kCopySettings: {
            RXmlElement tree(RTextRef("settings"));
            plugin.StoreProductPreset(tree, RString());
            CopyXmlToClipboard(tree, true);
            break;
        }
        case kPasteSettings: {
            // The whole tree is read before anything is loaded: a failed paste changes nothing.
            RXmlElement tree(RTextRef("settings"));
            PasteXmlFromClipboard(tree, RAudioPlugin::kMaxProductPresetBytes);
            plugin.ApplyProductPreset(tree, RString());
            break;
        }
        case kGPUAcceleration:
            // Any non-zero value counts as on, but switching on writes 2. A stored 1 therefore
            // turns to 0 first and to 2 at the next choice.
            RGlobalGUISettings::enable = RGlobalGUISettings::enable != 0 ? 0 : 2;
            RWindows::Get().SaveGlobalSettings();
            break;
        case kSleepOnSilence:
            RGlobalGUISettings::pluginSleepOnSilence.store(!RGlobalGUISettings::pluginSleepOnSilence.load());
            RWindows::Get().SaveGlobalSettings();
            break;
        case kTabletMode:
            RGlobalGUISettings::tabletMode = !RGlobalGUISettings::tabletMode;
            RWindows::Get().SaveGlobalSettings();
            break;
        default:
            break;
    }
}

void ShowMainMenu(RProductWindow& window, bool fromButton)
{
    // A menu that is still open blocks a second one, so the pointer in the window refers to at
    // most one popup.
    if (window.MainMenu)
        return;
    try {
        // Until the entries are complete the popup belongs to this pointer, so an exception from
        // FillMainMenu destroys the half-filled menu.
        auto menu = std::make_unique<RPopupMenu>(&window, RString("menu"));
        menu->SetDropDown(fromButton);
        std::vector<RMultiParameter*> switches;
        FillMainMenu(window, *menu, switches);
        RPopupMenu* shown = menu.release();
        window.MainMenu = shown;
        // The menu goes with the window, and the command with it: the window is the requester.
        ShowOwnedModal(shown, &window, [&window, shown, switches](int32_t result) {
            // Cleared before the command runs, so that the window counts as having no menu even if
            // the command fails. The callback still reads the choice through its own pointer.
            window.MainMenu = nullptr;
            if (result != 1 || !shown->ChosenItem)
                return;
            // The callback may run after ShowMainMenu has returned, when the outer handler no
            // longer covers it, so it needs a handler of its own.
            try {
                RunMainMenuCommand(window, shown->ResultId, switches);
            } catch (const RException& failure) {
                ErrorDialog(&window, failure.GetMessage());
            }
        });
    } catch (const RException& failure) {
        window.MainMenu = nullptr;
        ErrorDialog(&window, failure.GetMessage());
    }
}

// The "www" text is looked up first and passed in as the fallback for "wwwhelp". Without a
// definition both lookups end in an empty address.
void OpenDocumentation(RProductWindow& window)
{
    RFile::ExecuteWWW(DefinitionText(window, "wwwhelp", DefinitionText(window, "www", RString())));
}

void ContactSupport(RProductWindow& window)
{
    RFile::ExecuteMail(DefinitionText(window, "email", window.Source.supportEmail), window.Plugin.GetName());
}

void OpenProductWebsite(RProductWindow& window)
{
    RFile::ExecuteWWW(DefinitionText(window, "www", RString()));
}
