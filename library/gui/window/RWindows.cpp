#include "gui/window/RWindows.h"
#include "gui/window/RWin32WindowSystemX11.h"

#include <algorithm>
#include <memory>

#include "core/REvent.h"
#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "core/RTimer.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "io/RXmlElement.h"
#include "platform/RModuleFile.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"

namespace {

void EraseFrom(std::vector<RControl*>& list, RControl* control)
{
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

}  // namespace

RWindows::RWindows()
{
    pending.reserve(kInvalidationQueueCapacity);
    draining.reserve(kInvalidationQueueCapacity);
    // The X11 service; it opens the display only when it makes its first window.
    serviceFactory = [] { return static_cast<RWin32WindowSystem*>(new RWin32WindowSystemX11); };
}

RWindows::~RWindows()
{
    delete ownedService;
}

RWindows& RWindows::Get()
{
    static RWindows windows;
    return windows;
}

// ---- Module references

void RWindows::AddModuleReference()
{
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    if (moduleReferences.fetch_add(1) == 0) {
        RGlobalGUISettings::Load();
        StartTimer();
    }
}

void RWindows::ReleaseModuleReference()
{
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    if (moduleReferences.load() <= 0 || moduleReferences.fetch_sub(1) != 1)
        return;
    StopTimer();
    DeleteEndedWindows();
    delete ownedService;
    ownedService = nullptr;
    service = nullptr;
    // Every texture record, the global context and the hidden window go with the last module.
    RDrawerOpenGL::ReleaseGlobalOpenGL();
}

// ---- The display connection

bool RWindows::CloseDisplayWhenUnused()
{
    // Once the statics are gone the library's last release has the connection.
    if (AreLibraryStaticsGone())
        return false;
    RLibraryGlobals& globals = GetLibraryGlobals();
    // The registry's lock first, as a module's creation takes them: no module starts meanwhile.
    RLockGuard registry(globals.registryLock);
    RLockGuard manager(globals.windowManagerLock);
    if (GetModuleCount() > 0 || Get().service != nullptr)
        return false;
    return RPlatform::CloseX11DisplayWhenUnused();
}

// ---- Window service

void RWindows::AttachWindowSystem(RWin32WindowSystem* windowService)
{
    if (service)
        return;
    try {
        if (windowService) {
            service = windowService;
        } else {
            if (!ownedService) {
                if (!serviceFactory)
                    throw RException("There is no native window service.");
                ownedService = serviceFactory();
            }
            service = ownedService;
        }
        service->Attach(this);
    } catch (const RException&) {
        if (service == ownedService)
            ownedService = nullptr;
        delete service;
        service = nullptr;
        throw;
    }
}

// ---- Windows

void RWindows::RegisterWindow(RControl* window)
{
    if (!IsRegisteredWindow(window))
        windows.push_back(window);
}

void RWindows::UnregisterWindow(RControl* window)
{
    EraseFrom(windows, window);
}

void RWindows::DeleteWindowLater(RControl* window)
{
    if (std::find(endedWindows.begin(), endedWindows.end(), window) == endedWindows.end())
        endedWindows.push_back(window);
}

void RWindows::DeleteEndedWindows()
{
    // A deleted window may end and queue owned windows of its own.
    while (!endedWindows.empty()) {
        std::vector<RControl*> ended;
        ended.swap(endedWindows);
        for (RControl* window : ended)
            delete window;
    }
}

bool RWindows::IsRegisteredWindow(const RControl* window) const
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool RWindows::IsAnyWindowVisible() const
{
    for (RControl* window : windows)
        if (window->Has(RControl::Visible) && window->Has(RControl::Open))
            return true;
    return false;
}

void RWindows::ForgetControl(RControl* control)
{
    if (dragSource == control) {
        dragSource = nullptr;
        dragData = RString();
    }
    RemovePending(control);
    EraseFrom(windows, control);
    EraseFrom(endedWindows, control);
    if (exclusiveWindow == control)
        exclusiveWindow = nullptr;
    if (service)
        service->ForgetControl(control);
}

// ---- Cursor override

void RWindows::ReevaluateHover()
{
    if (!service)
        return;
    RControl* foreground = service->GetForegroundControl();
    if (foreground && IsRegisteredWindow(foreground))
        foreground->UpdateHover();
}

void RWindows::BeginCursorOverride()
{
    ++cursorOverrideDepth;
    ReevaluateHover();
}

void RWindows::EndCursorOverride()
{
    if (cursorOverrideDepth > 0)
        --cursorOverrideDepth;
    ReevaluateHover();
}

// ---- Styles

void RWindows::RegisterStyle(RStyle* style)
{
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    style->referenceCount.fetch_add(1);
    if (std::find(styles.begin(), styles.end(), style) == styles.end())
        styles.push_back(style);
}

void RWindows::ReleaseStyle(RStyle* style)
{
    if (!style)
        return;
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    if (style->referenceCount.fetch_sub(1) != 1)
        return;
    styles.erase(std::remove(styles.begin(), styles.end(), style), styles.end());
    delete style;
}

RStyle* RWindows::GetOrCreateStyle(RWindowsModule* module, const RXmlElement& configuration)
{
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    for (RStyle* style : styles) {
        if (style->MatchesSettings(configuration)) {
            style->referenceCount.fetch_add(1);
            return style;
        }
    }
    if (!styleFactory)
        throw RException("Service \"Create style\" is not implemented.");
    std::unique_ptr<RStyle> style(styleFactory());
    style->module = module;
    style->LoadStyle(configuration);
    style->LoadDescription(module);
    style->referenceCount.store(1);
    styles.push_back(style.get());
    return style.release();
}

RStyle* RWindows::MakeStyleUnique(RStyle* style)
{
    for (RControl* window : windows)
        if (&window->GetStyles() == style)
            window->ResetForStyle();
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    if (style->referenceCount.load() <= 1)
        return style;
    std::unique_ptr<RStyle> copy(style->CloneStyle());
    RXmlElement configuration(RString("StyleConfiguration"));
    style->SaveSettings(configuration);
    copy->module = style->module;
    copy->LoadStyle(configuration);
    copy->LoadDescription(style->module);
    copy->referenceCount.store(1);
    styles.push_back(copy.get());
    style->referenceCount.fetch_sub(1);
    return copy.release();
}

void RWindows::UpdateStyle(RStyle* style)
{
    // No pending messages are pumped while the windows take the new style.
    struct PumpBlock {
        std::atomic<int32_t>& allowed;
        ~PumpBlock() { allowed.fetch_add(1); }
    } block{pumpAllowed};
    pumpAllowed.fetch_sub(1);
    try {
        for (RControl* window : windows) {
            if (&window->GetStyles() == style)
                window->ResetForStyle();
            window->Relayout();
        }
    } catch (const RException&) {
        // A window that cannot lay out keeps its old layout; the others were refreshed.
    }
}

// ---- Invalidation queue

bool RWindows::QueueInvalidate(RControl* control)
{
    if (control->invalidationQueued.exchange(true))
        return true;
    // Never wait: a busy lock or a full queue leaves the control unqueued, and the next call
    // (the audio thread calls again on its next block) tries again.
    if (!pendingLock.Lock(false)) {
        control->invalidationQueued.store(false);
        return false;
    }
    const bool queued = pending.size() < pending.capacity();
    if (queued)
        pending.push_back(control);
    else
        control->invalidationQueued.store(false);
    pendingLock.Unlock();
    return queued;
}

void RWindows::RemovePending(RControl* control)
{
    RLockGuard guard(pendingLock);
    EraseFrom(pending, control);
    // The tick may be walking `draining`: blank the entry rather than shift the others.
    std::replace(draining.begin(), draining.end(), control, static_cast<RControl*>(nullptr));
    control->invalidationQueued.store(false);
}

size_t RWindows::GetPendingCount()
{
    RLockGuard guard(pendingLock);
    return pending.size();
}

// ---- GUI tick

void RWindows::StartTimer()
{
    tickPeriod = RGlobalGUISettings::GetTickPeriod();
    nextTick = RPlatform::GetMillisecondClock() + tickPeriod;
    timerRunning = true;
}

bool RWindows::PumpTimer()
{
    if (!timerRunning)
        return false;
    const int64_t now = RPlatform::GetMillisecondClock();
    if (now < nextTick)
        return false;
    // A late pump runs one tick, not the missed ones.
    nextTick = now + tickPeriod;
    OnTimer();
    return true;
}

void RWindows::OnTimer()
{
    RLockGuard gui(GetLibraryGlobals().guiLock);
    try {
        // Whatever thread the host ticks on, GUI arithmetic runs without denormals; the host's
        // thread gets its own mode back after the tick.
        const RPlatform::RFlushToZeroScope flushToZero;
        DeleteEndedWindows();
        for (const std::function<void()>& subscriber : tickSubscribers)
            subscriber();
        RTimer::RunDue(RPlatform::GetMillisecondClock());
        // Events posted from other threads (clicks, changes, closes) run here, on this thread.
        GetGlobalEventSender().ExecutePendingEvents();
        {
            RLockGuard guard(pendingLock);
            draining.swap(pending);
        }
        // Controls run their invalidation outside the lock; one destroyed meanwhile is blanked
        // in `draining` by RemovePending.
        for (size_t i = 0; i < draining.size(); ++i) {
            RControl* control = draining[i];
            if (!control)
                continue;
            control->invalidationQueued.store(false);
            control->Invalidate();
        }
        // Every window's gathered invalidation: one native invalidation per window and tick.
        for (size_t i = 0; i < windows.size(); ++i)
            windows[i]->FlushInvalidation();
    } catch (const RException&) {
        // The tick ends here; the next one runs normally.
    } catch (...) {
        ReportSystemException("RWindows::OnTimer");
    }
    RLockGuard guard(pendingLock);
    for (RControl* control : draining)
        if (control)
            control->invalidationQueued.store(false);
    draining.clear();
}

void RWindows::SaveGlobalSettings()
{
    RGlobalGUISettings::Save();
    if (timerRunning)
        StartTimer();
}
