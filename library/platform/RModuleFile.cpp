#include "platform/RModuleFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace RPlatform {

namespace {
int moduleAnchor;  // any object of this library: dladdr finds the file that holds it
}

std::string GetModuleFilePath()
{
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) && info.dli_fname && info.dli_fname[0])
    {
        // The main program is reported by the name it was started with; the kernel knows its
        // absolute path.
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved))
            return resolved;
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return std::string();
    return std::string(self, static_cast<size_t>(length));
}

void SetDenormalsAreZeroAndFlushToZero()
{
    constexpr unsigned int kDenormalsAreZero = 0x0040;
    constexpr unsigned int kFlushToZero = 0x8000;
    _mm_setcsr(_mm_getcsr() | kDenormalsAreZero);
    _mm_setcsr(_mm_getcsr() | kFlushToZero);
}

unsigned int GetFloatingPointControl() { return _mm_getcsr(); }

void SetFloatingPointControl(unsigned int control) { _mm_setcsr(control); }

}  // namespace RPlatform
