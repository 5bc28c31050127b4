#pragma once

// ShowWarningMessage: the framework's warning to the user. It goes to the platform's message
// sink (RPlatform::PostMessage) with the caption "Warning" and never blocks the calling thread,
// whichever it is; the sink decides how the text is shown.
//
// `warningBoxOpen` is set while a warning is being handed over; the window service's periodic
// timer work does nothing while it is set.

#include <atomic>

class RString;

extern std::atomic<bool> warningBoxOpen;

void ShowWarningMessage(const RString& text);
// An 8-bit text is read as the characters U+0000 to U+00FF.
void ShowWarningMessage(const char* text);

// While one lives on a thread, warnings raised on that thread are collected instead of shown;
// when the outermost one goes, they are shown in order. A routine that holds locks other
// threads wait for (a whole-state load) defers its warnings past their release.
class RWarningDeferral
{
public:
    RWarningDeferral();
    ~RWarningDeferral();
    RWarningDeferral(const RWarningDeferral&) = delete;
    RWarningDeferral& operator=(const RWarningDeferral&) = delete;
};
