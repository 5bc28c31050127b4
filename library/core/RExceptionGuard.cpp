#include "core/RExceptionGuard.h"

#include <atomic>
#include <string>

namespace
{

void DiscardReport(const char*) {}

std::atomic<RDiagnosticReport> diagnosticReport{&DiscardReport};

}  // namespace

RDiagnosticReport SetDiagnosticReport(RDiagnosticReport report)
{
    return diagnosticReport.exchange(report ? report : &DiscardReport);
}

RException MakeSystemException(const char* functionName)
{
    std::string text = "SYSTEM EXCEPTION! ";
    text += functionName ? functionName : "";
    return RException(text.c_str(), kExceptionGeneral);
}

void ReportSystemException(const char* functionName) noexcept
{
    try
    {
        std::string text = "SYSTEM EXCEPTION! ";
        text += functionName ? functionName : "";
        diagnosticReport.load()(text.c_str());
    }
    catch (...)
    {
        // Out of memory while reporting: the report is diagnostic only, so it is dropped.
    }
}
