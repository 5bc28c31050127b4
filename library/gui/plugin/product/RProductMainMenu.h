#pragma once

// The product editor's main menu: the global commands of the plug-in in one popup menu, opened
// by a right click on the editor's background or by a "menu" button. It is built anew each time
// it opens from the current values (the definition's "menu" switches, the oversampling choice,
// five editor sizes, the settings clipboard, a screenshot, the web, documentation, support,
// presets-folder and version entries, and the three global GUI switches of "GPU.xml"), shown
// modally, and the chosen entry runs at once. Nothing of it survives between openings.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/RString.h"

class RMultiParameter;
class RPopupMenu;
class RProductWindow;

// The command ids of the menu's entries.
namespace RMainMenuCommand {
constexpr int32_t kSize50 = 0;  // 0 .. 4: 50, 75, 100, 150 and 200 percent
constexpr int32_t kWebsite = 200;
constexpr int32_t kDocumentation = 201;
constexpr int32_t kContactSupport = 202;
constexpr int32_t kPresetsFolder = 203;
constexpr int32_t kVersion = 204;
constexpr int32_t kScreenshot = 210;
constexpr int32_t kCopySettings = 220;
constexpr int32_t kPasteSettings = 221;
constexpr int32_t kGPUAcceleration = 300;
constexpr int32_t kSleepOnSilence = 301;
constexpr int32_t kSleepStatus = 302;
constexpr int32_t kTabletMode = 303;
constexpr int32_t kSwitch = 1000;        // + n: the n-th switch of the definition
constexpr int32_t kOversampling = 2000;  // + k: the factor 2 to the power k (0: off)
}  // namespace RMainMenuCommand

// Builds the menu for the window, shows it modally at the pointer (a drop-down menu when opened
// from the menu button) and runs the chosen entry. Every failure is shown with ErrorDialog over
// the window.
void ShowMainMenu(RProductWindow& window, bool fromButton = false);
// Appends the entries to an empty menu; `switches` receives the multi-parameter of each switch
// entry in entry order. Raises for a "menu" element without "target".
void FillMainMenu(RProductWindow& window, RPopupMenu& menu, std::vector<RMultiParameter*>& switches);
// Runs one entry (any other id does nothing). Raises on failure.
void RunMainMenuCommand(RProductWindow& window, int32_t command,
                        const std::vector<RMultiParameter*>& switches);

// The definition's "wwwhelp" address ("www" when it is absent); nothing for an empty one.
void OpenDocumentation(RProductWindow& window);
// A mail to the definition's "email" (the product's support address when absent), the plug-in's
// name as its subject.
void ContactSupport(RProductWindow& window);
// The definition's "www" address; nothing for an empty one.
void OpenProductWebsite(RProductWindow& window);

// The editor size of a menu percentage over the largest background of width x height at the
// display scale: each side round(side x percent x scale x 0.005).
void ComputeMenuEditorSize(int32_t width, int32_t height, int32_t percent, double scale, int32_t& outWidth,
                           int32_t& outHeight);
// The display scale the size menu uses: the window service's scale of the window's screen (the
// system's before the window has a native window); 1 without a service. The editor's first size
// and its stored size follow it too, so that "100%" is the size a fresh editor opens at.
double GetMenuDisplayScale(RProductWindow& window);
// The size of the menu's largest entry for the window.
void ComputeLargestMenuEditorSize(RProductWindow& window, int32_t& outWidth, int32_t& outHeight);
