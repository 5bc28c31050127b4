/*
 * Runs a describe function on the host's collection and turns its result or exception into an ACF
 * code. Exception texts go to a replaceable receiver held in one atomic pointer, which is never
 * null, so Trace calls it unchecked.
 */
#include "aax/RAAXDescriptors.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "core/RException.h"

namespace {

void DiscardTrace(const char*) {}

std::atomic<AAXTraceReport> traceReport{&DiscardTrace};

void Trace(const char* message)
{
    char text[512];
    // Longer messages are cut to fit; the text stays null-terminated.
    std::snprintf(text, sizeof(text), "AAXRegisterPlugin exception caught: %s", message);
    traceReport.load()(text);
}

}  // namespace

AAXTraceReport SetAAXTraceReport(AAXTraceReport report)
{
    return traceReport.exchange(report ? report : &DiscardTrace);
}

ACFRESULT AAXRegisterPlugin(IACFUnknown* host, AAXDescribeProc describe)
{
    try
    {
        AAX_ICollection* collection = host ? host->GetCollection() : nullptr;
        if (!collection || !describe)
            return ACF_E_UNEXPECTED;
        return describe(collection) == AAX_SUCCESS ? ACF_OK : ACF_E_UNEXPECTED;
    }
    catch (const RException& exception)
    {
        // Converting the message may throw as well, and an exception from this handler would
        // otherwise reach the host.
        try
        {
            Trace(exception.GetMessageUTF8().c_str());
        }
        catch (...)
        {
            Trace("unknown");
        }
    }
    catch (const std::exception& exception)
    {
        Trace(exception.what());
    }
    catch (...)
    {
        Trace("unknown");
    }
    return ACF_E_UNEXPECTED;
}
