#pragma once

// The exception guard. Every function that a host, the operating system or a framework thread
// calls (host entry points, adapter methods, window and timer callbacks, thread start routines,
// event executors) runs its body under it, so that no exception ever leaves the framework:
//
//     bool ok = RunGuarded("RAudioPluginVSTAdapter::setParameter", [&] { ...body... });
//
// An RException takes the function's failure path. Any other exception is first reported to the
// diagnostic report as "SYSTEM EXCEPTION! <Class>::<Method>" and then takes the same path.
// Nothing is logged or shown unless the failure path itself shows the message.

#include <optional>
#include <utility>

#include "core/RException.h"

// Receives the "SYSTEM EXCEPTION! ..." texts (UTF-8). Called on the failing thread; must not
// throw. The default report discards them.
using RDiagnosticReport = void (*)(const char* utf8Text);

// Installs a report (null restores the default) and returns the previous one.
RDiagnosticReport SetDiagnosticReport(RDiagnosticReport report);

// The text a foreign exception in `functionName` is reported as: "SYSTEM EXCEPTION! " followed
// by the class-and-method name.
RException MakeSystemException(const char* functionName);

// Hands "SYSTEM EXCEPTION! <functionName>" to the diagnostic report. Never throws.
void ReportSystemException(const char* functionName) noexcept;

// Runs body. Returns true when it finished normally. On an RException, or on any other exception
// (reported first, then turned into the RException "SYSTEM EXCEPTION! <functionName>"),
// onFailure(const RException&) runs and false is returned. onFailure runs outside the catch
// block: it may throw (for example show the message and raise it again where the caller above
// is itself guarded), and what it throws is never the foreign exception.
template <typename Body, typename OnFailure>
bool RunGuarded(const char* functionName, Body&& body, OnFailure&& onFailure)
{
    std::optional<RException> failure;
    try
    {
        std::forward<Body>(body)();
        return true;
    }
    catch (const RException& exception)
    {
        failure.emplace(exception);
    }
    catch (...)
    {
        ReportSystemException(functionName);
        try
        {
            failure.emplace(MakeSystemException(functionName));
        }
        catch (...)
        {
            failure.emplace("SYSTEM EXCEPTION!", kExceptionGeneral);
        }
    }
    std::forward<OnFailure>(onFailure)(*failure);
    return false;
}

// Runs body; any exception is swallowed (a foreign one reported). Returns whether it finished.
template <typename Body>
bool RunGuarded(const char* functionName, Body&& body) noexcept
{
    try
    {
        std::forward<Body>(body)();
        return true;
    }
    catch (const RException&)
    {
    }
    catch (...)
    {
        ReportSystemException(functionName);
    }
    return false;
}
