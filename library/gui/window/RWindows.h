#pragma once

// RWindows: the window manager of the process, shared by every product module (RWindowsModule)
// through a count of live modules taken under the globals' windowManagerLock. It holds the native
// window service (supplied, or made and owned here), the registered windows, the styles shared
// between modules of equal style configuration, the cursor override, the one drag-and-drop of the
// process, the queue of invalidations posted from any thread and the GUI tick.
// The tick has no thread of its own: the on-demand pump calls PumpTimer, which runs OnTimer once
// the tick period (1000 / "FPS" ms, from "GPU.xml") has passed on the millisecond clock.
// Threads: the user-interface thread, except QueueInvalidate (any thread, never blocks).

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"

class RControl;
class RStyle;
class RWin32WindowSystem;
class RWindowsModule;
class RXmlElement;

class RWindows {
public:
    // The invalidations one tick can take; QueueInvalidate never grows the queue past it.
    static constexpr size_t kInvalidationQueueCapacity = 4096;

    RWindows();
    ~RWindows();
    RWindows(const RWindows&) = delete;
    RWindows& operator=(const RWindows&) = delete;

    // The manager of the process. Control trees built without a module use it too.
    static RWindows& Get();

    // ---- Module references (under windowManagerLock)
    // The first reference reads "GPU.xml" and starts the tick; the last one deletes the owned
    // window service, forgets a supplied one and stops the tick.
    void AddModuleReference();
    void ReleaseModuleReference();
    int32_t GetModuleReferenceCount() const { return moduleReferences.load(); }

    // ---- The display connection
    // Closes the library's connection to the X server, with what the OpenGL drawer holds there
    // (its global context, hidden window and visual), when nothing uses them: no module is
    // registered, no window service is in use and no native window lives
    // (RPlatform::CloseX11DisplayWhenUnused). A VST 3 host's module exit asks for it; the
    // library's last release closes the connection too. The next window opens a new one. True
    // when no connection is open afterwards.
    static bool CloseDisplayWhenUnused();

    // ---- Window service
    RWin32WindowSystem* GetWindowService() const { return service; }
    // Uses the given service unless one is in use already; without one, the owned service or a
    // new one from `serviceFactory`. A throwing Attach leaves no service in use.
    void AttachWindowSystem(RWin32WindowSystem* windowService);
    // Kept for control tests: sets the service in use directly (not owned).
    void SetWindowService(RWin32WindowSystem* windowService) { service = windowService; }
    // Makes the native service when none is supplied (the X11 service registers itself here).
    std::function<RWin32WindowSystem*()> serviceFactory;

    // ---- Windows
    void RegisterWindow(RControl* window);
    void UnregisterWindow(RControl* window);
    bool IsRegisteredWindow(const RControl* window) const;
    bool IsAnyWindowVisible() const;
    // Deletes the window at the next tick (or when the last module goes): a modal window that
    // ended inside its own event handling must outlive that handling.
    void DeleteWindowLater(RControl* window);
    // Deletes the windows DeleteWindowLater queued.
    void DeleteEndedWindows();
    const std::vector<RControl*>& GetWindows() const { return windows; }

    // ---- Cursor override: the wait cursor (kind 1) between Begin and End; nested pairs count.
    // Both re-evaluate the hover of the foreground framework window.
    void BeginCursorOverride();
    void EndCursorOverride();
    int32_t GetCursorOverride() const { return cursorOverrideDepth > 0 ? 1 : -1; }
    // The override's nesting, which a dialog takes away while it is open and puts back after.
    int32_t GetCursorOverrideDepth() const { return cursorOverrideDepth; }
    void SetCursorOverrideDepth(int32_t depth) { cursorOverrideDepth = depth > 0 ? depth : 0; }

    // ---- Styles (under windowManagerLock)
    void RegisterStyle(RStyle* style);
    // Deletes the style when this was its last reference.
    void ReleaseStyle(RStyle* style);
    // The registered style whose configuration matches, with one more reference, or a new one
    // from `styleFactory` (configured, initialised for the module, count 1).
    RStyle* GetOrCreateStyle(RWindowsModule* module, const RXmlElement& configuration);
    // Copy-on-write: a style shared with other modules gives a private copy (returned, count 1)
    // and loses one reference; an unshared one is returned as it is.
    RStyle* MakeStyleUnique(RStyle* style);
    // Lays out again every window that paints with the style and repaints the others.
    void UpdateStyle(RStyle* style);
    const std::vector<RStyle*>& GetStyles() const { return styles; }
    // The GUI scale of the whole process (1 for 100 %): a style's zoom is its "Resize" times this.
    double GetGlobalScale() const { return globalScale; }
    void SetGlobalScale(double scale) { globalScale = scale; }
    // Makes the styles of GetOrCreateStyle (the styles library registers its textured style).
    std::function<RStyle*()> styleFactory;

    // ---- Invalidation queue
    // Any thread, the audio thread included: never waits and never allocates. A control already
    // queued is not queued again; when the queue is busy or full the control stays unqueued and
    // the next call retries. Returns whether the control is queued now.
    bool QueueInvalidate(RControl* control);
    // Takes the control out of the queue (its destructor calls this through ForgetControl).
    void RemovePending(RControl* control);
    size_t GetPendingCount();
    // The lock round the queue (held by the tick only while it swaps the queue out).
    RCriticalSection& GetPendingLock() { return pendingLock; }

    // ---- GUI tick
    // One tick: the tick subscribers, then the queued invalidations in queue order.
    void OnTimer();
    // Runs OnTimer when a tick is due on the millisecond clock; returns whether it ran.
    bool PumpTimer();
    int32_t GetTickPeriod() const { return tickPeriod; }
    bool IsTimerRunning() const { return timerRunning; }
    // Writes "GPU.xml" and applies the tick rate again.
    void SaveGlobalSettings();
    // Called on every tick (the timer event's subscribers).
    std::vector<std::function<void()>> tickSubscribers;

    // The running drag: its source (null when none) and the dragged text.
    RControl* dragSource = nullptr;
    RString dragData;

    // Click suppression after a framework window was hidden (the click that closed a popup must not
    // reach what lies below): millisecond times; a deadline of 0 means none.
    int64_t suppressionDeadline = 0;
    int64_t suppressionStart = 0;
    // The pending-message pump runs only while this is not 0; UpdateStyle holds it at 0.
    std::atomic<int32_t> pumpAllowed{1};
    // Set while one window alone takes messages (the documentation export); null normally.
    RControl* exclusiveWindow = nullptr;
    // Set by the plug-in base for hosts that must not receive forwarded keys.
    static inline std::atomic<bool> hostRefusesForwardedKeys{false};

    std::vector<RControl*> endedWindows;

    int32_t sizeGrid = 0;
    bool freeWindowPlacement = false;
    bool quitWithLastWindow = false;
    bool forbidCursorMoves = false;

    // Forgets every pointer to the control (drag source, pending queue, registration).
    void ForgetControl(RControl* control);

private:
    void StartTimer();
    void StopTimer() { timerRunning = false; }
    void ReevaluateHover();

    std::atomic<int32_t> moduleReferences{0};
    RWin32WindowSystem* service = nullptr;
    RWin32WindowSystem* ownedService = nullptr;
    std::vector<RControl*> windows;
    std::vector<RStyle*> styles;
    double globalScale = 1.0;
    int32_t cursorOverrideDepth = 0;

    RCriticalSection pendingLock;
    std::vector<RControl*> pending;   // capacity reserved at construction
    std::vector<RControl*> draining;  // swapped with `pending` by the tick

    bool timerRunning = false;
    int32_t tickPeriod = 25;
    int64_t nextTick = 0;
};

// Holds the cursor override for its scope, so that the override ends even when the work throws.
class RCursorOverrideScope {
public:
    explicit RCursorOverrideScope(RWindows& windows) : windows(windows) { windows.BeginCursorOverride(); }
    ~RCursorOverrideScope() { windows.EndCursorOverride(); }
    RCursorOverrideScope(const RCursorOverrideScope&) = delete;
    RCursorOverrideScope& operator=(const RCursorOverrideScope&) = delete;

private:
    RWindows& windows;
};
