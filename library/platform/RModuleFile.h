#pragma once

#include <string>

namespace RPlatform {

// The file of the loaded object (shared library or executable) that contains this code, as an
// absolute path in the system's bytes: the plug-in library when the framework is loaded by a
// host, the program itself when it is linked into one. Empty when the system cannot tell.
std::string GetModuleFilePath();

// Denormals-are-zero, then flush-to-zero, for the calling thread (the two MXCSR bits).
void SetDenormalsAreZeroAndFlushToZero();
// The calling thread's MXCSR word, and its restoration (tests put the thread back as it was).
unsigned int GetFloatingPointControl();
void SetFloatingPointControl(unsigned int control);

// Denormals-are-zero and flush-to-zero for the calling thread while the object lives; the thread's
// control word as it was before is restored at the end of the scope. The host's own processing
// on the same thread keeps the mode the host chose.
class RFlushToZeroScope {
public:
    RFlushToZeroScope() : saved(GetFloatingPointControl()) { SetDenormalsAreZeroAndFlushToZero(); }
    ~RFlushToZeroScope() { SetFloatingPointControl(saved); }
    RFlushToZeroScope(const RFlushToZeroScope&) = delete;
    RFlushToZeroScope& operator=(const RFlushToZeroScope&) = delete;

private:
    unsigned int saved;
};

}  // namespace RPlatform
